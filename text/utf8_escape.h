#pragma once
#include <cstdint>

// Appends one code point at `cursor` and advances it past the bytes written:
// UTF-8 of up to six bytes for c above 0x7F (bit 31 dropped); "\u003c",
// "\u003e", "\u0026", "\u0022", "\u0027" for < > & " '; two backslashes for a
// backslash; a space for 0x01..0x1F; the byte itself otherwise (0 included).
// After an escape or a doubled backslash a NUL is stored that the cursor does
// not pass. REQUIRES: room for seven bytes at the cursor; a caller that
// reserves six bytes a code point plus one for its own NUL is always safe.
void utf8_put_escaped(char*& cursor, uint32_t c);
