// Placeholder: replaced by the real implementation.
#include "catalog/process.h"
int process_board(const std::unique_ptr<ZelBoard>&) { return -1; }
