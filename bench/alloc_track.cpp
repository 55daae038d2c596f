// The C library allows a program to replace malloc: every call of the
// program and of the shared libraries it loads (libstdc++, iconv) lands
// here, and the blocks still come from the C library's own allocator, so
// free, malloc_usable_size and realloc keep working on them.
#include "bench/alloc_track.h"

#include <malloc.h>

#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

AllocCounts counts;
bool tracking = false;

void* taken(void* block) {
  if (tracking && block != nullptr) {
    ++counts.calls;
    counts.live += static_cast<int64_t>(malloc_usable_size(block));
    if (counts.live > counts.peak) counts.peak = counts.live;
  }
  return block;
}

void given_back(void* block) {
  if (tracking && block != nullptr) counts.live -= static_cast<int64_t>(malloc_usable_size(block));
}

}  // namespace

void start_alloc_tracking() {
  counts = AllocCounts{};
  tracking = true;
}

AllocCounts alloc_counts() { return counts; }

void reset_alloc_peak() { counts.peak = counts.live; }

AllocCounts stop_alloc_tracking() {
  tracking = false;
  return counts;
}

int64_t alloc_block_size(const void* block) {
  return block == nullptr ? 0 : static_cast<int64_t>(malloc_usable_size(const_cast<void*>(block)));
}

extern "C" {

void* malloc(size_t size) { return taken(__libc_malloc(size)); }

void* calloc(size_t count, size_t size) { return taken(__libc_calloc(count, size)); }

void* realloc(void* block, size_t size) {
  if (block == nullptr) return taken(__libc_malloc(size));
  if (!tracking) return __libc_realloc(block, size);
  int64_t before = static_cast<int64_t>(malloc_usable_size(block));
  void* moved = __libc_realloc(block, size);
  if (moved == nullptr) {
    // realloc(p, 0) frees p; a failed growth leaves p as it was.
    if (size == 0) counts.live -= before;
    return nullptr;
  }
  counts.live -= before;
  return taken(moved);
}

void free(void* block) {
  given_back(block);
  __libc_free(block);
}

void* memalign(size_t alignment, size_t size) { return taken(__libc_memalign(alignment, size)); }

void* aligned_alloc(size_t alignment, size_t size) {
  return taken(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block = taken(__libc_memalign(alignment, size));
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}

void* valloc(size_t size) { return taken(__libc_memalign(4096, size)); }

void* pvalloc(size_t size) { return taken(__libc_memalign(4096, (size + 4095) & ~size_t{4095})); }

}  // extern "C"
