/*
 * Tests the decoder and the zero remover against tables of inputs and expected results. decode
 * copies each input into a heap block of its exact size, decodes it into exactly len + 1 entries,
 * and hands back the code points, the terminating entry and what was written to standard error
 * during the call. check runs a table through decode and compares all three, the errors as a count
 * of whole messages. Further tests cut the range short of a ";", compare runs with and without the
 * dropped flag, and feed random malformed bytes to the sanitizer build.
 */
#include "text/utf8_decode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/capture.h"

namespace {

// Each dropped bad byte writes this line once, so the expected errors are this text repeated the
// case's number of times.
const std::string kMessage = "bad utf-8 encoding\n";

struct Decoded {
  std::vector<uint32_t> code_points;
  // Starts at 1, not 0, so a decode that returns early leaves a value that fails check's demand
  // for a terminating 0.
  uint32_t terminator = 1;
  std::string errors;
};

// Decodes from a heap block of exactly the input's size into an array of
// exactly len + 1 entries, so that reading or writing outside them shows
// under the address sanitizer.
Decoded decode(const std::string& input) {
  const size_t len = input.size();
  // For an empty input the decoder gets nullptr, so it must read nothing when len is 0; the
  // one-byte block only gives copy somewhere to point.
  std::unique_ptr<char[]> bytes(new char[len == 0 ? 1 : len]);
  input.copy(bytes.get(), len);
  std::unique_ptr<uint32_t[]> out(new uint32_t[len + 1]);
  Decoded d;
  StderrCapture capture;
  int32_t count =
      utf8_decode_refs(out.get(), len == 0 ? nullptr : bytes.get(), static_cast<uint32_t>(len));
  d.errors = capture.text();
  EXPECT_GE(count, 0);
  EXPECT_LE(static_cast<size_t>(count), len);
  // A count outside 0..len would make out[count] fall outside the array, so the result is given up
  // before that read.
  if (count < 0 || static_cast<size_t>(count) > len) return d;
  d.code_points.assign(out.get(), out.get() + count);
  d.terminator = out[count];
  return d;
}

std::string repeated(const std::string& s, int times) {
  std::string r;
  for (int i = 0; i < times; ++i) r += s;
  return r;
}

struct Case {
  std::string input;
  std::vector<uint32_t> code_points;
  // The number of messages expected: one per dropped bad byte, none for an unfinished sequence at
  // the end.
  int messages;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    Decoded d = decode(c.input);
    EXPECT_EQ(d.code_points, c.code_points);
    EXPECT_EQ(d.terminator, 0u);
    EXPECT_EQ(d.errors, repeated(kMessage, c.messages));
  }
}

TEST(Utf8DecodeRefs, NamedReferences) {
  // Named references match case-sensitively and need their ";": "&LT;" and "&amp" both come out as
  // a literal "&" followed by their other bytes.
  check({
      {"", {}, 0},
      {"&lt;&gt;&amp;&quot;&apos;", {0x3C, 0x3E, 0x26, 0x22, 0x27}, 0},
      {"&LT;", {0x26, 0x4C, 0x54, 0x3B}, 0},
      {"a&b", {0x61, 0x26, 0x62}, 0},
      {"&amp", {0x26, 0x61, 0x6D, 0x70}, 0},
      {"&", {0x26}, 0},
      {"&&lt;", {0x26, 0x3C}, 0},
      {"&nbsp;", {0x26, 0x6E, 0x62, 0x73, 0x70, 0x3B}, 0},
  });
}

