// Whole-program tests of the written page: the catwatch binary against the
// fake service, with the local zone fixed to UTC and the clock fixed through
// libfaketime, compared byte for byte with the expected pages in tests/data.
//
// The clock stands still within a pass of the scheduling loop, so the header
// time, the ages and the next-update value of a page never depend on how long
// a pass takes on a loaded machine: the test moves the faked time on only
// after a pass has written its pages, while the program sleeps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/catalog_builder.h"
#include "tests/support/fake_service.h"
#include "tests/support/files.h"
#include "tests/support/page_text.h"
#include "tests/support/run_binary.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// 2026-12-01 12:00:00 UTC, the start of every run.
constexpr int64_t kStart = 1796126400;

std::string expected(const std::string& name) {
  return read_file(fs::path(CATWATCH_TEST_DATA) / name);
}

// The search index, in the order of its entries.
nlohmann::ordered_json search_index(const std::string& page) {
  return nlohmann::ordered_json::parse(search_index_text(page), nullptr, false);
}

std::vector<std::pair<std::string, std::string>> entries(const nlohmann::ordered_json& index) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!index.is_object()) return out;
  for (const auto& [key, value] : index.items()) out.emplace_back(key, value.get<std::string>());
  return out;
}

std::string catalog(const std::vector<CatalogCell>& cells) {
  return utf8_to_cp932(catalog_html(cells));
}

CatalogCell cell(uint32_t number, int64_t age, const std::string& text, int32_t replies) {
  return thread_cell("cats", number, kStart - age, text, replies);
}

class PageGoldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "out");
    // A FAKETIME of the caller's would win over the clock file.
    unsetenv("FAKETIME");
    library_ = faketime_library();
    ASSERT_FALSE(library_.empty()) << "libfaketime is needed (Debian package faketime)";
  }

  // Runs the binary with its wall clock standing still at `date`
  // ("YYYY-MM-DD hh:mm:ss") until set_clock() moves it. The faked time is
  // read from a file on every clock reading; the monotonic clock, which the
  // transfer time-outs use, stays real, and so does sleeping.
  RunResult run(std::vector<std::string> args, const std::string& date,
                std::function<bool()> stop_when = nullptr) {
    set_clock(date);
    RunOptions o;
    o.args = std::move(args);
    o.proxy_port = service_.port();
    o.tz = "UTC";
    o.env = faketime_env(library_,
                         {{"FAKETIME_TIMESTAMP_FILE", clock_file()}, {"FAKETIME_NO_CACHE", "1"}});
    o.stop_when = std::move(stop_when);
    o.time_limit = 60s;
    return run_binary(o);
  }

  // Replaces the faked time in one step, so the program never reads half a file.
  void set_clock(const std::string& date) {
    std::string next = clock_file() + ".new";
    std::ofstream(next) << date << "\n";
    fs::rename(next, clock_file());
  }

  std::string clock_file() const { return (dir_ / "faketime.rc").string(); }

  std::string out() const { return (dir_ / "out").string(); }
  std::string page(const std::string& name) const { return read_file(dir_ / "out" / name); }

  TempDir temp_{"catwatch-golden"};
  fs::path dir_ = temp_.path();
  std::string library_;
  FakeService service_;
};

TEST_F(PageGoldenTest, SingleRunWritesTheExpectedPage) {
  CatalogCell hostile = cell(5006, 1800, "&lt;script&gt;", 10);
  hostile.link = "res/5006.html\"><script>alert(1)";
  service_.script("alpha", "/cats/kanore.php?mode=cat",
                  FakeAnswer::ok(catalog(
                      {cell(5005, 3600, "first thread", 100), hostile, cell(5004, 600, "スレ三", 3),
                       cell(5003, 7200, "Second", 60), cell(5001, 36000, "old", 2)})));

  RunResult r = run({"-o", out(), "alpha", "cats"}, "2026-12-01 12:00:00");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string text = page("alpha_cats.html");
  EXPECT_EQ(text, expected("app_single_alpha_cats.html"));

  // The link stays inside its href, and the page holds no script of the catalog's.
  EXPECT_NE(text.find("<a href=\"http://alpha.kanore.net/cats/res/5006.html&quot;&gt;&lt;script&gt;"
                      "alert(1)\">"),
            std::string::npos);
  EXPECT_EQ(text.find("<script>"), std::string::npos);

  nlohmann::ordered_json index = search_index(text);
  ASSERT_TRUE(index.is_object());
  std::vector<std::pair<std::string, std::string>> want = {{"t0001", "<script>"},
                                                           {"t0000", "first thread"},
                                                           {"t0002", "スレ三"},
                                                           {"t0003", "second"},
                                                           {"t0004", "old"}};
  EXPECT_EQ(entries(index), want);
  EXPECT_EQ(fs::directory_iterator(dir_ / "out")->path().filename(), "alpha_cats.html");
}

