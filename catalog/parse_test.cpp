/*
 * Exercises parse_catalog and build_short_title through table-driven cases. cell and catalog turn
 * a Cell description into the markup the parser looks for, and leave out each piece whose optional
 * is empty. parse runs parse_catalog on that text under a board key named after the running test,
 * then returns the records and the count. Tests about known threads first fill
 * history_for(key).previous with records from known, then check by pointer that the parser updated
 * those very records. SCOPED_TRACE names the table row in any failure message.
 */
#include "catalog/parse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// A thumbnail made by thumb_at(kNow) gives an age of 0, so the momentum divisor D is 1.
constexpr int32_t kNow = 1700000000;

// The link is always written; every other piece is left out of the cell when its optional is
// empty.
struct Cell {
  std::string link;
  std::optional<std::string> thumb;
  std::optional<std::string> text;
  std::optional<std::string> replies;
};

// One thread cell as the catalog writes it.
std::string cell(const Cell& c) {
  // The link's closing quote follows it at once, so the number is read from the last "/" segment
  // of exactly this value.
  std::string s = "<td><a href='" + c.link + "' target='_blank'>";
  // alt uses double quotes, so the first single quote after the src value is that value's own
  // closing quote.
  if (c.thumb) s += "<img src='" + *c.thumb + "' border=0 width=50 height=50 alt=\"\">";
  s += "</a><br>";
  if (c.text) s += "<small>" + *c.text + "</small><br>";
  if (c.replies) s += "<font size=2>" + *c.replies + "</font>";
  // Every cell ends in its own "</td>", so no piece of one cell stands before another cell's end.
  return s + "</td>\n";
}

std::string catalog(const std::vector<Cell>& cells) {
  // The table head holds no "<td><a href='res/", so parsing starts at the first cell.
  std::string s = "<html><body><table border=1 align=center><tr>\n";
  for (const Cell& c : cells) s += cell(c);
  return s + "</tr></table></body></html>\n";
}

// A thumbnail path whose file name codes `created` in milliseconds.
std::string thumb_at(int64_t created) {
  // The parser's division by 1000 drops the extra 123 milliseconds: kNow gives "1700000000123.png"
  // and a created of 1700000000.
  return "/cats/thumb/" + std::to_string(created * 1000 + 123) + ".png";
}

// Each test uses its own board key, so histories never leak between tests.
std::string test_key() {
  // board_history outlives a single test, so a shared key would let one test find another's
  // previous list; tests needing several histories add the case name to this key.
  return std::string("srv/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

struct Parsed {
  ThreadList current;
  // Starts at -1 so a test can see whether parse_catalog set the count at all.
  int32_t shown_count = -1;
};

Parsed parse(const std::string& text, int32_t now = kNow, const std::string& key = test_key()) {
  Parsed p;
  parse_catalog(text.c_str(), now, key, p.current, p.shown_count);
  return p;
}

// The old texts, the old thumbnail and ng_hidden = true let a test tell what the parser rewrote
// from what it left alone.
ThreadRef known(uint32_t number, uint32_t replies, int32_t reply_delta, int32_t created) {
  auto t = std::make_shared<ZelThread>();
  t->link = "res/" + std::to_string(number) + ".html";
  t->thumbnail = "/cats/thumb/old.png";
  t->search_text = "old text";
  t->short_title = "old";
  t->number = number;
  t->replies = replies;
  t->reply_delta = reply_delta;
  t->created = created;
  t->ng_hidden = true;
  return t;
}

// Order and index follow each cell's place in the text, not its thread number.
TEST(ParseCatalog, CellsComeInCatalogOrderWithTheirIndexes) {
  Parsed p = parse(catalog(
      {{"res/30.html", {}, {}, {}}, {"res/10.html", {}, {}, {}}, {"res/20.html", {}, {}, {}}}));
  ASSERT_EQ(p.current.size(), 3u);
  EXPECT_EQ(p.shown_count, 3);
  const uint32_t numbers[] = {30, 10, 20};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p.current[i]->number, numbers[i]);
    EXPECT_EQ(p.current[i]->index, i);
    EXPECT_EQ(p.current[i]->link, "res/" + std::to_string(numbers[i]) + ".html");
  }
}

