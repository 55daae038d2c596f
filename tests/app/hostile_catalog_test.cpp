// Whole-program tests of catalogs that try to steer what the program writes:
// a thumbnail path that would move the image to another host, a text that
// would hide itself from the NG words behind a reference to code point 0,
// texts whose escapes NG words must not see into, a thread link holding
// line feeds that would add lines of its own to the log, and catalogs that
// would take the program's memory, plain or compressed.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/catalog_builder.h"
#include "tests/support/fake_service.h"
#include "tests/support/files.h"
#include "tests/support/gzip_blanks.h"
#include "tests/support/log_text.h"
#include "tests/support/page_text.h"
#include "tests/support/run_binary.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class HostileCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_ / "out"); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // A single run of board srv/brd, whose catalog holds `cells`, with the NG
  // word file `ng_words` when it is not empty. Returns the run and leaves
  // the page, if any, in out/srv_brd.html.
  RunResult run_single(const std::vector<CatalogCell>& cells, const std::string& ng_words = "") {
    return run_single(FakeAnswer::ok(utf8_to_cp932(catalog_html(cells))), ng_words);
  }
  // The same with the catalog's answer as it is given.
  RunResult run_single(FakeAnswer catalog, const std::string& ng_words = "") {
    FakeService svc;
    svc.script("srv", "/brd/kanore.php?mode=cat", std::move(catalog));
    RunOptions o;
    o.args = {"srv", "brd", "-o", path("out")};
    if (!ng_words.empty()) {
      write_file(dir_ / "ngword.txt", ng_words);
      o.args.insert(o.args.end(), {"-n", path("ngword.txt")});
    }
    o.cwd = dir_.string();
    o.proxy_port = svc.port();
    return run_binary(o);
  }

  std::string page() const { return read_file(dir_ / "out" / "srv_brd.html"); }

  // A run whose catalog the size limit refused: as a failed download, with
  // a line of its own, and no page.
  void expect_refused_as_too_large(const RunResult& r) const {
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(
        without_times(r.err),
        "[T] error: catalog larger than 64 MiB - http://srv.kanore.net/brd/kanore.php?mode=cat\n");
    EXPECT_EQ(file_names_in(dir_ / "out"), std::vector<std::string>{});
  }

  TempDir temp_{"catwatch-hostile"};
  fs::path dir_ = temp_.path();
};

// Every address in an img's src or data-original.
std::set<std::string> image_addresses(const std::string& html) {
  std::set<std::string> found;
  std::regex re("<img [^>]*(?:src|data-original)=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator();
       ++it)
    found.insert((*it)[1]);
  return found;
}

TEST_F(HostileCatalogTest, ThumbnailsStandOnTheBoardsHostWhateverTheirPath) {
  const int64_t now = std::time(nullptr);
  struct Case {
    uint32_t number;
    std::string thumbnail;
    std::string address;
  };
  // The first stands first in the main table: its time cell shows the time
  // that its file name codes, 2023-11-14 22:13:20 UTC.
  const std::vector<Case> cases = {
      {105, ".other.example/brd/thumb/1700000000123.png",
       "http://srv.kanore.net/.other.example/brd/thumb/1700000000123.png"},
      {104, ":8443/brd/thumb/1699990000000.png",
       "http://srv.kanore.net/:8443/brd/thumb/1699990000000.png"},
      {103, "@other.example/x.png", "http://srv.kanore.net/@other.example/x.png"},
      {102, "/brd/thumb/1699980000000.png", "http://srv.kanore.net/brd/thumb/1699980000000.png"},
      {101, "", "http://srv.kanore.net"},
  };
  std::vector<CatalogCell> cells;
  for (const Case& c : cases) {
    CatalogCell cell = thread_cell("brd", c.number, now - 600, "thread", 60);
    cell.thumbnail = c.thumbnail;
    cells.push_back(cell);
  }
  RunResult r = run_single(cells);
  ASSERT_EQ(r.exit_code, 0) << r.err;

  std::string html = page();
  ASSERT_FALSE(html.empty()) << "no page written";
  std::set<std::string> expected;
  for (const Case& c : cases) expected.insert(c.address);
  EXPECT_EQ(image_addresses(html), expected);
  EXPECT_NE(html.find("<div class=\"rowtim\">11/14<br>22:13</div>"), std::string::npos);
}

