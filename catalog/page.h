#pragma once
#include <cstdint>
#include <ctime>

#include "catalog/thread.h"

struct ZelBoard;

// The lists of one visit that the page shows.
struct PageLists {
  const ThreadList& shown;
  const ThreadList& normal;
  const ThreadList& few_replies;
  const ThreadList& momentum_top;
  const ThreadList& replies_top;
  const ZelBoardHistory& history;  // isolated and deleted, as this visit left them
};

// Writes the board's page "<output_dir>/<server>_<board>.html": header with
// the update time `start` and `shown_count`, the board menu, options, search
// form, tabs, the six thread tables, the JSON search index and the scripts.
// The page replaces the old one only once it is completely written (when the
// page is a symbolic link, its target is replaced and the link stays); a
// folder that takes no new file gets the page written in place. On failure
// the old page stays (unless written in place), "error: cannot write %s -
// %s\n" is logged with the failing call's reason and false returned.
bool write_board_page(const ZelBoard& board, const std::tm& start, int32_t shown_count,
                      const PageLists& lists);
