// The page file: which files are replaced, which are written in place, and
// what of the page besides its content stays as it was.
#include "catalog/page_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/log_text.h"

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

// "old page" in the page and in `mounted`, then, in a child with mounts of
// its own, `mounted` bound over the page and "new page" written to it. The
// child's result: write_page's, or 252 and more when the mount failed.
int write_page_over_bind_mount(const std::string& page, const std::string& mounted) {
  write_file(page, "old page");
  write_file(mounted, "old page");
  return in_own_mounts(
      [&] { return mount(mounted.c_str(), page.c_str(), nullptr, MS_BIND, nullptr) == 0; },
      [&] { return write_page(page, "new page"); });
}

// A page that is a mount point cannot be renamed over: the finished page is
// written into it in place, and no temporary file stays.
TEST_F(PageFileTest, PageThatCannotBeRenamedOverIsWrittenInPlace) {
  const std::string mounted = dir_ + "/mounted.html";
  for (bool unnamed : kKinds) {
    SCOPED_TRACE(kind_name(unnamed));
    page_file_unnamed_allowed = unnamed;
    int result = write_page_over_bind_mount(page_, mounted);
    if (result >= 252) GTEST_SKIP() << "cannot bind-mount in a mount namespace of a child";
    EXPECT_EQ(reason(result), "written");
    EXPECT_EQ(read_file(mounted), "new page");  // what the mount showed as the page
    EXPECT_EQ(read_file(page_), "old page");    // the file under the mount, untouched
    EXPECT_EQ(file_names_in(dir_), (std::vector<std::string>{"alpha_cats.html", "mounted.html"}));
  }
}

// Gives the file open on `fd` two user attributes of `size` bytes; false
// when they do not both fit.
bool give_two_attributes(int fd, size_t size) {
  const std::string value(size, 'x');
  return fsetxattr(fd, "user.first", value.data(), size, 0) == 0 &&
         fsetxattr(fd, "user.second", value.data(), size, 0) == 0;
}

// A replacement needs room for a second copy, a free inode and room for the
// page's extended attributes: on a file system that has one of them not
// left, the old page stays whole, the error is the system's, and nothing
// stays beside it.
TEST_F(PageFileTest, FullFileSystemKeepsTheOldPageWhole) {
  const std::string small = dir_ + "/small";
  fs::create_directory(small);
  const std::string page = small + "/alpha_cats.html";
  const std::string old_page(40 * 1024, 'o');
  struct Case {
    const char* name;
    const char* options;    // of a small tmpfs
    size_t attribute_size;  // of two user attributes of the old page; 0: none
  };
  // tmpfs charges every inode 1 KiB, and attributes their size, against one
  // pool of nr_inodes KiB: 4 leave a new file room for itself, not for both
  // of the page's attributes.
  const Case cases[] = {{"no room for a second copy", "size=64k", 0},
                        {"no free inode", "size=1m,nr_inodes=2", 0},
                        {"no room for the page's attributes", "size=1m,nr_inodes=4", 400}};
  for (const auto& c : cases) {
    for (bool unnamed : kKinds) {
      SCOPED_TRACE(std::string(c.name) + ", " + kind_name(unnamed));
      page_file_unnamed_allowed = unnamed;
      // The small file system lives as long as the child; it checks there.
      int result =
          in_own_mounts([&] { return mount("tmpfs", small.c_str(), "tmpfs", 0, c.options) == 0; },
                        [&] {
                          if (!write_file(page, old_page)) return 252;
                          if (c.attribute_size > 0) {
                            int fd = open(page.c_str(), O_RDONLY | O_CLOEXEC);
                            bool given = give_two_attributes(fd, c.attribute_size);
                            close(fd);
                            if (!given) return 250;
                            // What the row is about: a new file fits, its attributes not.
                            fd = open(small.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
                            given = fd < 0 || give_two_attributes(fd, c.attribute_size);
                            close(fd);
                            if (given) return 249;
                          }
                          int error = write_page(page, std::string(40 * 1024, 'n'));
                          if (read_file(page) != old_page) return 230;
                          if (file_names_in(small) != std::vector<std::string>{"alpha_cats.html"})
                            return 231;
                          return error;
                        });
      if (result >= 252)
        GTEST_SKIP() << "cannot mount a small tmpfs in a mount namespace of a child";
      if (result == 250) GTEST_SKIP() << "the small tmpfs keeps no user attributes";
      if (result == 249)
        GTEST_SKIP() << "the small tmpfs does not run out of room for attributes before inodes";
      EXPECT_EQ(reason(result), "No space left on device")
          << "230: the old page changed, 231: something stayed beside it";
    }
  }
}

// The inode flags of the file or folder at `path` (lsattr's letters); -1
// when its file system shows none.
int inode_flags(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int flags = 0;
  int result = ioctl(fd, FS_IOC_GETFLAGS, &flags);
  close(fd);
  return result == 0 ? flags : -1;
}

// Turns the inode flags `on` on and `off` off; false when they cannot be set.
bool change_inode_flags(const std::string& path, int on, int off) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool changed = false;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    flags = (flags | on) & ~off;
    changed = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return changed;
}

