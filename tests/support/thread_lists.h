#pragma once
#include <cstdint>
#include <vector>

#include "catalog/thread.h"

// What a list of thread records holds, in its order, for comparing lists in tests.

std::vector<uint32_t> numbers_of(const ThreadList& list);
std::vector<int32_t> indexes_of(const ThreadList& list);
