#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Synthetic catalogs for the benchmarks: thread cells with the markers the
// parser reads, twelve to a table row of a short page, encoded in CP932 as a
// catalog arrives. The content is deterministic for a given cell count.
// The layout and the encoding are also there on their own, for programs that
// make catalogs of their own content (the demo board service).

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

// One thread cell of a catalog page.
struct GeneratedCell {
  uint32_t number = 0;    // the thread number: link res/NUMBER.html
  uint64_t thumb_ms = 0;  // creation time in ms, the thumbnail's file name; 0: no thumbnail
  uint32_t width = 50;    // thumbnail size
  uint32_t height = 50;
  std::string text;  // UTF-8, HTML as the service escapes it
  uint32_t replies = 0;
};

// A whole catalog page in UTF-8: head, the cells twelve to a <tr>, foot. A
// cell is
//   <td><a href='res/NUMBER.html'><img src='/BOARD/thumb/MS.png' border=0
//   width=W height=H alt=""></a><br><small>TEXT</small><br><font size=2>REPLIES</font></td>
// A cell without a thumbnail gets a "■" in its link instead of the <img> element.
std::string catalog_page(std::string_view board, const std::vector<GeneratedCell>& cells);

// `utf8` in CP932 through iconv. Every character must exist in CP932 (write
// the others as character references); exits the program with a message when
// one does not, which is a fault of the caller's vocabulary.
std::vector<char> encode_cp932(const std::string& utf8);
