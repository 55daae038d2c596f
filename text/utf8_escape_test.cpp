#include "text/utf8_escape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text/utf8_decode.h"

namespace {

constexpr char kUntouched = '\x55';

struct Written {
  std::string bytes;  // the bytes the cursor passed
  char after;         // the byte right after them
};

Written put(uint32_t c) {
  char buffer[8];
  std::memset(buffer, kUntouched, sizeof buffer);
  char* cursor = buffer;
  utf8_put_escaped(cursor, c);
  size_t moved = static_cast<size_t>(cursor - buffer);
  EXPECT_LE(moved, 6u);
  if (moved > 6) moved = 6;
  return {std::string(buffer, moved), buffer[moved]};
}

struct Case {
  uint32_t c;
  std::string bytes;
  bool nul_after;  // a NUL is stored after the bytes, not passed
};

TEST(Utf8PutEscaped, WritesEachCodePointInItsForm) {
  using namespace std::string_literals;
  const Case cases[] = {
      {0x00, "\0"s, false},
      {0x01, " ", false},
      {0x09, " ", false},
      {0x0A, " ", false},
      {0x0D, " ", false},
      {0x1F, " ", false},
      {0x20, " ", false},
      {0x22, "\\u0022", true},
      {0x26, "\\u0026", true},
      {0x27, "\\u0027", true},
      {0x3C, "\\u003c", true},
      {0x3E, "\\u003e", true},
      {0x5C, "\\\\", true},
      {0x41, "A", false},
      {0x2F, "/", false},
      {0x7F, "\x7F", false},
      {0x80, "\xC2\x80", false},
      {0x7FF, "\xDF\xBF", false},
      {0x800, "\xE0\xA0\x80", false},
      {0xD800, "\xED\xA0\x80", false},
      {0xFFFF, "\xEF\xBF\xBF", false},
      {0x10000, "\xF0\x90\x80\x80", false},
      {0x1FFFFF, "\xF7\xBF\xBF\xBF", false},
      {0x200000, "\xF8\x88\x80\x80\x80", false},
      {0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF", false},
      {0x4000000, "\xFC\x84\x80\x80\x80\x80", false},
      {0x3FFFFFFF, "\xFC\xBF\xBF\xBF\xBF\xBF", false},
      {0x40000000, "\xFD\x80\x80\x80\x80\x80", false},
      {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF", false},
      {0x80000000, "\xFC\x80\x80\x80\x80\x80", false},
      {0xFFFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.c);
    Written w = put(c.c);
    EXPECT_EQ(w.bytes, c.bytes);
    EXPECT_EQ(w.after, c.nul_after ? '\0' : kUntouched);
  }
}

// Nothing written for an ASCII code point can end or break a JSON string in
// a script element; a backslash stands only doubled or as an escape.
TEST(Utf8PutEscaped, AsciiOutputHoldsNoSpecialByte) {
  for (uint32_t c = 0; c < 0x80; ++c) {
    SCOPED_TRACE(c);
    Written w = put(c);
    for (char b : w.bytes) {
      EXPECT_EQ(std::string("\"&'<>").find(b), std::string::npos);
      EXPECT_FALSE(b >= 0x01 && b <= 0x1F);
    }
    if (w.bytes.find('\\') != std::string::npos) {
      EXPECT_TRUE(w.bytes == "\\\\" || w.bytes.rfind("\\u00", 0) == 0);
    }
  }
}

// The decoder reads back every code point the writer puts in UTF-8, across
// every size of the six-byte scheme.
TEST(Utf8PutEscaped, DecoderReadsBackEverySequence) {
  auto round_trip = [](uint32_t c) {
    Written w = put(c);
    uint32_t out[7];
    int32_t count = utf8_decode_refs(out, w.bytes.data(), static_cast<uint32_t>(w.bytes.size()));
    return count == 1 && out[0] == c;
  };
  for (uint32_t c = 0x80; c <= 0x10FFFF; ++c) ASSERT_TRUE(round_trip(c)) << std::hex << c;
  for (uint32_t c = 0x110000; c <= 0x7FFFFFFF; c += 0x1F3F7)
    ASSERT_TRUE(round_trip(c)) << std::hex << c;
  for (uint32_t c : {0x1FFFFFu, 0x200000u, 0x3FFFFFFu, 0x4000000u, 0x7FFFFFFFu})
    ASSERT_TRUE(round_trip(c)) << std::hex << c;
}

}  // namespace