TEST(ParseCatalog, TextWithoutCellsGivesNothingAndMakesNoHistory) {
  std::string key = test_key();
  // The link lacks "res/", so no cell starts here and history_for is never called.
  Parsed p = parse("<html><body><td><a href='other/1.html'>x</a></td></body></html>", kNow, key);
  EXPECT_TRUE(p.current.empty());
  EXPECT_EQ(p.shown_count, 0);
  EXPECT_EQ(board_history.count(key), 0u);

  parse(catalog({{"res/1.html", {}, {}, {}}}), kNow, key);
  EXPECT_EQ(board_history.count(key), 1u);
}

TEST(ParseCatalog, CellStartWithoutCellEndEndsTheLoop) {
  // The second cell has a start but no "</td>" after it, so the cell-end search finds none and the
  // loop stops; the first cell still counts.
  std::string text =
      cell({"res/1.html", {}, {}, {"4"}}) + "<td><a href='res/2.html'>" + "<font size=2>7</font>";
  Parsed p = parse(text);
  ASSERT_EQ(p.current.size(), 1u);
  EXPECT_EQ(p.shown_count, 1);
  EXPECT_EQ(p.current[0]->number, 1u);
}

// The expected numbers follow strtoul32's 32-bit reading. Leading spaces are skipped and digits
// are read up to the first non-digit. Values past 4294967295 are held at it, and "-5" wraps to
// 2^32 - 5.
TEST(ParseCatalog, NumberIsTheLeadingDigitsOfTheLastSegment) {
  struct Case {
    const char* link;
    uint32_t number;
  } cases[] = {
      {"res/123.html", 123},
      {"res/123abc", 123},
      {"res/abc.html", 0},
      {"res/", 0},
      {"res/x/17.html", 17},
      {"res/4294967295.html", 4294967295u},
      {"res/4294967296.html", 4294967295u},
      {"res/99999999999.html", 4294967295u},
      {"res/-5.html", 4294967291u},
      {"res/-99999999999.html", 4294967295u},
      {"res/ 42.html", 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    Parsed p = parse(catalog({{c.link, {}, {}, {}}}));
    ASSERT_EQ(p.current.size(), 1u);
    EXPECT_EQ(p.current[0]->number, c.number);
    // The link is copied whole, whatever number it gave.
    EXPECT_EQ(p.current[0]->link, c.link);
  }
}

// created is the leading digits of the file name, read as a 64-bit count of milliseconds, divided
// by 1000 and cut to its low 32 bits: 8589934592000 gives 8589934592, which is 2^33, whose low 32
// bits are 0. The digits must start the last segment, so "s1000.png" and a "1000" directory both
// give 0.
TEST(ParseCatalog, ThumbnailGivesCreationTimeInWholeSeconds) {
  struct Case {
    std::optional<std::string> src;
    int32_t created;
  } cases[] = {
      {std::nullopt, 0},
      {"", 0},
      {"/cats/thumb/999.png", 0},
      {"/cats/thumb/1000.png", 1},
      {"/cats/thumb/1999.png", 1},
      {"/cats/thumb/1700000000123.png", 1700000000},
      {"5000.png", 5},
      {"/cats/thumb/", 0},
      {"/cats/thumb/s1000.png", 0},
      {"/cats/1000/thumb.png", 0},
      // 64-bit reading, then the low 32 bits of the quotient.
      {"/cats/thumb/8589934592000.png", 0},
      {"/cats/thumb/18446744073709551615.png", 1271310319},
      {"/cats/thumb/99999999999999999999999.png", 1271310319},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src.value_or("(none)"));
    Parsed p = parse(catalog({{"res/1.html", c.src, {}, {}}}));
    ASSERT_EQ(p.current.size(), 1u);
    // thumbnail is compared as an optional: no img gives none, while an empty src gives an empty
    // string.
    EXPECT_EQ(p.current[0]->thumbnail, c.src);
    EXPECT_EQ(p.current[0]->created, c.created);
  }
}

// Cell 1 has no pieces of its own, and those of cell 2 stand after cell 1's "</td>", so
// piece_marker turns all of them down for cell 1.
TEST(ParseCatalog, PiecesOfTheNextCellAreNotBorrowed) {
  Parsed p = parse(catalog(
      {{"res/1.html", {}, {}, {}}, {"res/2.html", {"/cats/thumb/2000.png"}, {"two"}, {"9"}}}));
  ASSERT_EQ(p.current.size(), 2u);
  EXPECT_FALSE(p.current[0]->thumbnail.has_value());
  EXPECT_EQ(p.current[0]->created, 0);
  EXPECT_EQ(p.current[0]->short_title, "");
  EXPECT_EQ(p.current[0]->search_text, "");
  EXPECT_EQ(p.current[0]->replies, 0u);
  // A new record that met no count keeps reply_delta -1; cell 2's first count instead sets its
  // delta to 0.
  EXPECT_EQ(p.current[0]->reply_delta, -1);
  EXPECT_EQ(p.current[1]->thumbnail, "/cats/thumb/2000.png");
  EXPECT_EQ(p.current[1]->created, 2);
  EXPECT_EQ(p.current[1]->short_title, "two");
  EXPECT_EQ(p.current[1]->replies, 9u);
  EXPECT_EQ(p.current[1]->reply_delta, 0);
}

