#include "catalog/history.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "catalog/board.h"
#include "catalog/thread.h"
#include "tests/support/thread_lists.h"

namespace {

// The liveness checks of a test: every URL asked is recorded; a URL answers
// alive when it is in `alive_urls`, gets no answer when it is in
// `unanswered_urls`, and is gone otherwise.
std::vector<std::string> asked;
std::set<std::string> alive_urls;
std::set<std::string> unanswered_urls;

Liveness table_alive(const char* url) {
  asked.emplace_back(url);
  if (alive_urls.count(url) != 0) return Liveness::alive;
  if (unanswered_urls.count(url) != 0) return Liveness::unknown;
  return Liveness::gone;
}

ThreadRef make_thread(uint32_t number) {
  auto t = std::make_shared<ZelThread>();
  t->number = number;
  t->link = "res/" + std::to_string(number) + ".html";
  t->reply_delta = 7;  // a gain from the parse, so a reset to 0 shows
  return t;
}

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    asked.clear();
    alive_urls.clear();
    unanswered_urls.clear();
    board_history.erase(key_);
  }
  void TearDown() override { board_history.erase(key_); }

  ZelBoardHistory& history() { return history_for(key_); }

  std::string url_of(uint32_t number) const {
    return board_.base_url + "res/" + std::to_string(number) + ".html";
  }

  // The records of a catalog as the parse hands them on: a thread of
  // `previous` keeps its record, any other gets a new one.
  ThreadList catalog(const std::vector<uint32_t>& numbers) {
    ThreadList list;
    for (uint32_t n : numbers) list.push_back(known_or_new(n));
    return list;
  }

  ThreadRef known_or_new(uint32_t number) {
    for (const ThreadRef& t : history().previous)
      if (t->number == number) return t;
    return make_thread(number);
  }

  // One visit whose catalog shows `normal` and `few`, with `cell_count`
  // cells (NG-matched ones included).
  void visit(const std::vector<uint32_t>& normal, const std::vector<uint32_t>& few,
             int32_t cell_count) {
    ThreadList n = catalog(normal);
    ThreadList f = catalog(few);
    update_history(board_, key_, n, f, static_cast<int32_t>(n.size() + f.size()), cell_count,
                   shown_, table_alive);
  }
  void visit(const std::vector<uint32_t>& normal) {
    visit(normal, {}, static_cast<int32_t>(normal.size()));
  }

  ZelBoard board_{"alpha", "cats", "Kanore", false};
  std::string key_ = board_key(board_);
  ThreadList shown_;
};

TEST_F(HistoryTest, FirstPageSortsShownAndSendsNoCheck) {
  // A stray isolated record shows that nothing is pruned or renumbered yet.
  ThreadRef stray = make_thread(1);
  stray->index = 33;
  history().isolated.push_back(stray);

  visit({9, 5, 2}, {8, 3}, 6);

  EXPECT_EQ(numbers_of(shown_), (std::vector<uint32_t>{9, 8, 5, 3, 2}));
  EXPECT_EQ(history().previous, shown_);  // the same handles, in the same order
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(numbers_of(history().isolated), std::vector<uint32_t>{1});
  EXPECT_EQ(stray->index, 33);
  EXPECT_TRUE(history().deleted.empty());
}

TEST_F(HistoryTest, UnchangedCatalogSendsNoCheckAndRenumbersIsolated) {
  visit({50, 40, 30, 20});
  ThreadRef a = make_thread(45);
  ThreadRef b = make_thread(25);
  a->index = 2;
  b->index = 900;
  history().isolated = {a, b};
  ThreadRef d = make_thread(35);
  history().deleted = {d};
  const ThreadList before = history().previous;

  visit({50, 40, 30, 20}, {}, 6);

  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(history().previous, before);  // the records were taken over
  EXPECT_EQ(history().isolated, (ThreadList{a, b}));
  EXPECT_EQ(indexes_of(history().isolated), (std::vector<int32_t>{6, 7}));
  EXPECT_EQ(history().deleted, ThreadList{d});
}

