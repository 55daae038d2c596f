#pragma once
#include <cstddef>
#include <cstdio>

// Reads one of the two files people edit by hand (the boards list, the NG
// word file) the way both are read: line by line into a buffer of a fixed
// size, a line too long for it being told and passed over, with a UTF-8
// byte-order mark at the very start of the file passed over.
//
//   PieceReader reader{file};
//   char line[1024];
//   bool too_long;
//   while (size_t n = read_line(reader, line, sizeof line, too_long)) ...
//   if (reader.error) ... strerror(reader.error) ...
struct PieceReader {
  std::FILE* file;
  // A carriage return right before a line feed is dropped, as a text-mode
  // read of a Windows file drops it; otherwise it is a byte like any other.
  bool drop_cr_before_lf = false;
  int error = 0;  // errno of the read that failed; 0 while none did

  // The first bytes of the file, read to look for the byte-order mark and
  // handed out before the rest when they are not one.
  unsigned char head[3] = {};
  int head_len = -1;  // -1 until the start has been looked at
  int head_pos = 0;
};

// The next piece of the file in `buf`: at most size - 1 bytes, ending with
// the line's line feed when it fits, then a NUL. Returns the number of bytes
// before that NUL (NUL bytes of the file count); 0 at the end of the file.
// A read that fails sets `error` and ends the file there: the bytes read
// before it still come back as a piece, and the call after gives 0.
// The mark EF BB BF counts only as the first three bytes of the file; bytes
// that only begin like it stay. REQUIRES: size >= 2.
size_t read_piece(PieceReader& reader, char* buf, size_t size);

// The next line of the file in `buf`, as read_piece gives it: its bytes, its
// line feed when it fits, then a NUL; the number of bytes before that NUL,
// 0 at the end of the file. A line of up to size - 1 bytes before its line
// feed fits whole (that line feed may then be left out). Of a longer one
// `buf` holds the first size - 1 bytes and `too_long` is set; the rest of
// the line, its line feed included, is read and dropped, so the next call
// gives the next line and no more than `size` bytes are ever held.
// A read error is handled as read_piece handles it. REQUIRES: size >= 2.
size_t read_line(PieceReader& reader, char* buf, size_t size, bool& too_long);
