// Arbitrary text as a run of catalogs of one board: each visit goes through
// parse_catalog, classify_threads, update_history, build_top_lists and the
// thread tables, as process_board runs them, with the board's history carried
// from visit to visit so that records taken over from the last page are
// exercised. The liveness checks are answered by bits of the input; nothing
// touches the network or the disk.
//
// Input: 8 header bytes, then segments separated by NUL bytes (at most 16).
//   bytes 0-3  `now` of the first visit (little endian)
//   bytes 4-5  seconds added to `now` for each further visit
//   byte  6    min_replies of the board (255 stands for the largest count)
//   byte  7    liveness answers, two bits a check, used in turn: 0 gone,
//              1 alive, 2 and 3 no answer
// A segment that begins with byte 0x01 replaces the NG word list by its
// lines; any other segment is one visit's catalog text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "catalog/board.h"
#include "catalog/classify.h"
#include "catalog/clock.h"
#include "catalog/history.h"
#include "catalog/ng_words.h"
#include "catalog/parse.h"
#include "catalog/thread.h"
#include "catalog/thread_table.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/ng_reference.h"
#include "text/fold.h"

namespace {

constexpr size_t kHeader = 8;
constexpr int kMaxSegments = 16;

int32_t fixed_now = 0;
int32_t fuzz_clock() { return fixed_now; }

uint8_t liveness_bits = 0;
unsigned liveness_calls = 0;
unsigned liveness_answers = 0;  // the checks that got alive or gone
const ZelBoard* visited_board = nullptr;

Liveness answer_from_input(const char* url) {
  // Every check is for a page of the board's own.
  FUZZ_CHECK(std::strncmp(url, visited_board->base_url.c_str(), visited_board->base_url.size()) ==
             0);
  const unsigned bits = (liveness_bits >> (2 * (liveness_calls++ % 4))) & 3;
  if (bits >= 2) return Liveness::unknown;
  ++liveness_answers;
  return bits == 1 ? Liveness::alive : Liveness::gone;
}

uint32_t read_le(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// The lines of `text` folded as the NG word file's are.
void set_ng_words(const std::string& text) {
  ng_words.clear();
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(begin, end - begin);
    begin = end + 1;
    if (word.empty()) continue;
    ng_words.push_back(search_form(word.data(), static_cast<uint32_t>(word.size())));
  }
}

bool in_list(const ThreadList& list, const ThreadRef& t) {
  for (const ThreadRef& x : list)
    if (x == t) return true;
  return false;
}

void write_tables(std::FILE* out, const ZelBoard& board, const ThreadList& shown,
                  const ZelBoardHistory& history, uint8_t flags) {
  write_thread_table(out, board, shown, flags & 1, flags & 2, 1, false);
  write_thread_table(out, board, history.isolated, flags & 4, false, 1, true);
  write_thread_table(out, board, history.deleted, false, false, 0, false);
}

void visit(const ZelBoard& board, const std::string& key, const std::string& text, int32_t now,
           std::FILE* page) {
  fixed_now = now;
  ThreadList current, normal, few_replies;
  int32_t shown_count = 0;
  parse_catalog(text.c_str(), now, key, current, shown_count);
  const int32_t cell_count = shown_count;
  FUZZ_CHECK(current.size() == static_cast<size_t>(cell_count));
  for (size_t i = 0; i < current.size(); ++i) {
    // A known thread listed in two cells is one record with the later index.
    FUZZ_CHECK(current[i]->index >= static_cast<int32_t>(i) && current[i]->index < cell_count);
    FUZZ_CHECK(current[i]->short_title.size() <= 127);
    FUZZ_CHECK(current[i]->link.rfind("res/", 0) == 0);
  }

  classify_threads(board, now, current, shown_count, normal, few_replies);
  // A thread is hidden exactly when one of the words stands in its search
  // text on character boundaries.
  for (const ThreadRef& t : current) {
    bool matched = false;
    for (const std::string& w : ng_words)
      matched = matched || stands_on_boundaries(t->search_text, w);
    FUZZ_CHECK(t->ng_hidden == matched);
  }
  FUZZ_CHECK(shown_count >= 0 && shown_count <= cell_count);
  FUZZ_CHECK(normal.size() + few_replies.size() == static_cast<size_t>(shown_count));
  ThreadList().swap(current);
  if (shown_count == 0) return;  // "No threads found": the history stays as it was

  const ZelBoardHistory& history = history_for(key);
  const ZelBoardHistory before = history;
  const unsigned answers_before = liveness_answers;
  ThreadList shown;
  update_history(board, key, normal, few_replies, shown_count, cell_count, shown,
                 answer_from_input);
  FUZZ_CHECK(shown.size() == static_cast<size_t>(shown_count));
  FUZZ_CHECK(history.previous == shown);
  for (size_t i = 1; i < shown.size(); ++i) FUZZ_CHECK(shown[i - 1]->number >= shown[i]->number);
  // A thread stays in isolated or deleted only while its number reaches the
  // lowest shown number; one that enters on this visit left the last page
  // and got a check.
  const uint32_t lowest = shown.back()->number;
  size_t added = 0;
  for (const ThreadList* list : {&history.isolated, &history.deleted}) {
    const ThreadList& old = list == &history.isolated ? before.isolated : before.deleted;
    for (const ThreadRef& t : *list) {
      if (in_list(old, t)) {
        FUZZ_CHECK(t->number >= lowest);
      } else {
        FUZZ_CHECK(in_list(before.previous, t) && !in_list(shown, t));
        FUZZ_CHECK(t->reply_delta == 0);
        ++added;
      }
    }
  }
  FUZZ_CHECK(added == liveness_answers - answers_before);
  for (const ThreadRef& t : history.isolated) FUZZ_CHECK(t->index >= cell_count);

  ThreadList momentum_top, replies_top;
  build_top_lists(shown, momentum_top, replies_top);
  FUZZ_CHECK(momentum_top.size() == std::min<size_t>(24, shown.size()));
  FUZZ_CHECK(replies_top.size() == momentum_top.size());
  for (const ThreadRef& t : momentum_top) FUZZ_CHECK(in_list(shown, t));
  write_tables(page, board, shown, history, static_cast<uint8_t>(now));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  tzset();
  set_clock(fuzz_clock);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  int32_t now = static_cast<int32_t>(read_le(data, 4));
  const uint32_t step = read_le(data + 4, 2);
  ZelBoard board("alpha", "cats", "Alpha", false);
  board.min_replies = data[6] == 255 ? UINT32_MAX : data[6];
  liveness_bits = data[7];
  liveness_calls = 0;
  liveness_answers = 0;
  visited_board = &board;
  const std::string key = board_key(board);

  char* page_text = nullptr;
  size_t page_size = 0;
  std::FILE* page = open_memstream(&page_text, &page_size);
  FUZZ_CHECK(page != nullptr);

  const char* p = reinterpret_cast<const char*>(data) + kHeader;
  const char* end = reinterpret_cast<const char*>(data) + size;
  for (int segment = 0; segment < kMaxSegments && p <= end; ++segment) {
    const char* nul = static_cast<const char*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    const char* stop = nul ? nul : end;
    std::string text(p, stop);
    if (!text.empty() && text[0] == '\x01') {
      set_ng_words(text.substr(1));
    } else {
      visit(board, key, text, now, page);
      now = static_cast<int32_t>(static_cast<uint32_t>(now) + step);
    }
    p = stop + 1;
  }

  std::fclose(page);
  std::free(page_text);
  board_history.clear();
  ng_words.clear();
  return 0;
}
