/*
 * Tests the catalog page writer by calling write_board_page for one board with fixed thread lists
 * and checking the HTML it leaves on disk. SetUp pins the clock, time zone, output folder and
 * global board list, then builds five threads and the lists the writer takes. TearDown restores
 * the globals and the folder's mode. Each test either edits the lists or board settings before the
 * write and searches the page text, or sets up the file system (modes, umask, symlinks, size
 * limits, long names) and checks the result, the log line and the leftover files.
 */
#include "catalog/page.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "catalog/board.h"
#include "catalog/clock.h"
#include "catalog/page_file.h"
#include "catalog/settings.h"
#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/page_text.h"

namespace fs = std::filesystem;

namespace {

// 2026-12-01 09:05:03 UTC.
constexpr int32_t kNow = 1796115903;
int32_t fixed_now = kNow;
// Clock handed to set_clock; tests change fixed_now to move "now" without touching kNow.
int32_t fixed_clock() { return fixed_now; }

// Link and thumbnail paths come from the thread number, so thread 1003 gets "res/1003.html" and
// "/cats/thumb/1003.png"; tests override them afterwards for special cases.
ThreadRef thread(int32_t index, uint32_t number, const std::string& title,
                 const std::string& search_text, uint32_t replies, int32_t momentum,
                 int32_t created) {
  auto t = std::make_shared<ZelThread>();
  t->link = "res/" + std::to_string(number) + ".html";
  t->thumbnail = "/cats/thumb/" + std::to_string(number) + ".png";
  t->short_title = title;
  t->search_text = search_text;
  t->replies = replies;
  t->number = number;
  t->index = index;
  t->momentum = momentum;
  t->created = created;
  return t;
}

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Forces UTC so local_time and the "[hh:mm:ss]" log prefix give the same text on any machine.
    setenv("TZ", "UTC", 1);
    tzset();
    // Reset on every test because the next-update test moves fixed_now.
    fixed_now = kNow;
    set_clock(fixed_clock);
    // Saved here and restored in TearDown because they are globals other tests also read.
    saved_domain_ = service_domain;
    saved_output_ = output_dir;
    service_domain = "kanore.net";
    max_thread_count = 700;
    output_dir = dir_;

    // The board list is global and feeds the page's menu, so it is rebuilt from empty for each
    // test; beta keeps its default interval.
    boards.clear();
    boards.push_back(std::make_unique<ZelBoard>("alpha", "cats", "<i>Test</i> &amp; board", true));
    boards.push_back(std::make_unique<ZelBoard>("beta", "cats", "Beta", true));
    boards.push_back(std::make_unique<ZelBoard>("gamma", "x", "Gamma", false));
    boards[0]->interval = 60;
    boards[2]->interval = 30;

    // Three shown threads (two normal, one with few replies), one isolated
    // and one deleted, numbered newest first.
    auto a = thread(0, 1003, "スレA", "すれa", 120, 80, 1796115600);  // 9:00
    // Thread a has a positive reply_delta while c has zero, so both cases reach the page.
    a->reply_delta = 4;
    auto b = thread(1, 1002, "B &amp; b", "say \\\"hi\\\"", 130, 10, 1796113800);
    // A link with a query string and "&", and a thread with no thumbnail, reach the page through
    // b.
    b->link = "res/1002.html?a=1&b=2";
    b->thumbnail.reset();
    auto c = thread(2, 1001, "C", "c", 2, 0, 1796109000);  // 7:10
    c->reply_delta = 0;
    shown_ = {a, b, c};
    normal_ = {a, b};
    few_ = {c};
    // Momentum order a, b, c follows 80, 10, 0; reply order b, a, c follows 130, 120, 2.
    momentum_top_ = {a, b, c};
    replies_top_ = {b, a, c};
    history_.isolated = {thread(3, 999, "D", "d", 40, 55, 1796101200)};
    history_.deleted = {thread(5, 998, "E", "e", 7, 0, 1796097600)};
  }

  void TearDown() override {
    set_clock(nullptr);
    // The read-only folder test sets 0555; without this the temporary folder could not be cleaned
    // up.
    chmod(dir_.c_str(), 0700);  // so that the folder can be removed
    boards.clear();
    service_domain = saved_domain_;
    output_dir = saved_output_;
  }

  // The page time is always kNow, while the next-update value follows fixed_now through the
  // installed clock.
  bool write(const ZelBoard& board) {
    PageLists lists{shown_, normal_, few_, momentum_top_, replies_top_, history_};
    return write_board_page(board, local_time(kNow), static_cast<int32_t>(shown_.size()), lists);
  }

  std::string page_path() const { return dir_ + "/alpha_cats.html"; }
  std::string page() const { return read_file(page_path()); }

  TempDir temp_{"catwatch-page"};
  std::string dir_ = temp_.path().string();
  std::string saved_domain_;
  std::string saved_output_;
  ThreadList shown_, normal_, few_, momentum_top_, replies_top_;
  ZelBoardHistory history_;
};

