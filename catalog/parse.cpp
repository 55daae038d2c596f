// Placeholder: replaced by the real implementation.
#include "catalog/parse.h"
void parse_catalog(const char*, int32_t, const std::string&, ThreadList&, int32_t& shown_count) { shown_count = 0; }
std::string build_short_title(const uint32_t*, int32_t) { return {}; }
