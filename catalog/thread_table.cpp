// Placeholder: replaced by the real implementation.
#include "catalog/thread_table.h"
void write_thread_table(std::FILE*, const ZelBoard&, const ThreadList&, bool, bool, int) {}
void write_attribute_text(std::FILE*, const std::string&) {}