TEST(Utf8DecodeRefs, NumericReferencesReadAsThirtyTwoBitStrtoul) {
  // "&#X41;": only a lowercase x selects hex, so base 10 is read at "X41;", finds no digit, stops
  // at "X" rather than ";", and the "&" stands alone. "&#-1;" wraps, as strtoul does, to
  // 0xFFFFFFFF.
  check({
      {"&#65;", {0x41}, 0},
      {"&#x41;", {0x41}, 0},
      {"&#xaF;", {0xAF}, 0},
      {"&#X41;", {0x26, 0x23, 0x58, 0x34, 0x31, 0x3B}, 0},
      {"&#;", {0}, 0},
      {"&#x;", {0}, 0},
      {"&# 65;", {0x41}, 0},
      {"&#\t\n\v\f\r65;", {0x41}, 0},
      {"&#+65;", {0x41}, 0},
      {"&#-1;", {0xFFFFFFFF}, 0},
      {"&#-0;", {0}, 0},
      {"&#x-1;", {0xFFFFFFFF}, 0},
      {"&#x0x41;", {0x41}, 0},
      {"&#x0X41;", {0x41}, 0},
      {"&#x0x;", {0x26, 0x23, 0x78, 0x30, 0x78, 0x3B}, 0},
      {"&#x0;", {0}, 0},
      {"&#0x41;", {0x26, 0x23, 0x30, 0x78, 0x34, 0x31, 0x3B}, 0},
      {"&#99999999999;", {0xFFFFFFFF}, 0},
      {"&#4294967295;", {0xFFFFFFFF}, 0},
      {"&#4294967296;", {0xFFFFFFFF}, 0},
      {"&#-4294967295;", {1}, 0},
      {"&#-4294967296;", {0xFFFFFFFF}, 0},
      {"&#x100000000;", {0xFFFFFFFF}, 0},
      {"&#0000000000000000000065;", {0x41}, 0},
      {"&#65", {0x26, 0x23, 0x36, 0x35}, 0},
      {"&#6 5;", {0x26, 0x23, 0x36, 0x20, 0x35, 0x3B}, 0},
      {"&#65a;", {0x26, 0x23, 0x36, 0x35, 0x61, 0x3B}, 0},
      {"&# ;", {0x26, 0x23, 0x20, 0x3B}, 0},
      {"&#-;", {0x26, 0x23, 0x2D, 0x3B}, 0},
      {"&#", {0x26, 0x23}, 0},
      {"&#x", {0x26, 0x23, 0x78}, 0},
      {"&#12354;&#x3042;", {0x3042, 0x3042}, 0},
  });
}

// The decoder gets a range that ends before the ";" that stands in memory.
TEST(Utf8DecodeRefs, ReferenceMustEndWithinTheRange) {
  struct RangeCase {
    std::string memory;
    uint32_t len;
    std::vector<uint32_t> code_points;
  };
  // With len 4, "&#65;" ends just before its ";", so the reader's stop reaches len and the
  // reference is refused although a ";" lies next in memory.
  const RangeCase cases[] = {
      {"&#65;", 4, {0x26, 0x23, 0x36, 0x35}},
      {"&#x41;", 5, {0x26, 0x23, 0x78, 0x34, 0x31}},
      {"&#;", 2, {0x26, 0x23}},
      {"&lt;", 3, {0x26, 0x6C, 0x74}},
      {"&#x0x41;", 5, {0x26, 0x23, 0x78, 0x30, 0x78}},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.memory);
    // Filled with 0xDEAD so that a terminating 0 seen afterwards must have been written by the
    // decoder.
    std::vector<uint32_t> out(c.len + 1, 0xDEAD);
    int32_t count = utf8_decode_refs(out.data(), c.memory.data(), c.len);
    ASSERT_EQ(count, static_cast<int32_t>(c.code_points.size()));
    EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + count), c.code_points);
    EXPECT_EQ(out[count], 0u);
  }
}

TEST(Utf8DecodeRefs, MultiByteSequencesAndBadBytes) {
  using namespace std::string_literals;
  // "\xE3\x81&lt;\x82": the four ASCII bytes arrive while a continuation is awaited, so each is
  // dropped with a message, and \x82 then completes 0x3042. A second lead byte is dropped the same
  // way without resetting the sequence in progress.
  check({
      {"\xE3\x81\x82", {0x3042}, 0},
      {"\xE3\x81", {}, 0},
      {"\x41\xE3\x81", {0x41}, 0},
      {"\xE3\x81\x41\x82", {0x3042}, 1},
      {"\xE3\x81&lt;\x82", {0x3042}, 4},
      {"\x81", {}, 1},
      {"\x80\xBF\x41", {0x41}, 2},
      {"\xE3\xE3\x81\x82", {0x3042}, 1},
      {"\xC3\xA9", {0xE9}, 0},
      {"\xF0\x9F\x98\x80", {0x1F600}, 0},
      {"\xF8\x88\x80\x80\x80", {0x200000}, 0},
      {"\xC0\x80", {0}, 0},
      {"\xED\xA0\x80", {0xD800}, 0},
      {"\xFE\x80\x80\x80\x80\x80", {0}, 0},
      {"\xFF\xBF\xBF\xBF\xBF\xBF", {0x7FFFFFFF}, 0},
      {"\xFD\xBF\xBF\xBF\xBF\xBF", {0x7FFFFFFF}, 0},
      {"x\0y"s, {0x78, 0, 0x79}, 0},
      {"&#0;z", {0, 0x7A}, 0},
  });
}

