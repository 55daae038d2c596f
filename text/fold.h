#pragma once
#include <cstdint>
#include <string>

// Folds `n` decoded code points into their search form (full-width ASCII to
// ASCII, Latin capitals to small, half-width katakana and punctuation to
// full-width, a following half-width sound mark combined where a composed
// letter exists) and writes each result through utf8_put_escaped.
// REQUIRES: cps[n] is readable (the decoder's terminating 0); `out` has room
// for 6 * n + 1 bytes.
// Stores a NUL after the text; returns the number of bytes before it.
int32_t normalize_for_search(char* out, const uint32_t* cps, int32_t n);

// The search form of `len` bytes of UTF-8 with HTML references, as an NG word
// and a thread's text are kept: the bytes up to the first NUL byte among them
// decoded by utf8_decode_refs (which reports bad bytes), without the code
// points 0 (drop_zero_code_points: a "&#0;" writes nothing), folded by
// normalize_for_search. When `dropped` is given, it tells whether the
// decoder dropped a byte (the text is not UTF-8).
std::string search_form(const char* text, uint32_t len, bool* dropped = nullptr);
