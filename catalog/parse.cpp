// The catalog is read as flat text, not as a document: a thread cell starts
// with "<td><a href='res/" and ends at the next "</td>", and inside it the
// thumbnail, the text and the reply count are found by their own markers.
// One cursor walks the text forward; a piece counts only when its marker
// stands between the cursor and the cell end, so a cell never borrows a piece
// of the next one. The closing quotes of the link and of the thumbnail are
// searched without that bound: a value that runs past its cell moves the
// cursor past the cell end, and the rest of that cell is not read.
#include "catalog/parse.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "text/c_reading.h"
#include "text/fold.h"
#include "text/utf8_decode.h"
#include "text/utf8_escape.h"

namespace {

constexpr std::string_view kCellStart = "<td><a href='res/";
constexpr std::string_view kLinkStart = "<td><a href='";
constexpr std::string_view kCellEnd = "</td>";
constexpr std::string_view kThumbnail = "<img src='";
constexpr std::string_view kText = "<small>";
constexpr std::string_view kReplies = "<font size=2>";

constexpr size_t kTitleSize = 128;

// The next occurrence of one marker at or after a position. The positions
// asked about only move forward, so an occurrence found stays the next one
// until they pass it, and "none left" stays true for good: every stretch of
// the text is searched once for each marker. Cells that lack their own
// "</td>" all end at the next one, however far on, and a search bounded by
// that cell end would run there again for every such cell.
struct MarkerScan {
  const char* marker;
  const char* from = nullptr;   // where the last search began
  const char* found = nullptr;  // what it found; null when the rest holds none
};

const char* next_marker(MarkerScan& scan, const char* at) {
  if (scan.from == nullptr || at < scan.from || (scan.found != nullptr && at > scan.found)) {
    scan.from = at;
    scan.found = std::strstr(at, scan.marker);
  }
  return scan.found;
}

// An optional piece counts only when its marker stands before the cell end;
// a later one belongs to another cell.
const char* piece_marker(MarkerScan& scan, const char* cursor, const char* cell_end) {
  const char* m = next_marker(scan, cursor);
  return m != nullptr && m < cell_end ? m : nullptr;
}

// The next "'" at or after `from`, or the text's terminating NUL when there
// is none.
const char* closing_quote(const char* from) {
  const char* q = std::strchr(from, '\'');
  return q ? q : from + std::strlen(from);
}

// Start of the last "/"-separated segment of [begin, end).
const char* last_segment_of(const char* begin, const char* end) {
  const char* p = end;
  while (p > begin && p[-1] != '/') --p;
  return p;
}

// Places of a code point in the short title: one for U+0000 to U+00FF and
// the half-width forms, two for the rest. U+D800 to U+D8FF take none, as the
// title's rule of widths has it; a long run of them never reaches the width
// at which the title ends, so build_short_title's bound on its bytes is what
// keeps such a title within its buffer.
int display_width(uint32_t c) {
  if (c <= 0xFF) return 1;
  if (c >= 0xFF61 && c <= 0xFF9F) return 1;
  if (c >= 0xD800 && c <= 0xD8FF) return 0;
  return 2;
}

const char* html_entity(uint32_t c) {
  switch (c) {
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '&':
      return "&amp;";
    case '"':
      return "&quot;";
    case '\'':
      return "&apos;";
    case '\\':
      return "&yen;";
    default:
      return nullptr;
  }
}

int32_t momentum_of(uint32_t replies, int32_t created, int32_t now) {
  uint32_t d = age_at(created, now) + 1u;  // D = 1 for a time after now
  if (d == 0) d = 1;  // created 0 at a `now` of 0xFFFFFFFF
  uint64_t twice_d = 2ull * d;
  uint64_t q = (2ull * replies * 10800ull + d) / twice_d;
  return q > INT32_MAX ? INT32_MAX : static_cast<int32_t>(q);
}

// Reads the thumbnail piece at `marker`; returns where the cursor goes.
const char* read_thumbnail(ZelThread& t, const char* marker) {
  const char* value = marker + kThumbnail.size();
  const char* quote = closing_quote(value);
  t.thumbnail = std::string(value, quote);
  // The file name counts milliseconds since the epoch; its digits stop at the
  // quote at the latest.
  uint64_t ms = std::strtoull(last_segment_of(value, quote), nullptr, 10);
  t.created = static_cast<int32_t>(static_cast<uint32_t>(ms / 1000));
  return quote;
}

// The code points and the folded text of every cell go through two buffers
// of the parse, grown to the longest text met and never shrunk, so a cell
// costs no allocation and no clearing of its own beyond its record's texts
// (search_form, which gives an NG word the same form, allocates its own).
struct TextBuffers {
  std::vector<uint32_t> cps;
  std::vector<char> folded;
};

// Reads the text piece at `marker` into the search text and the short title;
// returns where the cursor goes (the "<" that ends the text).
const char* read_text(ZelThread& t, const char* marker, TextBuffers& buffers) {
  const char* text = marker + kText.size();
  const char* end = std::strchr(text, '<');
  if (!end) end = text + std::strlen(text);
  uint32_t len = static_cast<uint32_t>(end - text);
  if (buffers.cps.size() < static_cast<size_t>(len) + 1)
    buffers.cps.resize(static_cast<size_t>(len) + 1);
  // A reference to code point 0 writes nothing: a text that ended there would
  // hide the rest from every NG word and from the page's search.
  int32_t m =
      drop_zero_code_points(buffers.cps.data(), utf8_decode_refs(buffers.cps.data(), text, len));
  size_t room = 6 * static_cast<size_t>(m) + 1;
  if (buffers.folded.size() < room) buffers.folded.resize(room);
  normalize_for_search(buffers.folded.data(), buffers.cps.data(), m);
  t.search_text = buffers.folded.data();
  t.short_title = build_short_title(buffers.cps.data(), m);
  return end;
}

ThreadRef find_known(const ThreadList& previous, uint32_t number) {
  for (const ThreadRef& t : previous) {
    if (t->number == number) return t;
  }
  return nullptr;
}

}  // namespace

