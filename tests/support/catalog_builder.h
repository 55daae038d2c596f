#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Builds catalog pages, their cells with the markers the parser reads, for tests
// that serve a catalog through the fake service or hand one to the parser.

// One thread cell. Every text goes into the page as it stands (UTF-8 here;
// convert the whole page with utf8_to_cp932 to serve it).
struct CatalogCell {
  std::string link;                      // "res/123.html"
  std::optional<std::string> thumbnail;  // "/cats/thumb/1700000000000.png"; none: no image
  std::optional<std::string> text;       // the cell text, HTML as the service escapes it
  std::optional<std::string> replies;    // "5"; a text, so that odd counts can be served
};

// A cell for thread `number` of board `board` created at `created` (seconds):
// link "res/NUMBER.html", thumbnail "/BOARD/thumb/CREATED000.png", the text
// and the reply count.
CatalogCell thread_cell(const std::string& board, uint32_t number, int64_t created,
                        const std::string& text, int32_t replies);

// One cell in the service's markup:
// <td><a href='res/123.html'><img src='/cats/thumb/1700000000000.png' border=0
// width=50 height=50 alt=""></a><br><small>text</small><br><font size=2>5</font></td>
// Absent pieces are left out with their <br>.
std::string catalog_cell_html(const CatalogCell& cell);

// A whole catalog page: head, and the cells in one table, `per_row` to a row.
std::string catalog_html(const std::vector<CatalogCell>& cells, int per_row = 10);

// UTF-8 to CP932 through iconv, as the service encodes its pages. A
// character that CP932 lacks becomes "?", so that tests see it go missing.
std::string utf8_to_cp932(const std::string& utf8);
