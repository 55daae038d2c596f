// Arbitrary bytes as a catalog body through the CP932 conversion.
#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "text/cp932.h"

namespace {

iconv_t reference_cd;

// The conversion unit by unit: a byte from 0x80 to 0xA0 or from 0xE0 begins
// a unit of two bytes, any other byte is a unit of its own; the six pairs
// that GNU libiconv reads as JIS characters become those, every other unit
// goes through iconv alone and is skipped when it cannot be converted, and an
// unfinished unit at the end is dropped. The text ends at its first NUL.
std::string reference_conversion(const uint8_t* data, size_t size) {
  static const struct {
    uint8_t trail;
    const char* utf8;
  } jis[] = {{0x60, "\xE3\x80\x9C"}, {0x61, "\xE2\x80\x96"}, {0x7C, "\xE2\x88\x92"},
             {0x91, "\xC2\xA2"},     {0x92, "\xC2\xA3"},     {0xCA, "\xC2\xAC"}};
  std::string out;
  for (size_t i = 0; i < size;) {
    size_t n = (data[i] >= 0x80 && data[i] <= 0xA0) || data[i] >= 0xE0 ? 2 : 1;
    if (i + n > size) break;
    const char* special = nullptr;
    if (n == 2 && data[i] == 0x81)
      for (const auto& j : jis)
        if (j.trail == data[i + 1]) special = j.utf8;
    if (special) {
      out += special;
    } else {
      char unit[2] = {static_cast<char>(data[i]), static_cast<char>(n == 2 ? data[i + 1] : 0)};
      char buf[16];
      char* in = unit;
      size_t in_left = n;
      char* o = buf;
      size_t o_left = sizeof buf;
      // Whatever came out before a failure counts, as it does in a stretch.
      iconv(reference_cd, &in, &in_left, &o, &o_left);
      out.append(buf, sizeof buf - o_left);
      iconv(reference_cd, nullptr, nullptr, nullptr, nullptr);
    }
    i += n;
  }
  return out.substr(0, out.find('\0'));
}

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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  reference_cd = iconv_open("UTF-8", "CP932");
  FUZZ_CHECK(reference_cd != reinterpret_cast<iconv_t>(-1));
  return 0;
}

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
  FUZZ_CHECK(std::string(text, n) == reference_conversion(data, size));
  std::free(text);
  return 0;
}
