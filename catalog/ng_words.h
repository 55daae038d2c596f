#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The folded, escaped form of every word of the NG word file, in file order.
// Never holds an empty word, nor one of white space alone.
extern std::vector<std::string> ng_words;

// Start time of the last check at which the file's status could be read.
extern int32_t ng_words_checked_at;

// The file as the last successful reading found it. A check reads the file
// again when its modification time (to the nanosecond) or its size differs.
struct NgFileStamp {
  bool taken = false;  // false until the first successful reading
  timespec mtime{};
  int64_t size = 0;
};
extern NgFileStamp ng_words_read_stamp;

// Set once "cannot read NG word list" has been logged; cleared by the next
// successful reading, so that the message comes once for each spell.
extern bool ng_words_unreadable_logged;

// Keeps ng_words in step with the NG word file at `path`, a UTF-8 text of one
// word a line. Examines the file at most once in 60 seconds, and at once
// when the clock stands before the last check (it was set back); reads it at
// the first examination and then whenever its modification time or size
// differs from that of the last reading. A byte-order mark at the start of
// the file is passed over.
//
// A reading replaces the list and logs "Updated NG word list (%d words)\n"
// with the number of words kept. A line whose first byte is "#" is a comment
// whatever its length. Other lines give no word, and are said (the path as
// given, the line's number in the file from 1), when they are
//   longer than 1023 bytes: "%s:%d: line longer than 1023 bytes; line ignored\n";
//   not UTF-8 (the decoder dropped a byte of the trimmed word):
//     "%s:%d: not valid UTF-8; line ignored\n";
//   folded to nothing or to white space alone (a reference to nothing,
//   "&#32;", a control character, U+3000):
//     "%s:%d: no NG word left after decoding; line ignored\n".
//
// A file that cannot be examined leaves the list and the check time as they
// are, silently. One that can be examined but not read (no permission, a
// directory) leaves them as well and logs "cannot read NG word list %s -
// %s\n" (the path, the reason) once, not again until a reading succeeds.
void load_ng_words(const char* path);
