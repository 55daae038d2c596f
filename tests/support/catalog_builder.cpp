/*
 * Builds catalog markup the way the service writes it. thread_cell fills a CatalogCell,
 * catalog_cell_html renders one cell, catalog_html puts the cells in rows of a Shift_JIS page, and
 * utf8_to_cp932 encodes the finished text.
 */
#include "tests/support/catalog_builder.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

CatalogCell thread_cell(const std::string& board, uint32_t number, int64_t created,
                        const std::string& text, int32_t replies) {
  CatalogCell c;
  c.link = "res/" + std::to_string(number) + ".html";
  // The creation time gets three zeros appended: created 1700000000 on board "cats" gives
  // "/cats/thumb/1700000000000.png".
  c.thumbnail = "/" + board + "/thumb/" + std::to_string(created) + "000.png";
  c.text = text;
  c.replies = std::to_string(replies);
  return c;
}

std::string catalog_cell_html(const CatalogCell& cell) {
  std::string out = "<td><a href='" + cell.link + "'>";
  if (cell.thumbnail)
    out += "<img src='" + *cell.thumbnail + "' border=0 width=50 height=50 alt=\"\">";
  out += "</a>";
  if (cell.text) out += "<br><small>" + *cell.text + "</small>";
  if (cell.replies) out += "<br><font size=2>" + *cell.replies + "</font>";
  out += "</td>";
  return out;
}

std::string catalog_html(const std::vector<CatalogCell>& cells, int per_row) {
  // A per_row below 1 would make i % per_row divide by zero or give no rows, so it is raised to 1.
  if (per_row < 1) per_row = 1;
  std::string out =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">"
      "<title>catalog</title></head>\n<body>\n"
      "<table border=1>";
  for (size_t i = 0; i < cells.size(); ++i) {
    // A row opens at every multiple of per_row and closes the one before. With per_row 2 and three
    // cells the table reads <tr>c0c1</tr>\n<tr>c2</tr>.
    if (i % per_row == 0) out += i == 0 ? "<tr>" : "</tr>\n<tr>";
    out += catalog_cell_html(cells[i]);
  }
  if (!cells.empty()) out += "</tr>";
  out += "</table>\n</body></html>\n";
  return out;
}

std::string utf8_to_cp932(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::perror("iconv_open CP932");
    std::abort();  // a test would otherwise serve an empty catalog and pass for the wrong reason
  }
  std::string out;
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char buf[4096];
  while (in_left > 0) {
    char* o = buf;
    size_t o_left = sizeof buf;
    size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buf, sizeof buf - o_left);
    // A successful call, or a full buffer (E2BIG), loops again; whatever was converted so far has
    // already been appended.
    if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
    if (errno == EILSEQ) {
      // Skip the whole UTF-8 sequence of the character CP932 lacks.
      size_t n = 1;
      while (n < in_left && (static_cast<unsigned char>(in[n]) & 0xC0) == 0x80) ++n;
      in += n;
      in_left -= n;
      out += '?';
      continue;
    }
    break;  // EINVAL: an unfinished sequence at the end
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  iconv_close(cd);
  return out;
}
