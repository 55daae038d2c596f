#pragma once
#include <string>
#include <string_view>

// The libraries and the icon-font stylesheet that catwatch's pages load from
// public CDNs, served by the demo's page server from the npm copies that the
// browser tests install (tests/browser/node_modules), so that the demo needs
// no network. The pages on disk keep their public addresses; the page server
// hands each page out with those addresses turned local:
//   https://HOST/PATH  ->  /lib/HOST/PATH
// The icon fonts sit where the stylesheet's own "../webfonts/NAME" leads.

// `page` with the address of every library that the demo has a copy of, in
// the page's script and stylesheet tags, replaced by its local path. Other
// text, the stylesheet's integrity value among it, is left as it is.
std::string with_local_libraries(std::string_view page);

// The file under the copies' folder that serves the local path `path`
// ("/lib/..."), or "" when `path` names no copy.
std::string library_copy(std::string_view path);

// The first library copy that is missing under `folder`, or "" when every
// one is there.
std::string missing_library_copy(const std::string& folder);

// The Content-Type of a library copy, by its file name.
const char* library_content_type(std::string_view file);
