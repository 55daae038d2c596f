/*
 * Holds the process-wide board histories and the small helpers on thread records: age in unsigned
 * seconds, the three sort orders, and the key that indexes the histories.
 */
#include "catalog/thread.h"

#include "catalog/board.h"

std::unordered_map<std::string, ZelBoardHistory> board_history;

uint32_t age_at(int32_t created, int32_t now) {
  const uint32_t c = static_cast<uint32_t>(created), n = static_cast<uint32_t>(now);
  // With now 100 and created 160 the age is 0, not a wrap to about four billion.
  return c > n ? 0u : n - c;
}

bool by_number_desc(const ThreadRef& a, const ThreadRef& b) { return a->number > b->number; }

bool by_replies_desc(const ThreadRef& a, const ThreadRef& b) { return a->replies > b->replies; }

bool by_momentum_desc(const ThreadRef& a, const ThreadRef& b) { return a->momentum > b->momentum; }

std::string board_key(const ZelBoard& board) { return board.server + "/" + board.board; }

ZelBoardHistory& history_for(const std::string& key) { return board_history[key]; }
