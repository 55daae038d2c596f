// Successive visits of one board through process_board against the fake
// service: the catalog each visit serves is scripted, thread pages answer the
// HEAD requests (an unscripted page answers 404), and the three history lists
// are checked after each visit.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalog/board.h"
#include "catalog/clock.h"
#include "catalog/ng_words.h"
#include "catalog/process.h"
#include "catalog/settings.h"
#include "catalog/thread.h"
#include "tests/support/capture.h"
#include "tests/support/catalog_builder.h"
#include "tests/support/fake_service.h"
#include "tests/support/files.h"
#include "tests/support/thread_lists.h"

namespace {

constexpr int32_t kNow = 1700000000;
int32_t fixed_clock() { return kNow; }

// Thread numbers from `high` down to `low`.
std::vector<uint32_t> range(uint32_t high, uint32_t low) {
  std::vector<uint32_t> out;
  for (uint32_t n = high; n >= low; --n) out.push_back(n);
  return out;
}

std::vector<uint32_t> without(std::vector<uint32_t> list, const std::vector<uint32_t>& gone) {
  std::erase_if(list, [&](uint32_t n) { return std::count(gone.begin(), gone.end(), n) != 0; });
  return list;
}

std::string page_path(uint32_t number) { return "/cats/res/" + std::to_string(number) + ".html"; }

class HistoryVisitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_domain_ = service_domain;
    saved_output_ = output_dir;
    saved_ng_ = ng_words;
    service_domain = svc_.domain();
    output_dir = temp_dir_;
    ng_words.clear();
    set_clock(fixed_clock);
    board_ = std::make_unique<ZelBoard>("alpha", "cats", "Kanore", false);
    board_history.erase(board_key(*board_));
  }

  void TearDown() override {
    board_history.erase(board_key(*board_));
    set_clock(nullptr);
    service_domain = saved_domain_;
    output_dir = saved_output_;
    ng_words = saved_ng_;
  }

  ZelBoardHistory& history() { return history_for(board_key(*board_)); }

  // Serves a catalog of `numbers` in that order (the text of a cell whose
  // number is in `spam` holds "spam") and runs one visit. Afterwards
  // `heads_` holds the paths of the HEAD requests of this visit.
  void visit(const std::vector<uint32_t>& numbers, const std::vector<uint32_t>& spam = {}) {
    std::vector<CatalogCell> cells;
    for (uint32_t n : numbers) {
      const bool is_spam = std::count(spam.begin(), spam.end(), n) != 0;
      cells.push_back(thread_cell("cats", n, kNow - 3600 - static_cast<int64_t>(n),
                                  is_spam ? "spam offer" : "thread " + std::to_string(n),
                                  replies_));
    }
    svc_.script("alpha", "/cats/kanore.php?mode=cat",
                FakeAnswer::ok(utf8_to_cp932(catalog_html(cells))));
    const size_t before = svc_.request_count();
    ASSERT_EQ(process_board(board_), 0);
    const std::vector<FakeRequest> all = svc_.requests();
    heads_.clear();
    for (size_t i = before; i < all.size(); ++i) {
      const FakeRequest& r = all[i];
      if (r.method != "HEAD") continue;
      EXPECT_EQ(r.host, "alpha." + svc_.domain());
      EXPECT_FALSE(r.has_cookie) << r.path;
      heads_.push_back(r.path);
    }
  }

  void answer_alive(uint32_t number) {
    svc_.script("alpha", page_path(number), FakeAnswer::ok(""));
  }

  FakeService svc_;
  std::unique_ptr<ZelBoard> board_;
  std::vector<std::string> heads_;
  TempDir temp_{"catwatch-history"};
  std::string temp_dir_ = temp_.path().string();
  int32_t replies_ = 60;  // the reply count of every cell served

 private:
  std::string saved_domain_;
  std::string saved_output_;
  std::vector<std::string> saved_ng_;
};

