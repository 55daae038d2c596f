// catwatch: watches boards of the image board service and writes one page per
// board. With a server and a board name as arguments it builds that one page
// and ends; otherwise it visits the boards of the boards list for ever.
//
// The exit status tells a caller (a shell, a service manager, a cron job)
// whether anything ran: 2 for a command line it does not understand, 1 when
// start-up or the single run failed, 0 when the single run came to its end
// (a page written, or a catalog without threads, which is the service's
// answer and no failure). Boards mode never returns.
#include <curl/curl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "catalog/board.h"
#include "catalog/clock.h"
#include "catalog/log.h"
#include "catalog/ng_words.h"
#include "catalog/process.h"
#include "catalog/settings.h"
#include "text/c_reading.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Reads the options into the settings and the positional arguments, in the
// order given, into `positional`. False after the usage line.
//
// Options can stand before, between and after the positional arguments, and
// "--" ends them. A leading "-" in the option string makes the parser hand
// every positional argument back in turn, whatever POSIXLY_CORRECT says; the
// default ordering would stop at the first one when that variable is set.
bool parse_options(int argc, char** argv, std::vector<const char*>& positional) {
  static const option no_long_options[] = {{nullptr, 0, nullptr, 0}};
  int c;
  while ((c = getopt_long(argc, argv, "-o:b:n:m:", no_long_options, nullptr)) != -1) {
    switch (c) {
      case 1:
        positional.push_back(optarg);
        break;
      case 'o':
        output_dir = optarg;
        break;
      case 'b':
        boards_path = optarg;
        break;
      case 'n':
        ng_word_path = optarg;
        break;
      case 'm':
        max_thread_count = strtol_clamped32(optarg);
        break;
      default:
        std::fprintf(stderr,
                     "Usage: %s [-o /path/to/output/directory] [-b /path/to/boards.txt] [-n "
                     "/path/to/ngword.txt]\n",
                     argv[0]);
        return false;
    }
  }
  // Whatever follows "--".
  for (int i = optind; i < argc; ++i) positional.push_back(argv[i]);
  return true;
}

// True when output_dir names an existing directory; otherwise says why.
bool output_dir_is_usable() {
  // One trailing separator names the same directory. On Linux that is only
  // a slash: a backslash is an ordinary byte of a file name, so a path that
  // ends in one names a file of its own. Dropping the slash lets stat report
  // "file/" as a file (the plainer message below) instead of failing with
  // ENOTDIR.
  std::string path = output_dir;
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    std::perror(output_dir.c_str());
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "%s is not a directory\n", output_dir.c_str());
    return false;
  }
  return true;
}

// Rounds `count` up to a multiple of 25 (toward zero for the quotient, so -10
// gives 25); a result beyond the 32-bit range stops at its largest multiple.
int32_t round_thread_count(int32_t count) {
  if (count % 25 == 0) return count;
  int64_t rounded = (static_cast<int64_t>(count) / 25 + 1) * 25;
  if (rounded > INT32_MAX) rounded = INT32_MAX / 25 * 25;
  return static_cast<int32_t>(rounded);
}

// Seconds from `since` to `now` in 32-bit arithmetic that wraps.
int32_t elapsed(int32_t now, int32_t since) {
  return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(since));
}

// Whether `board` is visited in the pass that starts at `pass_time`: once
// `interval` seconds have passed since its last visit, and at once when that
// visit lies after the pass time (the clock was set back), rather than after
// waiting for the clock to catch up with it.
bool is_due(const ZelBoard& board, int32_t pass_time) {
  if (board.interval == 0) return false;
  int32_t since = elapsed(pass_time, board.last_fetch);
  return since < 0 || board.interval <= since;
}

// One pass of the scheduling loop: visits every due board; a board that
// fails keeps its last visit time and is due again next pass.
void run_pass() {
  int32_t pass_time = current_time();
  for (const auto& board : boards) {
    if (!is_due(*board, pass_time)) continue;
    if (process_board(board) == 0) board->last_fetch = pass_time;
  }
}

[[noreturn]] void watch_boards() {
  for (;;) {
    run_pass();
    sleep(5);
    load_ng_words(ng_word_path.c_str());
  }
}

// The exit status of the single run: a failed visit and a page that could
// not be written are failures, both logged by the visit.
int run_once(const char* server, const char* board_name) {
  auto board = std::make_unique<ZelBoard>(server, board_name, "Kanore", false);
  bool page_not_written = false;
  if (process_board(board, &page_not_written) != 0 || page_not_written) return kExitFailed;
  return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> positional;
  if (!parse_options(argc, argv, positional)) return kExitUsage;
  if (!output_dir_is_usable()) return kExitFailed;
  load_ng_words(ng_word_path.c_str());

  int32_t rounded = round_thread_count(max_thread_count);
  if (rounded != max_thread_count) {
    max_thread_count = rounded;
    log_printf("Note: max thread count is set to %d\n", max_thread_count);
  }

  curl_global_init(CURL_GLOBAL_ALL);

  if (positional.size() >= 2) return run_once(positional[0], positional[1]);
  if (load_boards(boards_path.c_str()) <= 0) {
    std::fprintf(stderr, "no board found, exiting\n");
    return kExitFailed;
  }
  watch_boards();
}
