#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The folded, escaped form of every word of the NG word file, in file order.
// Never holds an empty word.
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
// with the number of words kept. A line that gives a word before decoding
// but nothing after it (bytes that are not UTF-8, a reference to nothing) is
// left out with "%s:%d: no NG word left after decoding; line ignored\n"
// (the path as given, the line's number from 1; the pieces of a line longer
// than 1023 bytes share its number).
//
// A file that cannot be examined leaves the list and the check time as they
// are, silently. One that can be examined but not read (no permission, a
// directory) leaves them as well and logs "cannot read NG word list %s -
// %s\n" (the path, the reason) once, not again until a reading succeeds.
void load_ng_words(const char* path);