// Makes a folder append-only while it lives (`set` tells whether it could),
// and takes the flag off again, so that the folder's files can be removed.
struct AppendOnlyFolder {
  explicit AppendOnlyFolder(std::string folder) : path(std::move(folder)) {
    set = change_inode_flags(path, FS_APPEND_FL, 0);
  }
  ~AppendOnlyFolder() { change_inode_flags(path, 0, FS_APPEND_FL); }
  std::string path;
  bool set = false;
};

// Removes everything in `dir`, for the next case of a table.
void empty_folder(const std::string& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
}

// A folder that is append-only takes new files but removes and renames
// none: its pages are written in place from the start, and nothing stays.
TEST_F(PageFileTest, AppendOnlyFolderGetsEveryPageInPlaceAndKeepsNothing) {
  for (bool unnamed : kKinds) {
    SCOPED_TRACE(kind_name(unnamed));
    page_file_unnamed_allowed = unnamed;
    empty_folder(dir_);
    AppendOnlyFolder folder(dir_);
    if (!folder.set)
      GTEST_SKIP() << "cannot make the test folder append-only (needs root and a file system "
                      "with inode flags)";
    StderrCapture log;
    ino_t first = 0;
    for (int visit = 1; visit <= 3; ++visit) {
      SCOPED_TRACE("visit " + std::to_string(visit));
      std::string text = "page " + std::to_string(visit);
      EXPECT_EQ(reason(write_page(page_, text)), "written");
      EXPECT_EQ(read_file(page_), text);
      if (visit == 1) first = stat_of(page_).st_ino;
      EXPECT_EQ(stat_of(page_).st_ino, first);
      EXPECT_EQ(file_names_in(dir_), std::vector<std::string>{"alpha_cats.html"});
    }
    EXPECT_EQ(log.text(), "");
  }
}

// Landlock: whether this kernel has it.
bool landlock_available() {
  return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
}

// Takes the file rights `denied` from this process everywhere (Landlock),
// as a sandbox without them would; for a forked child. False when the
// kernel cannot.
bool deny_file_rights(uint64_t denied) {
  landlock_ruleset_attr attr{};
  attr.handled_access_fs = denied;
  int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (ruleset < 0) return false;
  bool restricted = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                    syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  close(ruleset);
  return restricted;
}

constexpr int kNoSandbox = 251;  // a child's result: the sandbox could not be set up

// The one temporary file left in `dir` beside the page; "" when there is
// none or more than one.
std::string leftover_in(const std::string& dir) {
  std::vector<std::string> names = file_names_in(dir);
  if (names.size() != 2 || names[1] != "alpha_cats.html" || names[0].rfind(".catwatch-", 0) != 0)
    return "";
  return dir + "/" + names[0];
}

