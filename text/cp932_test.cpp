#include "text/cp932.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Converts `input` from a heap block of exactly its size, so that a read past
// the end shows under the address sanitizer, and returns the text up to and
// including the final NUL that the expected text of `size` bytes should end at.
std::string convert(const std::string& input, size_t expected_size) {
  std::vector<char> bytes(input.begin(), input.end());
  char* text =
      cp932_to_utf8(bytes.empty() ? nullptr : bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_NE(text, nullptr);
  if (text == nullptr) return "<null>";
  std::string result(text, std::min(expected_size + 1, 3 * input.size() + 1));
  std::free(text);
  return result;
}

struct Case {
  const char* what;
  std::string input;
  std::string expected;  // the whole text, embedded NULs included
};

TEST(Cp932ToUtf8, ConvertsSkipsAndDrops) {
  using namespace std::string_literals;
  const Case cases[] = {
      {"empty body", "", ""},
      {"hiragana a", "\x82\xA0", "\xE3\x81\x82"},
      {"half-width katakana grows to three bytes", "\xB1", "\xEF\xBD\xB1"},
      {"full-width backslash", "\x81\x5F", "\xEF\xBC\xBC"},
      {"backslash stays ASCII", "\x5C", "\x5C"},
      {"tilde stays ASCII", "\x7E", "\x7E"},
      {"0x80 and the byte after it are skipped", "\x41\x80\x42\x43", "\x41\x43"},
      {"0xA0 and the byte after it are skipped", "\x41\xA0\x42\x43", "\x41\x43"},
      {"0xEB and the byte after it are skipped", "\x41\xEB\x42\x43", "\x41\x43"},
      {"a lead byte and the space after it are skipped", "\x41\x81\x20\x42", "\x41\x42"},
      {"unassigned pair is skipped", "\x41\x88\x81\x42", "\x41\x42"},
      {"unfinished character at the end", "\x41\x81", "\x41"},
      {"skip reaches the end", "\x41\x80", "\x41"},
      {"0xA0 at the end", "\x41\xA0", "\x41"},
      // The C library ends these two differently (EINVAL, EILSEQ); both drop the byte.
      {"0xEB at the end", "\x41\xEB", "\x41"},
      {"0xEF at the end", "\x41\xEF", "\x41"},
      {"0xFD at the end", "\x41\xFD", "\x41"},
      {"0xFF at the end", "\x41\xFF", "\x41"},
      {"NUL byte ends the text but conversion goes on", "\x41\x00\x42"s, "\x41\x00\x42"s},
      {"wave dash", "\x81\x60", "\xE3\x80\x9C"},
      {"double vertical line", "\x81\x61", "\xE2\x80\x96"},
      {"minus sign", "\x81\x7C", "\xE2\x88\x92"},
      {"cent sign", "\x81\x91", "\xC2\xA2"},
      {"pound sign", "\x81\x92", "\xC2\xA3"},
      {"not sign", "\x81\xCA", "\xC2\xAC"},
      {"81 60 as the trail of a skipped pair is a grave accent", "\x88\x81\x60", "\x60"},
      {"81 60 after the pair 81 81 is a grave accent", "\x81\x81\x60", "\xEF\xBC\x9D\x60"},
      {"81 60 after a skipped 0x80 is a grave accent", "\x80\x81\x60", "\x60"},
      {"JIS characters between stretches", "\x41\x81\x60\x82\xA0\x81\x91\x81\x92\xB1\x81\x60",
       "\x41\xE3\x80\x9C\xE3\x81\x82\xC2\xA2\xC2\xA3\xEF\xBD\xB1\xE3\x80\x9C"},
      {"skipping goes on after a JIS character", "\x81\x60\x80\x42\x43\x81", "\xE3\x80\x9C\x43"},
      {"lead byte 0x81 at the very end after a wave dash", "\x81\x60\x81", "\xE3\x80\x9C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(convert(c.input, c.expected.size()), c.expected + '\0');
  }
}

TEST(Cp932ToUtf8, EmptyBodyWithAddressGivesEmptyText) {
  char byte = 'x';
  char* text = cp932_to_utf8(&byte, 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text[0], '\0');
  std::free(text);
}

TEST(Cp932ToUtf8, HalfWidthKatakanaFillsTheWholeBlock) {
  const std::string input(1000, '\xB1');
  char* text = cp932_to_utf8(input.data(), static_cast<uint32_t>(input.size()));
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(std::strlen(text), 3 * input.size());
  for (size_t i = 0; i < input.size(); ++i) ASSERT_EQ(std::string(text + 3 * i, 3), "\xEF\xBD\xB1");
  std::free(text);
}

// Every pair of bytes, also after a one-byte character, gives valid UTF-8
// within the block, whatever the converter makes of it.
TEST(Cp932ToUtf8, EveryTwoByteInputGivesValidUtf8) {
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const char input[] = {'A', static_cast<char>(first), static_cast<char>(second)};
      char* text = cp932_to_utf8(input, sizeof input);
      ASSERT_NE(text, nullptr);
      const auto* p = reinterpret_cast<const unsigned char*>(text);
      size_t length = std::strlen(text);
      ASSERT_LE(length, 3 * sizeof input);
      ASSERT_EQ(p[0], 'A');
      for (size_t i = 0; i < length;) {
        int following = p[i] < 0x80 ? 0 : p[i] >= 0xE0 ? 2 : p[i] >= 0xC0 ? 1 : -1;
        ASSERT_GE(following, 0) << first << " " << second;
        ASSERT_LT(p[i], 0xF0) << first << " " << second;
        for (int k = 1; k <= following; ++k)
          ASSERT_EQ(p[i + k] & 0xC0, 0x80) << first << " " << second;
        i += 1 + following;
      }
      std::free(text);
    }
  }
}

}  // namespace

