#pragma once
#include <cstdint>
#include <string>

#include "catalog/fetch.h"
#include "catalog/thread.h"

struct ZelBoard;

// Carries the history under `key` forward by one visit that shows
// `shown_count` (> 0) threads: makes `shown` (normal + few_replies, number
// descending), prunes `isolated` and `deleted` below the lowest shown number,
// renumbers `isolated` from `cell_count`, gives each thread of `previous`
// that vanished from within the first nine tenths a liveness check through
// `alive` (its page URL: base_url + link) and puts it at the front of
// `isolated` (alive) or `deleted` (gone); a check that got no answer puts the
// thread in neither, as one that expired. A thread of `previous` hidden by an
// NG word in this visit is still in the catalog: it is passed over, without a
// liveness check. Finally makes `shown` the new `previous`.
void update_history(const ZelBoard& board, const std::string& key, const ThreadList& normal,
                    const ThreadList& few_replies, int32_t shown_count, int32_t cell_count,
                    ThreadList& shown, LivenessFn alive = check_thread_alive);
