// Placeholder: replaced by the real implementation.
#include "catalog/fetch.h"
bool download_catalog(const char*, const char*, std::vector<char>&) { return false; }
size_t catalog_write_cb(char*, size_t, size_t, void*) { return 0; }
bool check_thread_alive(const char*) { return false; }
