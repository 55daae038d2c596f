/*
 * Tests read_piece and read_line from a PieceReader over pipes, which cannot be sought, from
 * table-driven cases. pieces_of and lines_of read until a call returns 0, and check on every call
 * that the count stays below the buffer size and that a NUL follows the bytes. read_piece cuts
 * lines into pieces of at most size - 1 bytes and passes over a byte-order mark only at the start.
 * read_line reports a line longer than the buffer and drops its rest. A failed read ends the file
 * and leaves its errno in reader.error.
 */
#include "catalog/line_pieces.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/files.h"

using namespace std::string_literals;

namespace {

using Pieces = std::vector<std::string>;

// A stream of `content` through a pipe, which cannot be sought: the bytes
// read ahead for the mark must come back from the reader itself.
std::FILE* pipe_of(const std::string& content) {
  int fds[2];
  // The whole content is written before anything is read, so it must fit in the pipe's buffer or
  // the write would block.
  EXPECT_EQ(pipe(fds), 0);
  EXPECT_EQ(write(fds[1], content.data(), content.size()), static_cast<ssize_t>(content.size()));
  // Closing the write end lets the reader see end of file after the content instead of waiting for
  // more.
  close(fds[1]);
  return fdopen(fds[0], "r");
}

// The pieces of `content`.
Pieces pieces_of(const std::string& content, size_t size, bool drop_cr) {
  std::FILE* file = pipe_of(content);
  PieceReader reader{file};
  reader.drop_cr_before_lf = drop_cr;
  Pieces out;
  // Filling with 'x' means the NUL checked at buf[n] must have been written by the reader.
  std::vector<char> buf(size, 'x');
  while (size_t n = read_piece(reader, buf.data(), size)) {
    // One byte is kept for the NUL: with size 4, "abcdefg\nh" gives "abc", "def", "g\n", "h".
    EXPECT_LT(n, size);
    EXPECT_EQ(buf[n], '\0');
    out.emplace_back(buf.data(), n);
  }
  EXPECT_EQ(reader.error, 0);
  // A call after the end must still return 0 rather than fail or yield more bytes.
  EXPECT_EQ(read_piece(reader, buf.data(), size), 0u);  // the end stays the end
  std::fclose(file);
  return out;
}

TEST(ReadPiece, CutsLinesIntoPiecesAfterAByteOrderMark) {
  const std::string bom = "\xef\xbb\xbf";
  struct Case {
    const char* what;
    std::string content;
    size_t size;
    bool drop_cr;
    Pieces pieces;
  } cases[] = {
      {"empty file", "", 1024, false, {}},
      {"lines", "ab\ncd\n\nlast", 1024, false, {"ab\n", "cd\n", "\n", "last"}},
      {"a NUL byte is part of the piece", "a\0b\nc"s, 1024, false, {"a\0b\n"s, "c"}},
      {"long line in pieces", "abcdefg\nh", 4, false, {"abc", "def", "g\n", "h"}},
      {"a line feed alone after a full piece", "abc\n", 4, false, {"abc", "\n"}},
      {"mark before a line", bom + "ab\n", 1024, false, {"ab\n"}},
      {"mark alone", bom, 1024, false, {}},
      {"the piece is counted after the mark", bom + "abcd", 4, false, {"abc", "d"}},
      {"a second mark stays", bom + bom + "a", 1024, false, {bom + "a"}},
      {"a mark after the start stays", "a\n" + bom, 1024, false, {"a\n", bom}},
      {"two bytes of the mark stay", "\xef\xbb", 1024, false, {"\xef\xbb"}},
      {"a character like the mark stays", "\xef\xbb\xbe\n", 1024, false, {"\xef\xbb\xbe\n"}},
      {"bytes read ahead hold line feeds", "\n\na\n", 1024, false, {"\n", "\n", "a\n"}},
      {"bytes read ahead cut into pieces", "abc", 2, false, {"a", "b", "c"}},
      {"CR LF kept", "a\r\n\r\n", 1024, false, {"a\r\n", "\r\n"}},
      {"CR LF read as LF", "a\r\n\r\n", 1024, true, {"a\n", "\n"}},
      {"CR LF right after the mark", bom + "\r\nb", 1024, true, {"\n", "b"}},
      {"CR LF among the bytes read ahead", "\r\n\r\nb", 1024, true, {"\n", "\n", "b"}},
      {"CR not before LF stays", "a\rb\r", 1024, true, {"a\rb\r"}},
      {"CR LF as the last byte of a full piece", "abc\r\nd", 5, true, {"abc\n", "d"}},
      {"CR at the end of a full piece before LF", "ab\r\n", 3, true, {"ab", "\n"}},
  };
  for (const Case& c : cases) {
    // Names the failing case in gtest's output, since all cases share one loop.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pieces_of(c.content, c.size, c.drop_cr), c.pieces);
  }
}

// One line as read_line gives it.
struct Line {
  std::string text;
  // Set by read_line when the line had more bytes than the buffer holds.
  bool too_long;
  bool operator==(const Line&) const = default;
};

// gtest calls this to print a Line in a failure message.
void PrintTo(const Line& line, std::ostream* os) {
  *os << testing::PrintToString(line.text) << (line.too_long ? " (too long)" : "");
}

std::vector<Line> lines_of(const std::string& content, size_t size, bool drop_cr) {
  std::FILE* file = pipe_of(content);
  PieceReader reader{file};
  reader.drop_cr_before_lf = drop_cr;
  std::vector<Line> out;
  std::vector<char> buf(size, 'x');
  // Starting at true lets the check after the loop prove that the final call, which returned 0,
  // cleared the flag.
  bool too_long = true;
  while (size_t n = read_line(reader, buf.data(), size, too_long)) {
    EXPECT_LT(n, size);
    EXPECT_EQ(buf[n], '\0');
    // With size 4, "abcd\ne\n" gives "abc" marked too long, its rest "d\n" dropped, then "e\n".
    out.push_back({std::string(buf.data(), n), too_long});
  }
  EXPECT_FALSE(too_long);
  EXPECT_EQ(reader.error, 0);
  std::fclose(file);
  return out;
}

// A line is one line whatever its length: the rest of one too long for the
// buffer is dropped, never handed out as a line of its own.
TEST(ReadLine, LongerLinesAreToldAndTheirRestDropped) {
  const std::string bom = "\xef\xbb\xbf";
  const std::string x300(300, 'x');  // longer than the reader's own buffer for the rest
  struct Case {
    const char* what;
    std::string content;
    size_t size;
    bool drop_cr;
    std::vector<Line> lines;
  } cases[] = {
      {"short lines", "ab\n\ncd", 1024, false, {{"ab\n", false}, {"\n", false}, {"cd", false}}},
      {"a line that fills the buffer, then its line feed",
       "abc\nd\n",
       4,
       false,
       {{"abc", false}, {"d\n", false}}},
      {"a line that fills the buffer at the end of the file", "abc", 4, false, {{"abc", false}}},
      {"one byte too many", "abcd\ne\n", 4, false, {{"abc", true}, {"e\n", false}}},
      {"one byte too many at the end of the file", "abcd", 4, false, {{"abc", true}}},
      {"a long rest is dropped whole",
       "ab" + x300 + x300 + "\n#c\n",
       3,
       false,
       {{"ab", true}, {"#c", false}}},
      {"a rest that looks like lines is dropped",
       "ab#c,d\ne",
       3,
       false,
       {{"ab", true}, {"e", false}}},
      {"two long lines", "abcd\nefgh\ni", 4, false, {{"abc", true}, {"efg", true}, {"i", false}}},
      {"CR LF kept makes a full line one byte too long",
       "abc\r\nd",
       4,
       false,
       {{"abc", true}, {"d", false}}},
      {"CR LF read as LF ends a full line", "abc\r\nd", 4, true, {{"abc", false}, {"d", false}}},
      {"NUL bytes count", "a\0bc\nd"s, 4, false, {{"a\0b"s, true}, {"d", false}}},
      {"counted after the mark", bom + "abc\nd", 4, false, {{"abc", false}, {"d", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lines_of(c.content, c.size, c.drop_cr), c.lines);
  }
}

TEST(ReadPiece, FailedReadEndsTheFileWithItsReason) {
  TempDir dir("catwatch-pieces");
  std::FILE* file = std::fopen(dir.path().c_str(), "r");  // a directory opens, and fails to read
  ASSERT_NE(file, nullptr);
  PieceReader reader{file};
  char buf[16];
  // On Linux fopen opens a directory, and the first read fails with EISDIR, which the reader
  // keeps.
  EXPECT_EQ(read_piece(reader, buf, sizeof buf), 0u);
  EXPECT_EQ(reader.error, EISDIR);
  // The buffer is still terminated when nothing could be read.
  EXPECT_EQ(buf[0], '\0');
  // The failure is final: a later call returns 0 without reading again.
  EXPECT_EQ(read_piece(reader, buf, sizeof buf), 0u);
  std::fclose(file);
}

}  // namespace
