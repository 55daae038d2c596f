#pragma once
#include <cstdint>

// Converts `len` bytes of CP932 (the body of a catalog page) to UTF-8.
// Returns a block from malloc of 3 * len + 1 bytes holding the text and its
// NUL; the caller releases it with free(). A 0x00 input byte ends the text
// there. Bytes that cannot be converted are skipped silently, an unfinished
// character at the end is dropped. `in` can be null when `len` is 0.
// Returns null only when the block cannot be allocated or the converter
// cannot be opened; nothing stays allocated then.
char* cp932_to_utf8(const char* in, uint32_t len);
