// One deflate block with the fixed codes: a literal blank, then copies of 258
// bytes from one byte back (13 bits each), then the last blanks as literals.
// The CRC-32 of the blanks comes from raising one byte's step to the power
// `count`, so a gigabyte costs no more than a kilobyte.
#include "tests/support/gzip_blanks.h"

#include <array>

namespace {

// Deflate's bit order: values from their lowest bit, Huffman codes from their
// highest.
class BitWriter {
 public:
  void value(uint32_t v, int bits) {
    for (int i = 0; i < bits; ++i) bit(v >> i & 1);
  }
  void code(uint32_t c, int bits) {
    for (int i = bits - 1; i >= 0; --i) bit(c >> i & 1);
  }
  std::string finish() {
    while (used_ != 0) bit(0);
    return out_;
  }

 private:
  void bit(uint32_t b) {
    byte_ |= static_cast<uint8_t>(b << used_);
    if (++used_ == 8) {
      out_ += static_cast<char>(byte_);
      byte_ = 0;
      used_ = 0;
    }
  }
  std::string out_;
  uint8_t byte_ = 0;
  int used_ = 0;
};

// x -> the columns of x's set bits, xored, then `constant`: an affine map of
// the CRC register.
struct Affine {
  std::array<uint32_t, 32> column{};
  uint32_t constant = 0;

  uint32_t operator()(uint32_t x) const {
    uint32_t y = constant;
    for (int i = 0; i < 32; ++i)
      if (x >> i & 1) y ^= column[i];
    return y;
  }
};

// `second` after `first`.
Affine then(const Affine& first, const Affine& second) {
  Affine both;
  for (int i = 0; i < 32; ++i) both.column[i] = second(first.column[i]) ^ second.constant;
  both.constant = second(first.constant);
  return both;
}

uint32_t crc32_of_repeated(uint8_t byte, uint64_t count) {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  // One byte's step, register -> table[(register ^ byte) & 0xFF] ^ (register >> 8).
  Affine step;
  for (int i = 0; i < 32; ++i) step.column[i] = table[(1u << i) & 0xFF] ^ ((1u << i) >> 8);
  step.constant = table[byte];
  Affine power;
  for (int i = 0; i < 32; ++i) power.column[i] = 1u << i;
  for (; count != 0; count >>= 1) {
    if (count & 1) power = then(power, step);
    step = then(step, step);
  }
  return power(0xFFFFFFFFu) ^ 0xFFFFFFFFu;
}

void append_le32(std::string& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(v >> shift & 0xFF);
}

}  // namespace

std::string gzip_blanks(uint64_t count) {
  const uint32_t kBlank = 0x30 + ' ';  // fixed code of a literal below 144: 8 bits
  BitWriter bits;
  bits.value(1, 1);  // the last block
  bits.value(1, 2);  // with the fixed codes
  uint64_t left = count;
  if (left > 0) {
    bits.code(kBlank, 8);
    --left;
  }
  for (; left >= 258; left -= 258) {
    bits.code(0xC5, 8);  // length 258: symbol 285, without extra bits
    bits.code(0, 5);     // distance 1
  }
  for (; left > 0; --left) bits.code(kBlank, 8);
  bits.code(0, 7);  // end of block: symbol 256
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  out += bits.finish();
  append_le32(out, crc32_of_repeated(' ', count));
  append_le32(out, static_cast<uint32_t>(count));  // the length modulo 2^32
  return out;
}
