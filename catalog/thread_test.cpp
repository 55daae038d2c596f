/*
 * These tests cover the ZelThread record's start values, the three descending comparators used
 * with std::sort, and the board history store. The helpers build shared records with a single key
 * set. Numbers and replies must compare as unsigned and momentum as signed, and equal keys must
 * compare false both ways. The history store is global and keyed by "server/board", so the fixture
 * clears it around each test. References to its entries must stay valid as it grows.
 */
#include "catalog/thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "catalog/board.h"

namespace {

// Each helper sets one field and leaves the rest at their start values, so a sort test sees only
// the key it checks.
ThreadRef with_number(uint32_t n) {
  auto t = std::make_shared<ZelThread>();
  t->number = n;
  return t;
}

ThreadRef with_replies(uint32_t n) {
  auto t = std::make_shared<ZelThread>();
  t->replies = n;
  return t;
}

ThreadRef with_momentum(int32_t m) {
  auto t = std::make_shared<ZelThread>();
  t->momentum = m;
  return t;
}

TEST(ZelThreadTest, NewRecordHoldsItsStartValues) {
  ZelThread t;
  EXPECT_TRUE(t.link.empty());
  EXPECT_FALSE(t.thumbnail.has_value());
  EXPECT_TRUE(t.search_text.empty());
  EXPECT_TRUE(t.short_title.empty());
  EXPECT_EQ(t.replies, 0u);
  EXPECT_EQ(t.number, 0u);
  EXPECT_EQ(t.created, 0);
  EXPECT_EQ(t.index, 0);
  // Of the values checked here, reply_delta is the only one that starts nonzero: it starts at -1.
  EXPECT_EQ(t.reply_delta, -1);
  EXPECT_FALSE(t.ng_hidden);
  EXPECT_EQ(t.momentum, 0);
}

TEST(SortOrderTest, NumbersSortDescendingAsUnsigned) {
  // 2147483648 is one above INT32_MAX. A signed comparison would put it below 0, so the expected
  // order shows the comparison is unsigned.
  ThreadList list = {with_number(5), with_number(2147483648u), with_number(0),
                     with_number(4294967295u), with_number(2147483647u)};
  std::sort(list.begin(), list.end(), by_number_desc);
  std::vector<uint32_t> got;
  for (const auto& t : list) got.push_back(t->number);
  EXPECT_EQ(got, (std::vector<uint32_t>{4294967295u, 2147483648u, 2147483647u, 5, 0}));
}

TEST(SortOrderTest, RepliesSortDescendingAsUnsigned) {
  // A count that the cell gave as negative is stored as a large unsigned one
  // and sorts first.
  ThreadList list = {with_replies(10), with_replies(static_cast<uint32_t>(-1)),
                     with_replies(2147483648u), with_replies(0), with_replies(2147483647u)};
  std::sort(list.begin(), list.end(), by_replies_desc);
  std::vector<uint32_t> got;
  for (const auto& t : list) got.push_back(t->replies);
  EXPECT_EQ(got, (std::vector<uint32_t>{4294967295u, 2147483648u, 2147483647u, 10, 0}));
}

// INT32_MIN has to come last and -1 below 0, which holds only if momentum compares as signed.
TEST(SortOrderTest, MomentumSortsDescendingAsSigned) {
  ThreadList list = {with_momentum(-1), with_momentum(3), with_momentum(INT32_MIN),
                     with_momentum(0), with_momentum(INT32_MAX)};
  std::sort(list.begin(), list.end(), by_momentum_desc);
  std::vector<int32_t> got;
  for (const auto& t : list) got.push_back(t->momentum);
  EXPECT_EQ(got, (std::vector<int32_t>{INT32_MAX, 3, 0, -1, INT32_MIN}));
}

// std::sort needs a strict weak order, so a key must never be "before" an equal key. A comparator
// using >= fails this test.
TEST(SortOrderTest, EqualKeysCompareFalseBothWays) {
  struct Case {
    const char* name;
    bool (*order)(const ThreadRef&, const ThreadRef&);
    ThreadRef a, b;
  };
  const Case cases[] = {
      {"number", by_number_desc, with_number(2147483648u), with_number(2147483648u)},
      {"replies", by_replies_desc, with_replies(7), with_replies(7)},
      {"momentum", by_momentum_desc, with_momentum(-3), with_momentum(-3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.order(c.a, c.b));
    EXPECT_FALSE(c.order(c.b, c.a));
  }
}

TEST(SortOrderTest, SortOfEqualKeysKeepsEveryRecord) {
  ThreadList list;
  // The keys 0, 3 … 39 get 9, which makes 14 nines and 26 fours, so both long runs of equal keys
  // meet the sort.
  for (int i = 0; i < 40; ++i) list.push_back(with_number(i % 3 == 0 ? 9 : 4));
  // A comparator that is not a strict order lets the sort run past the ends
  // once more than a handful of keys are equal.
  ThreadList before = list;
  std::sort(list.begin(), list.end(), by_number_desc);
  ASSERT_EQ(list.size(), before.size());
  // Each original pointer must appear exactly once, which shows that no record was lost,
  // duplicated or read from outside the range.
  for (const auto& t : before) EXPECT_EQ(std::count(list.begin(), list.end(), t), 1);
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), by_number_desc));
}

