// Whole-program tests: the built catwatch binary, its options, start-up checks,
// scheduling loop and single run, against the fake service on loopback.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/catalog_builder.h"
#include "tests/support/fake_service.h"
#include "tests/support/files.h"
#include "tests/support/log_text.h"
#include "tests/support/net.h"
#include "tests/support/run_binary.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kBinary = CATWATCH_BINARY;
const std::string kUsage =
    "Usage: " + kBinary +
    " [-o /path/to/output/directory] [-b /path/to/boards.txt] [-n /path/to/ngword.txt]\n";
const std::string kNoBoard = "no board found, exiting\n";

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_ / "out"); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::string write(const std::string& name, const std::string& content) const {
    write_file(path(name), content);
    return path(name);
  }

  // Runs the binary in the test's folder; the proxy is the fake service, or a
  // dead port when there is none, so that nothing leaves loopback.
  RunResult run(std::vector<std::string> args, std::optional<int> proxy_port = std::nullopt,
                std::function<bool()> stop_when = nullptr,
                std::chrono::milliseconds limit = 20000ms) const {
    RunOptions o;
    o.args = std::move(args);
    o.cwd = dir_.string();
    o.proxy_port = proxy_port ? *proxy_port : closed_port();
    o.stop_when = std::move(stop_when);
    o.time_limit = limit;
    return run_binary(o);
  }

  TempDir temp_{"catwatch-app"};
  fs::path dir_ = temp_.path();
};

// The exit statuses: the single run came to its end; start-up or the single
// run failed; the command line was not understood.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// A run that ended by itself with `status`.
void expect_exit(const RunResult& r, int status) {
  EXPECT_FALSE(r.stopped) << r.err;
  EXPECT_EQ(r.exit_code, status) << r.err;
}

TEST_F(AppTest, BadOptionOrMissingValuePrintsUsageAndReadsNothing) {
  // The files exist and would show in the log if they were read.
  std::string ng = write("ng.txt", "word\n");
  std::string boards = write("boards.txt", "http://alpha.kanore.net/cats/,Alpha,50,300\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"unknown letter", {"-n", ng, "-b", boards, "-x"}},
      {"unknown letter between positionals", {"srv", "-q", "brd"}},
      {"-o without value", {"-n", ng, "-b", boards, "-o"}},
      {"-m without value", {"-n", ng, "-m"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run(c.args);
    expect_exit(r, kExitUsage);
    std::vector<std::string> lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0].rfind(kBinary + ": ", 0), 0u) << lines[0];  // the parser's own words
    EXPECT_EQ(lines[1] + "\n", kUsage);
  }
}

