/*
 * Flattens a ThreadList into the numbers or indexes of its records, in list order, for comparisons
 * in tests.
 */
#include "tests/support/thread_lists.h"

std::vector<uint32_t> numbers_of(const ThreadList& list) {
  std::vector<uint32_t> out;
  for (const ThreadRef& t : list) out.push_back(t->number);
  return out;
}

std::vector<int32_t> indexes_of(const ThreadList& list) {
  std::vector<int32_t> out;
  for (const ThreadRef& t : list) out.push_back(t->index);
  return out;
}
