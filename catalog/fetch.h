#pragma once
#include <cstddef>
#include <vector>

// GETs the catalog at `url` with `cookie` into `body` (appended as it
// arrives, content encoding already removed). On a transport error logs
// "curl error: %s - %s\n", on a final status other than 200 logs
// "error: server returned %ld instead of 200 - %s\n", and returns false.
// The library handle is always released before returning.
bool download_catalog(const char* url, const char* cookie, std::vector<char>& body);

// libcurl write callback: appends size * nmemb bytes to the std::vector<char>
// behind `userdata` and takes them all.
size_t catalog_write_cb(char* ptr, size_t size, size_t nmemb, void* userdata);

// HEAD request on a thread page, without cookie. True only when the request
// completed with status 200. A transport error is logged as
// "curl error: %s - %s\n" with `url`, each of its bytes below 0x20 and the
// byte 0x7F written as "\x" and two lowercase hexadecimal digits ("\x0a"), so
// that the line stays one line; another status is silent. The request itself
// takes `url` as it is.
bool check_thread_alive(const char* url);

// The liveness check as a replaceable function: update_history takes one, so
// that fuzzers and benchmarks can answer it without the network.
using LivenessFn = bool (*)(const char* url);
