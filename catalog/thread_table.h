#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "catalog/thread.h"

struct ZelBoard;

// Thread cells to a row of every table; the page's script lays out its
// search results as many to a row.
inline constexpr size_t kCellsPerRow = 12;

// Writes `list` into the page stream `out` as one complete HTML table of
// thread cells, kCellsPerRow to a row, from "<table class=\"nom..." to
// "</table>\n". `lazy_images` writes thumbnails for lazy loading,
// `time_cells` adds the " sortable" class and a time cell at every row start,
// `id_kind` 0 writes no id, 1 " id=\"<cell id>\"", 2 " id-orig=\"<cell id>\"",
// and `isolation_mark` ends every cell with the isolated threads' mark,
// "<span class=\"tmark\">隔</span>".
// Thread links and thumbnail paths are written with & < > " ' as HTML
// entities. A thumbnail stands on the board's host: a path that is neither
// empty nor begins with "/" is written with a "/" before it. Write errors are
// left to the caller (the stream's error flag).
void write_thread_table(std::FILE* out, const ZelBoard& board, const ThreadList& list,
                        bool lazy_images, bool time_cells, int id_kind, bool isolation_mark);

// Appends the cell id of a thread with `index` to `out`: "t" and the index
// as "%04d" writes it (at least four places, a minus sign taking one of them:
// 7 gives "t0007", 12345 "t12345", -7 "t-007"). The page's search index is
// keyed by the same ids.
void append_cell_id(std::string& out, int32_t index);
