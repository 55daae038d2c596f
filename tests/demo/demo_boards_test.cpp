// The demo service's boards: catalogs that catwatch's own parser reads, and
// that move tick by tick as the header promises.
#include "tests/demo/demo_boards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalog/parse.h"
#include "text/cp932.h"

namespace {

constexpr int64_t kStart = 1797368000;  // 2026-12-15 20:53:20 UTC
constexpr int64_t kTick = 5;

// What parse_catalog makes of the board's catalog body.
ThreadList parsed_catalog(const DemoBoard& board, size_t limit) {
  // cp932_to_utf8 returns a buffer that is released with std::free as soon as parse_catalog has
  // read it.
  std::vector<char> body = catalog_body(board, limit);
  char* text = cp932_to_utf8(body.data(), static_cast<uint32_t>(body.size()));
  ThreadList threads;
  int32_t shown = 0;
  // The count of shown cells that parse_catalog reports is not used; only the parsed threads are
  // returned.
  parse_catalog(text, static_cast<int32_t>(kStart), "demo-test-" + board.server, threads, shown);
  std::free(text);
  return threads;
}

// Returned in catalog order, newest first, so the numbers fall from front to back.
std::vector<uint32_t> numbers_of(const DemoBoard& board) {
  std::vector<uint32_t> out;
  for (const DemoThread& t : board.threads) out.push_back(t.number);
  return out;
}

TEST(DemoBoards, CatalogReadsBackThroughTheParserCellForCell) {
  for (const DemoBoard& board : make_demo_boards(kStart, kTick)) {
    SCOPED_TRACE(board.name);
    // make_demo_boards fills every board to its capacity from the start.
    ASSERT_EQ(board.threads.size(), board.capacity);
    ThreadList parsed = parsed_catalog(board, board.capacity);
    ASSERT_EQ(parsed.size(), board.capacity);
    for (size_t i = 0; i < parsed.size(); ++i) {
      const DemoThread& t = board.threads[i];
      EXPECT_EQ(parsed[i]->number, t.number);
      EXPECT_EQ(parsed[i]->link, "res/" + std::to_string(t.number) + ".html");
      // The board keeps replies as a double, but the page carries the whole part: 12.7 replies are
      // read back as 12.
      EXPECT_EQ(parsed[i]->replies, static_cast<uint32_t>(t.replies));
      if (t.thumbnail) {
        EXPECT_EQ(parsed[i]->created, t.created);
        // The thumbnail's file name is its creation time in milliseconds.
        EXPECT_EQ(parsed[i]->thumbnail, "/" + board.name + "/thumb/" +
                                            std::to_string(t.created * 1000 + t.created_ms) +
                                            ".png");
      } else {
        EXPECT_FALSE(parsed[i]->thumbnail.has_value());
      }
      EXPECT_FALSE(parsed[i]->short_title.empty());
    }
    // The cookie's cell count cuts the catalog from the end.
    EXPECT_EQ(parsed_catalog(board, 25).size(), 25u);
  }
}

TEST(DemoBoards, SomeThreadsCarryTheNgWordsOfTheDemo) {
  for (const DemoBoard& board : make_demo_boards(kStart, kTick)) {
    SCOPED_TRACE(board.name);
    size_t ng = 0;
    for (const DemoThread& t : board.threads) {
      if (!t.ng_text) continue;
      ++ng;
      bool has_word = t.text.find("宣伝") != std::string::npos ||
                      t.text.find("スパム") != std::string::npos ||
                      t.text.find("ＵＲＬ") != std::string::npos;
      EXPECT_TRUE(has_word) << t.text;
    }
    // make_board always marks positions 2 and capacity * 2 / 3 as NG (2 and 24 for a capacity of
    // 36), so there are at least two.
    EXPECT_GE(ng, 2u);
    // No more than a fifth of the catalog, for example 12 of the 60 cells of alpha/cats.
    EXPECT_LE(ng * 5, board.capacity);  // a few, not a catalog of them
  }
}

// Tick by tick: how each thread that left the catalog went, and what the
// catalog did around it.
TEST(DemoBoards, EachTickMovesTheCatalogAsScheduled) {
  DemoBoard board = make_demo_boards(kStart, kTick)[0];
  uint32_t first_number = board.threads.front().number;
  size_t isolated = 0, deleted = 0, expired = 0, grown = 0;
  // The 40 ticks after the start tick contain ten with k % 4 == 1 and ten with k % 4 == 3, which
  // gives the totals of ten checked at the end.
  for (int64_t k = kStart / kTick + 1; k <= kStart / kTick + 40; ++k) {
    std::vector<DemoThread> before = board.threads;
    // k * 5 + 4 is the last second of tick k, and advance_board divides by tick_seconds, which
    // lands on k.
    advance_board(board, k * kTick + kTick - 1);  // any second of the tick
    ASSERT_EQ(board.tick, k);
    std::vector<uint32_t> after = numbers_of(board);
    // Sorted when read back to front means the numbers fall from front to back.
    ASSERT_TRUE(std::is_sorted(after.rbegin(), after.rend())) << "newest first";
    ASSERT_LE(after.size(), board.capacity);

    size_t from_middle_alive = 0, from_middle_gone = 0;
    for (size_t i = 0; i < before.size(); ++i) {
      const DemoThread& t = before[i];
      auto it = std::find(after.begin(), after.end(), t.number);
      if (it != after.end()) {
        // `after` was built from board.threads in order, so its index is valid for board.threads.
        const DemoThread& now = board.threads[static_cast<size_t>(it - after.begin())];
        EXPECT_GE(now.replies, t.replies);
        // apply_tick adds rate * 2 * unit, which is never negative, so replies never fall; this
        // counts only gains of a whole reply.
        if (static_cast<uint32_t>(now.replies) > static_cast<uint32_t>(t.replies)) ++grown;
        EXPECT_EQ(thread_page_status(board, t.number), 200);
        continue;
      }
      // At most one thread comes in each tick, so only the last one can be pushed past capacity.
      if (i + 1 == before.size()) {  // fell off the end
        EXPECT_EQ(thread_page_status(board, t.number), 404);
        ++expired;
        continue;
      }
      // A new thread at the front can have moved the others one place down.
      EXPECT_GE(i + 1, before.size() / 10);
      EXPECT_LT(i, before.size() * 3 / 5);
      // A page that still answers means the thread was isolated, and 404 means it was deleted.
      if (thread_page_status(board, t.number) == 200) {
        ++from_middle_alive;
      } else {
        ++from_middle_gone;
      }
      // take_from_middle never chooses a thread with NG text.
      EXPECT_FALSE(t.ng_text);
    }
    EXPECT_EQ(from_middle_alive, k % 4 == 1 ? 1u : 0u) << "tick " << k;
    EXPECT_EQ(from_middle_gone, k % 4 == 3 ? 1u : 0u) << "tick " << k;
    isolated += from_middle_alive;
    deleted += from_middle_gone;
  }
  EXPECT_EQ(isolated, 10u);
  EXPECT_EQ(deleted, 10u);
  EXPECT_GT(expired, 0u);
  EXPECT_GT(grown, 100u);
  EXPECT_GT(board.threads.front().number, first_number) << "new threads at the front";
  // Number 1 is below every thread and every entry kept in `gone`.
  EXPECT_EQ(thread_page_status(board, 1), 404);
}

TEST(DemoBoards, ClockGoingBackChangesNothingAndAJumpKeepsTheCatalogFull) {
  DemoBoard board = make_demo_boards(kStart, kTick)[1];
  std::vector<uint32_t> start = numbers_of(board);
  // A target tick below board.tick returns at once without changes.
  advance_board(board, kStart - 3600);
  EXPECT_EQ(numbers_of(board), start);
  // A year is about 6.3 million ticks, but only the last 1000 are applied.
  advance_board(board, kStart + 365 * 86400);
  EXPECT_EQ(board.tick, (kStart + 365 * 86400) / kTick);
  EXPECT_GE(board.threads.size(), board.capacity * 9 / 10);
  EXPECT_LT(board.threads.back().number, board.threads.front().number);
  // About 750 threads arrive in 1000 ticks, far more than the 48 cells, so every thread present at
  // the start has fallen off the end.
  EXPECT_GT(board.threads.back().number, start.front()) << "every old thread has gone";
}

}  // namespace
