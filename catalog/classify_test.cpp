#include "catalog/classify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "catalog/board.h"
#include "catalog/ng_words.h"
#include "tests/support/ng_reference.h"
#include "tests/support/thread_lists.h"
#include "text/fold.h"

namespace {

constexpr int32_t kNow = 1700000000;
// Times after 2038-01-19 03:14:08 UTC, negative as signed 32-bit numbers: a
// year later, and a day before the 32-bit time runs out in 2106.
const int32_t kAfter2038 = static_cast<int32_t>(2179019648u);
const int32_t kLastDay = static_cast<int32_t>(4294880896u);

// `seconds` before `now`, on the 32-bit clock.
int32_t before(int32_t now, uint32_t seconds) {
  return static_cast<int32_t>(static_cast<uint32_t>(now) - seconds);
}

ThreadRef thread(uint32_t number, uint32_t replies, int32_t created,
                 const std::string& search_text = "") {
  auto t = std::make_shared<ZelThread>();
  t->number = number;
  t->replies = replies;
  t->created = created;
  t->search_text = search_text;
  return t;
}

struct Classified {
  ThreadList current;
  int32_t shown_count = 0;
  ThreadList normal;
  ThreadList few_replies;
};

class Classify : public ::testing::Test {
 protected:
  void SetUp() override { ng_words.clear(); }
  void TearDown() override { ng_words.clear(); }

  Classified classify(ThreadList current, uint32_t min_replies = 50, int32_t now = kNow) {
    ZelBoard board("alpha", "cats", "Kanore", true);
    board.min_replies = min_replies;
    Classified c;
    c.current = std::move(current);
    c.shown_count = static_cast<int32_t>(c.current.size());
    classify_threads(board, now, c.current, c.shown_count, c.normal, c.few_replies);
    return c;
  }
};

// Four threads, listed in number order, highest first.
ThreadList worked_example(int32_t now = kNow) {
  return {thread(40, 10, before(now, 600)), thread(30, 3, before(now, 7200)), thread(20, 0, 0),
          thread(10, 40, before(now, 36000))};
}

// The same ages give the same figures on either side of 2038.
TEST_F(Classify, WorkedExampleThresholdAndRates) {
  for (int32_t now : {kNow, kAfter2038, kLastDay}) {
    SCOPED_TRACE(static_cast<uint32_t>(now));
    ThreadList current = worked_example(now);
    float threshold = fill_creation_times_and_threshold(now, current, 4);
    EXPECT_NEAR(threshold, 0.453743, 5e-7);
    EXPECT_NEAR(threshold * 4.0 / 90.0, 0.0201664, 5e-8);  // activity_sum
    EXPECT_EQ(current[2]->created, before(now, 7200));     // filled in from thread 30
  }

  struct Case {
    uint32_t replies;
    uint32_t age;
    double rate;
  } cases[] = {
      {10, 600, 1.26887}, {3, 7200, 0.0621555}, {0, 7200, 0.0155389}, {40, 36000, 0.136664}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age);
    EXPECT_NEAR(static_cast<double>(activity_rate(c.replies, c.age)), c.rate, c.rate * 5e-6);
  }
}

TEST_F(Classify, WorkedExampleLists) {
  for (int32_t now : {kNow, kAfter2038, kLastDay}) {
    SCOPED_TRACE(static_cast<uint32_t>(now));
    ThreadList threads = worked_example(now);
    // Catalog order is not number order; the classification sorts.
    Classified c = classify({threads[2], threads[0], threads[3], threads[1]}, 50, now);
    EXPECT_EQ(numbers_of(c.current), (std::vector<uint32_t>{40, 30, 20, 10}));
    EXPECT_EQ(numbers_of(c.normal), (std::vector<uint32_t>{40}));
    EXPECT_EQ(numbers_of(c.few_replies), (std::vector<uint32_t>{30, 20, 10}));
    EXPECT_EQ(c.shown_count, 4);
    EXPECT_EQ(threads[2]->created, before(now, 7200));
    EXPECT_EQ(c.normal[0].get(), threads[0].get());
  }
}

TEST_F(Classify, ThresholdIsCappedAtOne) {
  ThreadList current = {thread(2, 20, kNow - 60), thread(1, 5, kNow - 1200)};
  EXPECT_EQ(fill_creation_times_and_threshold(kNow, current, 2), 1.0f);
  EXPECT_NEAR(static_cast<double>(activity_rate(20, 60)), 21.3471, 1e-4);
  EXPECT_NEAR(static_cast<double>(activity_rate(5, 1200)), 0.385041, 1e-6);
  Classified c = classify(current);
  EXPECT_EQ(numbers_of(c.normal), (std::vector<uint32_t>{2}));
  EXPECT_EQ(numbers_of(c.few_replies), (std::vector<uint32_t>{1}));
}