// Every way the program ends by itself, with the status a caller sees and
// the messages that tell a user why, as they were before statuses told it.
TEST_F(AppTest, ExitStatusTellsWhetherAnythingRan) {
  FakeService svc;
  const std::string cat = "/brd/kanore.php?mode=cat";
  const std::string one_thread =
      utf8_to_cp932(catalog_html({thread_cell("brd", 123, 1700000000, "hello", 5)}));
  svc.script("fine", cat, FakeAnswer::ok(one_thread));
  svc.script("quiet", cat, FakeAnswer::ok(utf8_to_cp932(catalog_html({}))));
  svc.script("gone", cat, FakeAnswer::with_status(404));
  svc.script("dropped", cat, FakeAnswer::closed());
  svc.script("blocked", cat, FakeAnswer::ok(one_thread));
  const std::string out = path("out");
  fs::create_directories(dir_ / "out" / "blocked_brd.html");  // a folder holds the page's name
  const std::string ng = write("ng.txt", "word\n");
  const std::string file = write("plain.txt", "x");
  const std::string no_board = write("comments.txt", "# none yet\n");
  const std::string missing = path("missing");
  const std::string ng_note = "[T] Updated NG word list (1 words)\n";
  auto url = [&](const char* server) {
    return "http://" + std::string(server) + ".kanore.net/brd/kanore.php?mode=cat";
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;  // for kExitUsage only the last line: the parser's own words come first
  };
  const Case cases[] = {
      {"unknown option", {"-n", ng, "-x"}, kExitUsage, kUsage},
      {"option without its value", {"-n", ng, "-o"}, kExitUsage, kUsage},
      {"output directory missing",
       {"-o", missing, "-n", ng},
       kExitFailed,
       missing + ": " + std::strerror(ENOENT) + "\n"},
      {"output is a file", {"-o", file, "-n", ng}, kExitFailed, file + " is not a directory\n"},
      {"boards list cannot be opened",
       {"-o", out, "-n", ng, "-b", missing},
       kExitFailed,
       ng_note + "cannot open " + missing + "\n" + kNoBoard},
      {"boards list without a board",
       {"-o", out, "-n", ng, "-b", no_board},
       kExitFailed,
       ng_note + kNoBoard},
      {"single run, download failed",
       {"-o", out, "-n", ng, "dropped", "brd"},
       kExitFailed,
       ng_note + "[T] curl error: " + curl_easy_strerror(CURLE_GOT_NOTHING) + " - " +
           url("dropped") + "\n"},
      {"single run, status other than 200",
       {"-o", out, "-n", ng, "gone", "brd"},
       kExitFailed,
       ng_note + "[T] error: server returned 404 instead of 200 - " + url("gone") + "\n"},
      {"single run, page not written",
       {"-o", out, "-n", ng, "blocked", "brd"},
       kExitFailed,
       ng_note + "[T] error: cannot write " + out + "/blocked_brd.html - " + std::strerror(EISDIR) +
           "\n"},
      {"single run, page written", {"-o", out, "-n", ng, "fine", "brd"}, kExitDone, ng_note},
      {"single run, catalog without threads",
       {"-o", out, "-n", ng, "quiet", "brd"},
       kExitDone,
       ng_note + "[T] No threads found at http://quiet.kanore.net/brd/\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run(c.args, svc.port());
    expect_exit(r, c.status);
    std::string err = without_times(r.err);
    if (c.status == kExitUsage) {
      std::vector<std::string> lines = lines_of(err);
      ASSERT_EQ(lines.size(), 2u) << err;
      EXPECT_EQ(lines[1] + "\n", c.err);
    } else {
      EXPECT_EQ(err, c.err);
    }
  }
  EXPECT_TRUE(fs::exists(dir_ / "out" / "fine_brd.html"));
  EXPECT_FALSE(fs::exists(dir_ / "out" / "quiet_brd.html"));
}

TEST_F(AppTest, OutputDirectoryMustExistAndBeADirectory) {
  std::string ng = write("ng.txt", "word\n");
  std::string file = write("plain.txt", "x");
  std::string missing = path("missing");
  struct Case {
    const char* name;
    std::string dir;
    std::string err;
  };
  const Case cases[] = {
      {"missing", missing, missing + ": " + std::strerror(ENOENT) + "\n"},
      {"missing below a file", file + "/sub", file + "/sub: " + std::strerror(ENOTDIR) + "\n"},
      {"a file", file, file + " is not a directory\n"},
      {"a file with a trailing slash", file + "/", file + "/ is not a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run({"-o", c.dir, "-n", ng, "-b", path("none.txt")});
    expect_exit(r, kExitFailed);
    EXPECT_EQ(r.err, c.err);  // neither the NG word file nor the boards list was read
  }
}

TEST_F(AppTest, ExitsWhenNoBoardIsFound) {
  std::string ng = write("ng.txt", "# comment\nword\n");
  std::string comments = write("comments.txt", "# only\n\r\nnot a board\n#http://a.b/c/,T,1,2\n");
  std::string empty = write("empty.txt", "");
  std::string missing = path("missing.txt");
  std::string folder = path("out");
  const std::string ng_note = "[T] Updated NG word list (1 words)\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"missing file",
       {"-n", ng, "-b", missing},
       ng_note + "cannot open " + missing + "\n" + kNoBoard},
      {"a directory",
       {"-n", ng, "-b", folder},
       ng_note + "cannot open " + folder + "\n" + kNoBoard},
      {"only comments and a bad line",
       {"-n", ng, "-b", comments},
       ng_note + comments + ": parse error at line 3\n" + kNoBoard},
      {"empty file", {"-n", ng, "-b", empty}, ng_note + kNoBoard},
      {"one positional argument is ignored",
       {"-n", ng, "-b", missing, "lonely"},
       ng_note + "cannot open " + missing + "\n" + kNoBoard},
      {"value beginning with a dash is taken", {"-b", "-n"}, "cannot open -n\n" + kNoBoard},
      {"a later option wins",
       {"-b", empty, "-b", missing},
       "cannot open " + missing + "\n" + kNoBoard},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run(c.args);
    expect_exit(r, kExitFailed);
    EXPECT_EQ(without_times(r.err), c.err);
  }
}