// Three visits of one board, five seconds apart: the second loses one thread
// whose page still answers (isolated) and one whose page is gone (deleted),
// the third loses another (deleted) and brings a thread with few replies.
TEST_F(PageGoldenTest, BoardsModeShowsIsolatedDeletedAndFewRepliesSections) {
  struct Thread {
    uint32_t number;
    int64_t age;  // seconds before the start
    int32_t replies;
  };
  auto visit = [](const std::vector<Thread>& threads) {
    std::vector<CatalogCell> cells;
    for (const Thread& t : threads)
      cells.push_back(cell(t.number, t.age, "スレ" + std::to_string(t.number), t.replies));
    return catalog(cells);
  };
  std::string first = visit({{6006, 3600, 80},
                             {6005, 7200, 70},
                             {6004, 10800, 60},
                             {6003, 14400, 55},
                             {6002, 18000, 52},
                             {6001, 21600, 51}});
  std::string second = visit({{6007, 1800, 20},
                              {6006, 3600, 85},
                              {6004, 10800, 60},
                              {6002, 18000, 52},
                              {6001, 21600, 51}});
  std::string third = visit(
      {{6008, 600, 1}, {6007, 1800, 24}, {6006, 3600, 90}, {6004, 10800, 61}, {6002, 18000, 52}});
  const std::string catalog_path = "/cats/kanore.php?mode=cat";
  // The fourth visit never gets its answer, so the third page stays.
  service_.script(
      "alpha", catalog_path,
      {FakeAnswer::ok(first), FakeAnswer::ok(second), FakeAnswer::ok(third), FakeAnswer::never()});
  service_.script("alpha", "/cats/res/6005.html", FakeAnswer::ok(""));
  service_.script("gamma", "/x/kanore.php?mode=cat",
                  FakeAnswer::ok(catalog({thread_cell("x", 10, kStart - 60, "gamma", 5)})));

  std::string boards = (dir_ / "boards.txt").string();
  write_file(boards,
             "http://alpha.kanore.net/cats/,Alpha Cats,50,1\n"
             "http://beta.kanore.net/cats/,Beta,50,0\n"
             "http://gamma.kanore.net/x/,Gamma,50,3600\n");
  std::string ng = (dir_ / "ngword.txt").string();

  // The passes of the loop run at these times. Once a pass has written its
  // pages, with the header of its own time, the clock moves on to the next
  // while the program sleeps; a pass that should begin before the move finds
  // no board due and is simply repeated after the next sleep.
  struct Pass {
    const char* clock;
    const char* header;
  };
  const std::vector<Pass> passes = {{"2026-12-01 12:00:00", "12:00:00"},
                                    {"2026-12-01 12:00:05", "12:00:05"},
                                    {"2026-12-01 12:00:10", "12:00:10"},
                                    {"2026-12-01 12:00:15", nullptr}};
  size_t pass = 0;
  auto pass_written = [&] {
    // The first pass ends with the page of the Gamma board.
    if (pass == 0 && !fs::exists(dir_ / "out" / "gamma_x.html")) return false;
    std::string header = std::string("<div class=\"finfo\">") + passes[pass].header + " ";
    return page("alpha_cats.html").find(header) != std::string::npos;
  };
  RunResult r = run({"-o", out(), "-b", boards, "-n", ng}, passes[0].clock, [&] {
    if (passes[pass].header && pass_written()) set_clock(passes[++pass].clock);
    return service_.requests_for("alpha", catalog_path).size() >= 4;
  });
  ASSERT_TRUE(r.stopped) << r.err;
  ASSERT_FALSE(r.timed_out) << r.err;
  EXPECT_EQ(r.err,
            "[12:00:00] Get http://alpha.kanore.net/cats/ (Alpha Cats) every 1 seconds\n"
            "[12:00:00] Get http://gamma.kanore.net/x/ (Gamma) every 3600 seconds\n");

  // One liveness check for each vanished thread, in the order they vanished.
  std::vector<std::string> heads;
  for (const FakeRequest& q : service_.requests())
    if (q.method == "HEAD") heads.push_back(q.path);
  EXPECT_EQ(heads, (std::vector<std::string>{"/cats/res/6005.html", "/cats/res/6003.html",
                                             "/cats/res/6001.html"}));

  std::string text = page("alpha_cats.html");
  EXPECT_EQ(text, expected("app_boards_alpha_cats.html"));

  nlohmann::ordered_json index = search_index(text);
  ASSERT_TRUE(index.is_object());
  std::vector<std::pair<std::string, std::string>> want = {
      {"t0000", "スレ6008"}, {"t0001", "スレ6007"}, {"t0002", "スレ6006"},
      {"t0003", "スレ6004"}, {"t0004", "スレ6002"}, {"t0005", "スレ6005"}};
  EXPECT_EQ(entries(index), want);  // shown threads, then the isolated one; no deleted ones
  EXPECT_TRUE(fs::exists(dir_ / "out" / "gamma_x.html"));
  EXPECT_FALSE(fs::exists(dir_ / "out" / "beta_cats.html"));
}

}  // namespace
