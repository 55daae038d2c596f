#pragma once
#include <cstdio>
#include <cstdlib>

// A broken promise of the code under test: report it and abort, so that
// libFuzzer records the input as a crash. Kept in release builds, unlike
// assert.
#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)
