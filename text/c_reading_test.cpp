#include "text/c_reading.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each row: a text and what each decimal reading makes of it; `end` is where
// strtoul32 stops, as an offset into the text.
struct Decimal {
  std::string text;
  uint32_t strtoul32;
  size_t end;
  int32_t atoi32;
  int32_t clamped32;
};

const std::vector<Decimal> kDecimals = {
    {"123", 123, 3, 123, 123},
    {"0", 0, 1, 0, 0},
    {"", 0, 0, 0, 0},
    {"x1", 0, 0, 0, 0},
    {"+7", 7, 2, 7, 7},
    {"- 5", 0, 0, 0, 0},
    {"+-5", 0, 0, 0, 0},
    {" \t\n\v\f\r42</font>", 42, 8, 42, 42},
    {"007x", 7, 3, 7, 7},
    {"-1", 4294967295u, 2, -1, -1},
    {"-0", 0, 2, 0, 0},
    {"2147483647", 2147483647u, 10, INT32_MAX, INT32_MAX},
    {"2147483648", 2147483648u, 10, INT32_MIN, INT32_MAX},
    {"-2147483648", 2147483648u, 11, INT32_MIN, INT32_MIN},
    {"-2147483649", 2147483647u, 11, INT32_MAX, INT32_MIN},
    {"4294967295", 4294967295u, 10, -1, INT32_MAX},
    {"4294967296", 4294967295u, 10, 0, INT32_MAX},
    {"-4294967295", 1, 11, 1, INT32_MIN},
    {"-4294967296", 4294967295u, 11, 0, INT32_MIN},
    {"12345678901", 4294967295u, 11, -539222987, INT32_MAX},
    {"99999999999", 4294967295u, 11, 1215752191, INT32_MAX},
    // Beyond 64 bits: strtoll saturates before the low 32 bits are kept.
    {"99999999999999999999", 4294967295u, 20, -1, INT32_MAX},
    {"-99999999999999999999", 4294967295u, 21, 0, INT32_MIN},
    {"00000000000000000000042", 42, 23, 42, 42},
};

TEST(CReading, DecimalReadingsOfOneText) {
  for (const Decimal& c : kDecimals) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const char* end = nullptr;
    EXPECT_EQ(strtoul32(c.text.c_str(), &end, 10), c.strtoul32);
    EXPECT_EQ(static_cast<size_t>(end - c.text.c_str()), c.end);
    EXPECT_EQ(strtoul32(c.text.c_str(), nullptr, 10), c.strtoul32);
    EXPECT_EQ(atoi32(c.text.c_str()), c.atoi32);
    EXPECT_EQ(atoi32(c.text.c_str()), std::atoi(c.text.c_str()));  // glibc's own
    EXPECT_EQ(strtol_clamped32(c.text.c_str()), c.clamped32);
  }
}

// strtoul32_n on a heap block of exactly `n` bytes, so that a read past the
// range shows under the address sanitizer.
struct Bounded {
  std::string text;
  int base;
  uint32_t value;
  size_t used;
};

TEST(CReading, BoundedReadingStopsAtTheRangeAndReadsHexadecimal) {
  const std::vector<Bounded> cases = {
      {"1234", 10, 1234, 4},
      {"  -3", 10, 4294967293u, 4},
      {"  ", 10, 0, 0},
      {"+", 10, 0, 0},
      {"", 10, 0, 0},
      {"ff", 10, 0, 0},
      {"ff", 16, 255, 2},
      {"1F;", 16, 31, 2},
      {"0x1F;", 16, 31, 4},
      {"0X1f", 16, 31, 4},
      {"-0x10", 16, 4294967280u, 5},
      {"0x", 16, 0, 1},  // the 0 is the number, the x ends it
      {"0xg", 16, 0, 1},
      {"0x1", 10, 0, 1},
      {"FFFFFFFF", 16, 4294967295u, 8},
      {"100000000", 16, 4294967295u, 9},
      {"-100000000", 16, 4294967295u, 10},
      {std::string("12\0"
                   "3",
                   4),
       10, 12, 2},
  };
  for (const Bounded& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " base " + std::to_string(c.base));
    const size_t n = c.text.size();
    std::unique_ptr<char[]> block(new char[n == 0 ? 1 : n]);
    c.text.copy(block.get(), n);
    size_t used = 99;
    EXPECT_EQ(strtoul32_n(block.get(), n, &used, c.base), c.value);
    EXPECT_EQ(used, c.used);
    EXPECT_EQ(strtoul32_n(block.get(), n, nullptr, c.base), c.value);
  }
  // A cut range ends the number, the prefix and the white space where it ends.
  const char digits[] = "0x12345";
  size_t used = 0;
  EXPECT_EQ(strtoul32_n(digits, 4, &used, 16), 0x12u);
  EXPECT_EQ(used, 4u);
  EXPECT_EQ(strtoul32_n(digits, 2, &used, 16), 0u);
  EXPECT_EQ(used, 1u);
  EXPECT_EQ(strtoul32_n(" 5", 1, &used, 10), 0u);
  EXPECT_EQ(used, 0u);
}

TEST(CReading, WhiteSpaceIsThatOfTheCLocale) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(is_c_space(static_cast<char>(b)), std::isspace(b) != 0);
  }
}

}  // namespace
