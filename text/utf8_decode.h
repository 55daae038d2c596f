#pragma once
#include <cstdint>

// Decodes `len` bytes of UTF-8 (sequences of up to six bytes, no test for
// overlong forms) in which the HTML references &lt; &gt; &amp; &quot; &apos;
// &#N; and &#xH; can stand, into one 32-bit code point per character.
// REQUIRES: `out` has room for len + 1 entries.
// Stores the code points in out[0..count-1] and 0 in out[count]; returns
// count (0 to len). Reads only the `len` bytes of the range. Every byte that
// does not fit the scheme is dropped with one "bad utf-8 encoding\n" on
// standard error; an unfinished sequence at the end is dropped silently.
// When `dropped` is given, it tells whether any byte was dropped, of either
// kind.
int32_t utf8_decode_refs(uint32_t* out, const char* in, uint32_t len, bool* dropped = nullptr);

// Removes every code point 0 from cps[0..count) (a "&#0;", "&#;", an
// overlong form of 0), keeping the others in order, and stores 0 after the
// last one kept; returns their count. The texts made from the buffer then
// go on past such a reference as if it were not there.
// REQUIRES: cps[count] is writable (the decoder's terminating entry).
int32_t drop_zero_code_points(uint32_t* cps, int32_t count);
