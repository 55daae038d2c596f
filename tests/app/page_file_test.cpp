// Whole-program tests of the page file: the binary killed while it writes a
// large page, folders and pages that the binary's user may or may not write,
// and the owner and group that a rewritten page keeps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/catalog_builder.h"
#include "tests/support/child.h"
#include "tests/support/fake_service.h"
#include "tests/support/files.h"
#include "tests/support/log_text.h"
#include "tests/support/page_text.h"
#include "tests/support/run_binary.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kCatalogPath = "/cats/kanore.php?mode=cat";

// A catalog of `count` threads, created a minute apart.
std::string large_catalog(int count) {
  std::vector<CatalogCell> cells;
  for (int i = 0; i < count; ++i) {
    uint32_t number = 900000u - static_cast<uint32_t>(i);
    cells.push_back(thread_cell("cats", number, 1700000000 - 60 * i,
                                "thread " + std::to_string(number) + " about cats", 10 + i % 90));
  }
  return utf8_to_cp932(catalog_html(cells, 12));
}

// True when the page holds every thread of the catalog and ends as a page
// ends; the search index must parse as JSON.
::testing::AssertionResult is_whole_page(const std::string& page, size_t threads) {
  if (page.rfind("<!DOCTYPE HTML>", 0) != 0) return ::testing::AssertionFailure() << "no start";
  if (page.size() < 14 || page.substr(page.size() - 14) != "</body></html>")
    return ::testing::AssertionFailure() << "cut off at " << page.size() << " bytes";
  auto index = nlohmann::json::parse(search_index_text(page), nullptr, false);
  if (index.is_discarded()) return ::testing::AssertionFailure() << "index is no JSON";
  if (index.size() != threads)
    return ::testing::AssertionFailure() << index.size() << " index entries, not " << threads;
  return ::testing::AssertionSuccess();
}

// The process whose working directory is `dir`: the binary of one test.
pid_t process_in(const fs::path& dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (fs::read_symlink(entry.path() / "cwd", ec) == dir) return std::stoi(name);
  }
  return 0;
}

// True while `pid` holds a file open in `dir` that has no name there yet (a
// page being written).
bool writes_unnamed_file(pid_t pid, const fs::path& dir) {
  std::error_code ec;
  const std::string prefix = (dir / "#").string();
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::string target = fs::read_symlink(fd.path(), ec).string();
    if (target.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

class PageFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(out_); }

  RunOptions single_run() const {
    RunOptions o;
    o.args = {"alpha", "cats", "-o", out_.string()};
    o.cwd = dir_.string();
    o.proxy_port = svc_.port();
    return o;
  }

  FakeService svc_;
  TempDir temp_{"catwatch-page-file"};
  fs::path dir_ = temp_.path();
  fs::path out_ = dir_ / "out";
  fs::path page_ = out_ / "alpha_cats.html";
};

// Every kill, at whatever moment of the write, leaves the last whole page
// and nothing beside it.
TEST_F(PageFileTest, KillsWhileALargePageIsWrittenLeaveOnlyTheWholePage) {
  // Only a file without a name leaves nothing behind; a file system without
  // them gets a named temporary file, which a kill can leave.
  int probe = open(out_.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (probe < 0) GTEST_SKIP() << "the test folder's file system refuses O_TMPFILE";
  close(probe);
  const int threads = 30000;
  std::string catalog = large_catalog(threads);
  svc_.script("alpha", kCatalogPath, {FakeAnswer::ok(catalog)});
  RunResult first = run_binary(single_run());
  ASSERT_EQ(first.exit_code, 0) << first.err;
  ASSERT_TRUE(is_whole_page(read_file(page_), threads));

  int killed_while_writing = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    svc_.script("alpha", kCatalogPath, {FakeAnswer::ok(catalog)});
    RunOptions o = single_run();
    // Wait for the write to begin, then let it run a little longer each
    // round before the kill.
    o.stop_when = [&, round] {
      pid_t pid = process_in(dir_);
      if (pid == 0) return false;
      auto give_up = std::chrono::steady_clock::now() + 20s;
      while (!writes_unnamed_file(pid, out_)) {
        if (std::chrono::steady_clock::now() > give_up || kill(pid, 0) != 0) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(round));
      if (writes_unnamed_file(pid, out_)) ++killed_while_writing;
      return true;
    };
    run_binary(o);
    EXPECT_EQ(file_names_in(out_), std::vector<std::string>{"alpha_cats.html"});
    EXPECT_TRUE(is_whole_page(read_file(page_), threads));
  }
  // The rounds must have hit the write itself, not only what comes before it.
  EXPECT_GT(killed_while_writing, 0);
}

