#include "tests/support/log_text.h"

#include <regex>
#include <sstream>

std::string without_times(const std::string& err) {
  static const std::regex stamp(R"(\[\d\d:\d\d:\d\d\] )");
  return std::regex_replace(err, stamp, "[T] ");
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}
