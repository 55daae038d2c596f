// Whole-program tests of the two files people edit by hand: a boards list
// and an NG word file of random bytes or of lines of 100,000 bytes, and files
// that change or vanish while the program runs. The program must never stop
// for them, say what the file holds that it cannot use, and keep the last NG
// word list it could read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/catalog_builder.h"
#include "tests/support/fake_service.h"
#include "tests/support/files.h"
#include "tests/support/log_text.h"
#include "tests/support/page_text.h"
#include "tests/support/run_binary.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char kCatalog[] = "/cats/kanore.php?mode=cat";

std::string random_bytes(unsigned seed, size_t n) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

std::string catalog(const std::vector<std::pair<uint32_t, std::string>>& threads) {
  int64_t now = std::time(nullptr);
  std::vector<CatalogCell> cells;
  for (const auto& [number, text] : threads)
    cells.push_back(thread_cell("cats", number, now - 600, text, 60));
  return utf8_to_cp932(catalog_html(cells));
}

bool shows(const std::string& page, uint32_t number) { return shows_thread(page, "cats", number); }

class BadFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("catwatch-bad-files-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string write(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary | std::ios::trunc) << content;
    return path(name);
  }
  fs::path page() const { return dir_ / "out" / "alpha_cats.html"; }

  RunOptions options(std::vector<std::string> args, int proxy_port) const {
    RunOptions o;
    o.args = std::move(args);
    o.proxy_port = proxy_port;
    return o;
  }

  FakeService svc_;
  fs::path dir_;
};

TEST_F(BadFilesTest, BoardsListOfRandomBytesIsReportedLineByLine) {
  const std::regex parse_error("(.*): parse error at line (\\d+)");
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::string boards = write("boards.txt", random_bytes(seed, 20000));
    RunResult r = run_binary(options({"-o", path("out"), "-b", boards, "-n", path("none")}, 0));
    EXPECT_EQ(r.exit_code, 1);
    std::vector<std::string> lines = lines_of(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "no board found, exiting");
    lines.pop_back();
    // Every read of the file that is not passed over is one report, in order.
    int last = 0;
    for (const std::string& line : lines) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, parse_error)) << line;
      EXPECT_EQ(m[1], boards);
      EXPECT_GT(std::stoi(m[2]), last);
      last = std::stoi(m[2]);
    }
    EXPECT_GT(lines.size(), 10u);
  }
}

// A line of 100,000 bytes is one bad line, whatever its first 1023 bytes
// hold, and the boards after the long lines keep their places.
TEST_F(BadFilesTest, BoardsListWithLinesOf100000Bytes) {
  const std::string long_title =
      "http://alpha.kanore.net/cats/," + std::string(100000, 'T') + ",50,5\n";
  const std::string long_tail =
      "http://alpha.kanore.net/cats/,Alpha,50,1" + std::string(100000, 'x') + "\n";
  std::string boards =
      write("boards.txt", long_title + long_tail + "http://beta.kanore.net/cats/,Beta,50,3600\n" +
                              random_bytes(7, 100000));
  svc_.script("alpha", kCatalog, FakeAnswer::ok(catalog({{1, "one"}})));
  svc_.script("beta", kCatalog, FakeAnswer::ok(catalog({{1, "one"}})));
  RunOptions o = options({"-o", path("out"), "-b", boards, "-n", path("none")}, svc_.port());
  o.stop_when = [&] { return svc_.requests_for("beta", kCatalog).size() >= 1; };
  RunResult r = run_binary(o);
  ASSERT_TRUE(r.stopped);
  ASSERT_FALSE(r.timed_out) << r.err;

  std::vector<std::string> lines = lines_of(without_times(r.err));
  std::vector<std::string> head = {
      boards + ": parse error at line 1", boards + ": parse error at line 2",
      "[T] Get http://beta.kanore.net/cats/ (Beta) every 3600 seconds"};
  ASSERT_GT(lines.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
  // The random tail gives reports only, and the boards are visited.
  for (size_t i = head.size(); i < lines.size(); ++i)
    EXPECT_NE(lines[i].find(": parse error at line "), std::string::npos) << lines[i];
  EXPECT_EQ(svc_.requests_for("alpha", kCatalog).size(), 0u);
}

// `c` in UTF-8.
std::string utf8_of(uint32_t c) {
  std::string out;
  if (c < 0x80) return out += static_cast<char>(c), out;
  if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
  } else {
    if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    }
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
  }
  return out += static_cast<char>(0x80 | (c & 0x3F)), out;
}

