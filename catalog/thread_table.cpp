// One list of threads as an HTML table of cells, twelve to a row.
//
// Each cell is formed in one string, reused for the whole table, and written
// with one fwrite: a few fprintf calls per cell cost more than all of the
// page's bytes. The row tags and the time cells go straight to the stream.
// Write errors stay in the stream's error flag for the page writer to find.
// The row class of the time cells flips whenever the hour of day of a row's
// first thread differs from that of the row before; the first row is compared
// with the hour in which the table is written.

#include "catalog/thread_table.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include "catalog/board.h"
#include "catalog/clock.h"
#include "catalog/settings.h"

namespace {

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

void add_number(std::string& cell, int64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  cell.append(digits, end);
}

void add_hex2(std::string& cell, int value) {
  const char* hex = "0123456789abcdef";
  cell += hex[(value >> 4) & 15];
  cell += hex[value & 15];
}

void add_attribute_text(std::string& cell, const std::string& text) {
  const char* run = text.data();
  const char* stop = run + text.size();
  for (const char* p = run; p != stop; ++p) {
    const char* entity;
    switch (*p) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      case '\'':
        entity = "&#39;";
        break;
      default:
        continue;
    }
    cell.append(run, p);
    cell += entity;
    run = p + 1;
  }
  cell.append(run, stop);
}

// The thumbnail's address on the board's own host: scheme, "://", server,
// ".", the service domain, then the stored path. A path that does not begin
// with "/" gets one before it, since its first bytes would otherwise go on the
// host (".x.example" a longer host name, ":8443" another port, "@x.example" a
// user name before another host). The stored path itself is left as it is.
void add_thumbnail_address(std::string& cell, const ZelBoard& board, const std::string& path) {
  cell += board.scheme;
  cell += "://";
  cell += board.server.c_str();
  cell += '.';
  cell += service_domain.c_str();
  if (!path.empty() && path.front() != '/') cell += '/';
  add_attribute_text(cell, path);
}

void write_cell(std::FILE* out, std::string& cell, const ZelBoard& board, const ZelThread& thread,
                bool lazy_images, bool isolation_mark, int id_kind) {
  // Counts are shown as signed numbers, as the catalog gave them.
  int32_t replies = static_cast<int32_t>(thread.replies);
  cell.clear();
  cell += "<td class=\"thread\" data-length=\"";
  add_number(cell, replies);
  cell += '"';
  if (id_kind == 1 || id_kind == 2) {
    cell += id_kind == 1 ? " id=\"" : " id-orig=\"";
    append_cell_id(cell, thread.index);
    cell += '"';
  }
  if (thread.momentum >= 50) {
    Heat heat = heat_of(thread.momentum);
    cell += " heatbg=\"#ff";
    add_hex2(cell, heat.green);
    add_hex2(cell, heat.blue);
    cell += '"';
  }
  cell += "><div class=\"res1\"><a href=\"";
  cell += board.base_url.c_str();
  add_attribute_text(cell, thread.link);
  cell += "\"><span class=\"cat\">";
  if (thread.thumbnail) {
    cell += lazy_images ? "<img class=\"lazy\" data-original=\"" : "<img src=\"";
    add_thumbnail_address(cell, board, *thread.thumbnail);
    cell += "\">";
  }
  cell += "</span>";
  cell += thread.short_title.c_str();
  cell += "<br></a><span class=\"cow\">";
  add_number(cell, replies);
  if (thread.reply_delta > 0) {
    cell += "<span class=\"inc\">+";
    add_number(cell, thread.reply_delta);
    cell += "</span>";
  }
  cell += "<span class=\"heat\">&#8203;";
  add_number(cell, thread.momentum);
  cell += "</span></span>";
  if (isolation_mark) cell += "<span class=\"tmark\">隔</span>";
  cell += "</div></td>\n";
  std::fwrite(cell.data(), 1, cell.size(), out);
}

}  // namespace

void append_cell_id(std::string& out, int32_t index) {
  // As "%04d": at least four places, a minus sign taking one of them; the
  // magnitude is unsigned so that the lowest index has one too.
  uint32_t magnitude = index < 0 ? 0u - static_cast<uint32_t>(index) : static_cast<uint32_t>(index);
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, magnitude);
  size_t len = static_cast<size_t>(end - digits);
  size_t places = index < 0 ? 3 : 4;
  out += 't';
  if (index < 0) out += '-';
  if (len < places) out.append(places - len, '0');
  out.append(digits, end);
}

void write_thread_table(std::FILE* out, const ZelBoard& board, const ThreadList& list,
                        bool lazy_images, bool time_cells, int id_kind, bool isolation_mark) {
  std::fprintf(out, "<table class=\"nom%s\" border=\"1\">\n", time_cells ? " sortable" : "");
  int previous_hour = local_time(current_time()).tm_hour;
  int row_class = 1;

  std::string cell;
  cell.reserve(1024);
  // Each slice of twelve threads is one row; only the last can be short.
  for (size_t start = 0; start < list.size(); start += kCellsPerRow) {
    size_t end = std::min(list.size(), start + kCellsPerRow);
    std::fputs("<tr>\n", out);
    if (time_cells) write_time_cell(out, *list[start], row_class, previous_hour);
    for (size_t i = start; i < end; ++i)
      write_cell(out, cell, board, *list[i], lazy_images, isolation_mark, id_kind);
    // A short last row ends without a line feed.
    std::fputs(end - start == kCellsPerRow ? "</tr>\n" : "</tr>", out);
  }
  std::fputs("</table>\n", out);
}
