// Placeholder: replaced by the real implementation.
#include "text/fold.h"
int32_t normalize_for_search(char* out, const uint32_t*, int32_t) { out[0] = 0; return 0; }
