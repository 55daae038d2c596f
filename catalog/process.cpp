// One visit of one board, as a frame around the stages.
//
// The body and the converted text live only until the classification is
// over: the records copy what they need, so both, and `current`, go before
// the history update makes its liveness requests. The lists of the visit are
// locals declared in the order opposite to their release, so leaving the
// function lets go of replies_top, momentum_top, few_replies and normal in
// that order; `shown` goes as soon as the page is written.
#include "catalog/process.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "catalog/board.h"
#include "catalog/classify.h"
#include "catalog/clock.h"
#include "catalog/fetch.h"
#include "catalog/history.h"
#include "catalog/log.h"
#include "catalog/ng_words.h"
#include "catalog/page.h"
#include "catalog/parse.h"
#include "catalog/settings.h"
#include "catalog/thread.h"
#include "text/cp932.h"

namespace {

// The base URL always ends in "/"; the URL is never cut, however long the
// base URL is.
std::string catalog_url_of(const ZelBoard& board) { return board.base_url + "kanore.php?mode=cat"; }

// The number is the rounded maximum thread count in rows of 25 cells.
void format_cookie(char (&cookie)[64]) {
  std::snprintf(cookie, sizeof cookie, "cxyl=%dx25x256x0x0", max_thread_count / 25);
}

}  // namespace

int process_board(const std::unique_ptr<ZelBoard>& board_holder, bool* page_not_written) {
  const ZelBoard& board = *board_holder;
  if (page_not_written) *page_not_written = false;
  int32_t start_time = current_time();
  std::tm start = local_time(start_time);

  std::string catalog_url = catalog_url_of(board);
  char cookie[64];
  format_cookie(cookie);

  ThreadList normal, few_replies, momentum_top, replies_top;
  std::vector<char> body;
  if (!download_catalog(catalog_url.c_str(), cookie, body)) return -1;

  // The conversion takes a 32-bit length, which the body's limit never passes.
  static_assert(kCatalogSizeLimit <= UINT32_MAX);
  char* text = cp932_to_utf8(body.data(), static_cast<uint32_t>(body.size()));
  if (text == nullptr) {
    log_printf("error: failed to convert catalog data to UTF-8 - %s\n", catalog_url.c_str());
    return -1;
  }

  int32_t now = current_time();
  std::string key = board_key(board);

  ThreadList current;
  int32_t shown_count = 0;
  parse_catalog(text, now, key, current, shown_count);
  int32_t cell_count = shown_count;
  classify_threads(board, now, current, shown_count, normal, few_replies);

  std::free(text);
  std::vector<char>().swap(body);
  ThreadList().swap(current);  // destroys the records no other list holds

  if (shown_count == 0) {
    log_printf("No threads found at %s\n", board.base_url.c_str());
    return 0;
  }

  {
    ThreadList shown;
    update_history(board, key, normal, few_replies, shown_count, cell_count, shown);
    build_top_lists(shown, momentum_top, replies_top);
    PageLists lists{shown, normal, few_replies, momentum_top, replies_top, history_for(key)};
    // A page that cannot be written has been logged by the writer; the visit
    // still counts as done, and the old page stays.
    bool written = write_board_page(board, start, shown_count, lists);
    if (page_not_written) *page_not_written = !written;
  }
  return 0;
}