TEST_F(PageTest, WholePageMatchesGolden) {
  ASSERT_TRUE(write(*boards[0]));
  std::string golden = read_file(std::string(CATWATCH_TEST_DATA) + "/page_alpha_cats.html");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(page(), golden);
}

TEST_F(PageTest, SearchIndexIsJsonOfShownThenIsolatedThreads) {
  ASSERT_TRUE(write(*boards[0]));
  // b's search text holds backslash escapes; the test expects them copied as is, so the JSON parse
  // yields plain quotes.
  std::string text = search_index_text(page());
  ASSERT_FALSE(text.empty());
  nlohmann::ordered_json index = nlohmann::ordered_json::parse(text, nullptr, false);
  ASSERT_FALSE(index.is_discarded()) << text;
  // Keys are "t" plus the thread index padded to four digits; the isolated thread (index 3)
  // follows the shown ones.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"t0000", "すれa"}, {"t0001", "say \"hi\""}, {"t0002", "c"}, {"t0003", "d"}};
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& [key, value] : index.items()) found.emplace_back(key, value.get<std::string>());
  EXPECT_EQ(found, expected);
  EXPECT_FALSE(index.contains("t0005"));  // deleted threads are not searched
}

TEST_F(PageTest, SingleThreadIndexHasNoComma) {
  shown_.resize(1);
  history_.isolated.clear();
  ASSERT_TRUE(write(*boards[0]));
  // With one entry the object closes with a newline and no separating comma.
  EXPECT_EQ(search_index_text(page()), "{\"t0000\":\"すれa\"\n}");
}

TEST_F(PageTest, IndexKeysGrowPastFourDigits) {
  shown_[0]->index = 12345;
  ASSERT_TRUE(write(*boards[0]));
  nlohmann::json index = nlohmann::json::parse(search_index_text(page()), nullptr, false);
  ASSERT_TRUE(index.is_object());
  // An index of 12345 keeps all five digits rather than being cut to four.
  EXPECT_TRUE(index.contains("t12345"));
}

TEST_F(PageTest, DisabledBoardHasNoAutoReloadAndNoMenuEntry) {
  ZelBoard& board = *boards[1];  // interval 0
  ASSERT_TRUE(write(board));
  std::string text = read_file(dir_ + "/beta_cats.html");
  // Beta has interval 0, so the auto-reload box is disabled.
  EXPECT_NE(text.find("<input type=\"checkbox\" id=\"autoreload\" disabled>自動更新"),
            std::string::npos);
  EXPECT_NE(text.find("var nextUpdate = 0000;</script>\n"), std::string::npos);
  EXPECT_NE(text.find("&ensp;|&ensp;<a href=\"alpha_cats.html\"><i>Test</i> &amp; board</a>"
                      "&ensp;<a href=\"gamma_x.html\">Gamma</a></div>\n"),
            std::string::npos);
  // The menu lists every other board but never the page's own board.
  EXPECT_EQ(text.find("beta_cats.html"), std::string::npos);
}

TEST_F(PageTest, NextUpdateIsReadAfterTheIndexAndWraps) {
  struct Case {
    int32_t now;
    int32_t interval;
    const char* value;
  };
  // Unsigned 32-bit seconds: past 2038 as before it, wrapping only in 2106.
  for (const Case& c : std::vector<Case>{{kNow, 60, "1796115973000"},
                                         {kNow, 3600, "1796119513000"},
                                         {2147483600, 100, "2147483710000"},
                                         {INT32_MIN, 60, "2147483718000"},
                                         {-16, 100, "94000"}}) {
    SCOPED_TRACE(c.value);
    fixed_now = c.now;
    boards[0]->interval = c.interval;
    ASSERT_TRUE(write(*boards[0]));
    EXPECT_NE(page().find(std::string("var nextUpdate = ") + c.value + ";</script>\n"),
              std::string::npos);
  }
}

TEST_F(PageTest, EmptyBoardsListLeavesOnlyTheFixedLinks) {
  ZelBoard single("alpha", "cats", "Kanore", false);
  // The board written is not in the emptied list, so the menu ends at the settings link.
  boards.clear();
  ASSERT_TRUE(write(single));
  EXPECT_NE(page().find("onclick=\"$('div.options').slideToggle(200);\">設定</a>&ensp;|</div>\n"
                        "<div class=\"options\">"),
            std::string::npos);
}

