#pragma once
#include <cstdint>

// Counts every allocation of the benchmark program: the program replaces
// malloc and its relatives (operator new reaches them through libstdc++), so
// the counts cover the stages, the C++ library and iconv alike. One thread of
// control only, as the benchmarks run.
struct AllocCounts {
  uint64_t calls = 0;  // allocations made (malloc, calloc, realloc, aligned forms)
  int64_t live = 0;    // bytes held now (usable sizes)
  int64_t peak = 0;    // highest `live` since the last reset_alloc_peak()
};

AllocCounts alloc_counts();

// Makes the peak start again from what is held now.
void reset_alloc_peak();

// Usable size of a block of this program's allocator (0 for null).
int64_t alloc_block_size(const void* block);
