// Lenient UTF-8 decoding with HTML character references.
//
// A bad byte is reported and dropped without touching the sequence in
// progress, so continuation bytes after it still complete that sequence.
// Numeric references are read as a 32-bit strtoul would read them, within the
// range: the input need not end in a NUL.
#include "text/utf8_decode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "text/c_reading.h"

namespace {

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

// Reads a number from in[at..len) as a 32-bit strtoul reads it, and takes it
// only when a ";" follows its last digit. Without a digit the number is 0 and
// is taken only when the ";" stands right at `at`.
// On success stores the value and the index just past the ";".
bool read_numeric_reference(const unsigned char* in, size_t len, size_t at, int base,
                            uint32_t& value, size_t& end) {
  size_t used = 0;
  uint32_t number = strtoul32_n(reinterpret_cast<const char*>(in) + at, len - at, &used, base);
  size_t stop = at + used;
  if (stop >= len || in[stop] != ';') return false;
  value = number;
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

int32_t utf8_decode_refs(uint32_t* out, const char* in, uint32_t len, bool* dropped) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(in);
  if (dropped) *dropped = false;
  auto drop_bad_byte = [&] {
    if (dropped) *dropped = true;
    report_bad_byte();
  };
  uint32_t count = 0;
  uint32_t value = 0;
  int expected = 0;
  size_t i = 0;
  while (i < len) {
    unsigned char b = bytes[i];
    if (b >= 0x80) {
      bool continuation = b < 0xC0;
      if (continuation != (expected > 0)) {
        drop_bad_byte();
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
      drop_bad_byte();
      ++i;
    } else if (b == '&') {
      i += decode_reference(bytes, len, i, out[count++]);
    } else {
      out[count++] = b;
      ++i;
    }
  }
  if (expected > 0 && dropped) *dropped = true;  // the unfinished sequence at the end
  out[count] = 0;
  return static_cast<int32_t>(count);
}

int32_t drop_zero_code_points(uint32_t* cps, int32_t count) {
  // Most texts hold none: they are only read, and the buffer's terminating 0
  // is already in place.
  uint32_t* end = cps + count;
  uint32_t* kept = std::find(cps, end, 0u);
  for (const uint32_t* p = kept; p < end; ++p) {
    if (*p != 0) *kept++ = *p;
  }
  *kept = 0;
  return static_cast<int32_t>(kept - cps);
}
