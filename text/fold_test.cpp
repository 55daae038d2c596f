#include "text/fold.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Folded {
  std::string bytes;  // the text up to the final NUL, inner NULs included
  int32_t result;
};

// Folds into a heap buffer of exactly 6 * n + 1 bytes, the room the callers
// give, so that a write past it shows under the address sanitizer.
Folded fold(std::vector<uint32_t> cps) {
  const int32_t n = static_cast<int32_t>(cps.size());
  cps.push_back(0);
  const size_t room = 6 * static_cast<size_t>(n) + 1;
  std::unique_ptr<char[]> out(new char[room]);
  int32_t result = normalize_for_search(out.get(), cps.data(), n);
  EXPECT_GE(result, 0);
  EXPECT_LT(static_cast<size_t>(result), room);
  if (result < 0 || static_cast<size_t>(result) >= room) return {"", result};
  EXPECT_EQ(out[result], '\0');
  return {std::string(out.get(), result), result};
}

std::vector<uint32_t> range(uint32_t first, uint32_t last, uint32_t mark = 0) {
  std::vector<uint32_t> cps;
  for (uint32_t c = first; c <= last; ++c) {
    cps.push_back(c);
    if (mark != 0) cps.push_back(mark);
  }
  return cps;
}

struct Case {
  const char* what;
  std::vector<uint32_t> input;
  std::string expected;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folded f = fold(c.input);
    EXPECT_EQ(f.bytes, c.expected);
    EXPECT_EQ(f.result, static_cast<int32_t>(c.expected.size()));
  }
}

TEST(NormalizeForSearch, SoundMarksCombineOnlyWhereTheTableSays) {
  check({
      {"nothing", {}, ""},
      {"ka with voiced mark", {0xFF76, 0xFF9E}, "\xE3\x82\xAC"},
      {"wo takes no mark", {0xFF66, 0xFF9E}, "\xE3\x83\xB2\xE3\x82\x9B"},
      {"u with voiced mark", {0xFF73, 0xFF9E}, "\xE3\x83\xB4"},
      {"u takes no semi-voiced mark", {0xFF73, 0xFF9F}, "\xE3\x82\xA6\xE3\x82\x9C"},
      {"ha with semi-voiced mark", {0xFF8A, 0xFF9F}, "\xE3\x83\x91"},
      {"voiced mark alone", {0xFF9E}, "\xE3\x82\x9B"},
      {"semi-voiced mark alone", {0xFF9F}, "\xE3\x82\x9C"},
      {"ka as the last code point", {0xFF76}, "\xE3\x82\xAB"},
      {"mark combines with the letter right before it",
       {0xFF76, 0xFF76, 0xFF9E},
       "\xE3\x82\xAB\xE3\x82\xAC"},
      {"two marks", {0xFF9E, 0xFF9E}, "\xE3\x82\x9B\xE3\x82\x9B"},
      {"a mark after a combined pair", {0xFF8A, 0xFF9E, 0xFF9F}, "\xE3\x83\x90\xE3\x82\x9C"},
      {"full-width letter takes no mark", {0x30AB, 0xFF9E}, "\xE3\x82\xAB\xE3\x82\x9B"},
      {"NUL between letter and mark",
       {0xFF76, 0, 0xFF9E},
       std::string("\xE3\x82\xAB\0\xE3\x82\x9B", 7)},
  });
}

// Each half-width letter and punctuation mark alone, then with each sound
// mark, against its full-width form written out.
TEST(NormalizeForSearch, FoldsEveryHalfWidthKatakanaRow) {
  check({
      {"alone", range(0xFF61, 0xFF9F),
       "。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテト"
       "ナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜"},
      {"with voiced mark", range(0xFF61, 0xFF9D, 0xFF9E),
       "。゛「゛」゛、゛・゛ヲ゛ァ゛ィ゛ゥ゛ェ゛ォ゛ャ゛ュ゛ョ゛ッ゛ー゛ア゛イ゛ヴエ゛オ゛"
       "ガギグゲゴザジズゼゾダヂヅデドナ゛ニ゛ヌ゛ネ゛ノ゛バビブベボ"
       "マ゛ミ゛ム゛メ゛モ゛ヤ゛ユ゛ヨ゛ラ゛リ゛ル゛レ゛ロ゛ヷン゛"},
      {"with semi-voiced mark", range(0xFF61, 0xFF9D, 0xFF9F),
       "。゜「゜」゜、゜・゜ヲ゜ァ゜ィ゜ゥ゜ェ゜ォ゜ャ゜ュ゜ョ゜ッ゜ー゜ア゜イ゜ウ゜エ゜オ゜"
       "カ゜キ゜ク゜ケ゜コ゜サ゜シ゜ス゜セ゜ソ゜タ゜チ゜ツ゜テ゜ト゜"
       "ナ゜ニ゜ヌ゜ネ゜ノ゜パピプペポ"
       "マ゜ミ゜ム゜メ゜モ゜ヤ゜ユ゜ヨ゜ラ゜リ゜ル゜レ゜ロ゜ワ゜ン゜"},
  });
}

