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

// The pieces of `content` read through a pipe, which cannot be sought: the
// bytes read ahead for the mark must come back from the reader itself.
Pieces pieces_of(const std::string& content, size_t size, bool drop_cr) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  EXPECT_EQ(write(fds[1], content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(fds[1]);
  std::FILE* file = fdopen(fds[0], "r");
  PieceReader reader{file};
  reader.drop_cr_before_lf = drop_cr;
  Pieces out;
  std::vector<char> buf(size, 'x');
  while (size_t n = read_piece(reader, buf.data(), size)) {
    EXPECT_LT(n, size);
    EXPECT_EQ(buf[n], '\0');
    out.emplace_back(buf.data(), n);
  }
  EXPECT_EQ(reader.error, 0);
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
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pieces_of(c.content, c.size, c.drop_cr), c.pieces);
  }
}

TEST(ReadPiece, FailedReadEndsTheFileWithItsReason) {
  TempDir dir("catwatch-pieces");
  std::FILE* file = std::fopen(dir.path().c_str(), "r");  // a directory opens, and fails to read
  ASSERT_NE(file, nullptr);
  PieceReader reader{file};
  char buf[16];
  EXPECT_EQ(read_piece(reader, buf, sizeof buf), 0u);
  EXPECT_EQ(reader.error, EISDIR);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(read_piece(reader, buf, sizeof buf), 0u);
  std::fclose(file);
}

}  // namespace
