// CP932 to UTF-8 through the C library's iconv.
//
// The catalog's characters map as GNU libiconv's CP932 table maps them. The
// C library's table agrees with it on every character but six: 81 60, 81 61,
// 81 7C, 81 91, 81 92 and 81 CA, which it decodes to full-width forms
// (U+FF5E, U+2225, U+FF0D, U+FFE0, U+FFE1, U+FFE2) where GNU libiconv gives
// the JIS characters (U+301C, U+2016, U+2212, U+00A2, U+00A3, U+00AC). The
// difference decides NG words: a wave dash in a text must match an NG word
// typed with one, and U+FF5E would instead fold to "~" and match a tilde. So
// those six pairs are written here, and iconv converts the stretches between
// them.
//
// Cutting the input does not change what iconv makes of the rest, because
// under the skip rule every unit of the input has a length fixed by its first
// byte: 0x80 to 0xA0 and 0xE0 to 0xFF begin a unit of two bytes (a character,
// or a pair that is skipped), any other byte is a unit of one. The six pairs
// are taken only where a unit begins, so each cut falls on a unit boundary.
#include "text/cp932.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

struct JisCharacter {
  unsigned char trail;  // the lead byte is 0x81 for all six
  const char* utf8;
};

constexpr JisCharacter kJisCharacters[] = {
    {0x60, "\xE3\x80\x9C"},  // U+301C wave dash
    {0x61, "\xE2\x80\x96"},  // U+2016 double vertical line
    {0x7C, "\xE2\x88\x92"},  // U+2212 minus sign
    {0x91, "\xC2\xA2"},      // U+00A2 cent sign
    {0x92, "\xC2\xA3"},      // U+00A3 pound sign
    {0xCA, "\xC2\xAC"},      // U+00AC not sign
};

bool begins_two_byte_unit(unsigned char b) { return (b >= 0x80 && b <= 0xA0) || b >= 0xE0; }

const char* jis_character(unsigned char lead, unsigned char trail) {
  if (lead != 0x81) return nullptr;
  for (const JisCharacter& j : kJisCharacters)
    if (j.trail == trail) return j.utf8;
  return nullptr;
}

// Converts one stretch, skipping the unit at which iconv reports an invalid
// sequence (two bytes, or the one left at the end). Any other stop, an
// unfinished character at the very end included, ends the stretch.
void convert_stretch(iconv_t cd, const char* in, size_t left, char*& out, size_t& room) {
  char* cursor = const_cast<char*>(in);  // iconv's signature; it does not write the input
  while (left > 0) {
    if (iconv(cd, &cursor, &left, &out, &room) != static_cast<size_t>(-1)) return;
    if (errno != EILSEQ) return;
    if (left <= 2) return;
    cursor += 2;
    left -= 2;
  }
}

}  // namespace

char* cp932_to_utf8(const char* in, uint32_t len) {
  size_t size = 3 * static_cast<size_t>(len) + 1;
  char* block = static_cast<char*>(std::malloc(size));
  if (block == nullptr) return nullptr;
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::free(block);
    return nullptr;
  }
  char* out = block;
  size_t room = size;
  const auto* bytes = reinterpret_cast<const unsigned char*>(in);
  size_t start = 0;
  // The six pairs all begin with 0x81, so the walk jumps with memchr from one
  // 0x81 to the next: stepping through every unit instead made the
  // conversion of the benchmark's catalogs 15% to 35% slower. A 0x81 found
  // so can be the second byte of a unit, and the bytes right before it tell.
  // Count the bytes that could begin a two-byte unit ("lead bytes") standing
  // right before the 0x81, back to `i` at most (`i` is always a unit start):
  // - a unit begins at the first of them, since it follows either `i` or a
  //   byte that is no lead byte, which ends whatever unit it is in;
  // - from there the lead bytes pair up into units of two, so after an even
  //   count the 0x81 begins a unit, and after an odd one it is the second
  //   byte of the unit before it.
  // E.g. in 41 88 81 60 one lead byte (88) stands before the 0x81: 88 81 is
  // one unit (an unassigned pair, skipped), and 60 is a grave accent, not
  // the end of a wave dash.
  size_t i = 0;
  while (i < len) {
    const void* hit = std::memchr(bytes + i, 0x81, len - i);
    if (hit == nullptr) break;
    size_t j = static_cast<size_t>(static_cast<const unsigned char*>(hit) - bytes);
    size_t run = 0;
    while (j - run > i && begins_two_byte_unit(bytes[j - run - 1])) ++run;
    if (run % 2 == 1) {  // the 0x81 ends the unit before it
      i = j + 1;
      continue;
    }
    const char* jis = j + 1 < len ? jis_character(bytes[j], bytes[j + 1]) : nullptr;
    if (jis != nullptr) {
      convert_stretch(cd, in + start, j - start, out, room);
      size_t n = std::strlen(jis);
      std::memcpy(out, jis, n);
      out += n;
      room -= n;
      start = j + 2;
    }
    i = j + 2;
  }
  if (start < len) convert_stretch(cd, in + start, len - start, out, room);
  iconv_close(cd);
  *out = '\0';
  return block;
}
