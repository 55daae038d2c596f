// Visits of a board while the service misbehaves: failed visits between good
// ones lose nothing, a huge catalog goes through whole, and a redirect loop
// ends in a logged failure instead of holding the program.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/board.h"
#include "catalog/clock.h"
#include "catalog/fetch.h"
#include "catalog/ng_words.h"
#include "catalog/process.h"
#include "catalog/settings.h"
#include "catalog/thread.h"
#include "tests/support/board_visit.h"
#include "tests/support/capture.h"
#include "tests/support/catalog_builder.h"
#include "tests/support/fake_service.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

using ServiceFaultsTest = BoardVisitTest;

std::string catalog(const std::vector<CatalogCell>& cells) {
  return utf8_to_cp932(catalog_html(cells));
}

// What a visit leaves of a thread, to compare before and after failed visits.
struct Seen {
  uint32_t number, replies;
  int32_t reply_delta, index, momentum;
  bool operator==(const Seen&) const = default;
};
std::vector<Seen> seen(const ThreadList& list) {
  std::vector<Seen> out;
  for (const ThreadRef& t : list)
    out.push_back({t->number, t->replies, t->reply_delta, t->index, t->momentum});
  return out;
}

// Failed visits between two good ones change neither the page nor the
// history, and the next good visit measures reply growth from the last good
// one.
TEST_F(ServiceFaultsTest, FailedVisitsKeepThePageAndTheHistory) {
  std::string gzip_junk("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xff\xff\xff\xff junk", 19);
  FakeAnswer bad_gzip = FakeAnswer::ok(gzip_junk);
  bad_gzip.headers.emplace_back("Content-Encoding", "gzip");
  svc.script("alpha", "/cats/gone.php", FakeAnswer::with_status(404));
  struct Fault {
    FakeAnswer answer;
    std::string log;
  } faults[] = {
      {FakeAnswer::with_status(500), "error: server returned 500 instead of 200"},
      {FakeAnswer::with_status(503, "<html>busy</html>"),
       "error: server returned 503 instead of 200"},
      {FakeAnswer::redirect(302, "/cats/gone.php"), "error: server returned 404 instead of 200"},
      {FakeAnswer::closed(), std::string("curl error: ") + curl_easy_strerror(CURLE_GOT_NOTHING)},
      {bad_gzip, std::string("curl error: ") + curl_easy_strerror(CURLE_BAD_CONTENT_ENCODING)},
  };
  std::vector<FakeAnswer> answers = {FakeAnswer::ok(catalog({
      thread_cell("cats", 30, kNow - 600, "three", 10),
      thread_cell("cats", 20, kNow - 1200, "two", 20),
      thread_cell("cats", 10, kNow - 1800, "one", 30),
  }))};
  for (const Fault& f : faults) answers.push_back(f.answer);
  answers.push_back(FakeAnswer::ok(catalog({
      thread_cell("cats", 30, kNow - 600, "three", 15),
      thread_cell("cats", 10, kNow - 1800, "one", 30),
  })));
  svc.script("alpha", kCatalog, answers);
  svc.script("alpha", "/cats/res/20.html", FakeAnswer::ok(""));

  ASSERT_EQ(process_board(board), 0);
  const std::string first_page = read_file(page_path());
  const ZelBoardHistory& h = history_for("alpha/cats");
  const ThreadList previous = h.previous;
  const std::vector<Seen> first = seen(h.previous);

  for (const Fault& f : faults) {
    SCOPED_TRACE(f.log);
    StderrCapture err;
    EXPECT_EQ(process_board(board), -1);
    EXPECT_EQ(err.text(), logged(f.log + " - " + catalog_url() + "\n"));
    EXPECT_EQ(read_file(page_path()), first_page);
    EXPECT_EQ(h.previous, previous);  // the very records
    EXPECT_EQ(seen(h.previous), first);
    EXPECT_TRUE(h.isolated.empty());
    EXPECT_TRUE(h.deleted.empty());
  }
  // The only files of the output directory: the page, and no temporary.
  EXPECT_EQ(std::distance(fs::directory_iterator(out_dir), fs::directory_iterator()), 1);

  StderrCapture err;
  ASSERT_EQ(process_board(board), 0);
  EXPECT_EQ(err.text(), "");
  ASSERT_EQ(h.previous.size(), 2u);
  EXPECT_EQ(h.previous[0], previous[0]);
  EXPECT_EQ(h.previous[0]->reply_delta, 5);
  ASSERT_EQ(h.isolated.size(), 1u);
  EXPECT_EQ(h.isolated[0]->number, 20u);
  EXPECT_EQ(svc.requests_for("alpha", "/cats/res/20.html").size(), 1u);
}