TEST(ParseCatalog, ShortTitleAndSearchTextOfTheCellText) {
  struct Case {
    std::optional<std::string> text;
    std::string title;
    std::string search;
  } cases[] = {
      {std::nullopt, "", ""},
      {"", "", ""},
      {"abcdefghij", "abcdefgh", "abcdefghij"},
      {"abcdefg\u3042\u3044", "abcdefg\u3042", "abcdefg\u3042\u3044"},
      // U+0080 to U+00FF take one place, as ASCII does.
      {"\u0080\u00e9\u00ff\u0080\u00e9\u00ff\u0080\u00e9\u00ff",
       "\u0080\u00e9\u00ff\u0080\u00e9\u00ff\u0080\u00e9",
       "\u0080\u00e9\u00ff\u0080\u00e9\u00ff\u0080\u00e9\u00ff"},
      // So do the half-width sound marks, the last two half-width letters.
      {"\uff9e\uff9f\uff9e\uff9f\uff9e\uff9f\uff9e\uff9f\uff9e",
       "\uff9e\uff9f\uff9e\uff9f\uff9e\uff9f\uff9e\uff9f",
       "\u309b\u309c\u309b\u309c\u309b\u309c\u309b\u309c\u309b"},
      {"\uff71\uff72\uff73\uff74\uff75\uff76\uff77\uff78\uff79",
       "\uff71\uff72\uff73\uff74\uff75\uff76\uff77\uff78",
       "\u30a2\u30a4\u30a6\u30a8\u30aa\u30ab\u30ad\u30af\u30b1"},
      {"a&lt;b", "a&lt;b", "a\\u003cb"},
      {"\\abcdefghij", "&yen;abcdefg", "\\\\abcdefghij"},
      {"\u3042abcdefghij", "\u3042abcdef", "\u3042abcdefghij"},
      {"&gt;&amp;&quot;&apos;", "&gt;&amp;&quot;&apos;", "\\u003e\\u0026\\u0022\\u0027"},
      {"'\"", "&apos;&quot;", "\\u0027\\u0022"},
      {"ABC", "ABC", "abc"},
      {"a\tb", "a b", "a b"},
      // A code point 0 writes nothing and takes no width: both texts go on.
      {"ab&#0;cdefghij", "abcdefgh", "abcdefghij"},
      {"&#0;&#0;&#0;&#0;&#0;&#0;&#0;&#0;&#0;spam offer", "spam off", "spam offer"},
      {"\uff76&#0;\uff9e", "\uff76\uff9e", "\u30ac"},
      {"&#0;", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(none)"));
    Parsed p = parse(catalog({{"res/1.html", {}, c.text, {}}}));
    ASSERT_EQ(p.current.size(), 1u);
    EXPECT_EQ(p.current[0]->short_title, c.title);
    EXPECT_EQ(p.current[0]->search_text, c.search);
  }
}

// Each U+D800 adds three bytes but no width, so only the 127-byte bound ends the run. With no lead
// letter, 42 of them fill 126 bytes, and a 43rd would reach 129. One lead letter lets 42 fill
// exactly 127. Two lead letters leave room for 41, 125 bytes in all.
TEST(ShortTitle, ManyWidthZeroCodePointsStopBeforeTheBufferEnd) {
  // U+D800 takes three bytes and no width; the title ends before a code
  // point that would not fit in 127 bytes.
  struct Case {
    int lead;  // ASCII letters before the run
    size_t length;
  } cases[] = {{0, 126}, {1, 127}, {2, 125}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lead);
    std::vector<uint32_t> cps(c.lead, 'a');
    cps.insert(cps.end(), 200, 0xD800);
    // This trailing 0 lies past the m passed in, so build_short_title never reads it.
    cps.push_back(0);
    std::string title = build_short_title(cps.data(), static_cast<int32_t>(cps.size() - 1));
    EXPECT_EQ(title.size(), c.length);
    EXPECT_EQ(title.substr(c.lead, 3), "\xED\xA0\x80");
  }
}

