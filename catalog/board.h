#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One board that the program watches.
struct ZelBoard {
  std::string title;     // display title on the pages and in the announcement
  std::string server;    // first label of the board's host
  std::string board;     // first path segment of the board's URL
  std::string base_url;  // scheme "://" server "." service_domain "/" board "/", at most 1023 bytes
  const char* scheme;    // "https" or "http"; a constant, never released
  int32_t interval = 0;  // seconds between visits; 0 disables the board
  int32_t last_fetch = 0;     // start time of the pass of the last successful visit
  uint32_t min_replies = 50;  // below this reply count a thread is tested for low activity

  // interval 0, last_fetch 0, min_replies 50; base_url from the service domain.
  ZelBoard(const std::string& server, const std::string& board, const std::string& title,
           bool https);
};

// The boards of the boards list, in file order. Filled once by load_boards.
extern std::vector<std::unique_ptr<ZelBoard>> boards;

// Reads the boards list file once and appends one board per line that parses,
// announcing each enabled board through log_printf ("Get %s (%s) every %d
// seconds\n"). Bad lines, and lines longer than 1023 bytes, are reported as
// "%s: parse error at line %d\n" on standard error (the line's number in the
// file, from 1) and skipped; a line whose first byte is "#" is a comment
// whatever its length. A UTF-8 byte-order mark at the very start of
// the file is passed over. Returns the number of boards in `boards`
// (disabled ones included), or -1 after "cannot open %s\n" when the file
// cannot be opened.
int load_boards(const char* path);
