// The NG word file is looked at no more than once a minute, so the scheduling
// loop can call load_ng_words after every pass. The look reads the file when
// it is not the file of the last reading: its modification time, to the
// nanosecond, or its size differs. A time merely later than the last look
// would miss a list copied in with its old time kept, or an edit saved in the
// second of a look.
//
// Each word goes through the same decoding and folding as a thread's text, so
// that matching is a substring test over folded texts, on whole characters of
// the search text. A word that folds to nothing would be found in every text
// and hide every thread, and one of white space alone nearly every thread, so
// such a line is dropped, and said. So is a line that is not UTF-8: what the
// decoder leaves of a line saved in another charset is scraps (a lone letter,
// a blank) that would hide threads the line never named.
#include "catalog/ng_words.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "catalog/clock.h"
#include "catalog/line_pieces.h"
#include "catalog/log.h"
#include "text/c_reading.h"
#include "text/fold.h"

std::vector<std::string> ng_words;
int32_t ng_words_checked_at = 0;
NgFileStamp ng_words_read_stamp;
bool ng_words_unreadable_logged = false;

namespace {

// Whether a folded word is nothing but white space: blanks (the folding
// writes every control character as one) and ideographic spaces U+3000.
bool is_blank_when_folded(const std::string& word) {
  static constexpr char kIdeographicSpace[] = "\xe3\x80\x80";
  for (size_t i = 0; i < word.size();) {
    if (word[i] == ' ') {
      ++i;
    } else if (word.compare(i, 3, kIdeographicSpace) == 0) {
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

// One line of the file, line number `line_number` counted from 1; `too_long`
// when only its first 1023 bytes were kept.
void add_word_of_line(const char* path, int line_number, const char* line, bool too_long) {
  if (line[0] == '#') return;
  if (too_long) {
    log_printf("%s:%d: line longer than 1023 bytes; line ignored\n", path, line_number);
    return;
  }
  const char* begin = line;
  while (*begin && is_c_space(*begin)) ++begin;
  if (!*begin) return;
  const char* end = begin + std::strlen(begin);  // a NUL in the line ends the word
  while (end > begin && is_c_space(end[-1])) --end;
  bool dropped;
  std::string word = search_form(begin, static_cast<uint32_t>(end - begin), &dropped);
  if (dropped) {
    log_printf("%s:%d: not valid UTF-8; line ignored\n", path, line_number);
    return;
  }
  if (is_blank_when_folded(word)) {
    log_printf("%s:%d: no NG word left after decoding; line ignored\n", path, line_number);
    return;
  }
  ng_words.push_back(std::move(word));
}

void report_unreadable(const char* path, int error) {
  if (ng_words_unreadable_logged) return;
  log_printf("cannot read NG word list %s - %s\n", path, std::strerror(error));
  ng_words_unreadable_logged = true;
}

bool same_file_as_last_reading(const struct stat& st) {
  const NgFileStamp& last = ng_words_read_stamp;
  return last.taken && last.mtime.tv_sec == st.st_mtim.tv_sec &&
         last.mtime.tv_nsec == st.st_mtim.tv_nsec && last.size == st.st_size;
}

// Reads the whole file into ng_words. Returns false, leaving the list as it
// was, when the file cannot be opened or its first read fails (a directory
// opens, and fails there).
bool read_words(const char* path) {
  std::FILE* f = std::fopen(path, "r");
  if (!f) {
    report_unreadable(path, errno);
    return false;
  }
  PieceReader reader{f};
  char line[1024];
  bool too_long;
  size_t n = read_line(reader, line, sizeof line, too_long);
  if (n == 0 && reader.error != 0) {
    std::fclose(f);
    report_unreadable(path, reader.error);
    return false;
  }
  ng_words.clear();
  // A read error later on ends the reading as the end of the file would.
  for (int line_number = 1; n > 0; ++line_number) {
    add_word_of_line(path, line_number, line, too_long);
    n = read_line(reader, line, sizeof line, too_long);
  }
  std::fclose(f);
  ng_words_unreadable_logged = false;
  log_printf("Updated NG word list (%d words)\n", static_cast<int>(ng_words.size()));
  return true;
}

}  // namespace

void load_ng_words(const char* path) {
  int32_t check_time = current_time();
  // The difference wraps like the 32-bit times it is made of; below 0, the
  // clock was set back past the last check, which cannot hold off the next.
  int32_t since = static_cast<int32_t>(static_cast<uint32_t>(check_time) -
                                       static_cast<uint32_t>(ng_words_checked_at));
  if (since >= 0 && since <= 59) return;
  struct stat st;
  if (stat(path, &st) != 0) return;
  if (!same_file_as_last_reading(st)) {
    if (!read_words(path)) return;
    ng_words_read_stamp = {true, st.st_mtim, static_cast<int64_t>(st.st_size)};
  }
  ng_words_checked_at = check_time;
}