TEST(NormalizeForSearch, FoldsAsciiFormsAndEscapesThem) {
  check({
      {"full-width ASCII block", range(0xFF01, 0xFF5E),
       R"(!\u0022#$%\u0026\u0027()*+,-./0123456789:;\u003c=\u003e?@)"
       R"(abcdefghijklmnopqrstuvwxyz[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~)"},
      {"ASCII capitals and their neighbours", range(0x40, 0x5B), "@abcdefghijklmnopqrstuvwxyz["},
      {"mixed capitals", {0xFF21, 0xFF42, 0x43}, "abc"},
      {"full-width less-than sign", {0xFF1C}, R"(\u003c)"},
      {"full-width backslash", {0xFF3C}, R"(\\)"},
      {"full-width quotation mark", {0xFF02}, R"(\u0022)"},
      {"ASCII specials", {'<', '&', '\\', '\''}, R"(\u003c\u0026\\\u0027)"},
      {"control characters become spaces", {0x09, 0x0A, 0x0D, 0x1F}, "    "},
      {"untouched neighbours", {0x3000, 0xFF5F, 0xC0}, "\xE3\x80\x80\xEF\xBD\x9F\xC3\x80"},
      {"more untouched neighbours",
       {0xFF00, 0xFF60, 0xFFA0, 0x30A2, 0x3042, 0x7B},
       "\xEF\xBC\x80\xEF\xBD\xA0\xEF\xBE\xA0\xE3\x82\xA2\xE3\x81\x82{"},
      {"NUL is passed and folding goes on", {0x41, 0, 0x42}, std::string("a\0b", 3)},
  });
}

// Every code point of the first planes, also before a sound mark, and
// code points of every size fold within the room of six bytes each.
TEST(NormalizeForSearch, AnyCodePointFitsTheRoom) {
  for (uint32_t c = 0; c <= 0x20000; ++c) {
    ASSERT_LE(fold({c}).result, 6);
    ASSERT_LE(fold({c, 0xFF9E}).result, 12);
  }
  uint32_t state = 99;
  std::vector<uint32_t> cps;
  for (int i = 0; i < 5000; ++i) {
    state = state * 1103515245u + 12345u;
    uint32_t pick = state >> 8;
    cps.push_back(i % 3 == 0 ? 0xFF9E + (pick & 1) : i % 3 == 1 ? 0xFF61 + pick % 0x40 : state);
  }
  Folded f = fold(cps);
  EXPECT_GT(f.result, 0);
}

// A raw NUL byte ends the text; a code point 0 from a reference (or an
// overlong form) writes nothing, and the text goes on after it as if it were
// not there, a sound mark after it included.
TEST(SearchForm, DecodesFoldsDropsCodePointZeroAndEndsAtTheFirstNulByte) {
  struct Case {
    std::string text;
    std::string form;
  };
  for (const Case& c : std::vector<Case>{
           {"", ""},
           {"Cat", "cat"},
           {"ＡＢｃ１", "abc1"},
           {"ｶﾞｯﾂ", "ガッツ"},
           {"&amp;&lt;&#65;&#x3042;", "\\u0026\\u003caあ"},
           {"a&#0;b", "ab"},
           {"&#0;Spam", "spam"},
           {"Sp&#0;am", "spam"},
           {"spam&#0;", "spam"},
           {"&#0;", ""},
           {"&#;&#x;&#x0;&#00;", ""},
           {"ｶ&#0;ﾞ", "ガ"},
           {"\xC0\x80x", "x"},
           {std::string("a\0b", 3), "a"},
           {std::string("a&#0;b\0c", 8), "ab"},
       }) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(search_form(c.text.data(), static_cast<uint32_t>(c.text.size())), c.form);
  }
}

}  // namespace
