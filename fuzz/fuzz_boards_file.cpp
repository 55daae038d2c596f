// Arbitrary bytes as the boards list file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "catalog/board.h"
#include "catalog/clock.h"
#include "fuzz/fuzz_check.h"

namespace {

int file_fd = -1;
std::string file_path;

int32_t fuzz_clock() { return 3723; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A file in memory, reached by path, so that load_boards opens and reads it
  // as it would a file on disk.
  file_fd = memfd_create("boards", 0);
  FUZZ_CHECK(file_fd >= 0);
  file_path = "/proc/self/fd/" + std::to_string(file_fd);
  set_clock(fuzz_clock);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_CHECK(ftruncate(file_fd, 0) == 0);
  FUZZ_CHECK(pwrite(file_fd, data, size, 0) == static_cast<ssize_t>(size));
  boards.clear();
  int n = load_boards(file_path.c_str());
  FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) == boards.size());
  // Each board of a line is a separate read of at most 1023 bytes.
  size_t reads = 0;
  for (size_t i = 0; i < size; ++i) reads += data[i] == '\n';
  FUZZ_CHECK(boards.size() <= reads + 1 + size / 1023);
  for (const auto& b : boards) {
    FUZZ_CHECK(b->base_url.size() <= 1023);
    const std::string scheme = b->scheme;
    FUZZ_CHECK(scheme == "http" || scheme == "https");
    FUZZ_CHECK(b->base_url.rfind(scheme + "://" + b->server + ".", 0) == 0);
    FUZZ_CHECK(b->last_fetch == 0);
  }
  boards.clear();
  return 0;
}
