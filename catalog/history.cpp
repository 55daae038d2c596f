// Placeholder: replaced by the real implementation.
#include "catalog/history.h"
void update_history(const ZelBoard&, const std::string&, const ThreadList&, const ThreadList&, int32_t, int32_t, ThreadList&, LivenessFn) {}
