#pragma once
#include <cstddef>
#include <vector>

// The most bytes a catalog body may hold, counted as delivered, after its
// content encoding is undone: 64 MiB. A catalog of 700 threads is well under
// 1 MB; a few megabytes of gzip can unpack to gigabytes.
constexpr size_t kCatalogSizeLimit = size_t{64} << 20;

// GETs the catalog at `url` with `cookie` into `body` (appended as it
// arrives, content encoding already removed). A body of up to
// kCatalogSizeLimit bytes is taken; the transfer stops before a block would
// pass it, "error: catalog larger than 64 MiB - %s\n" is logged in place of
// the library's error, and the result is false. On another transport error
// logs "curl error: %s - %s\n", on a final status other than 200 logs
// "error: server returned %ld instead of 200 - %s\n", and returns false.
// The library handle is always released before returning.
bool download_catalog(const char* url, const char* cookie, std::vector<char>& body);

// What the write callback fills: the body, and whether a block was refused
// because it would have taken the body past kCatalogSizeLimit.
struct CatalogSink {
  std::vector<char>* body;
  bool too_large = false;
};

// libcurl write callback: appends size * nmemb bytes to the body of the
// CatalogSink behind `userdata` and takes them all, unless they would take
// the body past kCatalogSizeLimit: then it takes none, which stops the
// transfer, and sets `too_large`. The body's storage never grows past the
// limit either.
size_t catalog_write_cb(char* ptr, size_t size, size_t nmemb, void* userdata);

// What a liveness check learnt of a thread page: it answered 200 (after
// redirects), it answered another status, or no answer came at all (a
// transport error), which says nothing about the thread.
enum class Liveness { alive, gone, unknown };

// HEAD request on a thread page, without cookie. `alive` when the request
// completed with status 200, `gone` for any other status (silently),
// `unknown` on a transport error, which is logged as "curl error: %s - %s\n"
// with `url`, each of its bytes below 0x20 and the byte 0x7F written as "\x"
// and two lowercase hexadecimal digits ("\x0a"), so that the line stays one
// line. The request itself takes `url` as it is.
Liveness check_thread_alive(const char* url);

// The liveness check as a replaceable function: update_history takes one, so
// that fuzzers and benchmarks can answer it without the network.
using LivenessFn = Liveness (*)(const char* url);
