// Arbitrary bytes as a catalog body through the CP932 conversion.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "text/cp932.h"

namespace {

// Length of the valid UTF-8 sequence at `s`, or 0 when none begins there.
size_t utf8_sequence(const unsigned char* s) {
  if (s[0] < 0x80) return 1;
  size_t n = s[0] >= 0xF0 ? 4 : s[0] >= 0xE0 ? 3 : s[0] >= 0xC2 ? 2 : 0;
  if (n == 0 || s[0] > 0xF4) return 0;
  for (size_t i = 1; i < n; ++i)
    if ((s[i] & 0xC0) != 0x80) return 0;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* in = reinterpret_cast<const char*>(data);
  char* text = cp932_to_utf8(size ? in : nullptr, static_cast<uint32_t>(size));
  FUZZ_CHECK(text != nullptr);
  // The block is 3 * size + 1 bytes: strlen must stop inside it.
  size_t n = std::strlen(text);
  FUZZ_CHECK(n <= 3 * size);
  for (size_t i = 0; i < n;) {
    size_t step = utf8_sequence(reinterpret_cast<const unsigned char*>(text + i));
    FUZZ_CHECK(step != 0);
    i += step;
  }
  // Printable ASCII up to the first NUL comes through unchanged.
  size_t plain = 0;
  while (plain < size && data[plain] >= 0x20 && data[plain] < 0x7F) ++plain;
  if (plain == size || (plain < size && data[plain] == 0)) {
    FUZZ_CHECK(n == plain && std::memcmp(text, in, plain) == 0);
  }
  std::free(text);
  return 0;
}
