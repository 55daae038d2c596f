// Lenient UTF-8 decoding with HTML character references.
//
// A bad byte is reported and dropped without touching the sequence in
// progress, so continuation bytes after it still complete that sequence.
// Numeric references are read as a 32-bit strtoul would read them, but by
// hand: the input is a range that need not end in a NUL, and strtoul would
// read past it.
#include "text/utf8_decode.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint64_t kMax32 = 0xFFFFFFFFu;

void report_bad_byte() { std::fwrite("bad utf-8 encoding\n", 1, 19, stderr); }

struct NamedReference {
  const char* text;
  size_t size;
  uint32_t code_point;
};

constexpr NamedReference kNamedReferences[] = {
    {"&lt;", 4, 0x3C},   {"&gt;", 4, 0x3E},   {"&amp;", 5, 0x26},
    {"&quot;", 6, 0x22}, {"&apos;", 6, 0x27},
};

bool is_space(unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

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

// Reads a number from in[at..len) the way strtoul reads it at 32 bits, and
// takes it only when a ";" follows its last digit. Without a digit the number
// is 0 and is taken only when the ";" stands right at `at`.
// On success stores the value and the index just past the ";".
bool read_numeric_reference(const unsigned char* in, size_t len, size_t at, int base,
                            uint32_t& value, size_t& end) {
  size_t i = at;
  while (i < len && is_space(in[i])) ++i;
  bool negative = false;
  if (i < len && (in[i] == '+' || in[i] == '-')) {
    negative = in[i] == '-';
    ++i;
  }
  // "0x" is a prefix only when a hexadecimal digit follows it; otherwise the
  // 0 is a digit of its own and the x ends the number.
  if (base == 16 && i + 2 < len && in[i] == '0' && (in[i + 1] == 'x' || in[i + 1] == 'X') &&
      digit_value(in[i + 2], 16) >= 0)
    i += 2;
  size_t first_digit = i;
  uint64_t magnitude = 0;
  bool too_large = false;
  for (int d; i < len && (d = digit_value(in[i], base)) >= 0; ++i) {
    magnitude = magnitude * base + static_cast<uint64_t>(d);
    if (magnitude > kMax32) {
      too_large = true;
      magnitude = kMax32;
    }
  }
  size_t stop = i == first_digit ? at : i;
  if (stop >= len || in[stop] != ';') return false;
  if (i == first_digit)
    value = 0;
  else if (too_large)
    value = static_cast<uint32_t>(kMax32);
  else
    value = negative ? 0u - static_cast<uint32_t>(magnitude) : static_cast<uint32_t>(magnitude);
  end = stop + 1;
  return true;
}

// Decodes the reference at in[at], an ampersand. Stores its code point and
// returns the number of bytes it takes; an ampersand that starts no
// reference stands for itself and takes one byte.
size_t decode_reference(const unsigned char* in, size_t len, size_t at, uint32_t& code_point) {
  size_t left = len - at;
  for (const NamedReference& r : kNamedReferences) {
    if (left >= r.size && std::memcmp(in + at, r.text, r.size) == 0) {
      code_point = r.code_point;
      return r.size;
    }
  }
  size_t end = 0;
  if (left >= 3 && in[at + 1] == '#' && in[at + 2] == 'x' &&
      read_numeric_reference(in, len, at + 3, 16, code_point, end))
    return end - at;
  if (left >= 2 && in[at + 1] == '#' &&
      read_numeric_reference(in, len, at + 2, 10, code_point, end))
    return end - at;
  code_point = '&';
  return 1;
}

struct Lead {
  uint32_t bits;
  int continuation;
};

Lead lead_of(unsigned char b) {
  if (b < 0xE0) return {b & 0x1Fu, 1};
  if (b < 0xF0) return {b & 0x0Fu, 2};
  if (b < 0xF8) return {b & 0x07u, 3};
  if (b < 0xFC) return {b & 0x03u, 4};
  return {b & 0x01u, 5};
}

}  // namespace

int32_t utf8_decode_refs(uint32_t* out, const char* in, uint32_t len) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(in);
  uint32_t count = 0;
  uint32_t value = 0;
  int expected = 0;
  size_t i = 0;
  while (i < len) {
    unsigned char b = bytes[i];
    if (b >= 0x80) {
      bool continuation = b < 0xC0;
      if (continuation != (expected > 0)) {
        report_bad_byte();
      } else if (continuation) {
        value = value * 64 + (b & 0x3Fu);
        if (--expected == 0) out[count++] = value;
      } else {
        Lead lead = lead_of(b);
        value = lead.bits;
        expected = lead.continuation;
      }
      ++i;
    } else if (expected > 0) {
      report_bad_byte();
      ++i;
    } else if (b == '&') {
      i += decode_reference(bytes, len, i, out[count++]);
    } else {
      out[count++] = b;
      ++i;
    }
  }
  out[count] = 0;
  return static_cast<int32_t>(count);
}