// Options after a positional argument are options, also where the
// environment asks the C library's parser to stop at the first positional.
TEST_F(AppTest, OptionsFollowPositionalArgumentsWhateverTheEnvironment) {
  std::string missing = path("nonexist");
  const std::string no_dir = missing + ": " + std::strerror(ENOENT) + "\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"one positional between options", {"-b", path("none.txt"), "srv", "-o", missing}, no_dir},
      {"options after two positionals", {"srv", "brd", "-o", missing}, no_dir},
      {"options around a lone dash", {"-", "-b", "-n", "brd", "-o", missing}, no_dir},
  };
  for (const char* posixly_correct : {"", "1"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (*posixly_correct ? " with POSIXLY_CORRECT" : ""));
      RunOptions o;
      o.args = c.args;
      o.cwd = dir_.string();
      o.proxy_port = closed_port();
      if (*posixly_correct) o.env = {{"POSIXLY_CORRECT", posixly_correct}};
      RunResult r = run_binary(o);
      expect_exit(r, kExitFailed);
      EXPECT_EQ(r.err, c.err);  // the output directory was checked: no single run, no board read
    }
  }
}

TEST_F(AppTest, NoArgumentsReadTheDefaultFilesInTheWorkingDirectory) {
  write("ngword.txt", "a\nb\n");
  write("boards.txt", "# nothing yet\n");
  RunResult r = run({});
  expect_exit(r, kExitFailed);
  EXPECT_EQ(without_times(r.err), "[T] Updated NG word list (2 words)\n" + kNoBoard);
}

TEST_F(AppTest, MaxThreadCountIsRoundedUpToAMultipleOf25) {
  struct Case {
    std::vector<std::string> args;
    const char* note;  // the rounded count, or nullptr for no note
  };
  const Case cases[] = {
      {{"-m", "1"}, "25"},
      {{"-m24"}, "25"},
      {{"-m", "26"}, "50"},
      {{"-m", "701"}, "725"},
      {{"-m", "-10"}, "25"},
      {{"-m", "-30"}, "0"},
      {{"-m", " +7x"}, "25"},
      {{"-m", "700"}, nullptr},
      {{"-m", "0"}, nullptr},
      {{"-m", "-25"}, nullptr},
      {{"-m", "abc"}, nullptr},
      {{"-m", "1", "-m", "50"}, nullptr},
      {{}, nullptr},
      // Past the 32-bit range: held at its top, rounded to the last multiple that fits.
      {{"-m", "2147483647"}, "2147483625"},
      {{"-m", "99999999999"}, "2147483625"},
      {{"-m", "-99999999999"}, "-2147483600"},
  };
  std::string missing = path("missing.txt");
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-b", missing});
    SCOPED_TRACE(::testing::PrintToString(args));
    RunResult r = run(args);
    expect_exit(r, kExitFailed);
    std::string note =
        c.note ? std::string("[T] Note: max thread count is set to ") + c.note + "\n" : "";
    EXPECT_EQ(without_times(r.err), note + "cannot open " + missing + "\n" + kNoBoard);
  }
}