TEST_F(HistoryVisitsTest, FirstPageAndUnchangedCatalogSendNoHead) {
  const std::vector<uint32_t> threads = range(120, 101);
  visit(threads);
  EXPECT_TRUE(heads_.empty());
  EXPECT_EQ(numbers_of(history().previous), threads);
  EXPECT_TRUE(history().isolated.empty());
  EXPECT_TRUE(history().deleted.empty());
  const ThreadList first = history().previous;

  visit(threads);
  EXPECT_TRUE(heads_.empty());
  EXPECT_EQ(history().previous, first);  // the same records carried on
  EXPECT_TRUE(history().isolated.empty());
  EXPECT_TRUE(history().deleted.empty());

  // The catalog request of the same visits carried the cookie.
  const std::vector<FakeRequest> gets = svc_.requests_for("alpha", "/cats/kanore.php?mode=cat");
  ASSERT_EQ(gets.size(), 2u);
  for (const FakeRequest& r : gets) {
    EXPECT_TRUE(r.has_cookie);
    EXPECT_EQ(r.cookie, "cxyl=" + std::to_string(max_thread_count / 25) + "x25x256x0x0");
  }
}

TEST_F(HistoryVisitsTest, VanishedFromFrontAndMiddleAreCheckedFromEndNot) {
  visit(range(120, 101));
  replies_ = 65;  // every thread gains 5 replies
  visit(range(120, 101));
  ThreadList prev = history().previous;
  ASSERT_EQ(prev[0]->reply_delta, 5);
  answer_alive(120);

  // 120 leaves from the front, 110 from the middle, 101 from the end (17
  // shown: place 16 lies beyond nine tenths).
  visit(without(range(120, 101), {120, 110, 101}));

  EXPECT_EQ(heads_, (std::vector<std::string>{page_path(120), page_path(110)}));
  EXPECT_EQ(numbers_of(history().isolated), std::vector<uint32_t>{120});
  EXPECT_EQ(indexes_of(history().isolated), std::vector<int32_t>{17});
  EXPECT_EQ(numbers_of(history().deleted), std::vector<uint32_t>{110});
  EXPECT_EQ(history().isolated[0], prev[0]);
  EXPECT_EQ(history().isolated[0]->reply_delta, 0);
  EXPECT_EQ(history().deleted[0]->reply_delta, 0);
  EXPECT_EQ(prev.back()->reply_delta, 5);  // 101 went unchecked
  EXPECT_EQ(numbers_of(history().previous), without(range(119, 102), {110}));

  // A catalog of ten threads or fewer: every thread of the last page gets a
  // check, after the pruning of the lists by the new lowest number.
  for (uint32_t n : {119u, 105u}) answer_alive(n);
  visit(range(130, 122));

  std::vector<std::string> expected;
  for (uint32_t n : without(range(119, 102), {110})) expected.push_back(page_path(n));
  EXPECT_EQ(heads_, expected);
  EXPECT_EQ(numbers_of(history().isolated), (std::vector<uint32_t>{105, 119}));
  EXPECT_EQ(indexes_of(history().isolated), (std::vector<int32_t>{10, 9}));
  std::vector<uint32_t> dead = without(range(118, 102), {110, 105});
  std::reverse(dead.begin(), dead.end());
  EXPECT_EQ(numbers_of(history().deleted), dead);
}

TEST_F(HistoryVisitsTest, TwoVanishedInOneVisitAreNumberedFromTheCellCount) {
  visit(range(120, 101));
  answer_alive(115);
  answer_alive(112);

  // The new thread 121 matches an NG word: 18 cells, 17 shown.
  ng_words = {"spam"};
  std::vector<uint32_t> cells = without(range(120, 101), {115, 112, 102});
  cells.insert(cells.begin(), 121);
  visit(cells, {121});

  EXPECT_EQ(numbers_of(history().previous), without(range(120, 101), {115, 112, 102}));
  EXPECT_EQ(heads_, (std::vector<std::string>{page_path(115), page_path(112)}));
  EXPECT_EQ(numbers_of(history().isolated), (std::vector<uint32_t>{112, 115}));
  EXPECT_EQ(indexes_of(history().isolated), (std::vector<int32_t>{19, 18}));
  EXPECT_TRUE(history().deleted.empty());
}