// A reference to code point 0 in a cell text, before a word or inside it,
// does not end the text: the NG word still finds the thread, and the rest of
// a shown thread's text stands in its title and in the page's search index.
// In the NG word file such a reference is no more than it is in a text.
TEST_F(HostileCatalogTest, ReferenceToCodePointZeroHidesNothing) {
  const int64_t now = std::time(nullptr);
  const std::vector<CatalogCell> cells = {
      thread_cell("brd", 5, now - 60, "&#0;spam offer", 60),
      thread_cell("brd", 4, now - 60, "cheap sp&#0;am", 60),
      thread_cell("brd", 3, now - 60, "&#0;&#0;&#0;&#0;&#0;&#0;&#0;&#0;ham and eggs", 60),
      thread_cell("brd", 2, now - 60, "plain &#x0;words", 60),
      thread_cell("brd", 1, now - 60, "nothing", 60),
  };
  RunResult r = run_single(cells, "s&#0;pam\n&#0;ham&#0;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(without_times(r.err), "[T] Updated NG word list (2 words)\n");

  std::string html = page();
  ASSERT_FALSE(html.empty()) << "no page written";
  for (uint32_t hidden : {5, 4, 3}) EXPECT_FALSE(shows_thread(html, "brd", hidden)) << hidden;
  EXPECT_NE(html.find("<br>2/700 スレッド</div>"), std::string::npos);
  EXPECT_NE(html.find(">plain wo<"), std::string::npos);
  EXPECT_NE(html.find(":\"plain words\""), std::string::npos);
  EXPECT_NE(html.find(":\"nothing\""), std::string::npos);
}

// The search text writes ' " & < > as escapes and the backslash doubled; an
// NG word is found only where a whole character of the text begins and ends,
// never in the middle of those.
TEST_F(HostileCatalogTest, NgWordsDoNotMatchInsideEscapes) {
  const int64_t now = std::time(nullptr);
  const std::vector<CatalogCell> cells = {
      thread_cell("brd", 6, now - 60, "it's fine", 60),
      thread_cell("brd", 5, now - 60, "say &quot;yes&quot;", 60),
      thread_cell("brd", 4, now - 60, "a &amp; b &lt;c&gt; d\\e", 60),
      thread_cell("brd", 3, now - 60, "room 27", 60),
      thread_cell("brd", 2, now - 60, "22 cats", 60),
      thread_cell("brd", 1, now - 60, "fun", 60),
  };
  RunResult r = run_single(cells, "27\n22\nu\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;

  std::string html = page();
  ASSERT_FALSE(html.empty()) << "no page written";
  EXPECT_NE(html.find("<br>3/700 スレッド</div>"), std::string::npos);
  for (uint32_t shown : {6, 5, 4}) EXPECT_TRUE(shows_thread(html, "brd", shown)) << shown;
  for (uint32_t hidden : {3, 2, 1}) EXPECT_FALSE(shows_thread(html, "brd", hidden)) << hidden;
}

constexpr uint64_t kSizeLimit = 67'108'864;  // 64 MiB, counted after decoding

// A few megabytes of gzip that unpack to a gigabyte are stopped as they
// arrive, at the limit: the program stays far below what they unpack to.
// The child's peak counts from the fork, so this process holds no large body
// then.
TEST_F(HostileCatalogTest, CompressedCatalogFarPastTheSizeLimitIsStoppedAsItArrives) {
  FakeAnswer gzip = FakeAnswer::ok(gzip_blanks(uint64_t{1} << 30));  // 6.4 MiB sent
  gzip.headers.emplace_back("Content-Encoding", "gzip");
  RunResult r = run_single(std::move(gzip));
  expect_refused_as_too_large(r);
  EXPECT_LT(r.peak_rss_kib, 256 * 1024);  // a quarter of the gigabyte; four times the limit
}

TEST_F(HostileCatalogTest, PlainCatalogOneBytePastTheSizeLimitFailsTheRun) {
  RunResult r = run_single(FakeAnswer::ok(std::string(kSizeLimit + 1, ' ')));
  expect_refused_as_too_large(r);
}

// A catalog of exactly 64 MiB is taken whole: its threads reach the page.
TEST_F(HostileCatalogTest, CatalogOfExactlyTheSizeLimitBecomesItsPage) {
  const int64_t now = std::time(nullptr);
  std::string body = utf8_to_cp932(catalog_html({thread_cell("brd", 2, now - 60, "first", 60),
                                                 thread_cell("brd", 1, now - 60, "second", 60)}));
  body.resize(kSizeLimit, ' ');
  RunResult r = run_single(FakeAnswer::ok(std::move(body)));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string html = page();
  EXPECT_NE(html.find("<br>2/700 スレッド</div>"), std::string::npos);
  for (uint32_t shown : {2, 1}) EXPECT_TRUE(shows_thread(html, "brd", shown)) << shown;
}

TEST_F(HostileCatalogTest, LivenessErrorOfALinkHoldingLineFeedsIsOneLogLine) {
  const int64_t now = std::time(nullptr);
  // The link runs to the next quote; the thread is still number 7.
  const std::string link = "res/7.html\n[12:34:56] forged\tline";
  auto catalog = [&](const std::vector<uint32_t>& numbers) {
    std::vector<CatalogCell> cells;
    for (uint32_t n : numbers) {
      cells.push_back(thread_cell("cats", n, now - 600 * n, "thread", 60));
      if (n == 7) cells.back().link = link;
    }
    return utf8_to_cp932(catalog_html(cells));
  };
  FakeService svc;
  // Thread 7 vanishes at the second visit.
  svc.script("alpha", "/cats/kanore.php?mode=cat",
             {FakeAnswer::ok(catalog({10, 9, 8, 7, 6, 5, 4, 3, 2, 1})),
              FakeAnswer::ok(catalog({10, 9, 8, 6, 5, 4, 3, 2, 1}))});
  write_file(dir_ / "boards.txt", "http://alpha.kanore.net/cats/,Alpha,50,1\n");
  RunOptions o;
  o.args = {"-o", path("out"), "-b", path("boards.txt"), "-n", path("ngword.txt")};
  o.cwd = dir_.string();
  o.proxy_port = svc.port();
  o.time_limit = 30s;
  // The second visit's page, written whole and then renamed, is its last
  // step: its log lines are out by then. It is the first page without
  // thread 7.
  const fs::path page = dir_ / "out" / "alpha_cats.html";
  std::string first_page;
  o.stop_when = [&] {
    const std::string html = read_file(page);
    if (html.find("/cats/res/7.html") != std::string::npos) first_page = html;
    return !html.empty() && html.find("/cats/res/7.html") == std::string::npos;
  };
  RunResult r = run_binary(o);
  ASSERT_TRUE(r.stopped) << r.err;
  ASSERT_FALSE(r.timed_out) << r.err;

  // The library refuses the address before anything is sent.
  for (const FakeRequest& q : svc.requests()) EXPECT_EQ(q.method, "GET") << q.path;
  std::vector<std::string> lines = lines_of(r.err);
  ASSERT_EQ(lines.size(), 2u) << r.err;
  EXPECT_EQ(without_times(lines[0] + "\n"),
            "[T] Get http://alpha.kanore.net/cats/ (Alpha) every 1 seconds\n");
  ASSERT_GT(lines[1].size(), 11u);
  EXPECT_EQ(lines[1].substr(11),  // after the line's own "[hh:mm:ss] "
            std::string("curl error: ") + curl_easy_strerror(CURLE_URL_MALFORMAT) +
                " - http://alpha.kanore.net/cats/res/7.html\\x0a[12:34:56] forged\\x09line");
  // The link is written as the catalog gave it.
  EXPECT_NE(first_page.find("/cats/" + link + "\""), std::string::npos);
  // A check that got no answer lists the thread nowhere: the page holds
  // neither an isolated nor a deleted section.
  std::string html = read_file(page);
  EXPECT_EQ(html.find("↓隔離されたスレ"), std::string::npos);
  EXPECT_EQ(html.find("↓途中で削除したスレ"), std::string::npos);
  EXPECT_NE(html.find("/cats/res/6.html\""), std::string::npos);
}

}  // namespace
