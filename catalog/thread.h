#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct ZelBoard;

// One thread of a catalog. Held only through shared handles, so that a
// board's history and the lists of one visit see the same record.
struct ZelThread {
  std::string link;                      // "res/..." relative to the board's base_url
  std::optional<std::string> thumbnail;  // path on the board's host; absent when the cell had none
  std::string search_text;               // folded, escaped for a JSON string; can be empty
  std::string short_title;               // HTML-escaped beginning of the text, < 128 bytes
  uint32_t replies = 0;
  uint32_t number = 0;
  int32_t created = 0;  // creation time, unsigned seconds; 0 until known or filled in
  int32_t index = 0;    // cell position in the latest catalog, or an isolated thread's number
  // Replies gained since the previous visit, the 32-bit difference of the
  // counts: negative when the count fell. -1 in a new record. The parse reads
  // any negative value as not measured and stores 0 at the next visit; a
  // vanished thread given a liveness check gets 0. Only a gain above 0 shows.
  int32_t reply_delta = -1;
  bool ng_hidden = false;  // matched an NG word in the current visit
  int32_t momentum = 0;    // replies per three hours of age, rounded
};

// A thread's age at `now` in seconds, both times taken as unsigned 32-bit
// seconds. A creation time after `now` (the service's clock a little ahead of
// ours) gives 0, as one created at `now`, in every figure of a thread's age:
// its momentum, its term of the activity sum and its age in the low-activity
// test. The record keeps its own value, for the time cell and the fill-in of
// the next record.
uint32_t age_at(int32_t created, int32_t now);

using ThreadRef = std::shared_ptr<ZelThread>;
using ThreadList = std::vector<ThreadRef>;

// Strict orders for the unstable sorts: higher number first (unsigned),
// more replies first (unsigned), higher momentum first (signed).
bool by_number_desc(const ThreadRef& a, const ThreadRef& b);
bool by_replies_desc(const ThreadRef& a, const ThreadRef& b);
bool by_momentum_desc(const ThreadRef& a, const ThreadRef& b);

// One board's history, kept for the life of the process.
struct ZelBoardHistory {
  ThreadList isolated;  // vanished, page still answered 200; newest additions at the front
  ThreadList deleted;   // vanished, liveness check failed; newest additions at the front
  ThreadList previous;  // the shown list of the last written page, number descending
};

// The histories of all boards, keyed by board_key. Entries are never removed.
extern std::unordered_map<std::string, ZelBoardHistory> board_history;

// server "/" board.
std::string board_key(const ZelBoard& board);

// The history under `key`, created empty when the key is new. The reference
// stays valid for the rest of the process.
ZelBoardHistory& history_for(const std::string& key);
