#pragma once
#include <cstdint>

#include "catalog/thread.h"

struct ZelBoard;

// Sorts `current` by number (highest first), fills missing creation times
// from the next higher thread (the first from `now`), computes the board's
// activity threshold over every cell, drops the threads whose search text
// holds an NG word from one character to another, never beginning or ending
// inside an escape (setting ng_hidden and lowering `shown_count`), and splits
// the rest into `normal` and `few_replies`, both in number order. A thread
// created after `now` has an age of 0, which never sets it apart.
// Does nothing when `current` is empty.
void classify_threads(const ZelBoard& board, int32_t now, ThreadList& current, int32_t& shown_count,
                      ThreadList& normal, ThreadList& few_replies);

// Steps of classify_threads, open to tests of their number formats.
// Over `current` sorted by number, in one pass: writes into every record
// without a creation time (the shared record itself, which the history keeps)
// that of the record before it (the first takes `now`), and returns the
// activity threshold, 90 times the sum of (replies + 1) / (now + 0.01 - created)
// over the filled times divided by `cell_count`, capped at 1.0, with `now` and
// every creation time taken as unsigned 32-bit seconds. A time after `now` is
// filled in and kept as it is, but its term is that of a thread created at
// `now`.
// REQUIRES: cell_count > 0.
float fill_creation_times_and_threshold(int32_t now, ThreadList& current, int32_t cell_count);

// Replies per minute of a thread's life of `age` seconds, weighted by
// 2 - exp(-age / 3600); positive infinity for an age of 0.
long double activity_rate(uint32_t replies, uint32_t age);

// The (at most) 24 threads of `shown` with the highest momentum, and then the
// 24 with the most replies.
void build_top_lists(const ThreadList& shown, ThreadList& momentum_top, ThreadList& replies_top);
