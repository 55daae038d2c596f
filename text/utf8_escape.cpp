// The escapes keep a search text safe inside a double-quoted JSON string in
// an HTML script element, and make the NG match a plain byte comparison,
// since both sides of it are written here.
#include "text/utf8_escape.h"

#include <cstring>

namespace {

// Writes c in the UTF-8 scheme of up to six bytes. The size follows c itself;
// bit 31 has no place in the six-byte form and is dropped.
void put_utf8(char*& cursor, uint32_t c) {
  int following;
  unsigned char first;
  if (c <= 0x7FF) {
    following = 1;
    first = static_cast<unsigned char>(0xC0 | (c >> 6));
  } else if (c <= 0xFFFF) {
    following = 2;
    first = static_cast<unsigned char>(0xE0 | (c >> 12));
  } else if (c <= 0x1FFFFF) {
    following = 3;
    first = static_cast<unsigned char>(0xF0 | (c >> 18));
  } else if (c <= 0x3FFFFFF) {
    following = 4;
    first = static_cast<unsigned char>(0xF8 | (c >> 24));
  } else {
    following = 5;
    first = static_cast<unsigned char>(0xFC | ((c >> 30) & 1));
  }
  *cursor++ = static_cast<char>(first);
  for (int shift = 6 * (following - 1); shift >= 0; shift -= 6)
    *cursor++ = static_cast<char>(0x80 | ((c >> shift) & 0x3F));
}

// The escape for the characters that would end or break the JSON string or
// the script element, or null.
const char* escape_of(uint32_t c) {
  switch (c) {
    case '<':
      return "\\u003c";
    case '>':
      return "\\u003e";
    case '&':
      return "\\u0026";
    case '"':
      return "\\u0022";
    case '\'':
      return "\\u0027";
    case '\\':
      return "\\\\";
    default:
      return nullptr;
  }
}

}  // namespace

void utf8_put_escaped(char*& cursor, uint32_t c) {
  if (c > 0x7F) {
    put_utf8(cursor, c);
  } else if (const char* escape = escape_of(c)) {
    // The NUL is stored but not passed, so a text that ends with an escape
    // is already terminated.
    size_t size = std::strlen(escape);
    std::memcpy(cursor, escape, size + 1);
    cursor += size;
  } else if (c >= 0x01 && c <= 0x1F) {
    *cursor++ = ' ';
  } else {
    *cursor++ = static_cast<char>(c);
  }
}
