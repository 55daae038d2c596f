#pragma once
// The reference answer of the NG word test, for the tests and the fuzzer
// that check the indexed scan against it. Header only, so that a fuzz target
// can use it without the test-support library (and GoogleTest).
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

// Whether `word` stands in the search text `text` from one character
// boundary to another, trying every place where strstr would find it. The
// characters are those utf8_put_escaped writes: an escape (a doubled
// backslash, or a backslash, "u" and four bytes) or a byte with the UTF-8
// continuation bytes after it.
inline bool stands_on_boundaries(const std::string& text, const std::string& word) {
  std::vector<bool> boundary(text.size() + 1, false);
  for (size_t i = 0; i < text.size();) {
    boundary[i] = true;
    size_t next = i + 1;
    if (text[i] == '\\' && next < text.size())
      next = text[next] == '\\' ? i + 2 : text[next] == 'u' ? std::min(i + 6, text.size()) : next;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    i = next;
  }
  boundary[text.size()] = true;
  for (size_t p = text.find(word); p != std::string::npos; p = text.find(word, p + 1))
    if (boundary[p] && boundary[p + word.size()]) return true;
  return false;
}
