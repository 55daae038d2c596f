// The page file: which files are replaced, which are written in place, and
// what of the page besides its content stays as it was.
#include "catalog/page_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

// Writes `text` as the page at `path`; the errno of the failure, 0 when written.
int write_page(const std::string& path, const std::string& text) {
  PageFile file;
  if (open_page_file(path, file)) {
    std::fputs(text.c_str(), file.stream);
    commit_page_file(file);
  }
  return file.error;
}

std::string reason(int error) { return error == 0 ? "written" : std::strerror(error); }

struct stat stat_of(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

class PageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Other users reach the folder and write into it where a test lets them.
    chmod(dir_.c_str(), 0755);
  }
  void TearDown() override {
    page_file_unnamed_allowed = true;
    page_file_sync = fdatasync;
  }

  // The kinds of temporary file, each test run with both.
  static constexpr bool kKinds[] = {true, false};
  static const char* kind_name(bool unnamed) {
    return unnamed ? "unnamed temporary" : "named temporary";
  }

  TempDir temp_{"catwatch-page-file"};
  std::string dir_ = temp_.path().string();
  std::string page_ = dir_ + "/alpha_cats.html";
};

// As root, another user's page keeps its owner, group and mode, and is
// replaced as a whole (a new file took its place).
TEST_F(PageFileTest, ReplacedPageKeepsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a page to another user";
  for (bool unnamed : kKinds) {
    SCOPED_TRACE(kind_name(unnamed));
    page_file_unnamed_allowed = unnamed;
    write_file(page_, "old page");
    ASSERT_EQ(chown(page_.c_str(), 1000, 33), 0);
    ASSERT_EQ(chmod(page_.c_str(), 02640), 0);
    ino_t before = stat_of(page_).st_ino;
    EXPECT_EQ(reason(write_page(page_, "new page")), "written");
    struct stat after = stat_of(page_);
    EXPECT_EQ(read_file(page_), "new page");
    EXPECT_EQ(after.st_uid, 1000u);
    EXPECT_EQ(after.st_gid, 33u);
    EXPECT_EQ(after.st_mode & 07777, 02640u);
    EXPECT_NE(after.st_ino, before);
    EXPECT_EQ(file_names_in(dir_), std::vector<std::string>{"alpha_cats.html"});
    fs::remove(page_);
  }
}

// Without root: the page of a group the writer belongs to is replaced with
// its group; another user's page, which a new file cannot be given to, is
// written in place and keeps its owner. In a sticky shared folder, where the
// other user's page could not even be renamed over, the same holds.
TEST_F(PageFileTest, PageThatANewFileCannotCopyIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  struct Case {
    const char* name;
    uid_t owner;
    uid_t folder_owner;
    mode_t folder_mode;
    bool replaced;
  };
  const Case cases[] = {{"own page, shared group", 1000, 1000, 0755, true},
                        {"another user's page", 0, 1000, 0755, false},
                        {"another user's page, sticky folder", 0, 0, 01777, false}};
  for (const auto& c : cases) {
    for (bool unnamed : kKinds) {
      SCOPED_TRACE(std::string(c.name) + ", " + kind_name(unnamed));
      page_file_unnamed_allowed = unnamed;
      ASSERT_EQ(chown(dir_.c_str(), c.folder_owner, c.folder_owner), 0);
      chmod(dir_.c_str(), c.folder_mode);
      write_file(page_, "old page");
      ASSERT_EQ(chown(page_.c_str(), c.owner, 33), 0);
      ASSERT_EQ(chmod(page_.c_str(), 0664), 0);
      ino_t before = stat_of(page_).st_ino;
      int error = run_in_child([&] { return write_page(page_, "new page"); }, 1000, 1000, {33});
      EXPECT_EQ(reason(error), "written");
      struct stat after = stat_of(page_);
      EXPECT_EQ(read_file(page_), "new page");
      EXPECT_EQ(after.st_uid, c.owner);
      EXPECT_EQ(after.st_gid, 33u);
      EXPECT_EQ(after.st_mode & 07777, 0664u);
      EXPECT_EQ(after.st_ino != before, c.replaced);
      EXPECT_EQ(file_names_in(dir_), std::vector<std::string>{"alpha_cats.html"});
      fs::remove(page_);
    }
  }
}

