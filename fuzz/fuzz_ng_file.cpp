// Arbitrary bytes as the NG word file, read afresh on every call.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "catalog/clock.h"
#include "catalog/ng_words.h"
#include "fuzz/fuzz_check.h"

namespace {

MemoryFile file;

// Long after the epoch for the check, so that every call examines the file;
// with the last reading forgotten, every call reads it.
constexpr int32_t kCheckTime = 1000;
int32_t fuzz_clock() { return kCheckTime; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  file = make_memory_file("ngword");
  set_clock(fuzz_clock);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fill_memory_file(file, data, size);
  ng_words = {"left from the last reading"};
  ng_words_checked_at = 0;
  ng_words_read_stamp = {};
  load_ng_words(file.path.c_str());
  FUZZ_CHECK(ng_words_checked_at == kCheckTime);
  // One word at most a line, however long the line.
  size_t line_feeds = 0;
  for (size_t i = 0; i < size; ++i) line_feeds += data[i] == '\n';
  FUZZ_CHECK(ng_words.size() <= line_feeds + 1);
  for (const std::string& w : ng_words) {
    // An empty word would hide every thread, one of blanks and U+3000 alone
    // nearly every thread.
    std::string rest = w;
    for (size_t at; (at = rest.find("\xe3\x80\x80")) != std::string::npos;) rest.erase(at, 3);
    FUZZ_CHECK(rest.find_first_not_of(' ') != std::string::npos);
    FUZZ_CHECK(w.size() <= 6 * 1023);
    FUZZ_CHECK(std::strlen(w.c_str()) == w.size());
  }
  // A reading replaces the whole list.
  if (size == 0) FUZZ_CHECK(ng_words.empty());
  return 0;
}
