// The table of the pages' CDN addresses and the npm copies that stand in for
// them, the same versions as the page names: the one exception is the lazy
// loading plug-in, whose npm package has no 1.9.1 and starts at 1.9.3, the
// copy that the browser tests load for it as well. The icon-font stylesheet's
// copy is the minified file, whose bytes hash to the integrity value that the
// page carries, so the browser's integrity check passes on the local copy.

#include "tests/demo/page_libraries.h"

#include <filesystem>

namespace {

struct Library {
  const char* address;
  const char* copy;  // under the copies' folder
};

constexpr Library kLibraries[] = {
    {"https://ajax.googleapis.com/ajax/libs/jquery/1.12.4/jquery.min.js",
     "jquery-1/dist/jquery.min.js"},
    {"https://ajax.googleapis.com/ajax/libs/jquery/2.2.4/jquery.min.js",
     "jquery/dist/jquery.min.js"},
    {"https://cdnjs.cloudflare.com/ajax/libs/jquery.lazyload/1.9.1/jquery.lazyload.min.js",
     "jquery_lazyload/jquery.lazyload.min.js"},
    {"https://cdnjs.cloudflare.com/ajax/libs/jquery-cookie/1.4.1/jquery.cookie.min.js",
     "jquery.cookie/jquery.cookie.js"},
    {"https://cdnjs.cloudflare.com/ajax/libs/object-fit-images/3.2.4/ofi.min.js",
     "object-fit-images/dist/ofi.min.js"},
    {"https://use.fontawesome.com/releases/v5.5.0/css/all.css",
     "@fortawesome/fontawesome-free/css/all.min.css"},
};

// The folder of the icon fonts, and its copy.
constexpr const char* kFontFolder = "https://use.fontawesome.com/releases/v5.5.0/webfonts/";
constexpr const char* kFontCopies = "@fortawesome/fontawesome-free/webfonts/";
constexpr const char* kFontFaces[] = {"fa-brands-400", "fa-regular-400", "fa-solid-900"};
constexpr const char* kFontKinds[] = {".eot", ".svg", ".ttf", ".woff", ".woff2"};

constexpr std::string_view kScheme = "https://";
constexpr std::string_view kLocal = "/lib/";

std::string local_path(std::string_view address) {
  return std::string(kLocal) + std::string(address.substr(kScheme.size()));
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

bool is_font_name(std::string_view name) {
  for (const char* face : kFontFaces)
    for (const char* kind : kFontKinds)
      if (name == std::string(face) + kind) return true;
  return false;
}

}  // namespace

std::string with_local_libraries(std::string_view page) {
  std::string out(page);
  for (const Library& l : kLibraries) {
    std::string local = local_path(l.address);
    replace_all(out, std::string("<script src=\"") + l.address + "\"",
                "<script src=\"" + local + "\"");
    replace_all(out, std::string("<link rel=\"stylesheet\" href=\"") + l.address + "\"",
                "<link rel=\"stylesheet\" href=\"" + local + "\"");
  }
  return out;
}

std::string library_copy(std::string_view path) {
  for (const Library& l : kLibraries)
    if (path == local_path(l.address)) return l.copy;
  std::string fonts = local_path(kFontFolder);
  if (path.starts_with(fonts) && is_font_name(path.substr(fonts.size())))
    return kFontCopies + std::string(path.substr(fonts.size()));
  return "";
}

std::string missing_library_copy(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const Library& l : kLibraries)
    if (!fs::is_regular_file(fs::path(folder) / l.copy, ec)) return l.copy;
  for (const char* face : kFontFaces)
    for (const char* kind : kFontKinds) {
      std::string copy = kFontCopies + std::string(face) + kind;
      if (!fs::is_regular_file(fs::path(folder) / copy, ec)) return copy;
    }
  return "";
}

const char* library_content_type(std::string_view file) {
  struct Type {
    const char* suffix;
    const char* type;
  };
  static constexpr Type kTypes[] = {
      {".js", "text/javascript"}, {".css", "text/css"}, {".woff2", "font/woff2"},
      {".woff", "font/woff"},     {".ttf", "font/ttf"}, {".eot", "application/vnd.ms-fontobject"},
      {".svg", "image/svg+xml"}};
  for (const Type& t : kTypes)
    if (file.ends_with(t.suffix)) return t.type;
  return "application/octet-stream";
}
