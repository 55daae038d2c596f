// The history update of one visit.
//
// `previous` and `shown` are both in descending number order, so the threads
// that left the catalog are found by one merge pass with a cursor into
// `shown` that never moves back. A vanished thread's place is the number of
// shown threads above it, capped at the last position; only places within the
// first nine tenths get a liveness check, the others are taken to have
// dropped off the end of the catalog. A check that got no answer (a dropped
// connection, a time-out) tells nothing about the thread, so it is treated
// like one of those: no list takes it, and no verdict is made up that would
// stand for the rest of the thread's stay in the history. Isolated threads
// are numbered from the cell count, which keeps their cell ids clear of every
// cell of this catalog.
#include "catalog/history.h"

#include <algorithm>

#include "catalog/board.h"

namespace {

// Removes, in place and keeping the order, every thread numbered below
// `lowest`.
void prune_below(ThreadList& list, uint32_t lowest) {
  std::erase_if(list, [lowest](const ThreadRef& t) { return t->number < lowest; });
}

// Whether place <= nine tenths of shown_count, the boundary included, exactly
// and without a division; in 64 bits no product can overflow.
bool within_nine_tenths(size_t place, int32_t shown_count) {
  return 10 * static_cast<int64_t>(place) <= 9 * static_cast<int64_t>(shown_count);
}

}  // namespace

void update_history(const ZelBoard& board, const std::string& key, const ThreadList& normal,
                    const ThreadList& few_replies, int32_t shown_count, int32_t cell_count,
                    ThreadList& shown, LivenessFn alive) {
  // Built aside first, so that `shown` can be passed holding anything.
  ThreadList fresh;
  fresh.reserve(normal.size() + few_replies.size());
  fresh.insert(fresh.end(), normal.begin(), normal.end());
  fresh.insert(fresh.end(), few_replies.begin(), few_replies.end());
  std::sort(fresh.begin(), fresh.end(), by_number_desc);
  shown = std::move(fresh);

  ZelBoardHistory& history = history_for(key);
  // An empty `shown` cannot happen on a visit that reaches this stage; without
  // a lowest number there is nothing to prune or compare against.
  if (!history.previous.empty() && !shown.empty()) {
    const uint32_t lowest = shown.back()->number;
    prune_below(history.deleted, lowest);
    prune_below(history.isolated, lowest);

    // k runs on from the renumbering into the scan, so this visit's new
    // isolated threads come after the ones kept.
    int32_t k = 0;
    for (const ThreadRef& t : history.isolated) t->index = cell_count + k++;

    const size_t last = shown.size() - 1;
    size_t c = 0;
    ThreadList added_isolated;
    ThreadList added_deleted;
    for (const ThreadRef& t : history.previous) {
      if (t->ng_hidden) continue;  // still in the catalog, only hidden
      while (c < last && shown[c]->number > t->number) ++c;
      if (shown[c]->number == t->number) continue;
      if (!within_nine_tenths(c, shown_count)) continue;

      const std::string url = board.base_url + t->link;
      t->reply_delta = 0;
      switch (alive(url.c_str())) {
        case Liveness::alive:
          t->index = cell_count + k++;
          added_isolated.push_back(t);
          break;
        case Liveness::gone:
          added_deleted.push_back(t);
          break;
        case Liveness::unknown:
          break;  // leaves the history with the old previous list
      }
    }
    // Each was put in at the front as it was found: the last found leads.
    history.isolated.insert(history.isolated.begin(), added_isolated.rbegin(),
                            added_isolated.rend());
    history.deleted.insert(history.deleted.begin(), added_deleted.rbegin(), added_deleted.rend());
  }

  history.previous = shown;
}
