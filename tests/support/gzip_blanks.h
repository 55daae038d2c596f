#pragma once
#include <cstdint>
#include <string>

// A gzip stream that unpacks to `count` blanks (0x20), a valid one with its
// CRC-32 and length, made without a compressor in about 1/160 of the size it
// unpacks to: a catalog body that is small on the wire and huge once decoded.
std::string gzip_blanks(uint64_t count);
