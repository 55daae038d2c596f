// Placeholder: replaced by the real implementation.
#include "text/utf8_escape.h"
void utf8_put_escaped(char*&, uint32_t) {}
