// The two requests of a visit. Each gets a libcurl easy handle of its own,
// released right after it, so no connection or cookie passes from one request
// to the next. Only the options below are set: proxy, user agent, TLS and
// redirect limits stay at the library's defaults (a proxy comes from the
// environment, which the library reads by itself).
#include "catalog/fetch.h"

#include <curl/curl.h>

#include "catalog/log.h"

size_t catalog_write_cb(char* ptr, size_t size, size_t nmemb, void* userdata) {
  auto* body = static_cast<std::vector<char>*>(userdata);
  size_t n = size * nmemb;
  body->insert(body->end(), ptr, ptr + n);
  return n;
}

bool download_catalog(const char* url, const char* cookie, std::vector<char>& body) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_COOKIE, cookie);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // every encoding; decoded for us
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, catalog_write_cb);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);

  CURLcode rc = curl_easy_perform(curl);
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

bool check_thread_alive(const char* url) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);  // HEAD: only the status is wanted

  bool alive = false;
  CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) {
    log_printf("curl error: %s - %s\n", curl_easy_strerror(rc), url);
  } else {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    alive = status == 200;
  }
  curl_easy_cleanup(curl);
  return alive;
}
