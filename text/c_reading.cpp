// The 32-bit strtoul reading is written by hand: the C library's strtoul
// reads at the width of unsigned long, 64 bits here, and reads past the end
// of a range that does not end in a NUL. The atoi and strtol readings keep
// the library's own strtoll, whose 64 bits are what they are defined by.
#include "text/c_reading.h"

#include <cstdlib>

namespace {

constexpr uint64_t kMax32 = UINT32_MAX;

int digit_value(unsigned char b, int base) {
  int d = -1;
  if (b >= '0' && b <= '9')
    d = b - '0';
  else if (b >= 'a' && b <= 'f')
    d = b - 'a' + 10;
  else if (b >= 'A' && b <= 'F')
    d = b - 'A' + 10;
  return d < base ? d : -1;
}

}  // namespace

bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

uint32_t strtoul32_n(const char* text, size_t n, size_t* used, int base) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < n && is_c_space(static_cast<char>(s[i]))) ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  // "0x" is a prefix only when a hexadecimal digit follows it; otherwise the
  // 0 is a digit of its own and the x ends the number.
  if (base == 16 && i + 2 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
      digit_value(s[i + 2], 16) >= 0)
    i += 2;
  const size_t first_digit = i;
  uint64_t magnitude = 0;
  bool too_large = false;
  for (int d; i < n && (d = digit_value(s[i], base)) >= 0; ++i) {
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    if (magnitude > kMax32) {
      too_large = true;
      magnitude = kMax32;
    }
  }
  if (i == first_digit) {
    if (used) *used = 0;
    return 0;
  }
  if (used) *used = i;
  if (too_large) return UINT32_MAX;
  const auto value = static_cast<uint32_t>(magnitude);
  return negative ? 0u - value : value;
}

uint32_t strtoul32(const char* s, const char** end, int base) {
  // No bound is needed: the white space, the sign, the prefix and the digits
  // each stop at the NUL, so the reading never passes it.
  size_t used = 0;
  uint32_t value = strtoul32_n(s, SIZE_MAX, &used, base);
  if (end) *end = s + used;
  return value;
}

int32_t atoi32(const char* s) {
  // Since C++20 the conversion keeps the low 32 bits.
  return static_cast<int32_t>(std::strtoll(s, nullptr, 10));
}

int32_t strtol_clamped32(const char* s) {
  long long value = std::strtoll(s, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}