// A POSIX access ACL as the kernel keeps it in system.posix_acl_access.
std::string acl_value(uint32_t user, uint16_t user_perm) {
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  const Entry entries[] = {{0x01, 6, UINT32_MAX},  // owner rw
                           {0x02, user_perm, user},
                           {0x04, 4, UINT32_MAX},   // group r
                           {0x10, 4, UINT32_MAX},   // mask r
                           {0x20, 0, UINT32_MAX}};  // others none
  uint32_t version = 2;
  std::string value(reinterpret_cast<const char*>(&version), sizeof version);
  for (const Entry& e : entries) value.append(reinterpret_cast<const char*>(&e), sizeof e);
  return value;
}

std::string attribute(const std::string& path, const char* name) {
  char value[256];
  ssize_t n = lgetxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string("none: ") + std::strerror(errno)
               : std::string(value, static_cast<size_t>(n));
}

// A user attribute and an ACL entry stay; a default ACL of the folder, which
// a new file inherits, is not added to a page that had none.
TEST_F(PageFileTest, ExtendedAttributesAndAclStayAsThePageHadThem) {
  write_file(page_, "probe");
  if (setxattr(page_.c_str(), "user.origin", "x", 1, 0) != 0 ||
      setxattr(page_.c_str(), "system.posix_acl_access", acl_value(1234, 4).data(),
               acl_value(1234, 4).size(), 0) != 0)
    GTEST_SKIP() << "the test folder's file system keeps no extended attributes or ACLs";
  std::string dir_acl = acl_value(4321, 6);
  ASSERT_EQ(setxattr(dir_.c_str(), "system.posix_acl_default", dir_acl.data(), dir_acl.size(), 0),
            0);
  const std::string bare = dir_ + "/beta_cats.html";
  for (bool unnamed : kKinds) {
    SCOPED_TRACE(kind_name(unnamed));
    page_file_unnamed_allowed = unnamed;
    for (const std::string& path : {page_, bare}) {
      fs::remove(path);
      write_file(path, "old page");  // inherits the folder's default ACL
      removexattr(path.c_str(), "system.posix_acl_access");
      chmod(path.c_str(), 0640);
    }
    std::string acl = acl_value(1234, 4);
    ASSERT_EQ(setxattr(page_.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
    ASSERT_EQ(setxattr(page_.c_str(), "user.origin", "board of cats", 13, 0), 0);
    ino_t before = stat_of(page_).st_ino;
    EXPECT_EQ(reason(write_page(page_, "new page")), "written");
    EXPECT_EQ(reason(write_page(bare, "new page")), "written");
    EXPECT_EQ(read_file(page_), "new page");
    EXPECT_NE(stat_of(page_).st_ino, before);
    EXPECT_EQ(attribute(page_, "user.origin"), "board of cats");
    EXPECT_EQ(attribute(page_, "system.posix_acl_access"), acl);
    EXPECT_EQ(stat_of(page_).st_mode & 07777, 0640u);
    EXPECT_EQ(attribute(bare, "system.posix_acl_access"), "none: No data available");
    EXPECT_EQ(stat_of(bare).st_mode & 07777, 0640u);
    EXPECT_EQ(file_names_in(dir_), (std::vector<std::string>{"alpha_cats.html", "beta_cats.html"}));
  }
}

// What is not a regular file is written as a plain write writes it and stays
// what it is: a device takes the page, a socket refuses it.
TEST_F(PageFileTest, PageThatIsNoRegularFileStaysWhatItIs) {
  // A listening socket, bound to a name in the folder.
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socket_path = dir_ + "/socket";
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    const char* name;
    std::string target;
    mode_t kind;
    const char* result;
  };
  std::vector<Case> cases = {{"socket", "socket", S_IFSOCK, "No such device or address"}};
  // The null device, made in the test's folder.
  if (mknod((dir_ + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
    cases.push_back({"device", "null", S_IFCHR, "written"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool unnamed : kKinds) {
      page_file_unnamed_allowed = unnamed;
      fs::remove(page_);
      fs::create_symlink(c.target, page_);
      EXPECT_EQ(reason(write_page(page_, "new page")), c.result);
      EXPECT_TRUE(fs::is_symlink(page_));
      EXPECT_EQ(stat_of(dir_ + "/" + c.target).st_mode & S_IFMT, c.kind);
      // Straight at the node too, without a link.
      EXPECT_EQ(reason(write_page(dir_ + "/" + c.target, "new page")), c.result);
      EXPECT_EQ(stat_of(dir_ + "/" + c.target).st_mode & S_IFMT, c.kind);
    }
  }
  close(sock);
  if (cases.size() == 1) GTEST_SKIP() << "no device node could be made (needs CAP_MKNOD)";
}

// Every name of a page with several names sees the new page.
TEST_F(PageFileTest, HardLinkedPageIsNewUnderEveryName) {
  for (bool unnamed : kKinds) {
    SCOPED_TRACE(kind_name(unnamed));
    page_file_unnamed_allowed = unnamed;
    fs::remove(page_);
    fs::remove(dir_ + "/served.html");
    write_file(page_, "old page");
    fs::create_hard_link(page_, dir_ + "/served.html");
    EXPECT_EQ(reason(write_page(page_, "new page")), "written");
    EXPECT_EQ(read_file(page_), "new page");
    EXPECT_EQ(read_file(dir_ + "/served.html"), "new page");
    EXPECT_EQ(stat_of(page_).st_nlink, 2u);
    EXPECT_EQ(file_names_in(dir_), (std::vector<std::string>{"alpha_cats.html", "served.html"}));
  }
}

// A page that its writer may not write stays, with the plain write's reason,
// even in a folder where a new file could take its place.
TEST_F(PageFileTest, ReadOnlyPageInAWritableFolderIsKept) {
  const bool root = geteuid() == 0;
  chmod(dir_.c_str(), root ? 0777 : 0755);
  for (bool unnamed : kKinds) {
    SCOPED_TRACE(kind_name(unnamed));
    page_file_unnamed_allowed = unnamed;
    write_file(page_, "old page");
    chmod(page_.c_str(), 0444);
    auto job = [&] { return write_page(page_, "new page"); };
    int error = root ? run_in_child(job, 65534, 65534) : job();
    EXPECT_EQ(reason(error), "Permission denied");
    EXPECT_EQ(read_file(page_), "old page");
    EXPECT_EQ(file_names_in(dir_), std::vector<std::string>{"alpha_cats.html"});
  }
}

// A link loop is refused as the kernel refuses it; both links stay links.
TEST_F(PageFileTest, SymbolicLinkLoopIsRefusedAndChangesNothing) {
  fs::create_symlink("loop.html", page_);
  fs::create_symlink("alpha_cats.html", dir_ + "/loop.html");
  for (bool unnamed : kKinds) {
    SCOPED_TRACE(kind_name(unnamed));
    page_file_unnamed_allowed = unnamed;
    EXPECT_EQ(reason(write_page(page_, "new page")), "Too many levels of symbolic links");
    EXPECT_EQ(fs::read_symlink(page_), "loop.html");
    EXPECT_EQ(fs::read_symlink(dir_ + "/loop.html"), "alpha_cats.html");
    EXPECT_EQ(file_names_in(dir_), (std::vector<std::string>{"alpha_cats.html", "loop.html"}));
  }
}

// A link to nothing gets its target made, as a plain write makes it.
TEST_F(PageFileTest, LinkToNothingGetsItsTargetMade) {
  fs::create_directory(dir_ + "/served");
  fs::create_symlink("served/board.html", page_);
  EXPECT_EQ(reason(write_page(page_, "new page")), "written");
  EXPECT_TRUE(fs::is_symlink(page_));
  EXPECT_EQ(read_file(dir_ + "/served/board.html"), "new page");
  EXPECT_EQ(file_names_in(dir_ + "/served"), std::vector<std::string>{"board.html"});
}

int failing_sync(int) {
  errno = EIO;
  return -1;
}

// An error that shows only when the page goes to the disk keeps the old page.
TEST_F(PageFileTest, FailureToReachTheDiskKeepsTheOldPage) {
  page_file_sync = failing_sync;
  for (bool unnamed : kKinds) {
    SCOPED_TRACE(kind_name(unnamed));
    page_file_unnamed_allowed = unnamed;
    write_file(page_, "old page");
    EXPECT_EQ(reason(write_page(page_, "new page")), "Input/output error");
    EXPECT_EQ(read_file(page_), "old page");
    EXPECT_EQ(file_names_in(dir_), std::vector<std::string>{"alpha_cats.html"});
  }
}

// Runs `job` in a child with a mount namespace of its own, after `prepare`
// (run there as root) succeeded; 252 and above when the child could not
// have what the test needs.
int in_own_mounts(const std::function<bool()>& prepare, const std::function<int()>& job) {
  return run_in_child([&] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
      return 254;
    return prepare() ? job() : 253;
  });
}

// Without /proc, the unnamed file could never be named: the named temporary
// file is used from the start, and a linked page is written through its link.
TEST_F(PageFileTest, WithoutProcPagesAreStillWritten) {
  fs::create_directory(dir_ + "/served");
  write_file(page_, "old page");
  write_file(dir_ + "/served/board.html", "old page");
  fs::create_symlink("served/board.html", dir_ + "/linked.html");
  int result = in_own_mounts([] { return umount2("/proc", MNT_DETACH) == 0; },
                             [&] {
                               if (access("/proc/self/fd", F_OK) == 0) return 252;
                               int error = write_page(page_, "new page");
                               return error != 0 ? error : write_page(dir_ + "/linked.html", "new");
                             });
  if (result >= 252) GTEST_SKIP() << "cannot unmount /proc in a mount namespace of a child";
  EXPECT_EQ(reason(result), "written");
  EXPECT_EQ(read_file(page_), "new page");
  EXPECT_EQ(read_file(dir_ + "/served/board.html"), "new");
  EXPECT_TRUE(fs::is_symlink(dir_ + "/linked.html"));
  EXPECT_EQ(file_names_in(dir_),
            (std::vector<std::string>{"alpha_cats.html", "linked.html", "served"}));
  EXPECT_EQ(file_names_in(dir_ + "/served"), std::vector<std::string>{"board.html"});
}

// A page that is a mount point cannot be renamed over: the finished page is
// written into it in place, and no temporary file stays.
TEST_F(PageFileTest, PageThatCannotBeRenamedOverIsWrittenInPlace) {
  const std::string mounted = dir_ + "/mounted.html";
  for (bool unnamed : kKinds) {
    SCOPED_TRACE(kind_name(unnamed));
    page_file_unnamed_allowed = unnamed;
    write_file(page_, "old page");
    write_file(mounted, "old page");
    int result = in_own_mounts(
        [&] { return mount(mounted.c_str(), page_.c_str(), nullptr, MS_BIND, nullptr) == 0; },
        [&] { return write_page(page_, "new page"); });
    if (result >= 252) GTEST_SKIP() << "cannot bind-mount in a mount namespace of a child";
    EXPECT_EQ(reason(result), "written");
    EXPECT_EQ(read_file(mounted), "new page");  // what the mount showed as the page
    EXPECT_EQ(read_file(page_), "old page");    // the file under the mount, untouched
    EXPECT_EQ(file_names_in(dir_), (std::vector<std::string>{"alpha_cats.html", "mounted.html"}));
  }
}

}  // namespace