class BoardHistoryTest : public ::testing::Test {
 protected:
  // board_history is global. Clearing it on both sides keeps one test's entries out of another's
  // counts.
  void SetUp() override { board_history.clear(); }
  void TearDown() override { board_history.clear(); }
};

TEST_F(BoardHistoryTest, KeyIsServerSlashBoard) {
  EXPECT_EQ(board_key(ZelBoard("alpha", "cats", "Cat pictures", true)), "alpha/cats");
  // Empty server and board still keep the separator.
  EXPECT_EQ(board_key(ZelBoard("", "", "T", false)), "/");
}

TEST_F(BoardHistoryTest, SameServerAndBoardShareOneEntry) {
  // Scheme and title are not part of the key.
  ZelBoard https_board("alpha", "cats", "Cat pictures", true);
  ZelBoard http_board("alpha", "cats", "Another title", false);
  ZelBoard other_board("beta", "cats", "Cat pictures", true);
  ZelBoardHistory& first = history_for(board_key(https_board));
  ZelBoardHistory& second = history_for(board_key(http_board));
  ZelBoardHistory& third = history_for(board_key(other_board));
  // Comparing addresses shows that both lookups return the same stored entry, not equal copies.
  EXPECT_EQ(&first, &second);
  EXPECT_NE(&first, &third);
  EXPECT_EQ(board_history.size(), 2u);
}

TEST_F(BoardHistoryTest, NewEntryIsEmptyAndLookupDoesNotResetIt) {
  ZelBoardHistory& h = history_for("alpha/cats");
  EXPECT_TRUE(h.isolated.empty());
  EXPECT_TRUE(h.deleted.empty());
  EXPECT_TRUE(h.previous.empty());
  h.previous.push_back(with_number(1));
  // The second lookup still holds the pushed record, so looking up an existing key neither
  // replaces it nor resets it.
  EXPECT_EQ(history_for("alpha/cats").previous.size(), 1u);
}

TEST_F(BoardHistoryTest, ReferencesStayValidAsTheStoreGrows) {
  ZelBoardHistory& h = history_for("alpha/cats");
  h.isolated.push_back(with_number(42));
  // A thousand new keys would move the entries of a store that relocates on growth. h must still
  // name the same live entry.
  for (int i = 0; i < 1000; ++i) history_for("srv" + std::to_string(i) + "/dogs");
  EXPECT_EQ(&h, &history_for("alpha/cats"));
  ASSERT_EQ(h.isolated.size(), 1u);
  EXPECT_EQ(h.isolated[0]->number, 42u);
}

}  // namespace
