/*
 * Tests write_thread_table and append_cell_id by writing tables into a memory stream and matching
 * the text. A fixed clock and a UTC time zone make the hour comparisons and time cells
 * predictable: at() builds times with timegm, thread() makes records with index-derived links and
 * thumbnails created at kNow, and table() runs one write for board cats on server alpha. SetUp
 * points service_domain at a fixed domain and TearDown puts the saved one back, so the expected
 * addresses can be literal.
 */
#include "catalog/thread_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "catalog/board.h"
#include "catalog/clock.h"
#include "catalog/settings.h"
#include "tests/support/capture.h"

namespace {

// 2026-12-01 14:20:00 UTC.
constexpr int32_t kNow = 1796134800;
// The fixed clock reads this variable, so a case moves the table's now by assigning it before
// calling table().
int32_t fixed_now = kNow;
int32_t fixed_clock() { return fixed_now; }

// Builds a UTC time on a given day of kNow's month (tm_mon 11); with TZ set to UTC, local_time
// reads back the same day, hour and minute.
int32_t at(int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return static_cast<int32_t>(timegm(&t));
}

// Index 7 gives link res/1007.html and thumbnail /cats/thumb/1007.png; created at kNow, its hour
// matches the table's now, so a row it starts keeps the first row class.
ThreadRef thread(int32_t index, int32_t momentum = 10) {
  auto t = std::make_shared<ZelThread>();
  t->link = "res/" + std::to_string(1000 + index) + ".html";
  t->thumbnail = "/cats/thumb/" + std::to_string(1000 + index) + ".png";
  t->short_title = "title";
  t->replies = 5;
  t->index = index;
  t->momentum = momentum;
  t->created = kNow;
  return t;
}

// Indexes run from 0 to count - 1, so rows start with ids t0000, t0012 and so on.
ThreadList threads(int count) {
  ThreadList list;
  for (int i = 0; i < count; ++i) list.push_back(thread(i));
  return list;
}

class ThreadTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // local_time must read UTC so that hours built by at() with timegm show unchanged in the time
    // cells.
    setenv("TZ", "UTC", 1);
    tzset();
    saved_domain_ = service_domain;
    service_domain = "kanore.net";
    fixed_now = kNow;
    // current_time then returns fixed_now, which gives the hour the first row is compared with.
    set_clock(fixed_clock);
  }
  void TearDown() override {
    set_clock(nullptr);
    service_domain = saved_domain_;
  }

  // The fixture's board is made with true as its last argument, which the expectations show as
  // https addresses.
  std::string table(const ThreadList& list, bool lazy_images, bool time_cells, int id_kind,
                    bool isolation_mark = false) {
    ZelBoard board("alpha", "cats", "Board", true);
    char* data = nullptr;
    size_t size = 0;
    // open_memstream gives the writer a real FILE*; data and size are complete only after fclose,
    // and the buffer is the caller's to free.
    std::FILE* out = open_memstream(&data, &size);
    write_thread_table(out, board, list, lazy_images, time_cells, id_kind, isolation_mark);
    std::fclose(out);
    std::string text(data, size);
    std::free(data);
    return text;
  }

  std::string saved_domain_;
};

// Collects the first capture group of every match, in order of appearance.
std::vector<std::string> all_matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it)
    found.push_back((*it)[1]);
  return found;
}

TEST_F(ThreadTableTest, EmptyListIsATableWithoutRows) {
  // With no threads there is no row at all, not even an empty <tr>; time_cells only changes the
  // table's class.
  EXPECT_EQ(table({}, false, false, 2), "<table class=\"nom\" border=\"1\">\n</table>\n");
  EXPECT_EQ(table({}, true, true, 1), "<table class=\"nom sortable\" border=\"1\">\n</table>\n");
}