// In a folder that takes no new file from the binary's user, a page that the
// user can write is updated in place; one that it cannot write stays, also in
// a folder where a new file could take its place.
TEST_F(PageFileTest, PageIsUpdatedWhereverThePlainWriteCouldWriteIt) {
  std::string catalog =
      utf8_to_cp932(catalog_html({thread_cell("cats", 123, 1700000000, "hello", 5)}));
  const bool root = geteuid() == 0;
  // Root can write anywhere: the binary then runs as an unprivileged user,
  // who needs to reach the folders and the binary.
  RunOptions o = single_run();
  if (root) {
    o.prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    o.binary = binary_copy_in(dir_);
    ASSERT_FALSE(o.binary.empty()) << "cannot copy the binary into " << dir_;
  }
  struct Case {
    const char* name;
    fs::perms folder_mode;
    fs::perms page_mode;
    bool updated;
  };
  const fs::perms writable = root ? fs::perms(0666) : fs::perms(0644);
  const fs::perms open_folder = root ? fs::perms(0777) : fs::perms(0755);
  const Case cases[] = {{"writable page, closed folder", fs::perms(0555), writable, true},
                        {"read-only page, closed folder", fs::perms(0555), fs::perms(0444), false},
                        {"read-only page, open folder", open_folder, fs::perms(0444), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc_.script("alpha", kCatalogPath, {FakeAnswer::ok(catalog)});
    fs::permissions(out_, fs::perms(0755));
    write_file(page_, "old page");
    fs::permissions(page_, c.page_mode);
    fs::permissions(out_, c.folder_mode);
    RunResult r = run_binary(o);
    fs::permissions(out_, fs::perms(0755));
    EXPECT_EQ(r.exit_code, c.updated ? 0 : 1) << r.err;  // a page not written fails the run
    if (c.updated) {
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(is_whole_page(read_file(page_), 1));
    } else {
      EXPECT_EQ(without_times(r.err),
                "[T] error: cannot write " + page_.string() + " - Permission denied\n");
      EXPECT_EQ(read_file(page_), "old page");
    }
    EXPECT_EQ(file_names_in(out_), std::vector<std::string>{"alpha_cats.html"});
  }
}

// The page that a web server reads through its group keeps owner, group and
// mode: written by root, and by its owner as a member of that group.
TEST_F(PageFileTest, RewrittenPageKeepsItsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the page to other users";
  std::string catalog =
      utf8_to_cp932(catalog_html({thread_cell("cats", 123, 1700000000, "hello", 5)}));
  fs::permissions(dir_, fs::perms(0755));
  ASSERT_EQ(chown(out_.c_str(), 1000, 1000), 0);
  struct Case {
    const char* name;
    std::vector<std::string> prefix;
  };
  const Case cases[] = {
      {"root", {}},
      {"owner in the group", {"setpriv", "--reuid=1000", "--regid=1000", "--groups=33"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc_.script("alpha", kCatalogPath, {FakeAnswer::ok(catalog)});
    write_file(page_, "old page");
    ASSERT_EQ(chown(page_.c_str(), 1000, 33), 0);
    ASSERT_EQ(chmod(page_.c_str(), 0640), 0);
    RunOptions o = single_run();
    o.prefix = c.prefix;
    if (!c.prefix.empty()) o.binary = binary_copy_in(dir_);  // one the other user can reach
    RunResult r = run_binary(o);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    struct stat st {};
    ASSERT_EQ(stat(page_.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1000u);
    EXPECT_EQ(st.st_gid, 33u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(is_whole_page(read_file(page_), 1));
    EXPECT_EQ(file_names_in(out_), std::vector<std::string>{"alpha_cats.html"});
  }
}

// Run as root, the binary writes a page in a folder that another user can
// change; while the page goes to the disk, that user swaps the page's folder
// for a link to a folder of root's. The page is replaced in the folder in
// which it was found, and nothing in root's folder is made, replaced or given
// another owner.
TEST_F(PageFileTest, FolderSwappedWhileThePageIsWrittenLeavesOtherFoldersAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the binary while another user acts";
  constexpr int kOther = 65534;
  // That user reaches everything it acts on through the test's own folder.
  fs::permissions(dir_, fs::perms(0755));
  int reach = run_in_child([&] { return access(out_.c_str(), X_OK) == 0 ? 0 : 1; }, kOther, kOther);
  if (reach == 255) GTEST_SKIP() << "cannot act as user " << kOther;
  if (reach != 0)
    GTEST_SKIP() << "user " << kOther << " cannot reach the test's temporary folder " << dir_
                 << " (TMPDIR)";
  ASSERT_EQ(chown(out_.c_str(), kOther, kOther), 0);
  const fs::path mine = out_ / "mine", away = out_ / "mine.away", roots = dir_ / "roots";
  const fs::path hold = dir_ / "hold";
  std::string catalog =
      utf8_to_cp932(catalog_html({thread_cell("cats", 123, 1700000000, "hello", 5)}));
  struct Case {
    const char* name;
    fs::path output;  // the output folder
    bool linked;      // the page is a link into the other user's folder
    bool existing;
  };
  const Case cases[] = {{"page linked into the other user's folder", out_, true, true},
                        {"page in the other user's folder", mine, false, true},
                        {"new page in the other user's folder", mine, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::path& p : {mine, away, roots, hold, page_}) fs::remove_all(p);
    fs::create_directory(mine);
    ASSERT_EQ(chown(mine.c_str(), kOther, kOther), 0);
    if (c.existing) {
      write_file(mine / "alpha_cats.html", "old page");
      ASSERT_EQ(chown((mine / "alpha_cats.html").c_str(), kOther, kOther), 0);
      ASSERT_EQ(chmod((mine / "alpha_cats.html").c_str(), 0666), 0);
    }
    if (c.linked) fs::create_symlink("mine/alpha_cats.html", page_);
    fs::create_directory(roots);
    write_file(roots / "alpha_cats.html", "root's file");
    ASSERT_EQ(chmod((roots / "alpha_cats.html").c_str(), 0600), 0);
    fs::create_directory(hold);

    svc_.script("alpha", kCatalogPath, {FakeAnswer::ok(catalog)});
    RunOptions o = single_run();
    o.args = {"alpha", "cats", "-o", c.output.string()};
    o.env = {{"LD_PRELOAD", CATWATCH_HOLD_SYNC},
             {"HOLD_SYNC_DIR", hold.string()},
             {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    int swapped = -1;
    o.stop_when = [&] {
      if (swapped < 0 && fs::exists(hold / "held")) {
        swapped = run_in_child(
            [&] {
              return rename(mine.c_str(), away.c_str()) == 0 &&
                             symlink(roots.c_str(), mine.c_str()) == 0
                         ? 0
                         : 1;
            },
            kOther, kOther);
        write_file(hold / "go", "");
      }
      return false;
    };
    RunResult r = run_binary(o);
    ASSERT_EQ(swapped, 0) << "the binary was not held in its sync, or the swap failed";
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(file_names_in(roots), std::vector<std::string>{"alpha_cats.html"});
    EXPECT_EQ(read_file(roots / "alpha_cats.html"), "root's file");
    struct stat st {};
    ASSERT_EQ(stat((roots / "alpha_cats.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The page is where it was found, with what it had.
    EXPECT_EQ(file_names_in(away), std::vector<std::string>{"alpha_cats.html"});
    EXPECT_TRUE(is_whole_page(read_file(away / "alpha_cats.html"), 1));
    ASSERT_EQ(stat((away / "alpha_cats.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.existing ? static_cast<uid_t>(kOther) : 0u);
    if (c.existing) {
      EXPECT_EQ(st.st_mode & 07777, 0666u);
    }
  }
}

}  // namespace