namespace {

// The conversion one unit at a time: a unit is two bytes when its first byte
// is 0x80 to 0xA0 or 0xE0 to 0xFF and one byte otherwise; each unit is one of
// the six JIS pairs, converts alone, or is skipped (an unfinished last unit
// is dropped).
std::string unit_by_unit(const std::string& in) {
  static const std::pair<unsigned char, const char*> jis[] = {
      {0x60, "\xE3\x80\x9C"}, {0x61, "\xE2\x80\x96"}, {0x7C, "\xE2\x88\x92"},
      {0x91, "\xC2\xA2"},     {0x92, "\xC2\xA3"},     {0xCA, "\xC2\xAC"}};
  std::string out;
  for (size_t i = 0; i < in.size();) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    size_t n = (b >= 0x80 && b <= 0xA0) || b >= 0xE0 ? 2 : 1;
    std::string unit = in.substr(i, n);
    i += n;
    if (unit.size() == 2 && b == 0x81) {
      bool found = false;
      for (const auto& [trail, utf8] : jis) {
        if (static_cast<unsigned char>(unit[1]) == trail) {
          out += utf8;
          found = true;
        }
      }
      if (found) continue;
    }
    char* text = cp932_to_utf8(unit.data(), static_cast<uint32_t>(unit.size()));
    out += text;
    std::free(text);
  }
  return out;
}

}  // namespace

// Long mixed input agrees with converting it unit by unit, so the walk that
// finds the six JIS pairs never loses track of where a unit begins.
TEST(Cp932ToUtf8, WholeInputAgreesWithUnitByUnit) {
  const unsigned char alphabet[] = {0x81, 0x60, 0x61, 0x7C, 0xCA, 0x88, 0x9F, 0xE0,
                                    0x80, 0xA0, 0x82, 0x41, 0xB1, 0xFC, 0x40, 0x5C};
  uint32_t seed = 7;
  for (int round = 0; round < 2000; ++round) {
    std::string in;
    for (int n = 1 + round % 40; n > 0; --n) {
      seed = seed * 1103515245u + 12345u;
      in += static_cast<char>(alphabet[(seed >> 16) % sizeof alphabet]);
    }
    char* text = cp932_to_utf8(in.data(), static_cast<uint32_t>(in.size()));
    ASSERT_NE(text, nullptr);
    std::string whole = text;
    std::free(text);
    ASSERT_EQ(whole, unit_by_unit(in)) << "round " << round;
  }
}
