// Folding for search, decided by ranges in the order of the folding table.
// The full-width katakana of each half-width row lie at a fixed step from
// one another, and a voiced (semi-voiced) letter right after its plain one,
// so most rows are a base and a step.
#include "text/fold.h"

#include <cstring>
#include <vector>

#include "text/utf8_decode.h"
#include "text/utf8_escape.h"

namespace {

constexpr uint32_t kVoicedMark = 0xFF9E;
constexpr uint32_t kSemiVoicedMark = 0xFF9F;

struct Folded {
  uint32_t code_point;
  bool takes_mark;  // the code point after c was combined into it
};

// The sound marks that the letters of a row combine with (both: the voiced
// and the semi-voiced one); a voiced letter follows the plain one at +1, a
// semi-voiced one at +2.
enum class Marks { none, voiced, both };

// A letter of a row whose full-width letters start at `base` and lie `step`
// apart.
Folded row_letter(uint32_t c, uint32_t first, uint32_t base, uint32_t step, uint32_t next,
                  Marks marks) {
  uint32_t plain = base + (c - first) * step;
  if (marks != Marks::none && next == kVoicedMark) return {plain + 1, true};
  if (marks == Marks::both && next == kSemiVoicedMark) return {plain + 2, true};
  return {plain, false};
}

Folded fold(uint32_t c, uint32_t next) {
  // Most text lies outside the block of full-width and half-width forms, where
  // only the Latin capitals fold: it is let through before the ranges below.
  if (c < 0xFF01 || c > 0xFF9F) return {c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c, false};
  if (c >= 0xFF01 && c <= 0xFF5E) {
    if (c >= 0xFF21 && c <= 0xFF3A) return {c - 0xFF21 + 'a', false};
    return {c - 0xFEE0, false};
  }
  if (c >= 0xFF61 && c <= 0xFF66) {
    // full stop, corner brackets, comma, middle dot, wo (which takes no mark)
    static constexpr uint32_t kPunctuation[] = {0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2};
    return {kPunctuation[c - 0xFF61], false};
  }
  if (c >= 0xFF67 && c <= 0xFF6B) return row_letter(c, 0xFF67, 0x30A1, 2, next, Marks::none);
  if (c >= 0xFF6C && c <= 0xFF6E) return row_letter(c, 0xFF6C, 0x30E3, 2, next, Marks::none);
  if (c == 0xFF6F) return {0x30C3, false};
  if (c == 0xFF70) return {0x30FC, false};
  if (c == 0xFF73 && next == kVoicedMark) return {0x30F4, true};
  if (c >= 0xFF71 && c <= 0xFF75) return row_letter(c, 0xFF71, 0x30A2, 2, next, Marks::none);
  if (c >= 0xFF76 && c <= 0xFF81) return row_letter(c, 0xFF76, 0x30AB, 2, next, Marks::voiced);
  if (c == 0xFF82) return row_letter(c, 0xFF82, 0x30C4, 1, next, Marks::voiced);
  if (c >= 0xFF83 && c <= 0xFF84) return row_letter(c, 0xFF83, 0x30C6, 2, next, Marks::voiced);
  if (c >= 0xFF85 && c <= 0xFF89) return row_letter(c, 0xFF85, 0x30CA, 1, next, Marks::none);
  if (c >= 0xFF8A && c <= 0xFF8E) return row_letter(c, 0xFF8A, 0x30CF, 3, next, Marks::both);
  if (c >= 0xFF8F && c <= 0xFF93) return row_letter(c, 0xFF8F, 0x30DE, 1, next, Marks::none);
  if (c >= 0xFF94 && c <= 0xFF96) return row_letter(c, 0xFF94, 0x30E4, 2, next, Marks::none);
  if (c >= 0xFF97 && c <= 0xFF9B) return row_letter(c, 0xFF97, 0x30E9, 1, next, Marks::none);
  if (c == 0xFF9C) return {next == kVoicedMark ? 0x30F7u : 0x30EFu, next == kVoicedMark};
  if (c == 0xFF9D) return {0x30F3, false};
  if (c == kVoicedMark) return {0x309B, false};
  if (c == kSemiVoicedMark) return {0x309C, false};
  return {c, false};
}

}  // namespace

int32_t normalize_for_search(char* out, const uint32_t* cps, int32_t n) {
  char* cursor = out;
  for (int32_t i = 0; i < n;) {
    Folded f = fold(cps[i], cps[i + 1]);
    utf8_put_escaped(cursor, f.code_point);
    i += f.takes_mark ? 2 : 1;
  }
  *cursor = '\0';
  return static_cast<int32_t>(cursor - out);
}

std::string search_form(const char* text, uint32_t len, bool* dropped) {
  if (const void* nul = std::memchr(text, '\0', len))
    len = static_cast<uint32_t>(static_cast<const char*>(nul) - text);
  std::vector<uint32_t> cps(static_cast<size_t>(len) + 1);
  int32_t m = drop_zero_code_points(cps.data(), utf8_decode_refs(cps.data(), text, len, dropped));
  std::vector<char> folded(6 * static_cast<size_t>(m) + 1);
  int32_t size = normalize_for_search(folded.data(), cps.data(), m);
  return std::string(folded.data(), static_cast<size_t>(size));
}