TEST_F(AppTest, BoardsAllDisabledKeepTheLoopRunningWithoutVisits) {
  FakeService svc;
  std::string boards =
      write("boards.txt",
            "http://alpha.kanore.net/cats/,Alpha,50,0\nhttp://beta.kanore.net/cats/,Beta,50,0\n");
  RunResult r =
      run({"-o", path("out"), "-b", boards, "-n", path("none.txt")}, svc.port(), nullptr, 1500ms);
  EXPECT_TRUE(r.timed_out) << "the loop ended by itself: " << r.err;
  EXPECT_EQ(r.term_signal, SIGTERM);
  EXPECT_EQ(r.err, "");  // disabled boards are not announced, and no board is missing
  EXPECT_EQ(svc.request_count(), 0u);
}

// Boards mode over two passes: every enabled board is visited in file order in
// the first pass with the catalog URL and cookie; a failing board comes back
// in the next pass, a board that succeeded waits for its interval, and a
// disabled one is never visited.
TEST_F(AppTest, LoopVisitsDueBoardsAndRetriesFailures) {
  FakeService svc;
  const std::string catalog = "/cats/kanore.php?mode=cat";
  svc.script("alpha", catalog, FakeAnswer::ok(""));
  svc.script("beta", catalog, FakeAnswer::with_status(404, "gone"));
  svc.script("delta", catalog, FakeAnswer::ok(""));
  svc.script("gamma", catalog, FakeAnswer::ok(""));
  std::string boards = write("boards.txt",
                             "http://alpha.kanore.net/cats/,Alpha,50,3600\n"
                             "http://beta.kanore.net/cats/,Beta,50,3600\n"
                             "http://gamma.kanore.net/cats/,Gamma,50,0\n"
                             "http://delta.kanore.net/cats/,Delta,50,5\n");
  // Stop half a second after the second pass has sent its last request, so
  // that its log lines are written.
  std::optional<std::chrono::steady_clock::time_point> second_pass;
  auto stop = [&] {
    if (!second_pass && svc.requests_for("delta", catalog).size() >= 2)
      second_pass = std::chrono::steady_clock::now();
    return second_pass && std::chrono::steady_clock::now() - *second_pass > 500ms;
  };
  RunResult r = run({"-o", path("out"), "-b", boards, "-n", path("none.txt")}, svc.port(), stop);
  ASSERT_TRUE(r.stopped);
  ASSERT_FALSE(r.timed_out) << r.err;

  std::vector<FakeRequest> got = svc.requests();
  std::vector<std::string> order;
  for (const auto& q : got) order.push_back(q.server);
  EXPECT_EQ(order, (std::vector<std::string>{"alpha", "beta", "delta", "beta", "delta"}));
  for (const auto& q : got) {
    SCOPED_TRACE(q.server);
    EXPECT_EQ(q.method, "GET");
    EXPECT_EQ(q.target, "http://" + q.server + ".kanore.net/cats/kanore.php?mode=cat");
    EXPECT_EQ(q.cookie, "cxyl=28x25x256x0x0");
  }
  const std::string beta_404 =
      "[T] error: server returned 404 instead of 200 - "
      "http://beta.kanore.net/cats/kanore.php?mode=cat\n";
  EXPECT_EQ(without_times(r.err),
            "[T] Get http://alpha.kanore.net/cats/ (Alpha) every 3600 seconds\n"
            "[T] Get http://beta.kanore.net/cats/ (Beta) every 3600 seconds\n"
            "[T] Get http://delta.kanore.net/cats/ (Delta) every 5 seconds\n"
            "[T] No threads found at http://alpha.kanore.net/cats/\n" +
                beta_404 + "[T] No threads found at http://delta.kanore.net/cats/\n" + beta_404 +
                "[T] No threads found at http://delta.kanore.net/cats/\n");
}