TEST_F(ThreadTableTest, CellHoldsEveryPieceInOrder) {
  auto t = thread(7, 100);
  t->short_title = "&lt;b&gt; title";
  // Stored unsigned; write_cell casts it to int32_t, so both data-length and the count show -1.
  t->replies = 4294967295u;  // shown as the catalog's -1
  t->reply_delta = 3;
  // The heat of momentum 100: x = 50, green 255 - 2550 / 950 = 253 (fd), blue 238 - 1700 / 950 =
  // 237 (ed).
  std::string cell =
      "<td class=\"thread\" data-length=\"-1\" id=\"t0007\" heatbg=\"#fffded\">"
      "<div class=\"res1\"><a href=\"https://alpha.kanore.net/cats/res/1007.html\">"
      "<span class=\"cat\"><img src=\"https://alpha.kanore.net/cats/thumb/1007.png\"></span>"
      "&lt;b&gt; title<br></a><span class=\"cow\">-1<span class=\"inc\">+3</span>"
      "<span class=\"heat\">&#8203;100</span></span></div></td>\n";
  // A single cell is a short last row, so it ends "</tr>" with no line feed before "</table>".
  EXPECT_EQ(table({t}, false, false, 1),
            "<table class=\"nom\" border=\"1\">\n<tr>\n" + cell + "</tr></table>\n");

  std::string lazy = cell;
  // Replaces the 8 bytes of "<img src" with the lazy form, and the next line inserts the mark just
  // before the closing tags.
  lazy.replace(lazy.find("<img src"), 8, "<img class=\"lazy\" data-original");
  lazy.replace(lazy.find("</div></td>"), 0, "<span class=\"tmark\">隔</span>");
  EXPECT_EQ(table({t}, true, false, 1, true),
            "<table class=\"nom\" border=\"1\">\n<tr>\n" + lazy + "</tr></table>\n");
}

TEST_F(ThreadTableTest, RowsHoldTwelveCells) {
  struct Case {
    int count;
    bool time_cells;
    int full_rows;
    bool short_row;
  };
  // 13 gives one full row and a one-cell short row; 25 gives two full rows and a short one.
  for (const Case& c : std::vector<Case>{{12, false, 1, false},
                                         {13, false, 1, true},
                                         {12, true, 1, false},
                                         {13, true, 1, true},
                                         {24, true, 2, false},
                                         {25, false, 2, true}}) {
    SCOPED_TRACE(std::to_string(c.count) + (c.time_cells ? " with time cells" : ""));
    ThreadList list = threads(c.count);
    // The last thread gets another day and hour; it only reaches a time cell when it starts the
    // short row, as with 13 and time cells.
    list.back()->created = at(3, 9, 5);
    std::string text = table(list, false, c.time_cells, 1);
    int rows = c.full_rows + (c.short_row ? 1 : 0);
    // Every row opens with "<tr>\n", but only full rows close with "</tr>\n".
    EXPECT_EQ(count_of(text, "<tr>\n"), rows);
    EXPECT_EQ(count_of(text, "</tr>\n"), c.full_rows);
    EXPECT_EQ(count_of(text, "<td class=\"thread\""), c.count);
    // One time cell per row, full or short.
    EXPECT_EQ(count_of(text, "<td class=\"rowtim"), c.time_cells ? rows : 0);
    std::string ending =
        c.short_row ? "</div></td>\n</tr></table>\n" : "</div></td>\n</tr>\n</table>\n";
    EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
    // The first row starts at t0000, created at kNow's hour 14, the same as the table's now, so it
    // keeps rowtim1.
    if (c.time_cells) {
      // A row begins with its time cell, then the cells of its threads.
      EXPECT_NE(text.find("<tr>\n<td class=\"rowtim1\"><div class=\"rowtim\">12/1<br>14:20</div>"
                          "</td>\n<td class=\"thread\" data-length=\"5\" id=\"t0000\""),
                std::string::npos);
    } else {
      EXPECT_NE(text.find("<tr>\n<td class=\"thread\" data-length=\"5\" id=\"t0000\""),
                std::string::npos);
      EXPECT_EQ(text.find("rowtim"), std::string::npos);
    }
    // Hour 9 differs from the previous row's 14, so the class flips to 0.
    if (c.time_cells && c.short_row) {
      // The short row's time cell is that of the row's first (the last) thread.
      std::string row =
          "<tr>\n<td class=\"rowtim0\"><div class=\"rowtim\">12/3<br>9:05</div></td>\n"
          "<td class=\"thread\" data-length=\"5\" id=\"t0012\"";
      EXPECT_NE(text.find(row), std::string::npos);
    }
  }
}

