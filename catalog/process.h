#pragma once
#include <memory>

struct ZelBoard;

// One visit of one board: download, conversion, parse, classification,
// history update with liveness checks, page. Reads the board and changes
// none of its fields. Returns 0 when the visit came as far as its page, even
// when the page could not be written (the writer logs that and the old page
// stays), and also when the catalog left no thread to show ("No threads found
// at %s\n"); -1 after a transport error, a status other than 200 or a failed
// conversion (logged). When `page_not_written` is given, it tells whether the
// visit came to its page and could not write it.
int process_board(const std::unique_ptr<ZelBoard>& board, bool* page_not_written = nullptr);
