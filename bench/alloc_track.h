#pragma once
#include <cstdint>

// Counts the allocations of the benchmark program while tracking is on: the
// program replaces malloc and its relatives (operator new reaches them
// through libstdc++), so the counts cover the stages, the C++ library and
// iconv alike. Off, the replacements only forward, so that timed loops pay
// nothing. One thread of control only, as the benchmarks run.
struct AllocCounts {
  uint64_t calls = 0;  // allocations made (malloc, calloc, realloc, aligned forms)
  int64_t live = 0;    // bytes taken less bytes given back (usable sizes); can be negative
  int64_t peak = 0;    // highest `live` since tracking started or the last reset_alloc_peak()
};

// Zeroes the counts and turns tracking on.
void start_alloc_tracking();

// The counts so far; tracking stays as it is.
AllocCounts alloc_counts();

// Makes the peak start again from `live`.
void reset_alloc_peak();

// Turns tracking off and returns the counts.
AllocCounts stop_alloc_tracking();

// Usable size of a block of this program's allocator (0 for null).
int64_t alloc_block_size(const void* block);
