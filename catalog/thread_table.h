#pragma once
#include <cstdio>

#include "catalog/thread.h"

struct ZelBoard;

// Writes `list` into the page stream `out` as one complete HTML table of
// thread cells, twelve to a row, from "<table class=\"nom..." to
// "</table>\n". `lazy_images` writes thumbnails for lazy loading,
// `time_cells` adds the " sortable" class and a time cell at every row start,
// `id_kind` 0 writes no id, 1 " id=\"t%04d\"", 2 " id-orig=\"t%04d\"".
// Write errors are left to the caller (the stream's error flag).
void write_thread_table(std::FILE* out, const ZelBoard& board, const ThreadList& list,
                        bool lazy_images, bool time_cells, int id_kind);

// `text` with & < > " ' written as HTML entities, for catalog values that go
// into attributes (thread links and thumbnail paths).
void write_attribute_text(std::FILE* out, const std::string& text);