// The clock set back an hour after a visit (a correction, a restored
// machine): the board, visited "in the future", is due at once, and the NG
// word file, checked "in the future", is looked at again, instead of both
// waiting an hour for the clock to catch up. The clock stands still at what
// the test writes into a file that libfaketime reads on every reading.
TEST_F(AppTest, ClockSetBackAnHourStallsNeitherBoardsNorNgWords) {
  std::string library = faketime_library();
  ASSERT_FALSE(library.empty()) << "libfaketime is needed (Debian package faketime)";
  const int64_t noon = 1796126400;  // 2026-12-01 12:00:00 UTC
  FakeService svc;
  const std::string catalog = "/cats/kanore.php?mode=cat";
  std::vector<CatalogCell> cells;
  for (auto [number, text] : {std::pair{3u, "apple pie"}, {2u, "banana split"}, {1u, "cherry"}})
    cells.push_back(thread_cell("cats", number, noon - 7200, text, 60));
  svc.script("alpha", catalog, FakeAnswer::ok(utf8_to_cp932(catalog_html(cells))));
  std::string boards = write("boards.txt", "http://alpha.kanore.net/cats/,Alpha,50,3600\n");
  std::string ng = write("ngword.txt", "apple\n");
  std::string clock = path("faketime.rc");
  auto set_clock = [&](const char* date) {
    write_file(clock + ".new", std::string(date) + "\n");
    fs::rename(clock + ".new", clock);  // in one step: the program never reads half a file
  };
  set_clock("2026-12-01 12:00:00");

  RunOptions o;
  o.args = {"-o", path("out"), "-b", boards, "-n", ng};
  o.cwd = dir_.string();
  o.proxy_port = svc.port();
  unsetenv("FAKETIME");  // the caller's would win over the clock file
  o.env = faketime_env(library, {{"FAKETIME_TIMESTAMP_FILE", clock},
                                 {"FAKETIME_NO_CACHE", "1"},
                                 {"NO_FAKE_STAT", "1"}});  // the NG word file keeps its real times
  o.time_limit = 20s;
  const fs::path page = dir_ / "out" / "alpha_cats.html";
  bool set_back = false;
  o.stop_when = [&] {
    size_t visits = svc.requests_for("alpha", catalog).size();
    if (!set_back && visits == 1 && fs::exists(page)) {
      // The first pass has written its page; the program sleeps.
      write_file(ng, "banana\n");
      set_clock("2026-12-01 11:00:00");
      set_back = true;
    }
    return visits >= 2 && read_file(page).find("11:00:00") != std::string::npos;
  };
  RunResult r = run_binary(o);
  ASSERT_TRUE(set_back) << r.err;
  ASSERT_FALSE(r.timed_out) << "no visit after the clock went back:\n" << r.err;
  EXPECT_EQ(r.err,
            "[12:00:00] Updated NG word list (1 words)\n"
            "[12:00:00] Get http://alpha.kanore.net/cats/ (Alpha) every 3600 seconds\n"
            "[11:00:00] Updated NG word list (1 words)\n");
  std::string html = read_file(page);
  EXPECT_NE(html.find("<div class=\"finfo\">11:00:00 "), std::string::npos);
  EXPECT_NE(html.find("/cats/res/3.html\""), std::string::npos);  // apple is no NG word now
  EXPECT_EQ(html.find("/cats/res/2.html\""), std::string::npos);  // banana is
}

