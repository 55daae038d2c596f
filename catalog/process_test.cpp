/*
 * Runs process_board end to end against the fake service of BoardVisitTest. Each test scripts the
 * answers for board alpha's catalog and thread pages, runs one or two visits with stderr captured,
 * then checks the requests the service saw, the logged lines, the page file and board_history. The
 * catalogs are built as UTF-8 cells and sent in CP932, so download, conversion, parse,
 * classification, history update and page writer all run on the same bytes a real visit would get.
 */
#include "catalog/process.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/board.h"
#include "catalog/clock.h"
#include "catalog/ng_words.h"
#include "catalog/settings.h"
#include "catalog/thread.h"
#include "tests/support/board_visit.h"
#include "tests/support/capture.h"
#include "tests/support/catalog_builder.h"
#include "tests/support/fake_service.h"
#include "tests/support/files.h"
#include "tests/support/net.h"

namespace {

class ProcessTest : public BoardVisitTest {
 protected:
  // Serves successive catalogs (each UTF-8, sent in CP932) for the board.
  void serve(const std::vector<std::vector<CatalogCell>>& catalogs) {
    std::vector<FakeAnswer> answers;
    for (auto& cells : catalogs)
      answers.push_back(FakeAnswer::ok(utf8_to_cp932(catalog_html(cells))));
    svc.script("alpha", kCatalog, answers);
  }
};

TEST_F(ProcessTest, CatalogRequestCarriesUrlAndCookieOfTheMaximumThreadCount) {
  struct Case {
    int32_t max_threads;
    const char* cookie;
  } cases[] = {{700, "cxyl=28x25x256x0x0"}, {725, "cxyl=29x25x256x0x0"}, {0, "cxyl=0x25x256x0x0"}};
  // One empty answer serves all three passes; each finds no thread and returns 0, so only the
  // request itself is checked.
  svc.script("alpha", kCatalog, FakeAnswer::ok(""));
  for (auto& c : cases) {
    SCOPED_TRACE(c.max_threads);
    max_thread_count = c.max_threads;
    size_t before = svc.request_count();
    StderrCapture err;
    EXPECT_EQ(process_board(board), 0);
    // Reads away the "No threads found" line that the empty catalog logs on every pass.
    err.text();
    std::vector<FakeRequest> got = svc.requests();
    // Counting from the size before the visit picks out this pass's single catalog request.
    ASSERT_EQ(got.size(), before + 1);
    EXPECT_EQ(got.back().method, "GET");
    EXPECT_EQ(got.back().target, kCatalog);
    EXPECT_EQ(got.back().host, "alpha." + svc.domain());
    EXPECT_EQ(got.back().cookie, c.cookie);
  }
}

TEST_F(ProcessTest, FailedDownloadFailsTheVisitWithoutPageOrHistory) {
  struct Case {
    const char* name;
    bool refused;  // the board's host has nothing listening
    FakeAnswer answer;
    std::string log_middle;  // between the prefix and " - URL\n"
  } cases[] = {
      {"404", false, FakeAnswer::with_status(404, "gone"),
       "error: server returned 404 instead of 200"},
      {"500", false, FakeAnswer::with_status(500), "error: server returned 500 instead of 200"},
      {"closed", false, FakeAnswer::closed(),
       std::string("curl error: ") + curl_easy_strerror(CURLE_GOT_NOTHING)},
      {"refused", true, FakeAnswer::ok(""),
       std::string("curl error: ") + curl_easy_strerror(CURLE_COULDNT_CONNECT)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For "refused" the host becomes localhost on a port with nothing listening, so curl cannot
    // connect at all.
    service_domain = c.refused ? "localhost:" + std::to_string(closed_port()) : svc.domain();
    board = std::make_unique<ZelBoard>("alpha", "cats", "Alpha cats", false);
    svc.script("alpha", kCatalog, c.answer);
    StderrCapture err;
    // Each failure returns -1 before the parse, so no page is written and board_history gets no
    // entry, not even the empty one of the NG case below.
    EXPECT_EQ(process_board(board), -1);
    // Status errors name the code; transport errors carry curl's own message for the failure code.
    EXPECT_EQ(err.text(), logged(c.log_middle + " - " + catalog_url() + "\n"));
    EXPECT_FALSE(std::filesystem::exists(page_path()));
    EXPECT_TRUE(board_history.empty());
  }
}

TEST_F(ProcessTest, EmptyCatalogIsSuccessWithoutPage) {
  // An empty body converts and parses to no cells, which counts as a finished visit rather than an
  // error.
  svc.script("alpha", kCatalog, FakeAnswer::ok(""));
  StderrCapture err;
  EXPECT_EQ(process_board(board), 0);
  EXPECT_EQ(err.text(), logged("No threads found at " + board->base_url + "\n"));
  EXPECT_FALSE(std::filesystem::exists(page_path()));
  EXPECT_TRUE(board_history.empty());
}

TEST_F(ProcessTest, CatalogOfOnlyNgThreadsWritesNoPageAndLeavesHistoryEmpty) {
  // Both cell texts contain the NG word, so every thread is hidden and the shown count ends at 0.
  ng_words = {"スレ"};
  serve({{thread_cell("cats", 101, kNow - 600, "スレ一", 3),
          thread_cell("cats", 102, kNow - 60, "別のスレ", 1)}});
  StderrCapture err;
  EXPECT_EQ(process_board(board), 0);
  EXPECT_EQ(err.text(), logged("No threads found at " + board->base_url + "\n"));
  EXPECT_FALSE(std::filesystem::exists(page_path()));
  // Unlike a failed download, this visit got past the parse, so the board has its entry; all three
  // lists stay empty because process_board returns before the history update when nothing is
  // shown.
  ASSERT_EQ(board_history.size(), 1u);
  const ZelBoardHistory& h = board_history.begin()->second;
  EXPECT_TRUE(h.previous.empty());
  EXPECT_TRUE(h.isolated.empty());
  EXPECT_TRUE(h.deleted.empty());
}

// A CP932 catalog with Japanese texts goes through download, conversion,
// parse and classification into the history and the page.
TEST_F(ProcessTest, Cp932CatalogBecomesHistoryAndPage) {
  std::vector<CatalogCell> cells = {
      thread_cell("cats", 1003, kNow - 3600, "スレッドです", 120),
      thread_cell("cats", 1001, kNow - 7200, "ｶﾞｲﾄﾞ本", 7),
      thread_cell("cats", 1002, kNow - 1800, "猫&amp;犬", 60),
  };
  // A cell with only a link and a text: its record must come out with no thumbnail and 0 replies.
  CatalogCell no_thumbnail;
  no_thumbnail.link = "res/1000.html";
  no_thumbnail.text = "画像なし";
  cells.push_back(no_thumbnail);
  serve({cells});

  StderrCapture err;
  ASSERT_EQ(process_board(board), 0);
  // A successful visit logs nothing.
  EXPECT_EQ(err.text(), "");

  const ZelBoardHistory& h = history_for("alpha/cats");
  // previous is number descending, 1003 down to 1000, while index keeps each cell's catalog
  // position: 1003 at 0, 1001 at 1, 1002 at 2, the cell without a thumbnail at 3.
  ASSERT_EQ(h.previous.size(), 4u);
  struct Expect {
    uint32_t number;
    const char* short_title;
    const char* search_text;
    uint32_t replies;
    int32_t index;
  } expected[] = {
      {1003, "スレッド", "スレッドです", 120, 0},
      {1002, "猫&amp;犬", "猫\\u0026犬", 60, 2},
      {1001, "ｶﾞｲﾄﾞ本", "ガイド本", 7, 1},  // the title keeps the half-width letters
      {1000, "画像なし", "画像なし", 0, 3},
  };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const ZelThread& t = *h.previous[i];
    EXPECT_EQ(t.number, expected[i].number);
    EXPECT_EQ(t.short_title, expected[i].short_title);
    EXPECT_EQ(t.search_text, expected[i].search_text);
    EXPECT_EQ(t.replies, expected[i].replies);
    EXPECT_EQ(t.index, expected[i].index);
  }
  EXPECT_EQ(h.previous[0]->created, kNow - 3600);
  EXPECT_EQ(h.previous[0]->link, "res/1003.html");
  // Momentum is replies per three hours of age: 120 * 10800 / 3600 = 360.
  EXPECT_EQ(h.previous[0]->momentum, 360);  // 120 replies in an hour
  EXPECT_FALSE(h.previous[3]->thumbnail.has_value());

  ASSERT_TRUE(std::filesystem::exists(page_path()));
  std::string page = read_file(page_path());
  for (auto& e : expected) {
    EXPECT_NE(page.find(e.short_title), std::string::npos) << e.short_title;
    EXPECT_NE(page.find(e.search_text), std::string::npos) << e.search_text;
  }
}

// The second visit finds a thread gone from the front of the catalog and asks
// its page with a HEAD request, without the catalog's cookie.
TEST_F(ProcessTest, VanishedThreadGetsLivenessRequestOnTheNextVisit) {
  std::vector<CatalogCell> first, second;
  // Ten threads, numbers 20 down to 11, each 100 seconds older per number; the second catalog is
  // the same list without 19.
  for (uint32_t n = 20; n > 10; --n) {
    first.push_back(thread_cell("cats", n, kNow - 100 * static_cast<int32_t>(n), "スレ", 10));
    if (n != 19) second.push_back(first.back());
  }
  serve({first, second});
  // Thread 19's page answers 200, so its liveness check puts it among the isolated rather than the
  // deleted.
  svc.script("alpha", "/cats/res/19.html", FakeAnswer::ok("still here"));

  StderrCapture err;
  ASSERT_EQ(process_board(board), 0);
  // The second visit compares its catalog with the history left by the first, and only then sends
  // the HEAD request.
  ASSERT_EQ(process_board(board), 0);
  EXPECT_EQ(err.text(), "");

  std::vector<FakeRequest> head = svc.requests_for("alpha", "/cats/res/19.html");
  ASSERT_EQ(head.size(), 1u);
  EXPECT_EQ(head[0].method, "HEAD");
  EXPECT_FALSE(head[0].has_cookie);
  std::vector<FakeRequest> catalogs = svc.requests_for("alpha", kCatalog);
  ASSERT_EQ(catalogs.size(), 2u);
  // 28 is 700 / 25; the liveness request did not touch the catalog's cookie.
  EXPECT_EQ(catalogs[1].cookie, "cxyl=28x25x256x0x0");

  const ZelBoardHistory& h = history_for("alpha/cats");
  ASSERT_EQ(h.isolated.size(), 1u);
  EXPECT_EQ(h.isolated[0]->number, 19u);
  // The other nine threads remain the shown list; only 19 moved to isolated.
  EXPECT_EQ(h.previous.size(), 9u);
}

}  // namespace
