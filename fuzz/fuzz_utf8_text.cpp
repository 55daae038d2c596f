// Arbitrary bytes as the text of a catalog cell: decoding with references,
// folding for search and the short title, on the same input, with and
// without its code points 0.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/parse.h"
#include "fuzz/fuzz_check.h"
#include "text/fold.h"
#include "text/utf8_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly sized heap blocks, so that a write past a promised bound is an
  // address error. The input itself is a block of `size` bytes without a NUL:
  // the decoder must read only its range.
  const uint32_t len = static_cast<uint32_t>(size);
  std::vector<uint32_t> cps(static_cast<size_t>(len) + 1, 0xFFFFFFFFu);
  int32_t m = utf8_decode_refs(cps.data(), reinterpret_cast<const char*>(data), len);
  FUZZ_CHECK(m >= 0 && static_cast<uint32_t>(m) <= len);
  FUZZ_CHECK(cps[m] == 0);

  std::vector<char> folded(6 * static_cast<size_t>(m) + 1);
  int32_t n = normalize_for_search(folded.data(), cps.data(), m);
  FUZZ_CHECK(n >= 0 && n <= 6 * m);
  FUZZ_CHECK(folded[n] == '\0');

  std::string title = build_short_title(cps.data(), m);
  FUZZ_CHECK(title.size() <= 127);
  FUZZ_CHECK(std::strlen(title.c_str()) == title.size());

  // As the catalog parse takes a text: without its code points 0, whose
  // texts then hold no NUL before their end.
  int32_t kept = drop_zero_code_points(cps.data(), m);
  FUZZ_CHECK(kept >= 0 && kept <= m);
  FUZZ_CHECK(cps[kept] == 0);
  for (int32_t i = 0; i < kept; ++i) FUZZ_CHECK(cps[i] != 0);
  n = normalize_for_search(folded.data(), cps.data(), kept);
  FUZZ_CHECK(std::strlen(folded.data()) == static_cast<size_t>(n));
  title = build_short_title(cps.data(), kept);
  FUZZ_CHECK(title.size() <= 127);
  return 0;
}
