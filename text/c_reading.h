#pragma once
#include <cstddef>
#include <cstdint>

// The C library's readings of text that the catalog, the boards list, the NG
// word file and the command line are read with, each written once and named
// after the reading it gives. The program never changes its locale, so every
// one is the reading of the "C" locale.

// isspace in the "C" locale: space, \t, \n, \v, \f and \r.
bool is_c_space(char c);

// strtoul(s, end, base) with a 32-bit unsigned long. Leading C white space and
// one sign can stand before the digits; with base 16 a "0x" or "0X" before a
// hexadecimal digit is passed over. A magnitude above 4294967295 gives
// 4294967295 whatever the sign; otherwise a minus negates modulo 2^32.
// Without a digit the value is 0 and *end is `s`; else *end is the first
// byte after the digits. `end` can be null. REQUIRES: base is 10 or 16; `s`
// ends in a NUL.
uint32_t strtoul32(const char* s, const char** end, int base);

// strtoul32 of the first `n` bytes of `s`, which need not end in a NUL: reads
// no byte at or past s[n] (and stops at a NUL before it). Stores in *used the
// number of bytes up to the end of the digits, or 0 without a digit; `used`
// can be null. REQUIRES: base is 10 or 16.
uint32_t strtoul32_n(const char* s, size_t n, size_t* used, int base);

// glibc's atoi where int has 32 bits: strtol's reading of a decimal number
// with its 64-bit saturation, then the low 32 bits of that, as (int)strtol
// keeps them. REQUIRES: `s` ends in a NUL.
int32_t atoi32(const char* s);

// strtol's reading of a decimal number held to the 32-bit range: a value
// below -2147483648 gives -2147483648, one above 2147483647 gives 2147483647.
// REQUIRES: `s` ends in a NUL.
int32_t strtol_clamped32(const char* s);
