#pragma once
#include <string>

// The key by which the stand-ins for the image board service (the tests'
// fake service, the demo's board service) tell requests apart: the first
// label of the host, and the target in origin form with its query. A request
// through a proxy names its host in the target ("GET
// http://alpha.kanore.net/cats/kanore.php?mode=cat"); a direct one leaves it
// to the Host header ("alpha.localhost:PORT"). Both give ("alpha",
// "/cats/kanore.php?mode=cat"), so any service domain works.
inline void request_key(const std::string& target, const std::string& host_header,
                        std::string& server, std::string& path) {
  auto first_label = [](const std::string& host) {
    return host.substr(0, host.find_first_of(".:"));
  };
  size_t scheme_end = target.find("://");
  if (target.empty() || target[0] == '/' || scheme_end == std::string::npos) {
    server = first_label(host_header);
    path = target;
    return;
  }
  size_t host_begin = scheme_end + 3;
  size_t path_begin = target.find('/', host_begin);
  server = first_label(target.substr(host_begin, path_begin - host_begin));
  path = path_begin == std::string::npos ? "/" : target.substr(path_begin);
}