// In a sandbox that lets no file be removed, the temporary file of the first
// visit stays, but emptied and named in the log, once; the folder's pages
// are then written in place, so no visit adds another. Another user's page
// is written in place from the start, but a named temporary file was made
// before that was known, and stays the same way; an unnamed one never stays.
TEST_F(PageFileTest, TemporaryFileThatCannotBeRemovedIsEmptiedLoggedAndNotMadeAgain) {
  if (!landlock_available()) GTEST_SKIP() << "the kernel has no Landlock";
  struct Case {
    const char* name;
    bool existing;
    bool others_page;  // written by a user who cannot give a new file the page's owner
  };
  const Case cases[] = {{"existing page", true, false},
                        {"new page", false, false},
                        {"another user's page", true, true}};
  for (const auto& c : cases) {
    // The last case: the ones before it have run when it is skipped.
    if (c.others_page && geteuid() != 0)
      GTEST_SKIP() << "another user's page needs root to act as another user";
    for (bool unnamed : kKinds) {
      SCOPED_TRACE(std::string(c.name) + ", " + kind_name(unnamed));
      page_file_unnamed_allowed = unnamed;
      empty_folder(dir_);
      if (c.existing) write_file(page_, "old page");
      if (c.others_page) {
        ASSERT_EQ(chown(dir_.c_str(), 1000, 1000), 0);
        ASSERT_EQ(chmod(page_.c_str(), 0666), 0);
      }
      ino_t before = stat_of(page_).st_ino;
      StderrCapture log;
      auto job = [&] {
        if (!deny_file_rights(LANDLOCK_ACCESS_FS_REMOVE_FILE)) return kNoSandbox;
        for (int visit = 1; visit <= 3; ++visit) {
          std::string text = "page " + std::to_string(visit);
          if (int error = write_page(page_, text)) return error;
          if (read_file(page_) != text) return 200 + visit;  // the page of this visit is missing
        }
        return 0;
      };
      int result = c.others_page ? run_in_child(job, 1000, 1000) : run_in_child(job);
      std::string logged = without_times(log.text());
      if (result == kNoSandbox) GTEST_SKIP() << "cannot restrict a child with Landlock";
      EXPECT_EQ(reason(result), "written");
      EXPECT_EQ(read_file(page_), "page 3");
      if (c.existing) {
        EXPECT_EQ(stat_of(page_).st_ino, before);
      }
      if (c.others_page && unnamed) {
        EXPECT_EQ(file_names_in(dir_), std::vector<std::string>{"alpha_cats.html"});
        EXPECT_EQ(logged, "");
        continue;
      }
      std::string leftover = leftover_in(dir_);
      if (leftover.empty()) {
        ADD_FAILURE() << "not one temporary file beside the page: "
                      << ::testing::PrintToString(file_names_in(dir_));
        continue;
      }
      EXPECT_EQ(fs::file_size(leftover), 0u);
      EXPECT_EQ(logged, "[T] error: cannot remove " + leftover + " - Permission denied\n");
    }
  }
}

// In a sandbox that lets existing files be written but no new name be made,
// the page is written in place, as a plain write writes it, and a new page
// is refused as a plain write is refused; nothing stays.
TEST_F(PageFileTest, SandboxThatMakesNoNameGetsThePageInPlace) {
  if (!landlock_available()) GTEST_SKIP() << "the kernel has no Landlock";
  struct Case {
    const char* name;
    bool existing;
    const char* result;
  };
  const Case cases[] = {{"existing page", true, "written"},
                        {"new page", false, "Permission denied"}};
  for (const auto& c : cases) {
    for (bool unnamed : kKinds) {
      SCOPED_TRACE(std::string(c.name) + ", " + kind_name(unnamed));
      page_file_unnamed_allowed = unnamed;
      empty_folder(dir_);
      if (c.existing) write_file(page_, "old page");
      ino_t before = stat_of(page_).st_ino;
      int result = run_in_child([&] {
        if (!deny_file_rights(LANDLOCK_ACCESS_FS_MAKE_REG)) return kNoSandbox;
        return write_page(page_, "new page");
      });
      if (result == kNoSandbox) GTEST_SKIP() << "cannot restrict a child with Landlock";
      EXPECT_EQ(reason(result), c.result);
      if (c.existing) {
        EXPECT_EQ(read_file(page_), "new page");
        EXPECT_EQ(stat_of(page_).st_ino, before);
        EXPECT_EQ(file_names_in(dir_), std::vector<std::string>{"alpha_cats.html"});
      } else {
        EXPECT_EQ(file_names_in(dir_), std::vector<std::string>{});
      }
    }
  }
}