TEST_F(PageTest, SectionsFollowTheHistory) {
  history_.isolated.clear();
  history_.deleted.clear();
  few_.clear();
  ASSERT_TRUE(write(*boards[0]));
  std::string text = page();
  EXPECT_EQ(text.find("隔離されたスレ"), std::string::npos);
  EXPECT_EQ(text.find("途中で削除したスレ"), std::string::npos);
  // With no isolated or deleted threads, neither heading nor any "tmark" appears.
  EXPECT_EQ(text.find("tmark"), std::string::npos);
  // The few-replies section stands even when it holds no thread.
  EXPECT_NE(text.find("</tr></table>\n<br><div align=\"center\">↓レスの少ないスレ</div>\n"
                      "<table class=\"nom sortable\" border=\"1\">\n</table>\n"
                      "<script type=\"application/json\" id=\"json-data\">"),
            std::string::npos);
}

TEST_F(PageTest, AllThreadsWithFewRepliesLeaveTheMainTableEmpty) {
  few_ = shown_;
  normal_.clear();
  ASSERT_TRUE(write(*boards[0]));
  std::string text = page();
  EXPECT_NE(text.find("</div></div>\n<table class=\"nom sortable\" border=\"1\">\n</table>\n"
                      "<br><div align=\"center\">↓隔離されたスレ</div>"),
            std::string::npos);
  // Eleven thread cells: three from the few-replies list, three from each ranking, one isolated
  // and one deleted.
  EXPECT_EQ(count_of(text, "<td class=\"thread\""), 3 + 3 + 3 + 1 + 1);
}

TEST_F(PageTest, ReplacesTheOldPageKeepingItsPermissions) {
  // A large old page proves the new one truncates it rather than overwriting only its start.
  write_file(page_path(), std::string(100000, 'x'));
  ASSERT_EQ(chmod(page_path().c_str(), 0640), 0);
  // A strict umask would give a new file 0600; the replaced page must keep the old file's 0640
  // instead.
  mode_t saved = umask(077);
  bool ok = write(*boards[0]);
  umask(saved);
  ASSERT_TRUE(ok);
  EXPECT_EQ(page().substr(0, 15), "<!DOCTYPE HTML>");
  EXPECT_EQ(page().find('x' + std::string(10, 'x')), std::string::npos);
  struct stat replaced {};
  ASSERT_EQ(stat(page_path().c_str(), &replaced), 0);
  EXPECT_EQ(replaced.st_mode & 0777, 0640u);

  // A new page: not mkstemp's 0600, but what any new file gets.
  fs::remove(page_path());
  saved = umask(022);
  ok = write(*boards[0]);
  umask(saved);
  ASSERT_TRUE(ok);
  struct stat st {};
  ASSERT_EQ(stat(page_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // No temporary file is left beside the page.
  EXPECT_EQ(file_names_in(dir_), std::vector<std::string>{"alpha_cats.html"});
}

TEST_F(PageTest, DirectoryInThePagesPlaceIsLoggedAndLeftAlone) {
  // The joined path is logged as built, with the doubled slash.
  output_dir = dir_ + "/";  // the path keeps both slashes
  fs::create_directory(page_path());
  write_file(page_path() + "/keep", "old");
  StderrCapture capture;
  EXPECT_FALSE(write(*boards[0]));
  EXPECT_EQ(capture.text(),
            "[09:05:03] error: cannot write " + dir_ + "//alpha_cats.html - Is a directory\n");
  EXPECT_EQ(read_file(page_path() + "/keep"), "old");
  // The directory and its contents are untouched.
  EXPECT_EQ(file_names_in(dir_), std::vector<std::string>{"alpha_cats.html"});
}

// Runs `write` as a user without privileges when the test runs as root, who
// can write into any folder; the log line goes to the same capture. Returns
// what the write returned.
bool write_without_privileges(const std::function<bool()>& write) {
  // As root, permission checks would be skipped and the read-only cases would not fail.
  if (geteuid() != 0) return write();
  return run_in_child([&] { return write() ? 0 : 1; }, 65534, 65534) == 0;
}

// A folder that takes no new file still gets its page, written in place,
// when the page itself can be written; otherwise the old page stays.
TEST_F(PageTest, ReadOnlyOutputDirectoryWritesAWritablePageInPlace) {
  // As root the writer is another user: a writable page is one for everyone.
  const mode_t writable = geteuid() == 0 ? 0666 : 0644;
  for (mode_t mode : {writable, mode_t{0444}}) {
    SCOPED_TRACE(mode);
    write_file(page_path(), "old page");
    ASSERT_EQ(chmod(page_path().c_str(), mode), 0);
    // A 0555 folder takes no new file, so the writer cannot create a temporary beside the page.
    ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
    StderrCapture capture;
    bool ok = write_without_privileges([&] { return write(*boards[0]); });
    std::string log = capture.text();
    // Restored at once so the next round's setup can work in the folder.
    chmod(dir_.c_str(), 0700);
    if (mode == writable) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(log, "");
      EXPECT_EQ(page().substr(0, 15), "<!DOCTYPE HTML>");
      EXPECT_EQ(page().substr(page().size() - 14), "</body></html>");
    } else {
      EXPECT_FALSE(ok);
      // A 0444 page in a locked folder cannot be replaced at all, so the old text stays and the
      // reason is logged.
      EXPECT_EQ(log, "[09:05:03] error: cannot write " + page_path() + " - Permission denied\n");
      EXPECT_EQ(page(), "old page");
    }
    EXPECT_EQ(file_names_in(dir_), std::vector<std::string>{"alpha_cats.html"});
  }
}

// The temporary file's name does not grow with the page's: every page name
// the file system takes is written, with or without files that have no name.
TEST_F(PageTest, LongPageNamesAreWrittenUpToTheFileSystemsLimit) {
  const std::string too_long_board(300, 'c');
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
    // Global switch between the two temporary-file paths; set back to true after the loop so later
    // tests see the default.
    page_file_unnamed_allowed = unnamed;
    // "alpha_" + 244 bytes + ".html": 253 bytes.
    ZelBoard board("alpha", std::string(242, 'c'), "Long", true);
    std::string name = "alpha_" + board.board + ".html";
    ASSERT_EQ(name.size(), 253u);
    StderrCapture capture;
    EXPECT_TRUE(write(board));
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(read_file(dir_ + "/" + name).substr(0, 15), "<!DOCTYPE HTML>");
    EXPECT_EQ(file_names_in(dir_), std::vector<std::string>{name});
    fs::remove(dir_ + "/" + name);

    ZelBoard too_long("alpha", too_long_board, "Long", true);
    StderrCapture second;
    // A 300-byte board makes a page name the file system rejects, and the error names the full
    // path.
    EXPECT_FALSE(write(too_long));
    EXPECT_EQ(second.text(), "[09:05:03] error: cannot write " + dir_ + "/alpha_" + too_long_board +
                                 ".html - File name too long\n");
    // Even on failure no temporary file remains.
    EXPECT_TRUE(file_names_in(dir_).empty());
  }
  page_file_unnamed_allowed = true;
}