// The service's clock a little ahead of ours: a creation time after now
// counts as now in the activity sum and the age, so the thread weighs and
// fares as one created this second. The record keeps its time, and so does
// the next record that takes it over by the fill-in.
TEST_F(Classify, CreationAfterNowCountsAsNow) {
  const int32_t cases[] = {kNow + 1, kNow + 10, kNow + 100000000,
                           INT32_MIN /* 2^31 unsigned, after 2038 */, -1 /* the last time */};
  // The worked example, and two threads of few replies: one created
  // `created`, one without a time of its own after it.
  auto with = [](int32_t created) {
    ThreadList list = {thread(50, 2, created), thread(45, 3, 0)};
    for (const ThreadRef& t : worked_example()) list.push_back(t);
    return list;
  };
  ThreadList at_now = with(kNow);
  // Many cells, so that the threshold stays below its cap and shows the sum.
  const float expected = fill_creation_times_and_threshold(kNow, at_now, 100000);
  ASSERT_GT(expected, 0.0f);
  ASSERT_LT(expected, 1.0f);
  for (int32_t created : cases) {
    SCOPED_TRACE(created);
    ThreadList current = with(created);
    EXPECT_EQ(fill_creation_times_and_threshold(kNow, current, 100000), expected);
    EXPECT_EQ(current[0]->created, created);
    EXPECT_EQ(current[1]->created, created);

    // Age 0: never set apart; the worked example's threads land as ever.
    Classified c = classify(with(created));
    EXPECT_EQ(numbers_of(c.normal), (std::vector<uint32_t>{50, 45, 40}));
    EXPECT_EQ(numbers_of(c.few_replies), (std::vector<uint32_t>{30, 20, 10}));
    EXPECT_EQ(c.current[0]->created, created);
  }

  // Against a thread an hour old the term of a future thread is positive: the
  // threshold is capped at 1.0 instead of going negative, and sets the old
  // thread apart.
  ThreadList pair = {thread(2, 0, kNow + 5), thread(1, 0, kNow - 3600)};
  EXPECT_EQ(fill_creation_times_and_threshold(kNow, pair, 2), 1.0f);
  Classified d = classify({thread(2, 0, kNow + 5), thread(1, 0, kNow - 3600)});
  EXPECT_EQ(numbers_of(d.normal), (std::vector<uint32_t>{2}));
  EXPECT_EQ(numbers_of(d.few_replies), (std::vector<uint32_t>{1}));
}

TEST_F(Classify, SingleThreadWithoutCreationTimeTakesNow) {
  ThreadRef t = thread(7, 0, 0);
  ThreadList current = {t};
  EXPECT_EQ(fill_creation_times_and_threshold(kNow, current, 1), 1.0f);
  EXPECT_EQ(t->created, kNow);
  // Age 0: an infinite rate, so the thread is never set apart.
  EXPECT_EQ(activity_rate(0, 0), HUGE_VALL);
  Classified c = classify({thread(7, 0, 0)});
  EXPECT_EQ(numbers_of(c.normal), (std::vector<uint32_t>{7}));
}

TEST_F(Classify, FirstThreadsWithoutCreationTimeTakeNowAndLaterOnesTheirPredecessors) {
  auto with = [](int32_t now) {
    return ThreadList{thread(5, 0, 0), thread(4, 0, before(now, 50)), thread(3, 0, 0),
                      thread(2, 0, 0), thread(1, 0, before(now, 900))};
  };
  ThreadList at_kNow = with(kNow);
  // Many cells, so that the threshold stays below its cap and shows the sum.
  const float expected_threshold = fill_creation_times_and_threshold(kNow, at_kNow, 100000);
  ASSERT_LT(expected_threshold, 1.0f);
  for (int32_t now : {kNow, kAfter2038, kLastDay}) {
    SCOPED_TRACE(static_cast<uint32_t>(now));
    ThreadList current = with(now);
    EXPECT_EQ(fill_creation_times_and_threshold(now, current, 100000), expected_threshold);
    const int32_t expected[] = {now, before(now, 50), before(now, 50), before(now, 50),
                                before(now, 900)};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(current[i]->created, expected[i]) << i;
  }
}

TEST_F(Classify, AgeIsRoundedToSinglePrecision) {
  // 16777217 s becomes 16777216 as a float; exp(-4660) is 0 as a float.
  EXPECT_EQ(activity_rate(0, 16777217), 120.0L / 16777216.0L);
  EXPECT_EQ(activity_rate(0, 16777216), 120.0L / 16777216.0L);
}