// Makes the system refuse to set inode flags for this process (EPERM), as a
// policy that lets no flag be set would; for a forked child. False when the
// kernel cannot filter system calls.
bool refuse_setting_inode_flags() {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
                "the filter reads an argument's low half");
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ioctl, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, FS_IOC_SETFLAGS, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A replaced page keeps exactly its own inode flags: none lost, none added
// from its folder; where they cannot be given, it is written in place and
// keeps them. A new page gets what a plain write's new file gets.
TEST_F(PageFileTest, PageKeepsItsOwnInodeFlags) {
  constexpr int kLetters =
      FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL;
  write_file(page_, "probe");
  if (!change_inode_flags(page_, kLetters, 0) || !change_inode_flags(dir_, kLetters, 0))
    GTEST_SKIP() << "the test folder's file system has no inode flags, or not all of s, u, c, "
                    "S, d and A (tmpfs and overlay have none or few)";
  struct Case {
    const char* name;
    int page;
    int folder;
    bool setting_refused;
    bool replaced;
  };
  const Case cases[] = {
      {"no-dump page", FS_NODUMP_FL, 0, false, true},
      {"plain page, no-atime folder", 0, FS_NOATIME_FL, false, true},
      {"page with several, folder with others",
       FS_SYNC_FL | FS_UNRM_FL | FS_COMPR_FL | FS_NODUMP_FL, FS_NOATIME_FL | FS_SECRM_FL, false,
       true},
      {"no-dump page, flags cannot be set", FS_NODUMP_FL, 0, true, false},
      {"page as its folder gives, flags cannot be set", FS_NODUMP_FL, FS_NODUMP_FL, true, true},
  };
  const std::string bare = dir_ + "/beta_cats.html";
  for (const auto& c : cases) {
    for (bool unnamed : kKinds) {
      SCOPED_TRACE(std::string(c.name) + ", " + kind_name(unnamed));
      page_file_unnamed_allowed = unnamed;
      ASSERT_TRUE(change_inode_flags(dir_, c.folder, kLetters & ~c.folder));
      empty_folder(dir_);
      write_file(page_, "old page");
      ASSERT_TRUE(change_inode_flags(page_, c.page, kLetters & ~c.page));
      int flags = inode_flags(page_);
      ino_t before = stat_of(page_).st_ino;
      write_file(dir_ + "/probe", "");  // what a plain write's new file gets here
      int new_file_flags = inode_flags(dir_ + "/probe");
      fs::remove(dir_ + "/probe");
      int result = run_in_child([&] {
        if (c.setting_refused && !refuse_setting_inode_flags()) return kNoSandbox;
        int error = write_page(page_, "new page");
        return error != 0 ? error : write_page(bare, "new page");
      });
      if (result == kNoSandbox) GTEST_SKIP() << "cannot filter the system calls of a child";
      EXPECT_EQ(reason(result), "written");
      EXPECT_EQ(read_file(page_), "new page");
      EXPECT_EQ(stat_of(page_).st_ino != before, c.replaced);
      EXPECT_EQ(inode_flags(page_), flags);
      EXPECT_EQ(inode_flags(bare), new_file_flags);
      EXPECT_EQ(file_names_in(dir_),
                (std::vector<std::string>{"alpha_cats.html", "beta_cats.html"}));
    }
  }
  change_inode_flags(dir_, 0, kLetters);
}

// What the next sync does to the files around the page before the complete
// file goes to the disk.
std::function<void()> change_before_sync;
int sync_after_the_change(int fd) {
  change_before_sync();
  return fdatasync(fd);
}

