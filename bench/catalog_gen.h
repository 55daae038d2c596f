#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Synthetic catalogs for the benchmarks: a page laid out like the service's
// catalog, twelve thread cells to a table row, encoded in CP932 the way the
// service sends it. The content is deterministic for a given cell count.

// The fixed clock of every benchmark; thumbnail times count back from it.
constexpr int32_t kBenchNow = 1700003600;

struct SyntheticCatalog {
  std::vector<char> body;  // the page in CP932, as a download leaves it
  int32_t cells = 0;       // thread cells in the page
  int32_t cells_without_thumbnail = 0;
  // 200 NG words in UTF-8, as a person would type them into the NG word file:
  // a few occur in some cell texts, the others in none.
  std::vector<std::string> ng_words;
};

// Builds a catalog of `cells` thread cells; with `thumbnail_everywhere` no
// cell lacks a thumbnail. Exits the program with a message when iconv cannot
// encode the page (a generator fault, never a run-time one).
SyntheticCatalog make_catalog(int32_t cells, bool thumbnail_everywhere = false);