// momentum is (2·R·10800 + D) / (2·D), that is R·10800/D rounded half up, with D the age plus 1.
// With R = 1, an age of 21599 makes D = 21600, and (21600 + 21600) / 43200 = 1; one second older
// gives 43201 / 43202 = 0. Results above INT32_MAX are held there, as with 200000 replies at D =
// 1, which would be 2160000000.
TEST(ParseCatalog, MomentumRoundsHalfUpAndStaysInRange) {
  struct Case {
    const char* what;
    int64_t created;
    bool thumb;
    std::string replies;
    int32_t momentum;
    // now defaults to kNow. The last case sets -1, the largest unsigned time, where D = now + 1
    // wraps to 0 and is taken as 1.
    int32_t now = kNow;
  } cases[] = {
      {"created now: D = 1", kNow, true, "7", 75600},
      {"exact third", kNow - 2, true, "1", 3600},
      {"a half rounds up", kNow - 21599, true, "1", 1},
      {"just below a half", kNow - 21600, true, "1", 0},
      {"no replies", kNow - 100, true, "0", 0},
      // A creation time after now counts as now: D = 1.
      {"created 1 s after now", kNow + 1, true, "3", 32400},
      {"created 2 s after now", kNow + 2, true, "1000", 10800000},
      {"created 10 s after now", kNow + 10, true, "7", 75600},
      {"created after 2038, negative as signed", 2147483648LL, true, "7", 75600},
      {"created at the largest time", 4294967295LL, true, "1", 10800},
      {"above the signed range", kNow, true, "200000", 2147483647},
      {"negative count is a huge R", kNow, true, "-1", 2147483647},
      {"no thumbnail: D = now + 1", 0, false, "10", 0},
      {"no thumbnail, huge count", 0, false, "1000000", 6},
      // D = now + 1 wraps to 0 at the last time, and counts as 1.
      {"no thumbnail at the last time", 0, false, "1", 10800, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<std::string> src;
    // Without a thumbnail, created stays 0 and D is now + 1: 1000000 replies at kNow give
    // 10800000000 / 1700000001, which rounds to 6.
    if (c.thumb) src = thumb_at(c.created);
    Parsed p = parse(catalog({{"res/1.html", src, {}, c.replies}}), c.now);
    ASSERT_EQ(p.current.size(), 1u);
    EXPECT_EQ(p.current[0]->momentum, c.momentum);
    // The record keeps the time its thumbnail gives.
    EXPECT_EQ(p.current[0]->created, c.thumb ? static_cast<int32_t>(c.created) : 0);
  }
}

// The count is read to 64 bits, held at the ends of that range, then cut to its low 32 bits:
// "99999999999" keeps 1215752191, and "-3" wraps to 4294967293. Every record here is new, so any
// count sets delta to 0.
TEST(ParseCatalog, ReplyCountReadAsAtoi) {
  struct Case {
    std::optional<std::string> text;
    uint32_t replies;
    int32_t delta;
  } cases[] = {
      {std::nullopt, 0, -1},
      {"15", 15, 0},
      {" +7", 7, 0},
      {"abc", 0, 0},
      {"-3", 4294967293u, 0},
      {"99999999999", 1215752191u, 0},           // low 32 bits
      {"99999999999999999999", 4294967295u, 0},  // saturated at 64 bits first
      {"-99999999999999999999", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(none)"));
    Parsed p = parse(catalog({{"res/1.html", {}, {}, c.text}}));
    ASSERT_EQ(p.current.size(), 1u);
    EXPECT_EQ(p.current[0]->replies, c.replies);
    EXPECT_EQ(p.current[0]->reply_delta, c.delta);
  }
}

// Thread 100's cell carries a thumbnail and a text, yet the known record keeps its old ones,
// because the parser reads only the count of a thread it already has. Growth is the new count
// minus the old one as a signed 32-bit value, so 7 - 10 gives -3. A delta below 0 from the last
// visit, including -1 for never measured, becomes 0 whatever the count.
TEST(ParseCatalog, KnownThreadIsTheVeryRecordOfThePreviousList) {
  const int32_t created = kNow - 3599;
  struct Case {
    const char* what;
    int32_t delta_before;
    std::optional<std::string> shown;
    uint32_t replies;
    int32_t delta;
  } cases[] = {
      {"grew", 0, {"15"}, 15, 5},
      {"unchanged", 3, {"10"}, 10, 0},
      {"fell", 0, {"7"}, 7, -3},
      {"fell last time", -3, {"20"}, 20, 0},
      {"not measured yet", -1, {"12"}, 12, 0},
      {"no count in the cell", 2, std::nullopt, 10, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string key = test_key() + "/" + c.what;
    ThreadRef old = known(100, 10, c.delta_before, created);
    history_for(key).previous = {known(50, 1, 0, created), old};
    Parsed p = parse(catalog({{"res/7.html", {}, {}, {}},
                              {"res/100.html", {"/cats/thumb/1000.png"}, {"new text"}, c.shown}}),
                     kNow, key);
    ASSERT_EQ(p.current.size(), 2u);
    EXPECT_EQ(p.current[1].get(), old.get());
    EXPECT_EQ(old->replies, c.replies);
    EXPECT_EQ(old->reply_delta, c.delta);
    EXPECT_EQ(old->index, 1);
    EXPECT_FALSE(old->ng_hidden);
    // created is kNow - 3599, so the age is 3599 and D is 3600; 10800 / 3600 makes the momentum 3
    // per reply.
    EXPECT_EQ(old->momentum, static_cast<int32_t>(3 * c.replies));  // D = 3600
    // What was read at the first visit stays.
    EXPECT_EQ(old->thumbnail, "/cats/thumb/old.png");
    EXPECT_EQ(old->created, created);
    EXPECT_EQ(old->search_text, "old text");
    EXPECT_EQ(old->short_title, "old");
  }
}

// Only previous is searched, so thread 100, held in isolated, gets a new record, and the isolated
// record is left untouched.
TEST(ParseCatalog, OnlyThePreviousListHoldsKnownThreads) {
  std::string key = test_key();
  ThreadRef isolated = known(100, 10, 0, kNow - 60);
  history_for(key).isolated = {isolated};
  Parsed p = parse(catalog({{"res/100.html", {"/cats/thumb/1000.png"}, {"x"}, {"12"}}}), kNow, key);
  ASSERT_EQ(p.current.size(), 1u);
  EXPECT_NE(p.current[0].get(), isolated.get());
  EXPECT_EQ(p.current[0]->created, 1);
  EXPECT_EQ(p.current[0]->reply_delta, 0);
  EXPECT_EQ(isolated->replies, 10u);
  EXPECT_EQ(history_for(key).isolated.size(), 1u);
}

// find_known looks only in previous, never in current. A known thread listed twice is therefore
// the same record twice: its second count is measured against the first (20 - 12 = 8), and the
// later cell sets its index.
TEST(ParseCatalog, SameNumberInTwoCells) {
  std::string key = test_key();
  ThreadRef old = known(100, 10, 0, kNow - 60);
  history_for(key).previous = {old};
  Parsed p = parse(catalog({{"res/100.html", {}, {}, {"12"}},
                            {"res/200.html", {}, {}, {"1"}},
                            {"res/200.html", {}, {}, {"2"}},
                            {"res/100.html", {}, {}, {"20"}}}),
                   kNow, key);
  ASSERT_EQ(p.current.size(), 4u);
  EXPECT_EQ(p.shown_count, 4);
  EXPECT_EQ(p.current[0].get(), old.get());
  EXPECT_EQ(p.current[3].get(), old.get());
  EXPECT_EQ(old->index, 3);
  EXPECT_EQ(old->replies, 20u);
  EXPECT_EQ(old->reply_delta, 8);  // against the earlier cell's 12
  // A new thread listed twice is two records.
  EXPECT_NE(p.current[1].get(), p.current[2].get());
  EXPECT_EQ(p.current[1]->replies, 1u);
  EXPECT_EQ(p.current[2]->replies, 2u);
}

// The link lacks its closing quote, so closing_quote finds the quote of cell 2's href, and the
// cursor moves past cell 2's start; the next cell read is cell 3. Cell 1's count stands before the
// cursor, so it is lost. Its number comes from the text after the last "/", "td>" onward, which
// gives 0.
TEST(ParseCatalog, ValueRunningPastItsCellHidesWhatItPasses) {
  std::string text = "<td><a href='res/1.html></a><font size=2>5</font></td>\n" +
                     cell({"res/2.html", {}, {"two"}, {"3"}}) +
                     cell({"res/3.html", {}, {"three"}, {"4"}});
  Parsed p = parse(text);
  ASSERT_EQ(p.current.size(), 2u);
  // The link runs to the quote of the next cell's own link.
  EXPECT_EQ(p.current[0]->link, "res/1.html></a><font size=2>5</font></td>\n<td><a href=");
  EXPECT_EQ(p.current[0]->number, 0u);
  EXPECT_EQ(p.current[0]->replies, 0u);
  EXPECT_EQ(p.current[0]->reply_delta, -1);
  EXPECT_EQ(p.current[1]->number, 3u);
  EXPECT_EQ(p.current[1]->index, 1);
}

// Cells whose own "</td>" is missing all end at the next one further on, so
// a cell takes the first pieces after its cursor up to there, even those of
// a later cell, and a cell start that the cursor passed is not read.
TEST(ParseCatalog, CellsSharingOneFarCellEnd) {
  struct Taken {
    uint32_t number;
    std::optional<std::string> thumbnail;
    std::string search_text;
    uint32_t replies;
    int32_t reply_delta;
  };
  struct Case {
    const char* what;
    std::string text;
    std::vector<Taken> taken;
  } cases[] = {
      {"a thumbnail of the next cell",
       "<td><a href='res/1.html'><img src='/cats/thumb/1000.png'><small>one</small>"
       "<font size=2>4</font><td><a href='res/2.html'><small>two</small>"
       "<td><a href='res/3.html'><img src='/cats/thumb/3000.png'><font size=2>6</font></td>",
       {{1, "/cats/thumb/1000.png", "one", 4, 0}, {2, "/cats/thumb/3000.png", "", 6, 0}}},
      {"a reply count of the next cell",
       "<td><a href='res/1.html'><td><a href='res/2.html'><font size=2>3</font>"
       "<td><a href='res/3.html'></td><td><a href='res/4.html'><small>four</small></td>",
       {{1, std::nullopt, "", 3, 0},
        {3, std::nullopt, "", 0, -1},
        {4, std::nullopt, "four", 0, -1}}},
  };
  // In the first case, cell 2 takes cell 3's thumbnail, and its own text stands before that, so
  // its search text stays empty. In the second, cell 1 ends at the "</td>" after cell 3 and takes
  // cell 2's count, and its cursor passes cell 2's start.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Parsed p = parse(c.text);
    ASSERT_EQ(p.current.size(), c.taken.size());
    for (size_t i = 0; i < c.taken.size(); ++i) {
      SCOPED_TRACE(i);
      const ZelThread& t = *p.current[i];
      EXPECT_EQ(t.number, c.taken[i].number);
      EXPECT_EQ(t.thumbnail, c.taken[i].thumbnail);
      EXPECT_EQ(t.search_text, c.taken[i].search_text);
      EXPECT_EQ(t.replies, c.taken[i].replies);
      EXPECT_EQ(t.reply_delta, c.taken[i].reply_delta);
      EXPECT_EQ(t.index, static_cast<int32_t>(i));
    }
  }
}

// With no quote left in the text, closing_quote returns the terminating NUL. The value then runs
// to the end and the cursor stands there, so no text or count of that cell is read and no further
// cell start is found.
TEST(ParseCatalog, ClosingQuoteMissingFromTheRestOfTheText) {
  struct Case {
    const char* what;
    std::string text;
    std::string link;
    uint32_t number;  // the cell end's "/" comes last in a value that runs on
    std::optional<std::string> thumbnail;
    int32_t created;
  } cases[] = {
      {"link",
       cell({"res/1.html", {}, {}, {"4"}}) + "<td><a href='res/5.html><small>x</small></td>",
       "res/5.html><small>x</small></td>", 0, std::nullopt, 0},
      {"thumbnail",
       cell({"res/1.html", {}, {}, {"4"}}) +
           "<td><a href='res/5.html'><img src='/cats/thumb/6000.png></a>"
           "<small>x</small><font size=2>3</font></td><td>",
       "res/5.html", 5, "/cats/thumb/6000.png></a><small>x</small><font size=2>3</font></td><td>",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Parsed p = parse(c.text);
    ASSERT_EQ(p.current.size(), 2u);
    EXPECT_EQ(p.shown_count, 2);
    const ZelThread& t = *p.current[1];
    EXPECT_EQ(t.link, c.link);
    EXPECT_EQ(t.number, c.number);
    EXPECT_EQ(t.thumbnail, c.thumbnail);
    // The thumbnail's last segment, "td><td>", has no leading digits, so created is 0.
    EXPECT_EQ(t.created, c.created);
    EXPECT_EQ(t.search_text, "");
    EXPECT_EQ(t.replies, 0u);
    EXPECT_EQ(t.reply_delta, -1);
    EXPECT_EQ(t.index, 1);
  }
}

}  // namespace
