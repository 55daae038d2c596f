// The two requests of a visit. Each gets a libcurl easy handle of its own,
// released right after it, so no connection or cookie passes from one request
// to the next. Only the options below are set: proxy, user agent, TLS and
// redirect limits stay at the library's defaults (a proxy comes from the
// environment, which the library reads by itself).
#include "catalog/fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <string>

#include "catalog/log.h"

namespace {

// `text` for one log line: each byte below 0x20 and the byte 0x7F as "\x"
// and two lowercase hexadecimal digits, every other byte as it is. A thread
// link runs to the next quote of the catalog, line feeds included, and must
// not add lines of its own to the log.
std::string one_line(const char* text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

size_t catalog_write_cb(char* ptr, size_t size, size_t nmemb, void* userdata) {
  auto* sink = static_cast<CatalogSink*>(userdata);
  std::vector<char>& body = *sink->body;
  size_t n = size * nmemb;
  if (n > kCatalogSizeLimit - body.size()) {
    sink->too_large = true;
    return 0;
  }
  // Grown by doubling, as the vector grows, but never past the limit, so a
  // body at the limit takes no room beyond it.
  if (n > body.capacity() - body.size())
    body.reserve(std::min(std::max(2 * body.capacity(), body.size() + n), kCatalogSizeLimit));
  body.insert(body.end(), ptr, ptr + n);
  return n;
}

bool download_catalog(const char* url, const char* cookie, std::vector<char>& body) {
  CatalogSink sink{&body};
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_COOKIE, cookie);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // every encoding; decoded for us
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, catalog_write_cb);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

  CURLcode rc = curl_easy_perform(curl);
  if (sink.too_large) {
    // The stop is ours: the library's text for it would speak of a failed write.
    log_printf("error: catalog larger than 64 MiB - %s\n", url);
    curl_easy_cleanup(curl);
    return false;
  }
  if (rc != CURLE_OK) {
    log_printf("curl error: %s - %s\n", curl_easy_strerror(rc), url);
    curl_easy_cleanup(curl);
    return false;
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    log_printf("error: server returned %ld instead of 200 - %s\n", status, url);
    curl_easy_cleanup(curl);
    return false;
  }
  curl_easy_cleanup(curl);
  return true;
}

Liveness check_thread_alive(const char* url) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);  // HEAD: only the status is wanted

  Liveness answer = Liveness::unknown;
  CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) {
    log_printf("curl error: %s - %s\n", curl_easy_strerror(rc), one_line(url).c_str());
  } else {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    answer = status == 200 ? Liveness::alive : Liveness::gone;
  }
  curl_easy_cleanup(curl);
  return answer;
}
