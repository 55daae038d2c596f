// Placeholder: replaced by the real implementation.
#include "text/cp932.h"
char* cp932_to_utf8(const char*, uint32_t) { return nullptr; }
