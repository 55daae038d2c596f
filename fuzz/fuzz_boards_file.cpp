// Arbitrary bytes as the boards list file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "catalog/board.h"
#include "catalog/clock.h"
#include "fuzz/fuzz_check.h"

namespace {

// One in-memory file is made once and refilled for each input.
MemoryFile file;

// A fixed clock keeps runs repeatable.
int32_t fuzz_clock() { return 3723; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  file = make_memory_file("boards");
  set_clock(fuzz_clock);
  return 0;
}

// Each input replaces the file's whole content. boards is cleared before loading, so the returned
// count can be compared with its size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fill_memory_file(file, data, size);
  boards.clear();
  int n = load_boards(file.path.c_str());
  FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) == boards.size());
  // One board at most a line, however long the line.
  size_t line_feeds = 0;
  // k line feeds split the file into at most k + 1 lines.
  for (size_t i = 0; i < size; ++i) line_feeds += data[i] == '\n';
  FUZZ_CHECK(boards.size() <= line_feeds + 1);
  for (const auto& b : boards) {
    FUZZ_CHECK(b->base_url.size() <= 1023);
    const std::string scheme = b->scheme;
    FUZZ_CHECK(scheme == "http" || scheme == "https");
    // rfind from position 0 works as a prefix test: base_url starts with scheme "://" server ".".
    FUZZ_CHECK(b->base_url.rfind(scheme + "://" + b->server + ".", 0) == 0);
    FUZZ_CHECK(b->last_fetch == 0);
  }
  boards.clear();
  return 0;
}