// Boards mode across 2038-01-19 03:14:08 UTC, where the 32-bit time turns
// negative as a signed number, on a clock that starts 18 seconds before it
// and runs four times as fast (the pause between passes too). Each board keeps
// its schedule through that second: alpha every pass, beta every second pass
// (its 10 s are two passes of 5 s), gamma once, and delta, which fails, in
// every pass. What is written after the second reads the time as before it.
TEST_F(AppTest, BoardsModeAcross2038KeepsEveryBoardOnItsSchedule) {
  std::string library = faketime_library();
  ASSERT_FALSE(library.empty()) << "libfaketime is needed (Debian package faketime)";
  const int64_t second = 2147483648;  // 2038-01-19 03:14:08 UTC
  FakeService svc;
  const std::string catalog = "/cats/kanore.php?mode=cat";
  // The worked example of the activity threshold, its ages counted back from
  // the second: thread 40 stands in the grid, the other three have few
  // replies for their age, thread 20 with the time of thread 30.
  CatalogCell no_time = thread_cell("cats", 20, 0, "twenty", 0);
  no_time.thumbnail.reset();
  const std::string page =
      utf8_to_cp932(catalog_html({thread_cell("cats", 40, second - 600, "forty", 10),
                                  thread_cell("cats", 30, second - 7200, "thirty", 3), no_time,
                                  thread_cell("cats", 10, second - 36000, "ten", 40)}));
  for (const char* server : {"alpha", "beta", "gamma"})
    svc.script(server, catalog, FakeAnswer::ok(page));
  svc.script("delta", catalog, FakeAnswer::with_status(500));
  std::string boards = write("boards.txt",
                             "http://alpha.kanore.net/cats/,Alpha,50,1\n"
                             "http://beta.kanore.net/cats/,Beta,50,10\n"
                             "http://gamma.kanore.net/cats/,Gamma,50,3600\n"
                             "http://delta.kanore.net/cats/,Delta,50,3600\n");
  RunOptions o;
  o.args = {"-o", path("out"), "-b", boards, "-n", path("none.txt")};
  o.proxy_port = svc.port();
  o.env = faketime_env(library, {{"FAKETIME", "@2038-01-19 03:13:50 x4"}});
  // Eight whole passes, some 40 s of the program's clock (10 s of the test's);
  // the ninth has begun. Beta keeps every second pass while a pass takes less
  // than 5 s of the program's clock, over a second of the test's.
  o.time_limit = 40s;
  o.stop_when = [&] { return svc.requests_for("alpha", catalog).size() >= 9; };
  RunResult r = run_binary(o);
  ASSERT_FALSE(r.timed_out) << r.err;

  std::vector<std::string> passes;
  for (const FakeRequest& q : svc.requests()) {
    if (q.server == "alpha" || passes.empty()) passes.emplace_back();
    passes.back() += q.server[0];
  }
  passes.resize(8);
  EXPECT_EQ(passes,
            (std::vector<std::string>{"abgd", "ad", "abd", "ad", "abd", "ad", "abd", "ad"}));

  // Delta's failure, logged in every pass, tells the time of each: the passes
  // stand on both sides of the second, every one of them in the right hour.
  std::vector<std::string> lines = lines_of(r.err);
  ASSERT_GE(lines.size(), 12u) << r.err;
  std::vector<std::string> announced = lines_of(without_times(r.err));
  announced.resize(4);
  EXPECT_EQ(announced, (std::vector<std::string>{
                           "[T] Get http://alpha.kanore.net/cats/ (Alpha) every 1 seconds",
                           "[T] Get http://beta.kanore.net/cats/ (Beta) every 10 seconds",
                           "[T] Get http://gamma.kanore.net/cats/ (Gamma) every 3600 seconds",
                           "[T] Get http://delta.kanore.net/cats/ (Delta) every 3600 seconds"}));
  const std::regex failure(
      "\\[(03:1[345]:\\d\\d)\\] error: server returned 500 instead of 200 - "
      "http://delta\\.kanore\\.net/cats/kanore\\.php\\?mode=cat");
  std::vector<std::string> times;
  for (size_t i = 4; i < 12; ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, failure)) << lines[i];
    times.push_back(m[1]);
  }
  EXPECT_LT(times.front(), "03:14:08") << r.err;
  EXPECT_GE(times.back(), "03:14:08") << r.err;
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << r.err;

  // The last page of alpha was written after the second: its update time,
  // its next update and its low-activity section read as before it.
  std::string html = read_file(dir_ / "out" / "alpha_cats.html");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(html, m, std::regex("<div class=\"finfo\">(3:1[45]:\\d\\d) ")));
  EXPECT_GE("0" + m[1].str(), "03:14:08");
  ASSERT_TRUE(std::regex_search(html, m, std::regex("var nextUpdate = (\\d+)000;")));
  const int64_t next_update = std::stoll(m[1]);
  EXPECT_GE(next_update, second + 1 + 10);
  EXPECT_LE(next_update, second + 120);
  size_t few = html.find("↓レスの少ないスレ");
  ASSERT_NE(few, std::string::npos);
  for (int number : {40, 30, 20, 10}) {
    SCOPED_TRACE(number);
    size_t at = html.find("/cats/res/" + std::to_string(number) + ".html\"", few);
    EXPECT_EQ(at == std::string::npos, number == 40);
  }
}