// Lines of random characters of one to four bytes after "zz" (no line feed
// among them, so each line is one word that begins with zz).
std::string random_words(unsigned seed, int lines) {
  static constexpr uint32_t kFirst[] = {0x01, 0x80, 0x800, 0x10000};
  static constexpr uint32_t kSpan[] = {0x7F, 0x780, 0xD000, 0x100000};  // no surrogates
  std::mt19937 gen(seed);
  std::string out;
  for (int i = 0; i < lines; ++i) {
    out += "zz";
    for (unsigned n = gen() % 200; n > 0; --n) {
      unsigned kind = gen() % 4;
      uint32_t c = kFirst[kind] + gen() % kSpan[kind];
      out += utf8_of(c == '\n' ? 'n' : c);
    }
    out += '\n';
  }
  return out;
}

TEST_F(BadFilesTest, NgFileOfRandomBytesIsReadAndTheVisitGoesOn) {
  svc_.script("alpha", kCatalog,
              FakeAnswer::ok(catalog({{3, "三番目"}, {2, "second thread"}, {1, "one"}})));
  const std::regex allowed(
      "bad utf-8 encoding|\\[T\\] Updated NG word list \\(\\d+ words\\)|"
      "\\[T\\] (.*):\\d+: (no NG word left after decoding|not valid UTF-8|"
      "line longer than 1023 bytes); line ignored");
  struct Case {
    std::string content;
    int words;  // -1: whatever the bytes give
  } cases[] = {
      {random_bytes(11, 30000), -1},
      {random_bytes(12, 30000), -1},
      {random_words(13, 150), 150},
      {random_words(14, 300), 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    fs::remove(page());
    std::string ng = write("ngword.txt", c.content);
    RunResult r = run_binary(options({"-o", path("out"), "-n", ng, "alpha", "cats"}, svc_.port()));
    EXPECT_EQ(r.exit_code, 0);
    std::string err = without_times(r.err);
    for (const std::string& line : lines_of(err)) {
      std::smatch m;
      EXPECT_TRUE(std::regex_match(line, m, allowed)) << line;
      if (m[1].matched) {
        EXPECT_EQ(m[1], ng);
      }
    }
    std::string html = read_file(page());
    if (c.words < 0) {
      // Lines that are not UTF-8 give no word (each is said), so they hide
      // no thread. The few short lines of ASCII bytes alone are words, which
      // hide the threads that hold them; none is found in the first
      // thread's text.
      EXPECT_NE(err.find("[T] Updated NG word list ("), std::string::npos);
      EXPECT_GT(count_of(err, ": not valid UTF-8; line ignored\n"), 0);
      EXPECT_EQ(err.find("No threads found"), std::string::npos);
      EXPECT_TRUE(shows(html, 3));
    } else {
      EXPECT_NE(err.find("[T] Updated NG word list (" + std::to_string(c.words) + " words)\n"),
                std::string::npos);
      for (uint32_t n : {1u, 2u, 3u}) EXPECT_TRUE(shows(html, n)) << n;
    }
  }
}

// A line of 33,333 three-byte characters is one line longer than 1023
// bytes: it gives no word, none of its pieces hides a thread, and the word
// after it is a word of line 2.
TEST_F(BadFilesTest, NgFileWithALineOf100000Bytes) {
  std::string a;
  for (int i = 0; i < 33333; ++i) a += "あ";
  std::string ng = write("ngword.txt", a + "\nngword\n");
  std::string a341, a200;
  for (int i = 0; i < 341; ++i) a341 += "あ";
  for (int i = 0; i < 200; ++i) a200 += "あ";
  svc_.script("alpha", kCatalog,
              FakeAnswer::ok(catalog({{3, a341 + "x"}, {2, "an NGWORD here"}, {1, a200}})));
  RunResult r = run_binary(options({"-o", path("out"), "-n", ng, "alpha", "cats"}, svc_.port()));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(without_times(r.err), "[T] " + ng +
                                      ":1: line longer than 1023 bytes; line ignored\n"
                                      "[T] Updated NG word list (1 words)\n");
  std::string html = read_file(page());
  EXPECT_TRUE(shows(html, 3));
  EXPECT_FALSE(shows(html, 2));
  EXPECT_TRUE(shows(html, 1));
}

// Lines that give no word, each run once against one catalog: what the
// decoder leaves of a line in another charset, white space alone, and the
// pieces of a long line hide no thread; each is said with its line's number,
// and the words after them are kept.
TEST_F(BadFilesTest, NgLinesThatGiveNoWordHideNoThread) {
  svc_.script("alpha", kCatalog,
              FakeAnswer::ok(catalog({{7, "fig"},
                                      {6, "mango"},
                                      {5, "kiwi"},
                                      {4, "three"},
                                      {3, "か　な"},
                                      {2, "two words"},
                                      {1, "plum"}})));
  const std::string ng = path("ngword.txt");
  auto said = [&](int line, const std::string& why) {
    return "[T] " + ng + ":" + std::to_string(line) + ": " + why + "; line ignored\n";
  };
  auto not_utf8 = [&](int line) { return said(line, "not valid UTF-8"); };
  auto nothing = [&](int line) { return said(line, "no NG word left after decoding"); };
  auto too_long = [&](int line) { return said(line, "line longer than 1023 bytes"); };
  const std::string bad = "bad utf-8 encoding\n";  // the decoder's, for each bad byte
  const std::string long_word = std::string(1023, 'z') + " kiwi\n";  // 1,028 bytes
  struct Case {
    const char* what;
    std::string content;
    std::vector<uint32_t> hidden;
    std::string log;  // before "Updated NG word list"
    int words;
  } cases[] = {
      // Left as the decoder leaves them, these would hide the threads that
      // hold an l, a blank, an ideographic space, kiwi, an e, plum.
      {"CP932 猫", "\x94\x4c\n", {}, bad + not_utf8(1), 0},
      {"CP932 あ い", "\x82\xa0\x20\x82\xa2\n", {}, bad + bad + bad + bad + not_utf8(1), 0},
      {"a blank by reference", "&#32;\n", {}, nothing(1), 0},
      {"a tab by reference", "&#9;\n", {}, nothing(1), 0},
      {"a control character", "\x01\n", {}, nothing(1), 0},
      {"a full-width space alone", "\xe3\x80\x80\n", {}, nothing(1), 0},
      {"a word line of 1,028 bytes", long_word, {}, too_long(1), 0},
      {"a comment of 1,100 bytes",
       "#" + std::string(1022, 'x') + " e" + std::string(75, ' ') + "\n",
       {},
       "",
       0},
      {"a word cut in its last character", "plum\xe3\x81\n", {}, not_utf8(1), 0},
      {"a good word after bad lines",
       long_word + "\x94\x4c\nmango\n",
       {6},
       too_long(1) + bad + not_utf8(2),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(page());
    write("ngword.txt", c.content);
    RunResult r = run_binary(options({"-o", path("out"), "-n", ng, "alpha", "cats"}, svc_.port()));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(without_times(r.err),
              c.log + "[T] Updated NG word list (" + std::to_string(c.words) + " words)\n");
    std::string html = read_file(page());
    for (uint32_t n = 1; n <= 7; ++n) {
      bool hidden = std::find(c.hidden.begin(), c.hidden.end(), n) != c.hidden.end();
      EXPECT_EQ(shows(html, n), !hidden) << "thread " << n;
    }
  }
}

// Options for boards mode with a clock that runs `speed` times as fast (the
// pause between passes too), for tests that need many passes.
RunOptions fast_clock(RunOptions o, const std::string& library, int speed) {
  o.env = faketime_env(library, {{"FAKETIME", "+0 x" + std::to_string(speed)}});
  o.time_limit = std::chrono::seconds(60);
  return o;
}

// Boards mode with a clock that runs twelve times as fast. libfaketime also
// shifts the times that stat reports; each new NG word file is given a
// modification time a day ahead, so that its time differs from that of the
// file before it whatever the shift. While the program runs, the boards list
// is deleted, the NG word file changes, vanishes, becomes a directory and
// comes back with new words.
TEST_F(BadFilesTest, FilesThatChangeOrVanishWhileRunning) {
  std::string library = faketime_library();
  ASSERT_FALSE(library.empty()) << "libfaketime is needed (Debian package faketime)";

  svc_.script("alpha", kCatalog,
              FakeAnswer::ok(catalog({{3, "apple pie"}, {2, "banana split"}, {1, "cherry"}})));
  std::string boards = write("boards.txt", "http://alpha.kanore.net/cats/,Alpha,50,1\n");
  auto write_ng = [&](const std::string& words) {
    std::string p = write("ngword.txt", words);
    fs::last_write_time(p, fs::file_time_type::clock::now() + 24h);
    return p;
  };
  std::string ng = write_ng("apple\n");
  RunOptions o =
      fast_clock(options({"-o", path("out"), "-b", boards, "-n", ng}, svc_.port()), library, 12);

  // Each step waits for what the page must show, then changes the files.
  // Twelve passes are a minute of the program's clock: the NG word file is
  // looked at again within them.
  enum Step { first_page, banana_hidden, file_gone, file_is_directory, cherry_hidden, done };
  Step step = first_page;
  size_t step_start = 0;
  std::vector<std::string> broken;  // what a page showed that it must not
  auto passes = [&] { return svc_.requests_for("alpha", kCatalog).size(); };
  o.stop_when = [&] {
    std::string html = read_file(page());
    if (html.empty()) return false;
    switch (step) {
      case first_page:
        if (shows(html, 3)) broken.push_back("apple shown on the first page");
        fs::remove(boards);
        write_ng("banana\n");
        step = banana_hidden;
        break;
      case banana_hidden:
        if (!shows(html, 2) && shows(html, 3) && shows(html, 1)) {
          fs::remove(ng);
          step = file_gone;
          step_start = passes();
        }
        break;
      case file_gone:
      case file_is_directory:
        if (shows(html, 2)) broken.push_back("banana shown after the NG word file went");
        if (passes() < step_start + 14) break;
        if (step == file_gone) {
          fs::create_directory(ng);
          step = file_is_directory;
        } else {
          fs::remove(ng);
          write_ng("cherry\n");
          step = cherry_hidden;
        }
        step_start = passes();
        break;
      case cherry_hidden:
        if (!shows(html, 1) && shows(html, 2) && shows(html, 3)) step = done;
        break;
      case done:
        break;
    }
    return step == done;
  };
  RunResult r = run_binary(o);
  ASSERT_TRUE(r.stopped);
  ASSERT_FALSE(r.timed_out) << "stuck before step " << step << " after " << passes() << " passes\n"
                            << r.err;
  EXPECT_EQ(r.term_signal, SIGTERM);
  EXPECT_EQ(broken, std::vector<std::string>{});
  // Three readings; the missing file is passed over silently, the
  // directory, tried in every pass, is said once.
  EXPECT_EQ(without_times(r.err),
            "[T] Updated NG word list (1 words)\n"
            "[T] Get http://alpha.kanore.net/cats/ (Alpha) every 1 seconds\n"
            "[T] Updated NG word list (1 words)\n"
            "[T] cannot read NG word list " +
                ng + " - " + std::strerror(EISDIR) +
                "\n"
                "[T] Updated NG word list (1 words)\n");
}

// An NG word file that the program may not read, over many passes of boards
// mode: said once for each spell, not again until a reading has succeeded,
// and the words of the last reading go on hiding their threads. Run as an
// unprivileged user when the test runs as root, whom no mode keeps out.
TEST_F(BadFilesTest, NgFileThatCannotBeReadIsSaidOnceAndItsLastWordsStay) {
  std::string library = faketime_library();
  ASSERT_FALSE(library.empty()) << "libfaketime is needed (Debian package faketime)";
  svc_.script("alpha", kCatalog,
              FakeAnswer::ok(catalog({{3, "apple pie"}, {2, "banana split"}, {1, "cherry"}})));
  std::string boards = write("boards.txt", "http://alpha.kanore.net/cats/,Alpha,50,1\n");
  std::string ng = write("ngword.txt", "apple\n");
  fs::permissions(dir_ / "out", fs::perms::all);
  auto replace_ng = [&](const std::string& words, fs::perms mode) {
    fs::permissions(ng, fs::perms::owner_write);
    write("ngword.txt", words);
    fs::permissions(ng, mode);
  };
  const fs::perms readable = fs::perms::owner_read | fs::perms::owner_write |
                             fs::perms::group_read | fs::perms::others_read;
  RunOptions o =
      fast_clock(options({"-o", path("out"), "-b", boards, "-n", ng}, svc_.port()), library, 60);
  if (geteuid() == 0) {
    // libfaketime goes into the program only: loaded into setpriv, it would
    // leave the program its shared clock, which the other user may not open.
    std::erase_if(o.env, [](const auto& e) { return e.first == "LD_PRELOAD"; });
    o.prefix = {"setpriv",        "--reuid=65534", "--regid=65534",
                "--clear-groups", "env",           "LD_PRELOAD=" + library};
    // The other user runs a copy in the test's folder, opened to it: the
    // build folder may stand where that user cannot go.
    fs::permissions(dir_, fs::perms(0755));
    o.binary = binary_copy_in(dir_);
    ASSERT_FALSE(o.binary.empty()) << "cannot copy the binary into " << dir_;
  }

  // After the first page, each step changes the file and lets 20 passes go
  // by (more than 100 s of the program's clock, so the file is looked at
  // again, and once it fails, in every pass), then looks at the page.
  enum Step { first_page, unreadable, readable_again, unreadable_again, done };
  Step step = first_page;
  size_t step_start = 0;
  std::vector<std::string> broken;
  auto passes = [&] { return svc_.requests_for("alpha", kCatalog).size(); };
  o.stop_when = [&] {
    std::string html = read_file(page());
    if (html.empty() || (step != first_page && passes() < step_start + 20)) return false;
    bool apple = shows(html, 3), banana = shows(html, 2);
    switch (step) {
      case first_page:
      case unreadable:
        if (apple || !banana) broken.push_back("apple not hidden while the file is unreadable");
        if (step == first_page) {
          replace_ng("banana\n", fs::perms::none);
          step = unreadable;
        } else {
          fs::permissions(ng, readable);
          step = readable_again;
        }
        break;
      case readable_again:
        if (!apple || banana) broken.push_back("banana not hidden once readable");
        replace_ng("cherry\n", fs::perms::none);
        step = unreadable_again;
        break;
      case unreadable_again:
        if (!apple || banana) broken.push_back("banana not hidden while unreadable again");
        step = done;
        break;
      case done:
        break;
    }
    step_start = passes();
    return step == done;
  };
  RunResult r = run_binary(o);
  fs::permissions(ng, readable);
  ASSERT_TRUE(r.stopped) << r.err;
  ASSERT_FALSE(r.timed_out) << "stuck before step " << step << " after " << passes() << " passes\n"
                            << r.err;
  EXPECT_EQ(broken, std::vector<std::string>{});
  const std::string denied =
      "[T] cannot read NG word list " + ng + " - " + std::strerror(EACCES) + "\n";
  EXPECT_EQ(without_times(r.err),
            "[T] Updated NG word list (1 words)\n"
            "[T] Get http://alpha.kanore.net/cats/ (Alpha) every 1 seconds\n" +
                denied + "[T] Updated NG word list (1 words)\n" + denied);
}

}  // namespace
