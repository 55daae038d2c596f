#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "bench/catalog_gen.h"
#include "catalog/board.h"
#include "catalog/fetch.h"
#include "catalog/thread.h"

// The least a conversion can do: iconv from CP932 to UTF-8 into a block of
// 3 * size + 1 bytes from malloc, NUL-terminated; the caller frees it.
char* bare_conversion(const std::vector<char>& body);

// What the benchmarks of one catalog size share, made once.
struct Prepared {
  SyntheticCatalog catalog;
  std::string text;                    // the body converted by iconv alone
  std::vector<std::string> ng_folded;  // the 200 NG words in their search form
};

// The catalog of `cells` cells and what is derived from it, built on first use.
const Prepared& prepared(int32_t cells);

// A board of its own for each benchmark, so that each has its own history
// entry and page file; interval 60, min_replies 50.
const ZelBoard& bench_board(const std::string& name);

// Answers the liveness check without the network: about two of three threads
// are still alive, always the same ones. Counts its calls.
Liveness answer_locally(const char* url);
extern int64_t liveness_calls;

// Bytes allocated by one visit beyond the body and the converted text, and
// the allocation calls it made.
struct VisitMemory {
  int64_t peak_beyond_text = 0;
  uint64_t calls = 0;
};

// Converts, parses, classifies, updates the history, builds the top lists and
// writes the page, in the order and with the releases of a visit after its
// download. Returns the cell count, or -1 when the conversion failed or the
// page was not written. `memory`, when given, receives the visit's figures.
int32_t run_visit(const ZelBoard& board, const std::vector<char>& body, LivenessFn alive,
                  VisitMemory* memory = nullptr);

// Empties the history of `board` (previous, isolated and deleted).
void forget_history(const ZelBoard& board);
