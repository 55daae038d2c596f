// Placeholder: replaced by the real implementation.
#include "catalog/ng_words.h"
std::vector<std::string> ng_words;
int32_t ng_words_checked_at = 0;
void load_ng_words(const char*) {}
