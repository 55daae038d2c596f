#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The folded, escaped form of every word of the NG word file, in file order.
extern std::vector<std::string> ng_words;

// Start time of the last check at which the file's status could be read.
extern int32_t ng_words_checked_at;

// Keeps ng_words in step with the NG word file at `path`. Examines the file
// at most once in 60 seconds and reads it only when it was modified after the
// last successful check; a reading replaces the list and logs
// "Updated NG word list (%d words)\n". A byte-order mark at the start of the
// file is passed over. A file that cannot be examined leaves the list and the
// check time as they are, silently.
void load_ng_words(const char* path);