TEST_F(Classify, NoThreadIsTestedWhenMinRepliesIsZero) {
  Classified c = classify(worked_example(), 0);
  EXPECT_EQ(numbers_of(c.normal), (std::vector<uint32_t>{40, 30, 20, 10}));
  EXPECT_TRUE(c.few_replies.empty());
}

TEST_F(Classify, NgWordsDropThreadsButCountInTheThreshold) {
  // The NG thread, created at now, pushes the threshold to 1.0, which sets
  // the old thread apart; without its term the old thread would be normal.
  ng_words = {"nomatch", "spam"};
  ThreadRef ng = thread(2, 0, kNow, "buy spam now");
  ThreadRef old = thread(1, 0, kNow - 36000, "plain");
  Classified c = classify({old, ng});
  EXPECT_TRUE(ng->ng_hidden);
  EXPECT_FALSE(old->ng_hidden);
  EXPECT_EQ(c.shown_count, 1);
  EXPECT_TRUE(c.normal.empty());
  EXPECT_EQ(numbers_of(c.few_replies), (std::vector<uint32_t>{1}));

  ng_words.clear();
  ThreadList alone = {thread(1, 0, kNow - 36000)};
  Classified d = classify(alone);
  EXPECT_EQ(numbers_of(d.normal), (std::vector<uint32_t>{1}));
}

TEST_F(Classify, EmptyNgWordMatchesEveryThread) {
  ng_words = {""};
  ThreadRef untexted = thread(1, 0, kNow - 10);
  Classified c = classify({thread(2, 99, kNow - 10, "text"), untexted});
  EXPECT_EQ(c.shown_count, 0);
  EXPECT_TRUE(c.normal.empty());
  EXPECT_TRUE(c.few_replies.empty());
  EXPECT_TRUE(untexted->ng_hidden);
}

TEST_F(Classify, ThreadWithoutTextMatchesOnlyAnEmptyWord) {
  ng_words = {"a"};
  Classified c = classify({thread(1, 99, kNow - 10)});
  EXPECT_EQ(c.shown_count, 1);
  EXPECT_EQ(numbers_of(c.normal), (std::vector<uint32_t>{1}));
}

// Both sides go through the same folding and escapes, and a word is found
// only from one character of the text to another: never inside the escape
// that stands for ' " & < > or the doubled backslash.
TEST_F(Classify, NgWordMatchesWholeCharactersOnly) {
  struct Case {
    const char* word;  // a line of the NG word file
    const char* text;  // a cell text as the catalog holds it
    bool hidden;
  } cases[] = {
      {"27", "it's fine", false},
      {"27", "room 27", true},
      {"27", "it's room 27", true},
      {"22", "say \"yes\"", false},
      {"22", "say &quot;yes&quot;", false},
      {"22", "22 cats", true},
      {"u", "it's", false},
      {"u", "a &amp; b &lt;c&gt; d", false},
      {"u", "one\\two", false},
      {"U", "fun", true},
      {"u", "it's fun", true},
      {"0026", "a & b", false},
      {"u003c", "&lt;", false},
      {"7s", "it's", false},
      {"s", "it's", true},
      {"t's", "it's", true},
      {"'", "it's", true},
      {"&apos;", "it's", true},
      {"&", "a &amp; b", true},
      {"<>", "&lt;&gt;", true},
      // The text holds a backslash and then "u0027", not an apostrophe.
      {"'", "it\\u0027s", false},
      {"u0027", "it\\u0027s", true},
      {"\\u0027", "it\\u0027s", true},
      {"\\", "one\\two", true},
      {"\\", "it's", false},
      {"\\\\", "\\\\", true},
      // A backslash and an apostrophe: three backslashes in a row.
      {"'", "\\'", true},
      {"\\'", "\\'", true},
      {"u0027", "\\'", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " in " + c.text);
    ng_words = {search_form(c.word, static_cast<uint32_t>(std::strlen(c.word)))};
    ThreadRef t = thread(1, 99, kNow - 10, search_form(c.text, std::strlen(c.text)));
    Classified got = classify({t});
    EXPECT_EQ(t->ng_hidden, c.hidden) << t->search_text;
    EXPECT_EQ(got.shown_count, c.hidden ? 0 : 1);
  }
}

// A word that ends inside an escape of the text is not found there either,
// though folded words never do: their escapes are whole.
TEST_F(Classify, NgWordEndingInsideAnEscapeIsNotFound) {
  struct Case {
    std::string word;
    std::string search_text;
    bool hidden;
  } cases[] = {
      {"x\\", "x\\\\", false},  // x and half the doubled backslash
      {"x\\\\", "x\\\\", true},
      {"\\", "\\\\", false},
      {"a\\u00", "a\\u0027", false},
      {"a\\u0027", "a\\u0027", true},
      {"\xE3\x81", "\xE3\x81\x82", false},  // the first bytes of a character
      {"\xE3\x81\x82", "\xE3\x81\x82", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word + " in " + c.search_text);
    ng_words = {c.word};
    ThreadRef t = thread(1, 99, kNow - 10, c.search_text);
    classify({t});
    EXPECT_EQ(t->ng_hidden, c.hidden);
  }
}