// A catalog of 20 MB: 700 cells with long texts, behind 8 MB of markup
// full of near misses of the cell marker.
TEST_F(ServiceFaultsTest, CatalogOf20MegabytesBecomesItsPage) {
  std::string padding = "<html><head><script>";
  while (padding.size() < 8'000'000) padding += "<td><a href='re<td><a hre<td>s/x.html' <small>";
  padding += "</script></head><body>";
  std::vector<CatalogCell> cells;
  std::string filler;
  while (filler.size() < 27'000) filler += "長い本文ｶﾀｶﾅ&amp;ABCｘｙｚ";
  for (uint32_t n = 700; n >= 1; --n)
    cells.push_back(thread_cell("cats", 100000 + n, kNow - 30 * static_cast<int32_t>(n),
                                "スレ" + std::to_string(n) + filler, static_cast<int32_t>(n)));
  std::string body = utf8_to_cp932(padding) + catalog(cells);
  ASSERT_GE(body.size(), 20'000'000u);
  svc.script("alpha", kCatalog, FakeAnswer::ok(body));

  StderrCapture err;
  ASSERT_EQ(process_board(board), 0);
  EXPECT_EQ(err.text(), "");
  const ZelBoardHistory& h = history_for("alpha/cats");
  ASSERT_EQ(h.previous.size(), 700u);
  EXPECT_EQ(h.previous.front()->number, 100700u);
  EXPECT_EQ(h.previous.back()->number, 100001u);
  EXPECT_EQ(h.previous.back()->index, 699);
  EXPECT_EQ(h.previous.front()->search_text.rfind("スレ700長い本文カタカナ\\u0026abcxyz", 0), 0u);

  std::string page = read_file(page_path());
  EXPECT_NE(page.find("<br>700/700 スレッド</div>"), std::string::npos);
  // The search index holds every text whole.
  EXPECT_NE(page.find("\"t0699\":\"" + h.previous.back()->search_text + "\"\n"), std::string::npos);
}

// A service that redirects the catalog to itself for ever: the visit ends
// with one logged transport failure (the redirect limit of newer libcurl, the
// 30-second limit of one that follows without end, or whatever gives first)
// and the next visit goes ahead.
TEST_F(ServiceFaultsTest, RedirectLoopFailsTheVisit) {
  svc.script("alpha", kCatalog, FakeAnswer::redirect(302, "/cats/loop.php"));
  svc.script("alpha", "/cats/loop.php", FakeAnswer::redirect(301, kCatalog));
  StderrCapture err;
  EXPECT_EQ(process_board(board), -1);
  std::string log = err.text();
  const std::string tail = " - " + catalog_url() + "\n";
  EXPECT_EQ(log.rfind(logged("curl error: "), 0), 0u) << log;
  ASSERT_GE(log.size(), tail.size());
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
  EXPECT_EQ(count_of(log, "\n"), 1) << log;
  EXPECT_FALSE(fs::exists(page_path()));
  EXPECT_TRUE(board_history.empty());

  svc.script("alpha", kCatalog, FakeAnswer::ok(catalog({thread_cell("cats", 1, kNow, "back", 1)})));
  EXPECT_EQ(process_board(board), 0);
  EXPECT_TRUE(fs::exists(page_path()));
}

}  // namespace
