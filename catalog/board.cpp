#include "catalog/board.h"

#include <cstdio>

#include "catalog/settings.h"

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

// Placeholder: replaced by the real boards list loader.
int load_boards(const char*) { return -1; }
