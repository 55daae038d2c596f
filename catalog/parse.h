#pragma once
#include <cstdint>
#include <string>

#include "catalog/thread.h"

// Walks the converted catalog `text` once and appends one record per thread
// cell to `current` (empty on entry), in catalog order. A thread whose number
// stands in the `previous` list of the history under `key` is that very
// record, updated in place (replies, growth, index, momentum, NG flag
// cleared); others are new records. Sets `shown_count` to the number of cells
// taken. `now` is the visit's time for the momentum (a creation time after it
// counts as `now`). Logs nothing; the text decoder writes its own line to
// standard error for every bad byte.
void parse_catalog(const char* text, int32_t now, const std::string& key, ThreadList& current,
                   int32_t& shown_count);

// The short title of a cell text: the first code points of `cps` up to a
// display width of 8 (9 when a wide character follows width 7), the six
// characters < > & " ' and the backslash as HTML entities, the rest through
// utf8_put_escaped. Never longer than 127 bytes; cut at its first NUL.
std::string build_short_title(const uint32_t* cps, int32_t m);
