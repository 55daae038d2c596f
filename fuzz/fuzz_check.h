#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// A broken promise of the code under test: report it and abort, so that
// libFuzzer records the input as a crash. Kept in release builds, unlike
// assert.
#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

// A file in memory reached by a path, so that a loader opens and reads it as
// it would a file on disk.
struct MemoryFile {
  int fd = -1;
  std::string path;
};

inline MemoryFile make_memory_file(const char* name) {
  MemoryFile file;
  file.fd = memfd_create(name, 0);
  FUZZ_CHECK(file.fd >= 0);
  file.path = "/proc/self/fd/" + std::to_string(file.fd);
  return file;
}

// Makes the file hold exactly the fuzzer's input.
inline void fill_memory_file(const MemoryFile& file, const uint8_t* data, size_t size) {
  FUZZ_CHECK(ftruncate(file.fd, 0) == 0);
  FUZZ_CHECK(pwrite(file.fd, data, size, 0) == static_cast<ssize_t>(size));
}
