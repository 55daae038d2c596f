#include "tests/support/log_text.h"

#include <cstddef>
#include <sstream>

namespace {

// The shape of a log stamp; a 0 stands for any digit. Matched by hand: g++ 12
// warns inside std::regex in the sanitizer build.
constexpr char kStamp[] = "[00:00:00] ";
constexpr size_t kStampLength = sizeof kStamp - 1;

bool stamp_at(const std::string& text, size_t at) {
  if (text.size() - at < kStampLength) return false;
  for (size_t k = 0; k < kStampLength; ++k) {
    char c = text[at + k];
    if (kStamp[k] == '0' ? c < '0' || c > '9' : c != kStamp[k]) return false;
  }
  return true;
}

}  // namespace

std::string without_times(const std::string& err) {
  std::string out;
  for (size_t at = 0; at < err.size();) {
    if (stamp_at(err, at)) {
      out += "[T] ";
      at += kStampLength;
    } else {
      out += err[at++];
    }
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}