std::string build_short_title(const uint32_t* cps, int32_t m) {
  char title[kTitleSize];
  size_t used = 0;
  int width = 0;
  for (int32_t i = 0; i < m && width < 8; ++i) {
    uint32_t c = cps[i];
    // Width-0 code points do not advance the width, so a long run of them
    // could outgrow the buffer: each piece is built aside and only copied in
    // while it still fits before the closing NUL.
    char piece[8];
    size_t n;
    if (const char* entity = html_entity(c)) {
      n = std::strlen(entity);
      std::memcpy(piece, entity, n);
    } else {
      char* cursor = piece;
      utf8_put_escaped(cursor, c);
      n = static_cast<size_t>(cursor - piece);
    }
    if (used + n > kTitleSize - 1) break;
    std::memcpy(title + used, piece, n);
    used += n;
    width += display_width(c);
  }
  title[used] = '\0';
  return std::string(title);  // a code point 0, if given, ends the title as a text
}

void parse_catalog(const char* text, int32_t now, const std::string& key, ThreadList& current,
                   int32_t& shown_count) {
  const char* cursor = text;
  int32_t cells = 0;
  const ThreadList* previous = nullptr;
  TextBuffers buffers;
  MarkerScan cell_ends{kCellEnd.data()};
  MarkerScan thumbnails{kThumbnail.data()};
  MarkerScan texts{kText.data()};
  MarkerScan counts{kReplies.data()};
  for (;;) {
    const char* start = std::strstr(cursor, kCellStart.data());
    if (!start) break;
    const char* cell_end = next_marker(cell_ends, start);
    if (!cell_end) break;
    // The history entry comes into being with the first cell of the board.
    if (!previous) previous = &history_for(key).previous;

    const char* link = start + kLinkStart.size();
    const char* quote = closing_quote(link);
    // The digits stop at the quote at the latest, so the number is read in
    // place and a known thread costs no copy of its link.
    uint32_t number = strtoul32(last_segment_of(link, quote), nullptr, 10);
    cursor = quote;

    ThreadRef t = find_known(*previous, number);
    if (t) {
      t->ng_hidden = false;
    } else {
      t = std::make_shared<ZelThread>();
      t->link.assign(link, quote);
      t->number = number;
      if (const char* m = piece_marker(thumbnails, cursor, cell_end)) {
        cursor = read_thumbnail(*t, m);
      }
      if (const char* m = piece_marker(texts, cursor, cell_end)) cursor = read_text(*t, m, buffers);
    }

    if (const char* m = piece_marker(counts, cursor, cell_end)) {
      cursor = m + kReplies.size();
      uint32_t count = static_cast<uint32_t>(atoi32(cursor));
      t->reply_delta = t->reply_delta < 0 ? 0 : static_cast<int32_t>(count - t->replies);
      t->replies = count;
    }

    t->index = cells;
    t->momentum = momentum_of(t->replies, t->created, now);
    current.push_back(std::move(t));
    ++cells;
  }
  shown_count = cells;
}
