// Placeholder: replaced by the real implementation.
#include "text/utf8_decode.h"
int32_t utf8_decode_refs(uint32_t* out, const char*, uint32_t) { out[0] = 0; return 0; }
