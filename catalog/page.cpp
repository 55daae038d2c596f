// Placeholder: replaced by the real implementation.
#include "catalog/page.h"
bool write_board_page(const ZelBoard&, const std::tm&, int32_t, const PageLists&) { return false; }
