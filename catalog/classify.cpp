// Placeholder: replaced by the real implementation.
#include "catalog/classify.h"
void classify_threads(const ZelBoard&, int32_t, ThreadList&, int32_t&, ThreadList&, ThreadList&) {}
void build_top_lists(const ThreadList&, ThreadList&, ThreadList&) {}
