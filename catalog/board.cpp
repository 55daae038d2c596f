// The boards list file holds one board a line:
//   URL of the board directory, title, low-activity reply limit, interval
// e.g. "https://alpha.kanore.net/cats/,Cat pictures,50,300". The host's domain part is
// read past: every request goes to the service domain of the settings.
//
// The file is read line by line into 1024 bytes, with a carriage return
// right before a line feed dropped first, as a text-mode read of a Windows
// file gives it, and a UTF-8 byte-order mark at the very start passed over:
// editors that save "UTF-8" put one there, and it is no part of the first
// line. A line longer than 1023 bytes is one bad line: its rest is passed
// over, never read as a line of its own.
#include "catalog/board.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "catalog/line_pieces.h"
#include "catalog/log.h"
#include "catalog/settings.h"
#include "text/c_reading.h"

std::vector<std::unique_ptr<ZelBoard>> boards;

ZelBoard::ZelBoard(const std::string& server_name, const std::string& board_name,
                   const std::string& board_title, bool https)
    : title(board_title), server(server_name), board(board_name), scheme(https ? "https" : "http") {
  // The base URL is formed into 1024 bytes, so it holds at most 1023.
  char buf[1024];
  std::snprintf(buf, sizeof buf, "%s://%s.%s/%s/", scheme, server.c_str(), service_domain.c_str(),
                board.c_str());
  base_url = buf;
}

namespace {

constexpr int kReadSize = 1024;

// The first byte at or after `p` that is one of `stops`, or the end of the
// line (line feed or end of the text), whichever comes first.
const char* scan_to(const char* p, const char* stops) {
  while (*p != '\0' && *p != '\n' && std::strchr(stops, *p) == nullptr) ++p;
  return p;
}

bool at_line_end(const char* p) { return *p == '\0' || *p == '\n'; }

// Parses one line into a board, or returns nullptr when any field is missing.
std::unique_ptr<ZelBoard> parse_board_line(const char* line) {
  bool https;
  const char* p;
  if (std::strncmp(line, "https://", 8) == 0) {
    https = true;
    p = line + 8;
  } else if (std::strncmp(line, "http://", 7) == 0) {
    https = false;
    p = line + 7;
  } else {
    return nullptr;
  }

  const char* server_end = scan_to(p, "./");
  if (*server_end != '.') return nullptr;
  std::string server(p, server_end);

  const char* domain_end = scan_to(server_end + 1, "/");
  if (at_line_end(domain_end)) return nullptr;

  p = domain_end + 1;
  const char* board_end = scan_to(p, "/,");
  if (at_line_end(board_end)) return nullptr;
  std::string board_name(p, board_end);

  const char* comma = board_end;
  if (*board_end == '/') {
    comma = scan_to(board_end + 1, ",");
    if (at_line_end(comma)) return nullptr;
  }

  p = comma + 1;
  const char* title_end = scan_to(p, ",");
  if (at_line_end(title_end)) return nullptr;
  std::string title(p, title_end);

  const char* number_end;
  uint32_t min_replies = strtoul32(title_end + 1, &number_end, 10);
  const char* second_comma = scan_to(number_end, ",");
  if (at_line_end(second_comma)) return nullptr;
  uint32_t interval = strtoul32(second_comma + 1, &number_end, 10);

  auto result = std::make_unique<ZelBoard>(server, board_name, title, https);
  result->min_replies = min_replies;
  result->interval = static_cast<int32_t>(interval);
  return result;
}

}  // namespace

int load_boards(const char* path) {
  FILE* file = std::fopen(path, "rb");
  // On Linux fopen opens a directory too, and its first read fails as if the
  // file were empty; it is a list that cannot be opened.
  struct stat st;
  if (file != nullptr && (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode))) {
    std::fclose(file);
    file = nullptr;
  }
  if (file == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return -1;
  }
  PieceReader reader{file};
  reader.drop_cr_before_lf = true;
  char line[kReadSize];
  bool too_long;
  for (int line_number = 1; read_line(reader, line, kReadSize, too_long) > 0; ++line_number) {
    if (line[0] == '\n' || line[0] == '#' || line[0] == '\0') continue;
    std::unique_ptr<ZelBoard> board = too_long ? nullptr : parse_board_line(line);
    if (!board) {
      std::fprintf(stderr, "%s: parse error at line %d\n", path, line_number);
      continue;
    }
    if (board->interval != 0) {
      log_printf("Get %s (%s) every %d seconds\n", board->base_url.c_str(), board->title.c_str(),
                 board->interval);
    }
    boards.push_back(std::move(board));
  }
  std::fclose(file);
  return static_cast<int>(boards.size());
}
