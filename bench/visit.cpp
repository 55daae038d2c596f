/*
 * Benchmark support for one catalog visit. Catalogs are built once per cell count and cached with
 * derived data, and boards are cached per benchmark name. Liveness comes from a URL hash instead
 * of the network. run_visit replays the steps that follow a download; given a VisitMemory, it
 * measures allocations in two phases split where the converted text is freed.
 */
#include "bench/visit.h"

#include <iconv.h>

#include <cstdlib>
#include <map>
#include <memory>

#include "bench/alloc_track.h"
#include "catalog/classify.h"
#include "catalog/clock.h"
#include "catalog/history.h"
#include "catalog/page.h"
#include "catalog/parse.h"
#include "text/cp932.h"
#include "text/fold.h"

int64_t liveness_calls = 0;

char* bare_conversion(const std::vector<char>& body) {
  // Each CP932 byte gives at most three UTF-8 bytes, so 3 * size holds the output and the extra
  // byte takes the terminator.
  char* out = static_cast<char*>(std::malloc(3 * body.size() + 1));
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (out == nullptr || cd == reinterpret_cast<iconv_t>(-1)) std::abort();
  char* in = const_cast<char*>(body.data());
  size_t in_left = body.size();
  char* o = out;
  size_t o_left = 3 * body.size();
  iconv(cd, &in, &in_left, &o, &o_left);
  iconv_close(cd);
  *o = '\0';
  return out;
}

const Prepared& prepared(int32_t cells) {
  static std::map<int32_t, std::unique_ptr<Prepared>> cache;
  // operator[] inserts an empty pointer for a new size, which is filled below; map nodes never
  // move, so returned references stay valid.
  std::unique_ptr<Prepared>& p = cache[cells];
  if (!p) {
    p = std::make_unique<Prepared>();
    p->catalog = make_catalog(cells);
    char* text = bare_conversion(p->catalog.body);
    p->text = text;
    std::free(text);
    for (const std::string& w : p->catalog.ng_words)
      p->ng_folded.push_back(search_form(w.data(), static_cast<uint32_t>(w.size())));
  }
  return *p;
}

const ZelBoard& bench_board(const std::string& name) {
  static std::map<std::string, std::unique_ptr<ZelBoard>> made;
  std::unique_ptr<ZelBoard>& b = made[name];
  if (!b) {
    b = std::make_unique<ZelBoard>("bench", name, "ベンチ " + name, false);
    b->interval = 60;
  }
  return *b;
}

Liveness answer_locally(const char* url) {
  ++liveness_calls;
  // The same answer for the same thread on every run, so that pages compare.
  uint32_t h = 0;
  // Unsigned arithmetic wraps mod 2^32; for the URL "a", h is 97 and 97 % 3 is 1, so that thread
  // is alive.
  for (const char* c = url; *c != '\0'; ++c) h = h * 31 + static_cast<unsigned char>(*c);
  return h % 3 != 0 ? Liveness::alive : Liveness::gone;
}

void forget_history(const ZelBoard& board) {
  ZelBoardHistory& h = history_for(board_key(board));
  h.previous.clear();
  h.isolated.clear();
  h.deleted.clear();
}

int32_t run_visit(const ZelBoard& board, const std::vector<char>& body, LivenessFn alive,
                  VisitMemory* memory) {
  if (memory != nullptr) start_alloc_tracking();
  std::tm start = local_time(current_time());
  char* text = cp932_to_utf8(body.data(), static_cast<uint32_t>(body.size()));
  if (text == nullptr) {
    if (memory != nullptr) stop_alloc_tracking();
    return -1;
  }
  int32_t now = current_time();
  std::string key = board_key(board);

  ThreadList current, normal, few_replies, shown, momentum_top, replies_top;
  int32_t shown_count = 0;
  parse_catalog(text, now, key, current, shown_count);
  // cell_count keeps the parsed count, whatever classify_threads and update_history later do to
  // shown_count.
  int32_t cell_count = shown_count;
  classify_threads(board, now, current, shown_count, normal, few_replies);

  if (memory != nullptr) {
    // The peak so far includes the converted text's block; subtracting its size leaves what the
    // visit added beyond it.
    memory->peak_beyond_text = alloc_counts().peak - alloc_block_size(text);
  }
  std::free(text);
  ThreadList().swap(current);
  if (memory != nullptr) reset_alloc_peak();

  if (shown_count > 0) {
    update_history(board, key, normal, few_replies, shown_count, cell_count, shown, alive);
    build_top_lists(shown, momentum_top, replies_top);
    PageLists lists{shown, normal, few_replies, momentum_top, replies_top, history_for(key)};
    if (!write_board_page(board, start, shown_count, lists)) cell_count = -1;
  }
  if (memory != nullptr) {
    AllocCounts end = stop_alloc_tracking();
    // The reported figure is the larger of the two phases' peaks.
    if (end.peak > memory->peak_beyond_text) memory->peak_beyond_text = end.peak;
    memory->calls = end.calls;
  }
  return cell_count;
}
