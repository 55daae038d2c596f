#pragma once
#include <cstdint>

#include "catalog/thread.h"

struct ZelBoard;

// Sorts `current` by number (highest first), fills missing creation times
// from the next higher thread (the first from `now`), computes the board's
// activity threshold over every cell, drops the threads whose search text
// holds an NG word (setting ng_hidden and lowering `shown_count`), and splits
// the rest into `normal` and `few_replies`, both in number order.
// Does nothing when `current` is empty.
void classify_threads(const ZelBoard& board, int32_t now, ThreadList& current,
                      int32_t& shown_count, ThreadList& normal, ThreadList& few_replies);

// The (at most) 24 threads of `shown` with the highest momentum, and then the
// 24 with the most replies.
void build_top_lists(const ThreadList& shown, ThreadList& momentum_top, ThreadList& replies_top);