// A page that cannot be renamed over gets what was written, through the
// temporary file's own descriptor: whatever its name holds meanwhile is
// never opened (it is removed with the name).
TEST_F(PageFileTest, RefusedRenameCopiesInWhatWasWrittenNotWhatTheNameHolds) {
  // Only a named temporary file has its name while the hook runs.
  page_file_unnamed_allowed = false;
  // Another file is put at the temporary file's name.
  change_before_sync = [&] {
    for (const std::string& name : file_names_in(dir_)) {
      if (name.rfind(".catwatch-", 0) != 0) continue;
      write_file(dir_ + "/other", "another file");
      rename((dir_ + "/other").c_str(), (dir_ + "/" + name).c_str());
    }
  };
  page_file_sync = sync_after_the_change;
  const std::string mounted = dir_ + "/mounted.html";
  int result = write_page_over_bind_mount(page_, mounted);
  if (result >= 252) GTEST_SKIP() << "cannot bind-mount in a mount namespace of a child";
  EXPECT_EQ(reason(result), "written");
  EXPECT_EQ(read_file(mounted), "new page");
  EXPECT_EQ(read_file(page_), "old page");
  EXPECT_EQ(file_names_in(dir_), (std::vector<std::string>{"alpha_cats.html", "mounted.html"}));
}

// Every entry under `dir` but folders, sorted: "NAME: CONTENT" for a file,
// "NAME -> TARGET" for a link.
std::vector<std::string> entries_under(const std::string& dir) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string name = entry.path().lexically_relative(dir).string();
    if (entry.is_symlink())
      entries.push_back(name + " -> " + fs::read_symlink(entry.path()).string());
    else if (!entry.is_directory())
      entries.push_back(name + ": " + read_file(entry.path()));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// While the page goes to the disk, its folder is swapped for a link to
// another folder, or its name is given to another file: the page is
// replaced only in the folder in which it was found, and only where its name
// still holds it; elsewhere it is written in place, into the page found at
// the start (or, for a new page, into what its name holds now).
TEST_F(PageFileTest, PageIsReplacedOnlyWhereItWasFound) {
  const std::string folder = dir_ + "/served", page = folder + "/alpha_cats.html";
  ino_t put_there = 0;  // the file that the change put at the page's name
  const auto swap_folder = [&] {
    fs::rename(folder, dir_ + "/away");
    fs::create_directory_symlink("elsewhere", folder);
  };
  const auto take_name = [&] {
    if (fs::exists(page)) fs::rename(page, folder + "/moved.html");
    write_file(folder + "/other", "another file");
    put_there = stat_of(folder + "/other").st_ino;
    fs::rename(folder + "/other", page);
  };
  struct Case {
    const char* name;
    bool existing;
    std::function<void()> change;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"folder swapped",
       true,
       swap_folder,
       {"away/alpha_cats.html: new page", "elsewhere/alpha_cats.html: another folder's page",
        "served -> elsewhere"}},
      {"folder of a new page swapped",
       false,
       swap_folder,
       {"away/alpha_cats.html: new page", "elsewhere/alpha_cats.html: another folder's page",
        "served -> elsewhere"}},
      {"page moved away, another file at its name",
       true,
       take_name,
       {"elsewhere/alpha_cats.html: another folder's page", "served/alpha_cats.html: another file",
        "served/moved.html: new page"}},
      {"name of a new page taken",
       false,
       take_name,
       {"elsewhere/alpha_cats.html: another folder's page", "served/alpha_cats.html: new page"}},
  };
  page_file_sync = sync_after_the_change;
  for (const auto& c : cases) {
    for (bool unnamed : kKinds) {
      SCOPED_TRACE(std::string(c.name) + ", " + kind_name(unnamed));
      page_file_unnamed_allowed = unnamed;
      empty_folder(dir_);
      fs::create_directory(folder);
      fs::create_directory(dir_ + "/elsewhere");
      write_file(dir_ + "/elsewhere/alpha_cats.html", "another folder's page");
      if (c.existing) write_file(page, "old page");
      put_there = 0;
      change_before_sync = c.change;
      EXPECT_EQ(reason(write_page(page, "new page")), "written");
      EXPECT_EQ(entries_under(dir_), c.entries);
      // The file put at the name is written into, not replaced.
      if (put_there != 0) {
        EXPECT_EQ(stat_of(page).st_ino, put_there);
      }
    }
  }
}

