// Byte by byte through the C stream, so that a piece ends exactly at its line
// feed or at its size, whatever NUL bytes the line holds. Looking for the
// byte-order mark reads up to three bytes ahead; the stream gives back only
// one, so those bytes are kept here and handed out first. Nothing is ever
// sought, so a pipe reads as well as a file.
//
// A line is its pieces: the first goes to the caller's buffer, and the rest
// of a line too long for it passes through a small buffer of its own and is
// dropped, so that a line of any length costs no more memory than the two.
#include "catalog/line_pieces.h"

#include <cerrno>

namespace {

// Ends the file at a failed read of the stream, recording why.
int checked_getc(PieceReader& r) {
  int c = std::getc(r.file);
  if (c == EOF && std::ferror(r.file)) r.error = errno != 0 ? errno : EIO;
  return c;
}

void look_at_start(PieceReader& r) {
  r.head_len = 0;
  while (r.head_len < 3) {
    int c = checked_getc(r);
    if (c == EOF) break;
    r.head[r.head_len++] = static_cast<unsigned char>(c);
  }
  if (r.head_len == 3 && r.head[0] == 0xEF && r.head[1] == 0xBB && r.head[2] == 0xBF)
    r.head_len = 0;
}

int next_byte(PieceReader& r) {
  if (r.head_pos < r.head_len) return r.head[r.head_pos++];
  if (r.error != 0) return EOF;
  return checked_getc(r);
}

int peek_byte(PieceReader& r) {
  if (r.head_pos < r.head_len) return r.head[r.head_pos];
  if (r.error != 0) return EOF;
  int c = checked_getc(r);
  if (c != EOF) std::ungetc(c, r.file);
  return c;
}

}  // namespace

size_t read_piece(PieceReader& r, char* buf, size_t size) {
  if (r.head_len < 0) look_at_start(r);
  size_t n = 0;
  while (n < size - 1) {
    int c = next_byte(r);
    if (c == EOF) break;
    if (c == '\r' && r.drop_cr_before_lf && peek_byte(r) == '\n') c = next_byte(r);
    buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[n] = '\0';
  return n;
}

size_t read_line(PieceReader& r, char* buf, size_t size, bool& too_long) {
  too_long = false;
  size_t n = read_piece(r, buf, size);
  if (n < size - 1 || buf[n - 1] == '\n') return n;
  // A full piece without its line feed: the line ends here only when the
  // line feed, or the end of the file, comes next.
  char rest[256];
  size_t m = read_piece(r, rest, sizeof rest);
  if (m == 0 || (m == 1 && rest[0] == '\n')) return n;
  too_long = true;
  while (m > 0 && rest[m - 1] != '\n') m = read_piece(r, rest, sizeof rest);
  return n;
}
