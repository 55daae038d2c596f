// The NG word file is looked at no more than once a minute and read only when
// it changed after the last look, so the scheduling loop can call
// load_ng_words after every pass. Each word goes through the same decoding
// and folding as a thread's text, so that matching is a plain substring test.
// The file is read in pieces as the boards list is, past a byte-order mark.
#include "catalog/ng_words.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "catalog/clock.h"
#include "catalog/line_pieces.h"
#include "catalog/log.h"
#include "text/c_reading.h"
#include "text/fold.h"

std::vector<std::string> ng_words;
int32_t ng_words_checked_at = 0;

namespace {

// One line (or 1023-byte piece of a longer line) of the file.
void add_word_of_line(const char* line) {
  if (line[0] == '#') return;
  const char* begin = line;
  while (*begin && is_c_space(*begin)) ++begin;
  if (!*begin) return;
  const char* end = begin + std::strlen(begin);  // a NUL in the line ends the word
  while (end > begin && is_c_space(end[-1])) --end;
  // An empty word is kept: it matches every text.
  ng_words.push_back(search_form(begin, static_cast<uint32_t>(end - begin)));
}

// Reads the whole file into ng_words. Returns false, leaving the list as it
// was, when the file cannot be opened for reading.
bool read_words(const char* path, const struct stat& st) {
  // fopen gives a directory a stream that fails on the first read; such a
  // path is one that cannot be opened, not an empty list.
  if (S_ISDIR(st.st_mode)) return false;
  std::FILE* f = std::fopen(path, "r");
  if (!f) return false;
  ng_words.clear();
  PieceReader reader{f};
  char line[1024];
  while (read_piece(reader, line, sizeof line) > 0) add_word_of_line(line);
  std::fclose(f);
  log_printf("Updated NG word list (%d words)\n", static_cast<int>(ng_words.size()));
  return true;
}

}  // namespace

void load_ng_words(const char* path) {
  int32_t check_time = current_time();
  // The difference wraps like the 32-bit times it is made of.
  int32_t since = static_cast<int32_t>(static_cast<uint32_t>(check_time) -
                                       static_cast<uint32_t>(ng_words_checked_at));
  if (since <= 59) return;
  struct stat st;
  if (stat(path, &st) != 0) return;
  if (st.st_mtime > ng_words_checked_at) {
    if (!read_words(path, st)) return;
  }
  ng_words_checked_at = check_time;
}