// A page linked from elsewhere (a web server's folder, say) stays a link, and
// its target gets the new page.
TEST_F(PageTest, SymbolicLinkToThePageStaysAndItsTargetIsReplaced) {
  fs::create_directory(dir_ + "/served");
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
    page_file_unnamed_allowed = unnamed;
    write_file(dir_ + "/served/board.html", "old page");
    fs::remove(page_path());
    // A relative link target resolves from the link's folder, so the page's target is
    // served/board.html.
    fs::create_symlink("served/board.html", page_path());
    EXPECT_TRUE(write(*boards[0]));
    EXPECT_TRUE(fs::is_symlink(page_path()));
    EXPECT_EQ(fs::read_symlink(page_path()), "served/board.html");
    EXPECT_EQ(read_file(dir_ + "/served/board.html").substr(0, 15), "<!DOCTYPE HTML>");
    EXPECT_EQ(file_names_in(dir_ + "/served"), std::vector<std::string>{"board.html"});
    // Only the link and the folder remain: the writer followed the link rather than replacing it.
    EXPECT_EQ(file_names_in(dir_), (std::vector<std::string>{"alpha_cats.html", "served"}));
  }
  page_file_unnamed_allowed = true;
}

TEST_F(PageTest, FailingWriteKeepsTheOldPageAndLogsItsReason) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
    page_file_unnamed_allowed = unnamed;
    write_file(page_path(), "old page");
    // Files cannot grow past 1000 bytes: the page's writes fail part way.
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    // Ignoring SIGXFSZ makes writes past the limit fail with "File too large" instead of ending
    // the test process.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    StderrCapture capture;
    bool ok = write(*boards[0]);
    std::string log = capture.text();
    // Limit and handler are restored before any expectation so a failure cannot leave them in
    // force.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(log, "[09:05:03] error: cannot write " + page_path() + " - File too large\n");
    // The old page survives the failed write, and no partial or temporary file is left.
    EXPECT_EQ(page(), "old page");
    EXPECT_EQ(file_names_in(dir_), std::vector<std::string>{"alpha_cats.html"});
  }
  page_file_unnamed_allowed = true;
}

}  // namespace
