#include "catalog/ng_words.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "catalog/clock.h"
#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/files.h"

namespace {

using Words = std::vector<std::string>;

constexpr int32_t kStart = 1700000000;
int32_t fake_now = kStart;
int32_t fake_clock() { return fake_now; }

const char kUpdated0[] = "Updated NG word list (0 words)\n";

class NgWords : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (temp_.path() / "ngword.txt").string();
    ng_words.clear();
    ng_words_checked_at = 0;
    ng_words_read_stamp = {};
    ng_words_unreadable_logged = false;
    fake_now = kStart;
    set_clock(fake_clock);
  }

  void TearDown() override { set_clock(nullptr); }

  // Writes the file and gives it the modification time `mtime` (and
  // `nsec` nanoseconds).
  void write(const std::string& content, int32_t mtime, long nsec = 0) {
    ASSERT_TRUE(write_file(path_, content));
    set_mtime(mtime, nsec);
  }

  void set_mtime(int32_t mtime, long nsec = 0) {
    timespec times[2] = {{mtime, nsec}, {mtime, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  }

  // A reading from the start: the next call examines and reads the file.
  void forget_last_reading() {
    ng_words_checked_at = 0;
    ng_words_read_stamp = {};
  }

  // Calls load_ng_words at `now` and returns what it wrote to stderr.
  std::string load_at(int32_t now) {
    fake_now = now;
    StderrCapture capture;
    load_ng_words(path_.c_str());
    return capture.text();
  }

  TempDir temp_{"catwatch-ngwords"};
  std::string path_;
};

// The "[HH:MM:SS] " that log lines written at `now` begin with.
std::string prefix_at(int32_t now) {
  std::tm t = local_time(now);
  char buf[16];
  std::snprintf(buf, sizeof buf, "[%02d:%02d:%02d] ", t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

// The text of a log line without its "[HH:MM:SS] " prefix.
std::string without_prefix(const std::string& log) {
  return log.size() > 11 && log[0] == '[' ? log.substr(11) : log;
}

TEST_F(NgWords, EachLineGivesItsFoldedWord) {
  const std::string bom = "\xef\xbb\xbf";
  struct Case {
    const char* what;
    std::string content;
    Words words;
  } cases[] = {
      {"LF", "abc\ndef\n", {"abc", "def"}},
      {"CR LF", "abc\r\ndef\r\n", {"abc", "def"}},
      {"no final line end", "abc\ndef", {"abc", "def"}},
      {"blank and white-space lines", "\n \t \n\v\f\r\nx\n", {"x"}},
      {"white space inside stays", "  a \t b  \n", {"a   b"}},  // the tab as a space
      {"blanks and U+3000 inside a word stay",
       "&#32;x\na\xe3\x80\x80"
       "b\n",
       {" x",
        "a\xe3\x80\x80"
        "b"}},
      {"a line of 1,023 bytes", std::string(1023, 'a') + "\n", {std::string(1023, 'a')}},
      {"comment only at the first byte", "#comment\n  #tag  \n", {"#tag"}},
      {"duplicates stay, order kept", "b\na\nb\n", {"b", "a", "b"}},
      {"capitals fold", "ABC\n\xef\xbc\xa1\xef\xbc\xa2\xef\xbc\xa3\n", {"abc", "abc"}},
      {"ampersand reference and plain", "a&amp;b\na&b\n", {"a\\u0026b", "a\\u0026b"}},
      {"half-width katakana", "\xef\xbd\xb1\n", {"\xe3\x82\xa2"}},
      {"a NUL ends the word", std::string("ab\0cd\n", 6), {"ab"}},
      {"a NUL first hides the line", std::string("\0ab\nx\n", 6), {"x"}},
      // The mark that editors put at the start of a "UTF-8" file.
      {"byte-order mark before a word", bom + "abc\nx\n", {"abc", "x"}},
      {"byte-order mark before a comment", bom + "#x\n#y\n", {}},
      {"byte-order mark and CR LF alone", bom + "\r\nx\r\n", {"x"}},
      {"only the first of two marks", bom + bom + "a\n", {bom + "a"}},
      {"a mark on the second line stays", "x\n" + bom + "a\n", {"x", bom + "a"}},
      {"a character that only begins like the mark",
       "\xef\xbb\xbe" + std::string("a\n"),
       {"\xef\xbb\xbe" + std::string("a")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ng_words = {"old"};
    forget_last_reading();
    write(c.content, kStart - 100);
    std::string log = load_at(kStart);
    EXPECT_EQ(ng_words, c.words);
    EXPECT_EQ(without_prefix(log),
              "Updated NG word list (" + std::to_string(c.words.size()) + " words)\n");
    EXPECT_EQ(ng_words_checked_at, kStart);
  }
}

TEST_F(NgWords, EmptyFileOrOnlyCommentsGivesAnEmptyList) {
  for (const char* content : {"", "# one\n\n   \n#two"}) {
    SCOPED_TRACE(content);
    ng_words = {"old"};
    forget_last_reading();
    write(content, kStart - 100);
    EXPECT_EQ(without_prefix(load_at(kStart)), kUpdated0);
    EXPECT_TRUE(ng_words.empty());
  }
}

// A line is one line, whatever its length: a comment stays a comment, and
// any other line longer than 1023 bytes gives no word (no piece of it is
// decoded), with its number.
TEST_F(NgWords, LongLineGivesNoWordAndIsSaid) {
  const std::string a1022(1022, 'a');
  const std::string a1023(1023, 'a');
  const std::string said =
      prefix_at(kStart) + path_ + ":1: line longer than 1023 bytes; line ignored\n";
  struct Case {
    const char* what;
    std::string line;
    Words words;
    std::string log;  // before "Updated NG word list"
  } cases[] = {
      {"1,500 bytes", a1023 + std::string(477, 'b'), {}, said},
      {"a word past byte 1023", a1023 + "  b  ", {}, said},
      {"a comment mark past byte 1023", a1023 + "#rest", {}, said},
      {"a character cut at byte 1023", a1022 + "\xe3\x81\x82" + std::string(475, 'b'), {}, said},
      // The file is read as it stands: the carriage return is a byte of the line.
      {"1,023 bytes and CR LF", a1023 + "\r", {}, said},
      {"a comment of 1,100 bytes",
       "#" + std::string(1022, 'x') + " e" + std::string(75, ' '),
       {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    forget_last_reading();
    write(c.line + "\nlast\n", kStart - 100);
    std::string log = load_at(kStart);
    Words expected = c.words;
    expected.push_back("last");
    EXPECT_EQ(ng_words, expected);
    EXPECT_EQ(log, c.log + prefix_at(kStart) + "Updated NG word list (" +
                       std::to_string(expected.size()) + " words)\n");
  }
}

TEST_F(NgWords, MissingFileIsSilentAndLookedForAgain) {
  EXPECT_EQ(load_at(kStart), "");
  EXPECT_TRUE(ng_words.empty());
  EXPECT_EQ(ng_words_checked_at, 0);

  // Still never checked successfully, so the very next call looks again.
  write("spam\n", kStart);
  EXPECT_EQ(without_prefix(load_at(kStart + 5)), "Updated NG word list (1 words)\n");
  EXPECT_EQ(ng_words, Words{"spam"});
  EXPECT_EQ(ng_words_checked_at, kStart + 5);
}

TEST_F(NgWords, FileThatVanishesKeepsTheList) {
  write("spam\n", kStart - 100);
  load_at(kStart);
  ASSERT_EQ(ng_words, Words{"spam"});
  std::remove(path_.c_str());
  EXPECT_EQ(load_at(kStart + 60), "");
  EXPECT_EQ(ng_words, Words{"spam"});
  EXPECT_EQ(ng_words_checked_at, kStart);
}

// A line that is not UTF-8 gives scraps of a word, and one that folds to
// nothing or to white space alone a word found in every text or nearly:
// either is left out and said, with the line's number in the file.
TEST_F(NgWords, LineThatGivesNoWordIsSaid) {
  const std::string bad = "bad utf-8 encoding\n";  // the decoder's, for each bad byte
  auto said = [&](int line, const char* why) {
    return prefix_at(kStart) + path_ + ":" + std::to_string(line) + ": " + why + "; line ignored\n";
  };
  auto nothing = [&](int line) { return said(line, "no NG word left after decoding"); };
  auto not_utf8 = [&](int line) { return said(line, "not valid UTF-8"); };
  const std::string a1023(1023, 'a');
  struct Case {
    const char* what;
    std::string content;
    Words words;
    std::string log;  // before "Updated NG word list"
  } cases[] = {
      // "あ" saved as CP932: two bytes that are no UTF-8.
      {"CP932 among UTF-8 words",
       "good\n\x82\xa0\nword\n",
       {"good", "word"},
       bad + bad + not_utf8(2)},
      {"a reference to nothing", "&#;\nx\n", {"x"}, nothing(1)},
      {"white space around", "  \x82\xa0 \t\r\nx\r\n", {"x"}, bad + bad + not_utf8(1)},
      {"what is left after bad bytes goes too",
       "\x82\xa0"
       "ab\n",
       {},
       bad + bad + not_utf8(1)},
      // The decoder drops an unfinished character at the end without a word.
      {"a character cut at the end", "ab\xe3\x81\nx\n", {"x"}, not_utf8(1)},
      {"a blank by reference", "&#32;\n", {}, nothing(1)},
      {"a tab by reference", "&#9;\n", {}, nothing(1)},
      {"a control character", "\x01\x1f\n", {}, nothing(1)},
      {"an ideographic space", "\xe3\x80\x80\n", {}, nothing(1)},
      {"ideographic spaces and blanks by reference", "&#x3000;&#32;&#12288;\n", {}, nothing(1)},
      {"comments and blank lines count", "# words\n\n   \nx\n&#;\n", {"x"}, nothing(5)},
      {"no final line end", "x\n&#;", {"x"}, nothing(2)},
      {"a long line is one line",
       "x\n" + a1023 + "\x82\xa0\n&#;\n",
       {"x"},
       said(2, "line longer than 1023 bytes") + nothing(3)},
      {"a line of 1,023 bytes and its line feed",
       "x\n" + a1023 + "\n&#;\n",
       {"x", a1023},
       nothing(3)},
      {"every line", "&#;\n\x80\n", {}, nothing(1) + bad + not_utf8(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    forget_last_reading();
    write(c.content, kStart - 100);
    std::string log = load_at(kStart);
    EXPECT_EQ(ng_words, c.words);
    EXPECT_EQ(log, c.log + prefix_at(kStart) + "Updated NG word list (" +
                       std::to_string(c.words.size()) + " words)\n");
  }
}

// A path whose status can be read but that cannot be read itself: said once
// when that begins, not again until a reading has succeeded; the list and
// the check time stay, so the next call tries again.
TEST_F(NgWords, FileThatCannotBeReadIsSaidOnceForEachSpell) {
  const std::string cannot_read =
      "cannot read NG word list " + path_ + " - " + std::strerror(EISDIR) + "\n";
  auto make_directory = [&] {
    std::remove(path_.c_str());
    ASSERT_EQ(mkdir(path_.c_str(), 0755), 0);
  };
  auto make_file = [&](const std::string& content, int32_t mtime) {
    ASSERT_EQ(rmdir(path_.c_str()), 0);
    write(content, mtime);
  };
  make_directory();
  EXPECT_EQ(without_prefix(load_at(kStart)), cannot_read);
  EXPECT_TRUE(ng_words.empty());
  EXPECT_EQ(ng_words_checked_at, 0);
  EXPECT_EQ(load_at(kStart + 5), "");  // tried again, silently
  make_file("spam\n", kStart);
  EXPECT_EQ(without_prefix(load_at(kStart + 10)), "Updated NG word list (1 words)\n");

  make_directory();
  EXPECT_EQ(without_prefix(load_at(kStart + 70)), cannot_read);  // a new spell
  EXPECT_EQ(ng_words, Words{"spam"});
  EXPECT_EQ(ng_words_checked_at, kStart + 10);
  EXPECT_EQ(load_at(kStart + 75), "");
  EXPECT_EQ(load_at(kStart + 200), "");
  EXPECT_EQ(ng_words, Words{"spam"});
  // Gone in between: still the same spell.
  ASSERT_EQ(rmdir(path_.c_str()), 0);
  EXPECT_EQ(load_at(kStart + 205), "");
  ASSERT_EQ(mkdir(path_.c_str(), 0755), 0);
  EXPECT_EQ(load_at(kStart + 210), "");
  EXPECT_EQ(ng_words_checked_at, kStart + 10);
}

// A file the process may not open gives the system's reason. Run in a child
// as an unprivileged user when the test runs as root, whom no mode keeps out.
TEST_F(NgWords, FileWithoutReadPermissionIsSaid) {
  write("spam\n", kStart - 100);
  ASSERT_EQ(chmod(path_.c_str(), 0), 0);
  ASSERT_EQ(chmod(temp_.path().c_str(), 0755), 0);
  ng_words = {"kept"};
  StderrCapture capture;
  int result = run_in_child(
      [&] {
        load_ng_words(path_.c_str());
        load_ng_words(path_.c_str());
        return ng_words == Words{"kept"} && ng_words_checked_at == 0 ? 0 : 1;
      },
      geteuid() == 0 ? 65534 : -1, geteuid() == 0 ? 65534 : -1);
  EXPECT_EQ(result, 0) << "the list or the check time changed";
  EXPECT_EQ(without_prefix(capture.text()),
            "cannot read NG word list " + path_ + " - " + std::strerror(EACCES) + "\n");
}

// Examined at most once a minute; read when the file is not the one of the
// last reading: another modification time, to the nanosecond, or size.
TEST_F(NgWords, ReadWhenTimeOrSizeDiffersFromTheLastReading) {
  write("one\n", kStart - 100);
  ASSERT_EQ(without_prefix(load_at(kStart)), "Updated NG word list (1 words)\n");

  // Each step: the file's content and modification time, the time of the
  // call, and what the list and the check time are afterwards.
  struct Step {
    const char* what;
    std::string content;
    int32_t mtime;
    long nsec;
    int32_t now;
    bool read;
    Words words;
    int32_t checked_at;
  } steps[] = {
      {"changed, but within the minute",
       "two\n",
       kStart + 10,
       0,
       kStart + 59,
       false,
       {"one"},
       kStart},
      {"a minute after the check",
       "two\n",
       kStart + 10,
       0,
       kStart + 60,
       true,
       {"two"},
       kStart + 60},
      {"the same file again", "two\n", kStart + 10, 0, kStart + 120, false, {"two"}, kStart + 120},
      {"changed in the second of the check",
       "three\n",
       kStart + 120,
       0,
       kStart + 180,
       true,
       {"three"},
       kStart + 180},
      {"replaced by an older file",
       "four\n",
       kStart - 500,
       0,
       kStart + 240,
       true,
       {"four"},
       kStart + 240},
      {"older still, same size",
       "fore\n",
       kStart - 600,
       0,
       kStart + 300,
       true,
       {"fore"},
       kStart + 300},
      {"same time, another size",
       "forty\n",
       kStart - 600,
       0,
       kStart + 360,
       true,
       {"forty"},
       kStart + 360},
      {"same size, only the nanoseconds differ",
       "fifty\n",
       kStart - 600,
       500,
       kStart + 420,
       true,
       {"fifty"},
       kStart + 420},
      {"content changed, time and size kept",
       "sixty\n",
       kStart - 600,
       500,
       kStart + 480,
       false,
       {"fifty"},
       kStart + 480},
      // The clock set back past the last check: examined at once, and the
      // minute counts from there.
      {"clock set back", "seven\n", kStart + 500, 0, kStart - 1000, true, {"seven"}, kStart - 1000},
      {"back, within the minute of that check",
       "eight\n",
       kStart + 510,
       0,
       kStart - 941,
       false,
       {"seven"},
       kStart - 1000},
      {"back, a minute after it",
       "eight\n",
       kStart + 510,
       0,
       kStart - 940,
       true,
       {"eight"},
       kStart - 940},
      {"set back again, file unchanged",
       "eight\n",
       kStart + 510,
       0,
       kStart - 5000,
       false,
       {"eight"},
       kStart - 5000},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    write(s.content, s.mtime, s.nsec);
    std::string log = load_at(s.now);
    EXPECT_EQ(ng_words, s.words);
    EXPECT_EQ(ng_words_checked_at, s.checked_at);
    EXPECT_EQ(without_prefix(log), s.read ? "Updated NG word list (1 words)\n" : "");
  }
}

// The first examination reads the file, whatever its time.
TEST_F(NgWords, FirstExaminationReadsTheFileWhateverItsTime) {
  for (int32_t mtime : {kStart - 100, 0, -100, kStart + 100}) {
    SCOPED_TRACE(mtime);
    forget_last_reading();
    ng_words.clear();
    write("one\n", mtime);
    EXPECT_EQ(without_prefix(load_at(kStart)), "Updated NG word list (1 words)\n");
    EXPECT_EQ(ng_words, Words{"one"});
  }
}

}  // namespace
