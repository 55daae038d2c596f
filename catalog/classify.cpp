// Which list a thread lands in depends on the number formats of the activity
// figures, so each is spelled out: long double (the 80-bit extended format)
// for the sum and the rate, float for the threshold, the exponent and the age
// as a divisor, and the single-precision 0.01 that keeps the divisor of a
// thread created at `now` from being 0.
#include "catalog/classify.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/board.h"
#include "catalog/ng_words.h"

namespace {

constexpr size_t kTopSize = 24;

// The NG words are looked for all at once: a filter on the first bytes of
// every word sends each position of a search text only to the words that can
// begin there, so a text is read once however long the list is. With the
// benchmark's 200 words this took the classification of 700 cells from
// 0.75 ms (strstr for each word) to 0.13 ms, and of 10,000 cells from 11.9 ms
// to 2.9 ms.
//
// A word, up to its first NUL, is found where it stands in the text, up to its
// first NUL, beginning and ending on a character boundary of the text. Both
// are written by utf8_put_escaped, so a character of the text is one of its
// escapes (a doubled backslash, or a backslash, "u" and four more bytes) or a
// byte with the UTF-8 continuation bytes after it. Without the boundaries
// the word "27" would be found in the escape of every apostrophe. The scan
// steps from character to character, so it only stops on boundaries, and a
// candidate found there is checked for its end.
struct NgIndex {
  bool empty_word = false;
  std::bitset<256> one;      // words of one byte
  std::bitset<65536> start;  // the first two bytes of longer words
  std::bitset<65536> two;    // words of two bytes
  std::bitset<65536> three;  // a hash of the first three bytes of longer words
  std::vector<std::pair<uint32_t, std::string_view>> longer;  // by first three bytes
};

// A prime close to 2^32 divided by the golden ratio, the usual multiplier of a
// multiplicative hash: the high bits of the product, which are the ones kept,
// depend on every bit of the key.
constexpr uint32_t kHashMultiplier = 2654435761u;

uint32_t hash3(uint32_t key) { return (key * kHashMultiplier) >> 16; }

NgIndex build_ng_index(const std::vector<std::string>& words) {
  NgIndex index;
  for (const std::string& w : words) {
    std::string_view word(w.c_str());
    const auto* b = reinterpret_cast<const unsigned char*>(word.data());
    if (word.empty()) {
      index.empty_word = true;
    } else if (word.size() == 1) {
      index.one.set(b[0]);
    } else if (word.size() == 2) {
      index.start.set(b[0] << 8 | b[1]);
      index.two.set(b[0] << 8 | b[1]);
    } else {
      index.start.set(b[0] << 8 | b[1]);
      uint32_t key = static_cast<uint32_t>(b[0]) << 16 | b[1] << 8 | b[2];
      index.three.set(hash3(key) & 0xFFFF);
      index.longer.emplace_back(key, word);
    }
  }
  std::sort(index.longer.begin(), index.longer.end());
  return index;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The size of the character at s[i], a boundary of the n bytes of s: an
// escape or one byte, and the continuation bytes after it.
size_t character_size(const unsigned char* s, size_t n, size_t i) {
  size_t size = 1;
  if (s[i] == '\\' && i + 1 < n) {
    if (s[i + 1] == '\\') size = 2;
    if (s[i + 1] == 'u') size = std::min<size_t>(6, n - i);
  }
  while (i + size < n && is_continuation(s[i + size])) ++size;
  return size;
}

// Whether `end` is a boundary, walking the characters from the boundary i.
bool ends_on_boundary(const unsigned char* s, size_t n, size_t i, size_t end) {
  while (i < end) i += character_size(s, n, i);
  return i == end;
}

// Whether a word stands at the boundary i of the n bytes of s.
bool word_at(const NgIndex& index, const unsigned char* s, size_t n, size_t i) {
  if (index.one[s[i]] && ends_on_boundary(s, n, i, i + 1)) return true;
  if (n - i < 2) return false;
  uint32_t pair = static_cast<uint32_t>(s[i]) << 8 | s[i + 1];
  if (!index.start[pair]) return false;  // where most positions stop
  if (index.two[pair] && ends_on_boundary(s, n, i, i + 2)) return true;
  if (n - i < 3) return false;
  uint32_t key = static_cast<uint32_t>(s[i]) << 16 | s[i + 1] << 8 | s[i + 2];
  if (!index.three[hash3(key) & 0xFFFF]) return false;
  auto it = std::lower_bound(index.longer.begin(), index.longer.end(),
                             std::pair<uint32_t, std::string_view>(key, {}));
  for (; it != index.longer.end() && it->first == key; ++it) {
    const std::string_view word = it->second;
    if (word.size() <= n - i && std::memcmp(s + i, word.data(), word.size()) == 0 &&
        ends_on_boundary(s, n, i, i + word.size()))
      return true;
  }
  return false;
}

bool matches_ng_word(const NgIndex& index, const ZelThread& t) {
  if (index.empty_word) return true;
  const auto* s = reinterpret_cast<const unsigned char*>(t.search_text.c_str());
  size_t n = std::strlen(t.search_text.c_str());
  for (size_t i = 0; i < n; i += character_size(s, n, i)) {
    if (word_at(index, s, n, i)) return true;
  }
  return false;
}

void take_first(const ThreadList& from, ThreadList& to) {
  to.assign(from.begin(), from.begin() + static_cast<long>(std::min(kTopSize, from.size())));
}

}  // namespace

float fill_creation_times_and_threshold(int32_t now, ThreadList& current, int32_t cell_count) {
  // P - C, with P = now + 0.01f, is the age in unsigned 32-bit seconds (so on
  // either side of 2038) plus 0.01f: exact in the extended format, as P and
  // P - C both are. A time after now is carried on as it is, but its term is
  // that of a thread created at now.
  const long double hundredth = static_cast<long double>(0.01f);
  int32_t carried = now;
  long double sum = 0.0L;
  for (const ThreadRef& t : current) {
    if (t->created != 0) {
      carried = t->created;
    } else {
      t->created = carried;
    }
    const long double p_minus_c = static_cast<long double>(age_at(carried, now)) + hundredth;
    sum += (static_cast<long double>(t->replies) + 1.0L) / p_minus_c;
  }
  float scaled = static_cast<float>(sum * 90.0L / static_cast<long double>(cell_count));
  return std::fminf(scaled, 1.0f);
}

long double activity_rate(uint32_t replies, uint32_t age) {
  float x = static_cast<float>(-static_cast<long double>(age) / 3600.0L);
  float e = static_cast<float>(std::exp(static_cast<double>(x)));
  float a = static_cast<float>(age);
  return (static_cast<long double>(replies) + 1.0L) / static_cast<long double>(a) * 60.0L *
         (2.0L - static_cast<long double>(e));
}

void classify_threads(const ZelBoard& board, int32_t now, ThreadList& current, int32_t& shown_count,
                      ThreadList& normal, ThreadList& few_replies) {
  if (current.empty()) return;
  std::sort(current.begin(), current.end(), by_number_desc);
  // shown_count still counts every cell here, NG matches included.
  const float threshold = fill_creation_times_and_threshold(now, current, shown_count);
  const bool test_ng = !ng_words.empty();
  const NgIndex index = test_ng ? build_ng_index(ng_words) : NgIndex{};
  for (const ThreadRef& t : current) {
    if (test_ng && matches_ng_word(index, *t)) {
      t->ng_hidden = true;
      --shown_count;
      continue;
    }
    if (t->replies < board.min_replies) {
      // A creation time after now gives an age of 0, never one that wraps.
      if (activity_rate(t->replies, age_at(t->created, now)) < static_cast<long double>(threshold)) {
        few_replies.push_back(t);
        continue;
      }
    }
    normal.push_back(t);
  }
}

void build_top_lists(const ThreadList& shown, ThreadList& momentum_top, ThreadList& replies_top) {
  ThreadList work = shown;
  std::sort(work.begin(), work.end(), by_momentum_desc);
  take_first(work, momentum_top);
  std::sort(work.begin(), work.end(), by_replies_desc);
  take_first(work, replies_top);
}