TEST_F(ThreadTableTest, RowClassFlipsWhenTheHourOfDayChanges) {
  struct Case {
    const char* name;
    std::vector<int32_t> row_starts;
    std::vector<std::string> classes;
  };
  // First case: 14 matches now's hour and stays 1, 13 flips to 0, 13 again keeps 0, 12 flips back
  // to 1. Second: only the hour of day counts, not the day. Third: 15 differs from now's 14 and
  // flips at once, then the same 15 keeps 0.
  std::vector<Case> cases = {
      {"hours 14 13 13 12 at 14:20",
       {at(1, 14, 5), at(1, 13, 50), at(1, 13, 10), at(1, 12, 59)},
       {"1", "0", "0", "1"}},
      {"same hour on other days", {at(1, 14, 5), at(2, 14, 5), at(30, 14, 5)}, {"1", "1", "1"}},
      {"first row of another hour", {at(1, 15, 0), at(1, 15, 30)}, {"0", "0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Twelve threads per row start, so each time lands on a row's first cell while the other cells
    // keep kNow.
    ThreadList list = threads(static_cast<int>(c.row_starts.size()) * 12);
    for (size_t row = 0; row < c.row_starts.size(); ++row)
      list[row * 12]->created = c.row_starts[row];
    std::string text = table(list, true, true, 1);
    EXPECT_EQ(all_matches(text, "<td class=\"rowtim(\\d)\">"), c.classes);
  }
}

// Times are unsigned 32-bit seconds, on either side of 2038-01-19 03:14:08.
TEST_F(ThreadTableTest, TimeCellShowsMonthDayHourAndMinute) {
  struct Case {
    const char* what;
    int32_t now;
    int32_t created;
    const char* cell;
  } cases[] = {
      {"today", kNow, at(3, 9, 5), "rowtim0\"><div class=\"rowtim\">12/3<br>9:05"},
      {"created after 2038", kNow, INT32_MIN, "rowtim0\"><div class=\"rowtim\">1/19<br>3:14"},
      {"created at the last second", kNow, -1, "rowtim0\"><div class=\"rowtim\">2/7<br>6:28"},
      // Written at 03:15:08 past that second, of a thread of 03:00 before it:
      // the same hour, so the first row keeps its class.
      {"an hour across 2038", static_cast<int32_t>(2147483708u), 2147482800,
       "rowtim1\"><div class=\"rowtim\">1/19<br>3:00"},
  };
  // The first three cases flip to rowtim0 since their hour differs from now's; the last has now
  // and created 908 seconds apart within one hour, so the class stays 1. INT32_MIN and -1 stand
  // for unsigned times at and after 2^31 seconds.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixed_now = c.now;
    ThreadList list = threads(1);
    list[0]->created = c.created;
    EXPECT_NE(table(list, false, true, 1)
                  .find(std::string("<tr>\n<td class=\"") + c.cell + "</div></td>\n"),
              std::string::npos);
  }
}

TEST_F(ThreadTableTest, HeatColourDeepensWithMomentum) {
  struct Case {
    int32_t momentum;
    const char* attribute;  // nullptr: none
  };
  // Below 50 there is no attribute; from 1000 up both components stop at 204 (cc). For 500: x =
  // 450, green 255 - 22950 / 950 = 231 (e7), blue 238 - 15300 / 950 = 222 (de). The large momenta
  // check the 64-bit products.
  for (const Case& c : std::vector<Case>{{-5, nullptr},
                                         {49, nullptr},
                                         {50, " heatbg=\"#ffffee\""},
                                         {69, " heatbg=\"#fffeee\""},
                                         {78, " heatbg=\"#fffeed\""},
                                         {100, " heatbg=\"#fffded\""},
                                         {500, " heatbg=\"#ffe7de\""},
                                         {999, " heatbg=\"#ffcdcd\""},
                                         {1000, " heatbg=\"#ffcccc\""},
                                         {1000000, " heatbg=\"#ffcccc\""},
                                         {50000000, " heatbg=\"#ffcccc\""},
                                         {2147483647, " heatbg=\"#ffcccc\""}}) {
    SCOPED_TRACE(c.momentum);
    std::string text = table({thread(1, c.momentum)}, false, false, 0);
    if (c.attribute) {
      EXPECT_NE(text.find(std::string("data-length=\"5\"") + c.attribute + "><div"),
                std::string::npos);
    } else {
      EXPECT_EQ(text.find("heatbg"), std::string::npos);
    }
    // The momentum number is written for every value, heated or not.
    EXPECT_NE(text.find("&#8203;" + std::to_string(c.momentum) + "</span>"), std::string::npos);
  }
}

TEST_F(ThreadTableTest, GrowthSpanOnlyForGainedReplies) {
  // -1, as in a new record, and 0 show no growth span; only 3 does.
  for (int32_t delta : {-1, 0, 3}) {
    SCOPED_TRACE(delta);
    auto t = thread(1);
    t->reply_delta = delta;
    std::string text = table({t}, false, false, 0);
    EXPECT_EQ(count_of(text, "<span class=\"inc\">"), delta > 0 ? 1 : 0);
    if (delta > 0) {
      EXPECT_NE(text.find("\">5<span class=\"inc\">+3</span><span class=\"heat\">"),
                std::string::npos);
    }
  }
}

TEST_F(ThreadTableTest, ThumbnailAbsentOrEmpty) {
  auto none = thread(1);
  none->thumbnail.reset();
  std::string text = table({none}, true, false, 1);
  EXPECT_EQ(text.find("<img"), std::string::npos);
  EXPECT_NE(text.find("<span class=\"cat\"></span>title<br></a>"), std::string::npos);

  // An empty path that is present still writes an img; nothing is added after the host, not even a
  // "/".
  auto empty = thread(1);
  empty->thumbnail = "";
  EXPECT_NE(
      table({empty}, true, false, 1)
          .find(
              "<span class=\"cat\"><img class=\"lazy\" data-original=\"https://alpha.kanore.net\">"
              "</span>"),
      std::string::npos);
}

TEST_F(ThreadTableTest, ThumbnailOnTheBoardsHostAndScheme) {
  // Made with false: links and thumbnails come out as http where the fixture's board gives https,
  // and server beta becomes the host.
  ZelBoard board("beta", "cats", "Board", false);
  char* data = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  write_thread_table(out, board, {thread(1)}, false, false, 0, false);
  std::fclose(out);
  std::string text(data, size);
  std::free(data);
  EXPECT_NE(
      text.find("<a href=\"http://beta.kanore.net/cats/res/1001.html\">"
                "<span class=\"cat\"><img src=\"http://beta.kanore.net/cats/thumb/1001.png\">"),
      std::string::npos);
}

TEST_F(ThreadTableTest, IdsAndIsolationMarkByUse) {
  struct Case {
    const char* table;
    bool lazy_images;
    bool time_cells;
    int id_kind;
    bool mark;
    const char* id;  // nullptr: no id
  };
  // The labels name the page tables these settings serve; only the flags reach the writer.
  std::vector<Case> cases = {
      {"momentum or replies tab", false, false, 2, false, " id-orig=\"t0007\""},
      {"main", false, true, 1, false, " id=\"t0007\""},
      {"isolated", true, false, 1, true, " id=\"t0007\""},
      {"deleted", true, false, 0, false, nullptr},
      {"few replies", true, true, 1, false, " id=\"t0007\""},
      // The mark is an option of its own, whatever the others.
      {"isolated settings without the mark", true, false, 1, false, " id=\"t0007\""},
      {"the mark on a tab's settings", false, false, 2, true, " id-orig=\"t0007\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    // Three cells of one index: the id repeats in each, and the mark must appear once per cell.
    ThreadList list = {thread(7), thread(7), thread(7)};
    std::string text = table(list, c.lazy_images, c.time_cells, c.id_kind, c.mark);
    if (c.id) {
      EXPECT_EQ(count_of(text, std::string("data-length=\"5\"") + c.id + "><div"), 3);
    } else {
      EXPECT_EQ(text.find(" id"), std::string::npos);
    }
    EXPECT_EQ(count_of(text, "<span class=\"tmark\">隔</span></div></td>\n"), c.mark ? 3 : 0);
    // tmark appears nowhere else, so the count also shows no mark is written outside the cells.
    EXPECT_EQ(count_of(text, "tmark"), c.mark ? 3 : 0);
  }
}

TEST_F(ThreadTableTest, IdHasAtLeastFourDigits) {
  for (auto [index, id] : std::vector<std::pair<int32_t, std::string>>{
           {0, "t0000"}, {7, "t0007"}, {9999, "t9999"}, {12345, "t12345"}}) {
    SCOPED_TRACE(index);
    EXPECT_NE(table({thread(index)}, false, true, 1).find(" id=\"" + id + "\""), std::string::npos);
  }
}

TEST_F(ThreadTableTest, CatalogTextCannotLeaveItsAttribute) {
  auto t = thread(1);
  // Quotes and tags in the link and thumbnail all become entities, so the text stays inside the
  // href and src values.
  t->link = "res/1.html'\"><script>alert(1)</script>&x";
  t->thumbnail = "/cats/thumb/1.png\" onerror=\"alert(1)\"'><script>";
  std::string text = table({t}, false, false, 1);
  EXPECT_NE(
      text.find("<a href=\"https://alpha.kanore.net/cats/res/1.html&#39;&quot;&gt;&lt;script&gt;"
                "alert(1)&lt;/script&gt;&amp;x\">"),
      std::string::npos);
  EXPECT_NE(text.find("<img src=\"https://alpha.kanore.net/cats/thumb/1.png&quot; onerror=&quot;"
                      "alert(1)&quot;&#39;&gt;&lt;script&gt;\">"),
            std::string::npos);
  EXPECT_EQ(text.find("<script"), std::string::npos);
  // No bare single quote survives; each one is written as &#39;.
  EXPECT_EQ(text.find('\''), std::string::npos);
}

TEST_F(ThreadTableTest, LinkAndThumbnailEscapeTheFiveCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  // "&amp;" is escaped again to "&amp;amp;", since stored links and paths are raw text rather than
  // HTML; non-ASCII bytes pass unchanged.
  for (const Case& c : std::vector<Case>{{"res/123.html", "res/123.html"},
                                         {"", ""},
                                         {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&#39;f"},
                                         {"&amp;", "&amp;amp;"},
                                         {"/cats/thumb/ス.png", "/cats/thumb/ス.png"}}) {
    SCOPED_TRACE(c.in);
    auto t = thread(1);
    t->link = c.in;
    t->thumbnail = "/cats/" + c.in;
    std::string text = table({t}, false, false, 0);
    EXPECT_NE(
        text.find("<a href=\"https://alpha.kanore.net/cats/" + c.out + "\"><span class=\"cat\">" +
                  "<img src=\"https://alpha.kanore.net/cats/" + c.out + "\"></span>"),
        std::string::npos);
  }
}

TEST_F(ThreadTableTest, ThumbnailPathCannotChooseTheHost) {
  struct Case {
    std::string path;
    std::string address;  // as written in src and data-original
  };
  // Each path not starting with "/" gets one after the host, so its first bytes join the path;
  // "//other.example" already starts with "/" and stays a path on the board's host.
  const std::vector<Case> cases = {
      {"/cats/thumb/1797371841570.png", "https://alpha.kanore.net/cats/thumb/1797371841570.png"},
      {"", "https://alpha.kanore.net"},
      {"/", "https://alpha.kanore.net/"},
      {"//other.example/x.png", "https://alpha.kanore.net//other.example/x.png"},
      {".other.example/x.png", "https://alpha.kanore.net/.other.example/x.png"},
      {":8443/x.png", "https://alpha.kanore.net/:8443/x.png"},
      {"@other.example/x.png", "https://alpha.kanore.net/@other.example/x.png"},
      {"\\other.example/x.png", "https://alpha.kanore.net/\\other.example/x.png"},
      {"x.png", "https://alpha.kanore.net/x.png"},
      {"?q=1", "https://alpha.kanore.net/?q=1"},
      {"#top", "https://alpha.kanore.net/#top"},
      {"\t/x.png", "https://alpha.kanore.net/\t/x.png"},
      {"&x.png", "https://alpha.kanore.net/&amp;x.png"},
      {"'x.png", "https://alpha.kanore.net/&#39;x.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto t = thread(1);
    t->thumbnail = c.path;
    for (bool lazy : {false, true}) {
      SCOPED_TRACE(lazy ? "lazy" : "eager");
      std::string img = lazy ? "<img class=\"lazy\" data-original=\"" : "<img src=\"";
      // Lazy loading and time cells are set opposite, so both img forms and both table classes are
      // covered.
      std::string text = table({t}, lazy, !lazy, 1);
      // The regex finds every img address; there must be exactly one, this case's, on the board's
      // host.
      EXPECT_EQ(all_matches(text, "<img [^>]*\"(https?://[^\"]*)\">"),
                std::vector<std::string>{c.address});
      EXPECT_NE(text.find("<span class=\"cat\">" + img + c.address + "\"></span>"),
                std::string::npos);
    }
    EXPECT_EQ(*t->thumbnail, c.path);  // the record keeps the path as it came
  }
}

// INT32_MIN has no positive int32_t; append_cell_id negates it as unsigned, giving 2147483648.
TEST(CellId, IsTheIndexAsPercent04d) {
  for (auto [index, id] :
       std::vector<std::pair<int32_t, std::string>>{{0, "t0000"},
                                                    {7, "t0007"},
                                                    {999, "t0999"},
                                                    {9999, "t9999"},
                                                    {12345, "t12345"},
                                                    {INT32_MAX, "t2147483647"},
                                                    {-7, "t-007"},
                                                    {-999, "t-999"},
                                                    {-1000, "t-1000"},
                                                    {INT32_MIN, "t-2147483648"}}) {
    SCOPED_TRACE(index);
    char expected[16];
    // Formatting with "t%04d" confirms each literal in the table is the printf form, the minus
    // sign taking one of the four places.
    std::snprintf(expected, sizeof expected, "t%04d", index);
    EXPECT_EQ(id, expected);
    std::string out = "id=";
    append_cell_id(out, index);
    EXPECT_EQ(out, "id=" + id);
  }
}

}  // namespace