// Whole: no byte reported as bad, and no sequence left unfinished at the
// end, which the decoder drops without a word. Asking changes nothing of the
// decoding, its messages included.
TEST(Utf8DecodeRefs, TellsWhenItDropsAByte) {
  using namespace std::string_literals;
  struct WholeCase {
    std::string input;
    bool whole;
  } cases[] = {
      {"", true},
      {"plain &amp; &#;&#32;", true},
      {"\xE3\x81\x82\xC3\xA9", true},
      {"x\0y"s, true},
      {"\xE3\x81", false},
      {"ab\xE3", false},
      {"\x94\x4C", false},  // a CP932 character whose second byte is ASCII
      {"\x82\xA0", false},
      {"\xE3\x81\x41\x82", false},
      {"&#\x81;", false},
  };
  for (const WholeCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    const uint32_t len = static_cast<uint32_t>(c.input.size());
    std::vector<uint32_t> plain(len + 1), told(len + 1);
    StderrCapture plain_capture;
    int32_t plain_count = utf8_decode_refs(plain.data(), c.input.data(), len);
    std::string plain_messages = plain_capture.text();
    StderrCapture told_capture;
    // Set to the opposite of the expected answer, so a call that never writes the flag fails.
    bool dropped = c.whole;  // the call must set it, to either value
    int32_t told_count = utf8_decode_refs(told.data(), c.input.data(), len, &dropped);
    EXPECT_EQ(dropped, !c.whole);
    EXPECT_EQ(told_count, plain_count);
    EXPECT_EQ(told, plain);
    EXPECT_EQ(told_capture.text(), plain_messages);
  }
}

TEST(DropZeroCodePoints, KeepsTheOthersInOrderAndEndsTheBufferAgain) {
  struct Case {
    std::vector<uint32_t> in;
    std::vector<uint32_t> out;
  } cases[] = {
      {{}, {}},
      {{0}, {}},
      {{0, 0, 0}, {}},
      {{0x41, 0x42}, {0x41, 0x42}},
      {{0, 0x41}, {0x41}},
      {{0x41, 0, 0, 0x42, 0}, {0x41, 0x42}},
      {{0xFF76, 0, 0xFF9E}, {0xFF76, 0xFF9E}},
      {{0xFFFFFFFF, 0, 0x80000000}, {0xFFFFFFFF, 0x80000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    std::vector<uint32_t> cps = c.in;
    cps.push_back(0);
    // Checks that the remover writes no further than the terminating entry at cps[count].
    cps.push_back(0xDEADBEEF);  // past the terminating entry: left alone
    int32_t kept = drop_zero_code_points(cps.data(), static_cast<int32_t>(c.in.size()));
    ASSERT_EQ(kept, static_cast<int32_t>(c.out.size()));
    EXPECT_EQ(std::vector<uint32_t>(cps.begin(), cps.begin() + kept), c.out);
    EXPECT_EQ(cps[kept], 0u);
    EXPECT_EQ(cps.back(), 0xDEADBEEF);
  }
}

// Bytes built to hit references, leads and continuations in every order; the
// sanitizer build watches the reads and writes.
TEST(Utf8DecodeRefs, MalformedInputStaysWithinItsBuffers) {
  // sizeof alphabet - 1 leaves out only the literal's own terminating NUL; the \x00 written inside
  // it stays one of the choices.
  const char alphabet[] = "&#x;-+ 0x9aF\x80\xBF\xC3\xE3\xF0\xF8\xFC\xFF\x00lt";
  uint32_t state = 12345;
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    // Lengths cycle from 0 to 39, and the state carries over between rounds, so every round draws
    // different bytes.
    size_t len = round % 40;
    for (size_t i = 0; i < len; ++i) {
      state = state * 1103515245u + 12345u;
      input += alphabet[(state >> 16) % (sizeof alphabet - 1)];
    }
    SCOPED_TRACE(testing::PrintToString(input));
    Decoded d = decode(input);
    ASSERT_EQ(d.terminator, 0u);
    // The captured text must be exactly as long as the counted messages put together: any other
    // output or a partial message fails.
    ASSERT_EQ(static_cast<size_t>(count_of(d.errors, kMessage)) * kMessage.size(), d.errors.size());
  }
}

}  // namespace