// The signals that the calling thread `tid` of this process holds back, as
// /proc shows them.
std::string blocked_signals(pid_t tid) {
  std::string status = read_file("/proc/self/task/" + std::to_string(tid) + "/status");
  size_t at = status.find("SigBlk:");
  return at == std::string::npos ? "" : status.substr(at, status.find('\n', at) - at);
}

// A reader of a FIFO put at the page's name: what it received, and the
// signals that the writing thread held back while it wrote.
struct FifoReader {
  pid_t writer = 0;
  int fd = -1;
  std::thread thread;
  std::string blocked_while_written;
  std::string received;
};

// Puts a FIFO at `page`, with `reader` reading it.
void put_fifo_at(const std::string& page, FifoReader& reader) {
  if (mkfifo(page.c_str(), 0666) == 0) reader.fd = open(page.c_str(), O_RDONLY | O_NONBLOCK);
  if (reader.fd >= 0) {
    fcntl(reader.fd, F_SETFL, 0);
    reader.thread = std::thread([&reader] {
      pollfd first{reader.fd, POLLIN, 0};
      poll(&first, 1, -1);
      // The page is larger than the FIFO holds: its writer waits in its
      // write until this thread reads.
      reader.blocked_while_written = blocked_signals(reader.writer);
      char buffer[4096];
      for (ssize_t n; (n = read(reader.fd, buffer, sizeof buffer)) > 0;)
        reader.received.append(buffer, static_cast<size_t>(n));
      close(reader.fd);
    });
  }
}

// A new page that is to be written in place after a refused rename is opened
// by name only once the ending signals are no longer held back: here a FIFO
// put at its name meanwhile gets the page as from a plain write, while the
// writer can still be ended.
TEST_F(PageFileTest, NewPageOpenedByNameIsWrittenWithTheSignalsRestored) {
  if (!landlock_available()) GTEST_SKIP() << "the kernel has no Landlock";
  page_file_sync = sync_after_the_change;
  const std::string text(256 * 1024, 'c');  // more than a FIFO holds
  for (bool unnamed : kKinds) {
    SCOPED_TRACE(kind_name(unnamed));
    page_file_unnamed_allowed = unnamed;
    empty_folder(dir_);
    StderrCapture log;
    int result = run_in_child([&] {
      // Removing no file, the sandbox refuses the rename over the FIFO.
      if (!deny_file_rights(LANDLOCK_ACCESS_FS_REMOVE_FILE)) return kNoSandbox;
      FifoReader reader;
      reader.writer = static_cast<pid_t>(syscall(SYS_gettid));
      change_before_sync = [&] { put_fifo_at(page_, reader); };
      std::string blocked_before = blocked_signals(reader.writer);
      int error = write_page(page_, text);
      if (!reader.thread.joinable()) return 240;  // no FIFO
      reader.thread.join();
      if (error != 0) return error;
      if (reader.received != text) return 241;
      return reader.blocked_while_written == blocked_before ? 0 : 242;
    });
    std::string logged = without_times(log.text());
    if (result == kNoSandbox) GTEST_SKIP() << "cannot restrict a child with Landlock";
    EXPECT_EQ(reason(result), "written") << "240: no FIFO, 241: the FIFO got something else, "
                                            "242: written with the signals held back";
    EXPECT_EQ(stat_of(page_).st_mode & S_IFMT, static_cast<mode_t>(S_IFIFO));
    std::string leftover = leftover_in(dir_);
    ASSERT_NE(leftover, "");
    EXPECT_EQ(fs::file_size(leftover), 0u);
    EXPECT_EQ(logged, "[T] error: cannot remove " + leftover + " - Permission denied\n");
  }
}

}  // namespace