TEST_F(Classify, RecordTwiceInCurrentCountsTwice) {
  ThreadRef twice = thread(5, 60, kNow - 100, "text");
  ThreadList normal_twice = classify({twice, thread(3, 60, kNow - 100), twice}).normal;
  EXPECT_EQ(numbers_of(normal_twice), (std::vector<uint32_t>{5, 5, 3}));

  ng_words = {"text"};
  Classified c = classify({twice, thread(3, 60, kNow - 100), twice});
  EXPECT_EQ(c.shown_count, 1);
  EXPECT_EQ(numbers_of(c.normal), (std::vector<uint32_t>{3}));
}

TEST_F(Classify, EmptyCatalogIsLeftAlone) {
  Classified c = classify({});
  EXPECT_EQ(c.shown_count, 0);
  EXPECT_TRUE(c.normal.empty());
  EXPECT_TRUE(c.few_replies.empty());
}

TEST(TopLists, HoldAtMost24ByMomentumAndByReplies) {
  for (int count : {5, 24, 30}) {
    SCOPED_TRACE(count);
    // Distinct keys that do not follow the number order.
    ThreadList shown;
    for (int i = 0; i < count; ++i) {
      ThreadRef t =
          thread(static_cast<uint32_t>(1000 - i), static_cast<uint32_t>((i * 7) % 31), kNow - 60);
      t->momentum = (i * 11) % 37 - 5;
      shown.push_back(t);
    }
    ThreadList momentum_top, replies_top;
    build_top_lists(shown, momentum_top, replies_top);
    size_t expected = std::min<size_t>(24, shown.size());
    ASSERT_EQ(momentum_top.size(), expected);
    ASSERT_EQ(replies_top.size(), expected);

    ThreadList by_momentum = shown;
    std::sort(by_momentum.begin(), by_momentum.end(),
              [](const ThreadRef& a, const ThreadRef& b) { return a->momentum > b->momentum; });
    ThreadList by_replies = shown;
    std::sort(by_replies.begin(), by_replies.end(),
              [](const ThreadRef& a, const ThreadRef& b) { return a->replies > b->replies; });
    for (size_t i = 0; i < expected; ++i) {
      EXPECT_EQ(momentum_top[i].get(), by_momentum[i].get()) << i;
      EXPECT_EQ(replies_top[i].get(), by_replies[i].get()) << i;
    }
    EXPECT_EQ(numbers_of(shown)[0], 1000u);  // shown itself keeps its order
  }
}

}  // namespace

// The NG test looks for every word at once; whatever the words' lengths and
// shared beginnings, a thread is hidden exactly when one of them stands in
// its search text on character boundaries, as trying each word at each of
// its places finds.
TEST_F(Classify, NgTestAgreesWithTryingEveryWordInTurn) {
  const std::string alphabet[] = {"a",    "b",       "\xE3\x81\x82", "\\u003c", "ab", "ba",
                                  "\\\\", "u",       "\\u0027",      "0",       "27", "3c",
                                  "c",    "\xC3\xA9"};
  const uint32_t pieces = std::size(alphabet);
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  auto random_text = [&](uint32_t max_pieces) {
    std::string s;
    for (uint32_t n = next(max_pieces + 1); n > 0; --n) s += alphabet[next(pieces)];
    return s;
  };
  int hidden = 0, inside_only = 0;
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    ng_words.clear();
    for (uint32_t n = 1 + next(4); n > 0; --n) {
      std::string w = random_text(3);
      ng_words.push_back(w.empty() ? "zz" : w);  // an empty word would hide everything
    }
    ThreadList current;
    for (uint32_t number = 20; number > 0; --number)
      current.push_back(thread(number, 100, kNow - 60, random_text(8)));
    Classified c = classify(current);
    for (const ThreadRef& t : c.current) {
      bool expected = false, anywhere = false;
      for (const std::string& w : ng_words) {
        expected = expected || stands_on_boundaries(t->search_text, w);
        anywhere = anywhere || t->search_text.find(w) != std::string::npos;
      }
      EXPECT_EQ(t->ng_hidden, expected) << t->search_text;
      hidden += expected;
      inside_only += anywhere && !expected;
    }
  }
  // Both kinds of text were met: hidden ones, and ones where a word stood
  // only inside an escape.
  EXPECT_GT(hidden, 100);
  EXPECT_GT(inside_only, 100);
}