TEST_F(HistoryVisitsTest, NgMatchedPreviousThreadGetsNoCheckAndLeaves) {
  visit(range(112, 101));
  ThreadRef hidden = history().previous[2];
  ASSERT_EQ(hidden->number, 110u);

  // A known thread keeps its text, so a new NG word is what hides it.
  ng_words = {"thread 110"};
  visit(range(112, 101));

  EXPECT_TRUE(heads_.empty());
  EXPECT_TRUE(hidden->ng_hidden);
  EXPECT_EQ(numbers_of(history().previous), without(range(112, 101), {110}));
  EXPECT_TRUE(history().isolated.empty());
  EXPECT_TRUE(history().deleted.empty());

  // Shown again once the word is gone: a new record, still no check.
  ng_words.clear();
  visit(range(112, 101));
  EXPECT_TRUE(heads_.empty());
  EXPECT_EQ(numbers_of(history().previous), range(112, 101));
  EXPECT_NE(history().previous[2], hidden);
}

TEST_F(HistoryVisitsTest, ReturningThreadIsListedTwiceUntilPruned) {
  const std::vector<uint32_t> all = range(130, 101);
  visit(all);
  answer_alive(110);

  visit(without(all, {110}));
  EXPECT_EQ(heads_, std::vector<std::string>{page_path(110)});
  ASSERT_EQ(history().isolated.size(), 1u);
  const ThreadRef first = history().isolated[0];

  // Back in the catalog: a new record is shown, the old one stays isolated.
  visit(all);
  EXPECT_TRUE(heads_.empty());
  EXPECT_EQ(history().isolated, ThreadList{first});
  EXPECT_EQ(first->index, 30);
  const ThreadRef second = history().previous[20];
  ASSERT_EQ(second->number, 110u);
  EXPECT_NE(second, first);

  // Gone again: the new record gets a check of its own.
  visit(without(all, {110}));
  EXPECT_EQ(heads_, std::vector<std::string>{page_path(110)});
  EXPECT_EQ(history().isolated, (ThreadList{second, first}));
  EXPECT_EQ(indexes_of(history().isolated), (std::vector<int32_t>{30, 29}));

  // 110 is the lowest shown number: both isolated records stay. Threads that
  // fell off the end are not checked.
  visit(range(130, 110));
  EXPECT_TRUE(heads_.empty());
  EXPECT_EQ(history().isolated, (ThreadList{second, first}));
  EXPECT_EQ(indexes_of(history().isolated), (std::vector<int32_t>{21, 22}));

  // Every shown number above 110: both are pruned.
  visit(range(130, 111));
  EXPECT_TRUE(heads_.empty());
  EXPECT_TRUE(history().isolated.empty());
  EXPECT_TRUE(history().deleted.empty());
}

// A HEAD that gets no answer keeps its log line, and the thread goes into
// neither list: the connection said nothing about it. Beside it a page that
// answers 404 is deleted and one that answers 200 isolated, and the visit
// succeeds with its page.
TEST_F(HistoryVisitsTest, UnansweredHeadPutsTheThreadInNeitherList) {
  visit(range(115, 101));
  svc_.script("alpha", page_path(108), FakeAnswer::closed());
  answer_alive(104);  // 111 is not scripted: 404

  StderrCapture capture;
  visit(without(range(115, 101), {111, 108, 104}));
  const std::string log = capture.text();

  EXPECT_EQ(heads_, (std::vector<std::string>{page_path(111), page_path(108), page_path(104)}));
  EXPECT_EQ(numbers_of(history().isolated), std::vector<uint32_t>{104});
  EXPECT_EQ(numbers_of(history().deleted), std::vector<uint32_t>{111});
  EXPECT_EQ(numbers_of(history().previous), without(range(115, 101), {111, 108, 104}));
  ASSERT_GT(log.size(), 11u);
  EXPECT_EQ(log.substr(11),  // after the line's own "[hh:mm:ss] "
            std::string("curl error: ") + curl_easy_strerror(CURLE_GOT_NOTHING) + " - " +
                board_->base_url + "res/108.html\n");
  const std::string page = read_file(temp_dir_ + "/alpha_cats.html");
  EXPECT_NE(page.find("/cats/res/104.html\""), std::string::npos);
  EXPECT_NE(page.find("/cats/res/111.html\""), std::string::npos);
  EXPECT_EQ(page.find("/cats/res/108.html\""), std::string::npos);

  // Not asked again on the next visit, nor listed.
  visit(without(range(115, 101), {111, 108, 104}));
  EXPECT_TRUE(heads_.empty());
  EXPECT_EQ(numbers_of(history().isolated), std::vector<uint32_t>{104});
  EXPECT_EQ(numbers_of(history().deleted), std::vector<uint32_t>{111});
}

}  // namespace