TEST_F(AppTest, UnreachableServiceIsTriedAgainInTheNextPass) {
  std::string boards = write("boards.txt", "http://alpha.kanore.net/cats/,Alpha,50,3600\n");
  // Nothing listens on the proxy port: every connection is refused. The
  // second pass starts about five seconds after the first; a third would
  // need five more.
  RunResult r = run({"-o", path("out"), "-b", boards, "-n", path("none.txt")}, closed_port(),
                    nullptr, 7500ms);
  EXPECT_TRUE(r.timed_out);
  const std::string refused =
      "[T] curl error: Couldn't connect to server - "
      "http://alpha.kanore.net/cats/kanore.php?mode=cat\n";
  EXPECT_EQ(
      without_times(r.err),
      "[T] Get http://alpha.kanore.net/cats/ (Alpha) every 3600 seconds\n" + refused + refused);
}

TEST_F(AppTest, SingleRunBuildsOnePageAndExits) {
  FakeService svc;
  std::string page = catalog_html({thread_cell("brd", 123, 1700000000, "hello", 5)});
  svc.script("srv", "/brd/kanore.php?mode=cat", FakeAnswer::ok(utf8_to_cp932(page)));
  // The options follow the positional arguments; the boards list is not read.
  write("boards.txt", "http://alpha.kanore.net/cats/,Alpha,50,300\n");
  RunResult r = run({"srv", "brd", "-o", path("out"), "-m", "710", "extra"}, svc.port());
  expect_exit(r, kExitDone);
  EXPECT_EQ(without_times(r.err), "[T] Note: max thread count is set to 725\n");
  std::vector<FakeRequest> got = svc.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[0].target, "http://srv.kanore.net/brd/kanore.php?mode=cat");
  EXPECT_EQ(got[0].cookie, "cxyl=29x25x256x0x0");
  std::ifstream in(path("out/srv_brd.html"));
  ASSERT_TRUE(in) << "no page written";
  std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(html.find("res/123.html"), std::string::npos);
}

TEST_F(AppTest, SingleRunAfterDoubleDashTakesOptionLikeNames) {
  FakeService svc;
  svc.script("-o", "/x/kanore.php?mode=cat", FakeAnswer::with_status(404));
  RunResult r = run({"--", "-o", "x"}, svc.port());
  expect_exit(r, kExitFailed);
  ASSERT_EQ(svc.request_count(), 1u);
  EXPECT_EQ(svc.requests()[0].target, "http://-o.kanore.net/x/kanore.php?mode=cat");
  EXPECT_EQ(without_times(r.err),
            "[T] error: server returned 404 instead of 200 - "
            "http://-o.kanore.net/x/kanore.php?mode=cat\n");
  EXPECT_FALSE(fs::exists(path("-o_x.html")));
}

TEST_F(AppTest, SingleRunThatCannotConnectFails) {
  RunResult r = run({"srv", "brd", "-o", path("out")}, closed_port());
  expect_exit(r, kExitFailed);
  EXPECT_EQ(without_times(r.err),
            "[T] curl error: Couldn't connect to server - "
            "http://srv.kanore.net/brd/kanore.php?mode=cat\n");
}

}  // namespace
