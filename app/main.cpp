// catwatch: watches boards of the image board service and writes one page per
// board. With a server and a board name as arguments it builds that one page
// and ends; otherwise it visits the boards of the boards list for ever.
#include <curl/curl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "catalog/board.h"
#include "catalog/clock.h"
#include "catalog/log.h"
#include "catalog/ng_words.h"
#include "catalog/process.h"
#include "catalog/settings.h"
#include "text/c_reading.h"

namespace {

// Reads the options into the settings. Returns the index of the first
// positional argument, or -1 after the usage line.
int parse_options(int argc, char** argv) {
  static const option no_long_options[] = {{nullptr, 0, nullptr, 0}};
  int c;
  while ((c = getopt_long(argc, argv, "o:b:n:m:", no_long_options, nullptr)) != -1) {
    switch (c) {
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
        return -1;
    }
  }
  return optind;
}

// True when output_dir names an existing directory; otherwise says why.
bool output_dir_is_usable() {
  // A trailing slash names the same directory; stat would otherwise fail on
  // "file/" and hide the plainer message below.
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

// One pass of the scheduling loop: visits every due board; a board that
// fails keeps its last visit time and is due again next pass.
void run_pass() {
  int32_t pass_time = current_time();
  for (const auto& board : boards) {
    if (board->interval == 0) continue;
    if (board->interval > elapsed(pass_time, board->last_fetch)) continue;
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

void run_once(const char* server, const char* board_name) {
  auto board = std::make_unique<ZelBoard>(server, board_name, "Kanore", false);
  process_board(board);
}

}  // namespace

int main(int argc, char** argv) {
  int first_positional = parse_options(argc, argv);
  if (first_positional < 0) return 0;
  if (!output_dir_is_usable()) return 0;
  load_ng_words(ng_word_path.c_str());

  int32_t rounded = round_thread_count(max_thread_count);
  if (rounded != max_thread_count) {
    max_thread_count = rounded;
    log_printf("Note: max thread count is set to %d\n", max_thread_count);
  }

  curl_global_init(CURL_GLOBAL_ALL);

  if (argc - first_positional >= 2) {
    run_once(argv[first_positional], argv[first_positional + 1]);
    return 0;
  }
  if (load_boards(boards_path.c_str()) <= 0) {
    std::fprintf(stderr, "no board found, exiting\n");
    return 0;
  }
  watch_boards();
}
