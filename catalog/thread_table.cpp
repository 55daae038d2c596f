// One list of threads as an HTML table of cells, twelve to a row.
//
// Every piece goes straight to the page stream as it is formed; write errors
// stay in the stream's error flag for the page writer to find. The row class
// of the time cells flips whenever the hour of day of a row's first thread
// differs from that of the row before; the first row is compared with the
// hour in which the table is written.

#include "catalog/thread_table.h"

#include <algorithm>
#include <cstdint>

#include "catalog/board.h"
#include "catalog/clock.h"
#include "catalog/settings.h"

namespace {

constexpr size_t kCellsPerRow = 12;

// Heat colour components: a straight line from #ffffee at momentum 50 to
// #ffcccc at 1000. 64-bit products, since 51 * x passes 2^31 for momenta
// above about 42 million.
struct Heat {
  int green;
  int blue;
};

Heat heat_of(int32_t momentum) {
  int64_t x = static_cast<int64_t>(momentum) - 50;
  int64_t green = 255 - x * 51 / 950;
  int64_t blue = 238 - x * 34 / 950;
  if (green < 204) green = 204;
  if (blue < 204) blue = 204;
  return {static_cast<int>(green), static_cast<int>(blue)};
}

void write_time_cell(std::FILE* out, const ZelThread& first, int& row_class, int& previous_hour) {
  std::tm t = local_time(first.created);
  if (t.tm_hour != previous_hour) row_class = 1 - row_class;
  previous_hour = t.tm_hour;
  std::fprintf(out, "<td class=\"rowtim%d\"><div class=\"rowtim\">%d/%d<br>%d:%02d</div></td>\n",
               row_class, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
}

void write_cell(std::FILE* out, const ZelBoard& board, const ZelThread& thread, bool lazy_images,
                bool isolation_mark, int id_kind) {
  // Counts are shown as signed numbers, as the catalog gave them.
  int32_t replies = static_cast<int32_t>(thread.replies);
  std::fprintf(out, "<td class=\"thread\" data-length=\"%d\"", replies);
  if (id_kind == 1) std::fprintf(out, " id=\"t%04d\"", thread.index);
  if (id_kind == 2) std::fprintf(out, " id-orig=\"t%04d\"", thread.index);
  if (thread.momentum >= 50) {
    Heat heat = heat_of(thread.momentum);
    std::fprintf(out, " heatbg=\"#ff%02x%02x\"", heat.green, heat.blue);
  }
  std::fputs("><div class=\"res1\"><a href=\"", out);
  std::fputs(board.base_url.c_str(), out);
  write_attribute_text(out, thread.link);
  std::fputs("\"><span class=\"cat\">", out);
  if (thread.thumbnail) {
    std::fputs(lazy_images ? "<img class=\"lazy\" data-original=\"" : "<img src=\"", out);
    std::fprintf(out, "%s://%s.%s", board.scheme, board.server.c_str(), service_domain.c_str());
    write_attribute_text(out, *thread.thumbnail);
    std::fputs("\">", out);
  }
  std::fprintf(out, "</span>%s<br></a><span class=\"cow\">%d", thread.short_title.c_str(), replies);
  if (thread.reply_delta > 0)
    std::fprintf(out, "<span class=\"inc\">+%d</span>", thread.reply_delta);
  std::fprintf(out, "<span class=\"heat\">&#8203;%d</span></span>", thread.momentum);
  if (isolation_mark) std::fputs("<span class=\"tmark\">隔</span>", out);
  std::fputs("</div></td>\n", out);
}

}  // namespace

void write_attribute_text(std::FILE* out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '&':
        std::fputs("&amp;", out);
        break;
      case '<':
        std::fputs("&lt;", out);
        break;
      case '>':
        std::fputs("&gt;", out);
        break;
      case '"':
        std::fputs("&quot;", out);
        break;
      case '\'':
        std::fputs("&#39;", out);
        break;
      default:
        std::fputc(c, out);
    }
  }
}

void write_thread_table(std::FILE* out, const ZelBoard& board, const ThreadList& list,
                        bool lazy_images, bool time_cells, int id_kind) {
  std::fprintf(out, "<table class=\"nom%s\" border=\"1\">\n", time_cells ? " sortable" : "");
  int previous_hour = local_time(current_time()).tm_hour;
  int row_class = 1;
  // Only the isolated table has lazy thumbnails, ids and no time cells.
  bool isolation_mark = id_kind != 0 && lazy_images && !time_cells;

  // Each slice of twelve threads is one row; only the last may be short.
  for (size_t start = 0; start < list.size(); start += kCellsPerRow) {
    size_t end = std::min(list.size(), start + kCellsPerRow);
    std::fputs("<tr>\n", out);
    if (time_cells) write_time_cell(out, *list[start], row_class, previous_hour);
    for (size_t i = start; i < end; ++i)
      write_cell(out, board, *list[i], lazy_images, isolation_mark, id_kind);
    // A short last row ends without a line feed.
    std::fputs(end - start == kCellsPerRow ? "</tr>\n" : "</tr>", out);
  }
  std::fputs("</table>\n", out);
}