// Shown numbers 1000, 1002, ... (descending); the vanished thread is put
// below `above` of them (all of them: older than every shown thread).
TEST_F(HistoryTest, VanishedThreadIsCheckedOnlyWithinNineTenths) {
  struct Case {
    int32_t shown_count;
    int32_t above;  // shown threads with a higher number
    bool checked;
  };
  const Case cases[] = {
      {1, 0, true},    {1, 1, true},     {5, 5, true},      {10, 0, true},
      {10, 5, true},   {10, 9, true},    {10, 10, true},    {11, 9, true},
      {11, 10, false}, {11, 11, false},  {20, 18, true},    {20, 19, false},
      {20, 20, false}, {700, 630, true}, {700, 631, false}, {700, 700, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("shown_count " + std::to_string(c.shown_count) + ", above " +
                 std::to_string(c.above));
    SetUp();
    std::vector<uint32_t> shown_numbers;
    for (int32_t i = c.shown_count - 1; i >= 0; --i) shown_numbers.push_back(1000 + 2 * i);
    const uint32_t gone = c.above == 0 ? shown_numbers.front() + 1 : shown_numbers[c.above - 1] - 1;
    std::vector<uint32_t> before = shown_numbers;
    before.insert(before.begin() + c.above, gone);
    visit(before);
    ThreadRef gone_record = history().previous[c.above];
    ASSERT_EQ(gone_record->number, gone);
    alive_urls.insert(url_of(gone));

    visit(shown_numbers);

    if (c.checked) {
      EXPECT_EQ(asked, std::vector<std::string>{url_of(gone)});
      EXPECT_EQ(history().isolated, ThreadList{gone_record});
      EXPECT_EQ(gone_record->reply_delta, 0);
      EXPECT_EQ(gone_record->index, c.shown_count);
    } else {
      EXPECT_TRUE(asked.empty());
      EXPECT_TRUE(history().isolated.empty());
      EXPECT_EQ(gone_record->reply_delta, 7);
    }
    EXPECT_TRUE(history().deleted.empty());
    EXPECT_EQ(numbers_of(history().previous), shown_numbers);
  }
}

TEST_F(HistoryTest, PageThatIsGonePutsThreadInDeletedWithItsIndex) {
  visit({30, 20, 10});
  ThreadRef gone = history().previous[1];
  gone->index = 1;

  visit({30, 10}, {}, 3);

  EXPECT_EQ(asked, std::vector<std::string>{url_of(20)});
  EXPECT_EQ(history().deleted, ThreadList{gone});
  EXPECT_EQ(gone->index, 1);
  EXPECT_EQ(gone->reply_delta, 0);
  EXPECT_TRUE(history().isolated.empty());
}

// A check without an answer says nothing of the thread: it goes into
// neither list, takes no isolated number, and leaves the history with the
// old previous list, so it is never asked about again.
TEST_F(HistoryTest, UnansweredCheckPutsThreadInNeitherList) {
  visit({60, 50, 40, 30, 20, 10});
  ThreadRef kept = make_thread(55);
  history().isolated = {kept};
  const ThreadList prev = history().previous;
  alive_urls = {url_of(50), url_of(20)};
  unanswered_urls = {url_of(40)};

  // 50 and 20 answer 200, 40 gets no answer, 30 answers another status
  visit({60, 10}, {}, 2);

  EXPECT_EQ(asked, (std::vector<std::string>{url_of(50), url_of(40), url_of(30), url_of(20)}));
  EXPECT_EQ(numbers_of(history().isolated), (std::vector<uint32_t>{20, 50, 55}));
  EXPECT_EQ(indexes_of(history().isolated), (std::vector<int32_t>{4, 3, 2}));
  EXPECT_EQ(numbers_of(history().deleted), std::vector<uint32_t>{30});
  ThreadRef unanswered = prev[2];
  ASSERT_EQ(unanswered->number, 40u);
  EXPECT_EQ(unanswered->reply_delta, 0);
  EXPECT_EQ(unanswered->index, 0);  // as the parse left it
  EXPECT_EQ(numbers_of(history().previous), (std::vector<uint32_t>{60, 10}));

  asked.clear();
  visit({60, 10});
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(numbers_of(history().isolated), (std::vector<uint32_t>{20, 50, 55}));
  EXPECT_EQ(numbers_of(history().deleted), std::vector<uint32_t>{30});
}

TEST_F(HistoryTest, SeveralVanishedGoToTheFrontInAscendingOrder) {
  visit({90, 80, 70, 60, 50, 40, 30, 20});
  ThreadRef old_iso1 = make_thread(85);
  ThreadRef old_iso2 = make_thread(25);
  ThreadRef old_del = make_thread(75);
  history().isolated = {old_iso1, old_iso2};
  history().deleted = {old_del};
  const ThreadList prev = history().previous;
  alive_urls = {url_of(80), url_of(50)};

  // 80 and 50 answer alive, 70 and 40 do not; 12 cells, 2 of them NG-matched
  visit({90, 60, 30}, {20}, 12);

  EXPECT_EQ(asked, (std::vector<std::string>{url_of(80), url_of(70), url_of(50), url_of(40)}));
  EXPECT_EQ(numbers_of(history().isolated), (std::vector<uint32_t>{50, 80, 85, 25}));
  EXPECT_EQ(indexes_of(history().isolated), (std::vector<int32_t>{15, 14, 12, 13}));
  EXPECT_EQ(numbers_of(history().deleted), (std::vector<uint32_t>{40, 70, 75}));
  const std::set<uint32_t> checked = {80, 70, 50, 40};
  for (const ThreadRef& t : prev)
    EXPECT_EQ(t->reply_delta, checked.count(t->number) ? 0 : 7) << t->number;
  EXPECT_EQ(old_del->reply_delta, 7);
}

TEST_F(HistoryTest, PruningKeepsTheLowestShownNumberAndOrder) {
  visit({50, 40, 30});
  ThreadRef i1 = make_thread(60), i2 = make_thread(29), i3 = make_thread(30), i4 = make_thread(5);
  ThreadRef d1 = make_thread(30), d2 = make_thread(1), d3 = make_thread(45);
  history().isolated = {i1, i2, i3, i4};
  history().deleted = {d1, d2, d3};

  visit({50, 40, 30});

  EXPECT_EQ(history().isolated, (ThreadList{i1, i3}));
  EXPECT_EQ(indexes_of(history().isolated), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(history().deleted, (ThreadList{d1, d3}));
}

TEST_F(HistoryTest, PruningComesBeforeTheScan) {
  // With ten shown or fewer a thread older than every shown one is checked
  // and kept on this visit, then pruned on the next.
  visit({50, 40, 30});
  alive_urls = {url_of(30)};

  visit({60, 50, 40});
  EXPECT_EQ(asked, std::vector<std::string>{url_of(30)});
  EXPECT_EQ(numbers_of(history().isolated), std::vector<uint32_t>{30});

  visit({60, 50, 40});
  EXPECT_TRUE(history().isolated.empty());
}

TEST_F(HistoryTest, NgMatchedPreviousThreadIsPassedOver) {
  visit({10, 9, 8, 7, 6});
  ThreadRef ng = history().previous[1];
  ng->ng_hidden = true;  // set by the classification of this visit
  ThreadRef gone = history().previous[3];

  // 9 stands in the catalog but is hidden; 7 has vanished at place 2
  visit({10, 8, 6}, {}, 4);

  EXPECT_EQ(asked, std::vector<std::string>{url_of(7)});
  EXPECT_EQ(history().deleted, ThreadList{gone});
  EXPECT_EQ(ng->reply_delta, 7);
  EXPECT_TRUE(history().isolated.empty());
  EXPECT_EQ(numbers_of(history().previous), (std::vector<uint32_t>{10, 8, 6}));
}

TEST_F(HistoryTest, HighNumbersCompareUnsignedInSortAndScan) {
  visit({0xFFFFFFFFu, 0x80000002u, 0x80000001u, 0x80000000u, 0x7FFFFFFFu, 3});

  visit({0x80000000u, 3}, {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000002u}, 6);

  EXPECT_EQ(numbers_of(shown_),
            (std::vector<uint32_t>{0xFFFFFFFFu, 0x80000002u, 0x80000000u, 0x7FFFFFFFu, 3}));
  EXPECT_EQ(asked, std::vector<std::string>{url_of(0x80000001u)});
  EXPECT_EQ(numbers_of(history().deleted), std::vector<uint32_t>{0x80000001u});
}

TEST_F(HistoryTest, HighNumbersCompareUnsignedInPruning) {
  visit({0x80000005u, 0x80000000u});
  ThreadRef high = make_thread(0xFFFFFFFFu);
  ThreadRef low = make_thread(0x7FFFFFFFu);
  history().isolated = {high, low};
  history().deleted = {low, high};

  visit({0x80000005u, 0x80000000u});

  EXPECT_EQ(history().isolated, ThreadList{high});
  EXPECT_EQ(history().deleted, ThreadList{high});
}

TEST_F(HistoryTest, IsolatedAreNumberedFromTheCellCount) {
  // 12 cells of which 2 matched an NG word: ids 10 and 11 can be shown cells.
  const std::vector<uint32_t> ten = {100, 99, 98, 97, 96, 95, 94, 93, 92, 91};
  visit(ten);
  ThreadRef a = make_thread(150), b = make_thread(120), c = make_thread(95);
  history().isolated = {a, b, c};

  visit(ten, {}, 12);

  EXPECT_EQ(indexes_of(history().isolated), (std::vector<int32_t>{12, 13, 14}));
  EXPECT_TRUE(asked.empty());
}

TEST_F(HistoryTest, LivenessUrlIsBaseUrlAndWholeLink) {
  visit({20, 10});
  ThreadRef gone = history().previous[0];
  gone->link = "res/" + std::string(3000, 'x') + ".html";

  visit({10});

  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], board_.base_url + gone->link);
  EXPECT_EQ(asked[0].size(), board_.base_url.size() + 3009);
}

}  // namespace
