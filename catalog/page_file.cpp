// Replacing a page file without ever leaving a broken or a stray file, and
// without changing anything of the page but its content.
//
// The kernel walks the page's path first (O_PATH), following links exactly as
// it follows them for this process, so a link loop or a link that the
// protected-links rules forbid is refused with the kernel's own reason, and
// what it finds decides the way the page is written:
//  - nothing: a new page, written into a temporary file in its folder and
//    renamed to its name; it gets what any new file there gets (0666 less the
//    umask, or the folder's default ACL, and the inode flags that the folder
//    gives a new file);
//  - a regular file with one name, which the process may open for writing
//    (opened so, without truncation, which gives a plain write's refusal when
//    it may not): a temporary file in the folder of the file found (when the
//    page is a link, the kernel names its target through /proc/self/fd) is
//    given the page's inode flags (lsattr's letters), owner, group, mode and
//    extended attributes (ACLs are among them), then the page; it is flushed
//    to the disk and renamed over the file found, so nothing but the content
//    changes;
//  - written in place from the start, as a plain write would write it, every
//    write checked: anything else (a device, a FIFO, a socket, a page with
//    several names, a link to nothing), a page whose attributes or inode
//    flags a new file cannot be given, a link whose target's path cannot be
//    known, a folder that takes no new file, and a folder that keeps every
//    name made in it: an append-only one (its inode flag, read before
//    anything is made there) or one where a temporary file was seen to stay;
//  - written in place from the complete temporary file: where the system
//    refuses to name the temporary file (a sandbox that makes no new name) or
//    to rename it over the page (a mount point, a sticky folder, another
//    device, a sandbox that removes no name), and where the page's name no
//    longer holds the page found at the start (for a new page: holds a file
//    by now).
//
// The folder in which the page was found (the one of the page's name, or of
// the file its links lead to) is opened once (O_PATH), right after the page,
// and taken only when the page's name in it is the very file opened;
// otherwise the page is written in place. The temporary file is made, named
// and renamed relative to that folder, and its page's name is looked at again
// just before the rename: whatever is swapped meanwhile (a folder on the
// page's path for a link, say), the page is replaced only in that folder, and
// no file elsewhere is made, replaced or given the page's owner.
//
// The temporary file has no name (O_TMPFILE) while it is written; once every
// byte is on the disk it gets a short name of its own (linkat through
// /proc/self/fd) and is renamed over the page at once. A kill during the
// write leaves nothing, since the file has no name yet. A file system that
// refuses such files, or a process without /proc, gets a named temporary file
// of the same short form, so the temporary name never grows with the page
// name.
//
// Once the complete file is on the disk, the signals that end a process are
// held back until the page is in place, so that they cannot leave a named
// copy behind (SIGKILL alone cannot wait), and in that span nothing is
// opened by name: the temporary file stays open from its making to the end.
// Where the page is to be written in place, the temporary file's content is
// read through that descriptor (into memory) and its name removed first; an
// existing page is then written through the descriptor opened at the start,
// while a new one is opened by name only once the signals are restored, and
// without waiting (a FIFO put there meanwhile cannot hold the process).
//
// A replacement needs room for a second copy of the page, a free inode and
// room for the page's extended attributes; where the system has none, the
// old page stays whole and the error is reported, as for any failed write.
// Only the system's refusal to give a new file the page's owner, mode,
// attributes or inode flags (EPERM, EACCES, EOPNOTSUPP, or flags that the
// file system does not set) sends the page in place.
//
// Every removal of a temporary file is checked. Where its name cannot be
// removed (a sandbox that cannot be seen beforehand), the file is emptied
// through its descriptor, so that no full copy stays, this is logged, and the
// pages of that folder are written in place for the rest of the run.
//
// The stream writes through our own callback, so the errno of a failing
// write is caught at the call itself, not read later when other calls can
// have changed it.

#include "catalog/page_file.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "catalog/log.h"

bool page_file_unnamed_allowed = true;
int (*page_file_sync)(int fd) = fdatasync;

namespace {

// A page is a few hundred kilobytes: a larger buffer than the default block
// size writes it in a few system calls instead of one per 4 KiB.
constexpr size_t kStreamBuffer = size_t{1} << 16;

constexpr const char* kTempPrefix = ".catwatch-";

// Inode flags that record how the file system keeps a file, not a setting of
// it (chattr cannot set them): they follow the content and stay the system's.
constexpr int kFlagsOfTheSystem = FS_DIRTY_FL | FS_COMPRBLK_FL | FS_ENCRYPT_FL | FS_INDEX_FL |
                                  FS_IMAGIC_FL | FS_HUGE_FILE_FL | FS_EXTENT_FL | FS_VERITY_FL |
                                  FS_EA_INODE_FL | FS_EOFBLOCKS_FL | FS_INLINE_DATA_FL;

// Folders (device, inode) where a temporary file could not be removed.
std::vector<std::pair<dev_t, ino_t>> folders_keeping_names;

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The last name of `path`, the one that its folder holds.
std::string last_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Six letters or digits for a temporary name; the caller retries when the
// name is taken.
std::string random_letters() {
  static uint64_t state = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15u ^
                          static_cast<uint64_t>(std::time(nullptr));
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  state = state * 6364136223846793005u + 1442695040888963407u;  // a 64-bit LCG step
  std::string letters;
  for (uint64_t bits = state >> 16; letters.size() < 6; bits /= 62) letters += kLetters[bits % 62];
  return letters;
}

// Tries short names .catwatch-XXXXXX with `make` (an exclusive creation in
// the page's folder) until one is free. Returns the name `make` took, or ""
// with errno set by its last failure; a name already taken is tried again
// with other letters, a hundred times at most.
template <typename Make>
std::string take_short_name(Make make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = kTempPrefix + random_letters();
    if (make(name)) return name;
    if (errno != EEXIST) break;
  }
  return "";
}

// The path by which the kernel reached the file open on `fd`, as /proc
// gives it; "" when it gives none.
std::string path_of_open_file(int fd) {
  char path[PATH_MAX];
  ssize_t n = readlink(fd_path(fd).c_str(), path, sizeof path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path || path[0] != '/') return "";
  return std::string(path, static_cast<size_t>(n));
}

// Whether the page's name in its folder holds the regular file `page`
// itself (not a link to it), or, for a new page (`page` null), nothing.
bool name_holds(const PageFile& file, const struct stat* page) {
  struct stat named {};
  if (fstatat(file.folder_fd, file.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
    return !page && errno == ENOENT;
  return page && S_ISREG(named.st_mode) && same_file(named, *page);
}

// Opens the folder that holds `file.target` (O_PATH), in which every name is
// then made, checked and replaced, so that no path of it is walked again.
// For an existing page (`page`), false unless the target's name there is
// that very page.
bool open_folder(PageFile& file, const struct stat* page) {
  file.folder_fd = open(folder_of(file.target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  file.name = last_name(file.target);
  return file.folder_fd >= 0 && (!page || name_holds(file, page));
}

void close_folder(PageFile& file) {
  if (file.folder_fd >= 0) close(file.folder_fd);
  file.folder_fd = -1;
}

// Opens the page itself as a plain write opens it: truncated, made when
// missing; `extra` adds flags to an open by name. The page opened before for
// writing is reused, so the file examined is the file written; a new page is
// made in the folder opened for it, anything else by its path.
int open_in_place(PageFile& file, int extra = 0) {
  file.kind = PageFile::Kind::in_place;
  if (file.page_fd < 0) {
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | extra;
    if (file.folder_fd >= 0) return openat(file.folder_fd, file.name.c_str(), flags, 0666);
    return open(file.path.c_str(), flags, 0666);
  }
  int fd = file.page_fd;
  file.page_fd = -1;
  if (ftruncate(fd, 0) == 0) return fd;
  int error = errno;
  close(fd);
  errno = error;
  return -1;
}

// Whether a name made in the folder open on `folder` could stay there for
// good: the folder is append-only (files are made there, but never removed or
// renamed away), or a temporary file was seen to stay there before. A folder
// that cannot be read shows no flags; a name that stays there shows when it
// stays.
bool folder_keeps_names(int folder) {
  struct stat st {};
  if (!folders_keeping_names.empty() && fstat(folder, &st) == 0 &&
      std::find(folders_keeping_names.begin(), folders_keeping_names.end(),
                std::make_pair(st.st_dev, st.st_ino)) != folders_keeping_names.end())
    return true;
  int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool append_only = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
  close(fd);
  return append_only;
}

// Makes the temporary file in the target's folder, open for reading too (a
// refused rename copies it in from there): without a name where the file
// system takes such files and /proc can name it later, else with a short
// name. Returns -1 with errno set when the folder takes no new file.
int open_temporary(PageFile& file, mode_t mode) {
  if (page_file_unnamed_allowed) {
    int fd = openat(file.folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0) {
      // Decided now, before a byte is written: the name comes through /proc.
      if (access(fd_path(fd).c_str(), F_OK) == 0) {
        file.kind = PageFile::Kind::unnamed;
        return fd;
      }
      close(fd);
    }
  }
  int fd = -1;
  std::string name = take_short_name([&](const std::string& candidate) {
    fd = openat(file.folder_fd, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    return fd >= 0;
  });
  if (name.empty()) return -1;
  file.kind = PageFile::Kind::named;
  file.temp = std::move(name);
  return fd;
}

// A temporary file whose name could not be removed, and the reason.
struct KeptName {
  std::string name;
  int error = 0;
};

// Removes the temporary file's name, if it has one. Where the name stays, the
// file open on `fd` is emptied, so that no copy of the page stays, and its
// folder is remembered; the caller logs it (once the signals are restored).
KeptName remove_temporary(PageFile& file, int fd) {
  std::string temp = std::move(file.temp);
  file.temp.clear();
  if (temp.empty() || unlinkat(file.folder_fd, temp.c_str(), 0) == 0 || errno == ENOENT) return {};
  KeptName kept{folder_of(file.target) + "/" + temp, errno};
  // Should even this fail, the log line still names the file.
  [[maybe_unused]] int emptied = ftruncate(fd, 0);
  struct stat folder {};
  if (fstat(file.folder_fd, &folder) == 0)
    folders_keeping_names.emplace_back(folder.st_dev, folder.st_ino);
  return kept;
}

void log_kept_name(const KeptName& kept) {
  if (kept.error != 0)
    log_printf("error: cannot remove %s - %s\n", kept.name.c_str(), std::strerror(kept.error));
}

void discard_temporary(PageFile& file, int fd) {
  KeptName kept = remove_temporary(file, fd);
  close(fd);
  log_kept_name(kept);
}

// How giving the temporary file a part of the page went: given, refused
// (this file may not have it: the page goes in place), or failed (errno
// holds the reason, a full disk say: the old page stays).
enum class Given { all, refused, failed };

// What the call that just failed means: the system refuses this file what
// it was to be given (EPERM, EACCES, EOPNOTSUPP), or it failed; errno stays.
Given failed_call() {
  return errno == EPERM || errno == EACCES || errno == ENOTSUP ? Given::refused : Given::failed;
}

// Errors by which a file system shows that it keeps no inode flags, or not
// the ones asked for.
bool flags_not_kept(int error) { return error == ENOTTY || error == ENOTSUP || error == EINVAL; }

// The names of the extended attributes of the file open on `fd`; a file
// system without extended attributes has none. False, with errno set, when
// they cannot be read.
bool attribute_names(int fd, std::vector<std::string>& names) {
  std::vector<char> list;
  for (;;) {
    ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    if (size == 0) break;
    list.resize(static_cast<size_t>(size));
    ssize_t n = flistxattr(fd, list.data(), list.size());
    if (n >= 0) {
      list.resize(static_cast<size_t>(n));
      break;
    }
    if (errno != ERANGE) return false;  // ERANGE: the list grew meanwhile
  }
  for (size_t at = 0; at < list.size();) {
    size_t end =
        std::find(list.begin() + static_cast<std::ptrdiff_t>(at), list.end(), '\0') - list.begin();
    if (end > at) names.emplace_back(list.data() + at, end - at);
    at = end + 1;
  }
  return true;
}

// The value of attribute `name` of the file open on `fd`; false, with errno
// set, when it has none or it cannot be read.
bool attribute_value(int fd, const std::string& name, std::string& value) {
  for (;;) {
    ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<size_t>(size));
    ssize_t n = fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (n >= 0) {
      value.resize(static_cast<size_t>(n));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

// Gives the file open on `to` exactly the extended attributes of `from`: the
// extra ones (a folder's default ACL, say) removed first, so that they take
// no room that the page's own need, then the missing or different ones set.
Given copy_attributes(int from, int to) {
  std::vector<std::string> wanted, present;
  if (!attribute_names(from, wanted) || !attribute_names(to, present)) return failed_call();
  for (const std::string& name : present) {
    if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
    if (fremovexattr(to, name.c_str()) != 0) return failed_call();
  }
  for (const std::string& name : wanted) {
    std::string value, current;
    if (!attribute_value(from, name, value)) return failed_call();
    if (attribute_value(to, name, current) && current == value) continue;
    if (fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return failed_call();
  }
  return Given::all;
}

// Gives the empty file open on `to` the inode flags of `from` where the two
// differ (a new file gets some of its folder's: no-atime, no-dump, ...), so
// that what the page had stays and nothing is added. A file system without
// inode flags has none to give; flags that it does not set, or drops
// quietly, are refused.
Given copy_inode_flags(int from, int to) {
  int wanted = 0, present = 0;
  if (ioctl(from, FS_IOC_GETFLAGS, &wanted) != 0)
    return flags_not_kept(errno) ? Given::all : Given::failed;
  if (ioctl(to, FS_IOC_GETFLAGS, &present) != 0) return Given::failed;
  if (((wanted ^ present) & ~kFlagsOfTheSystem) == 0) return Given::all;
  int flags = (wanted & ~kFlagsOfTheSystem) | (present & kFlagsOfTheSystem);
  if (ioctl(to, FS_IOC_SETFLAGS, &flags) != 0)
    return flags_not_kept(errno) ? Given::refused : failed_call();
  if (ioctl(to, FS_IOC_GETFLAGS, &present) != 0) return Given::failed;
  return ((wanted ^ present) & ~kFlagsOfTheSystem) == 0 ? Given::all : Given::refused;
}

// Gives the temporary file `fd` everything of the page but its content: the
// inode flags while the file is empty, owner and group (a change of owner
// clears the set-ID bits), then the mode, then the extended attributes. The
// final look at the file catches what the system refused quietly (fchmod
// drops a set-group-ID bit that may not be kept).
Given give_page_attributes(int fd, int page_fd, const struct stat& page) {
  struct stat now {};
  if (Given flags = copy_inode_flags(page_fd, fd); flags != Given::all) return flags;
  if (fstat(fd, &now) != 0) return Given::failed;
  if ((now.st_uid != page.st_uid || now.st_gid != page.st_gid) &&
      fchown(fd, page.st_uid, page.st_gid) != 0)
    return failed_call();
  if (fchmod(fd, page.st_mode & 07777) != 0) return failed_call();
  if (Given attributes = copy_attributes(page_fd, fd); attributes != Given::all) return attributes;
  if (fstat(fd, &now) != 0) return Given::failed;
  bool kept = now.st_uid == page.st_uid && now.st_gid == page.st_gid &&
              (now.st_mode & 07777) == (page.st_mode & 07777);
  return kept ? Given::all : Given::refused;
}

// The temporary file for a new page (`page` null) or for the regular page
// `page`; in place where the folder keeps names or takes no new file, or the
// page's attributes may not be given to a new file.
int open_replacement(PageFile& file, const struct stat* page) {
  if (folder_keeps_names(file.folder_fd)) return open_in_place(file);
  // A replacement stays private until it has the page's own mode.
  int fd = open_temporary(file, page ? 0600 : 0666);
  if (fd < 0) {
    // Only a folder that refuses new files sends the page in place; any
    // other failure (a full disk, say) keeps the old page whole.
    if (errno == EACCES || errno == EPERM) return open_in_place(file);
    return -1;
  }
  Given given = page ? give_page_attributes(fd, file.page_fd, *page) : Given::all;
  if (given == Given::all) return fd;
  int error = errno;
  discard_temporary(file, fd);
  // The same for the page's attributes: a full disk keeps the old page.
  if (given == Given::refused) return open_in_place(file);
  errno = error;
  return -1;
}

// Opens the file the page goes into; see the head of this file.
int open_output(PageFile& file) {
  const char* path = file.path.c_str();
  int found = open(path, O_PATH | O_CLOEXEC);
  if (found < 0) {
    if (errno != ENOENT) return -1;
    struct stat link {};
    // A link to nothing: a plain write makes its target, through the kernel.
    if (lstat(path, &link) == 0) return open_in_place(file);
    if (!open_folder(file, nullptr)) return -1;
    return open_replacement(file, nullptr);
  }
  struct stat page {};
  int examined = fstat(found, &page);
  close(found);
  if (examined != 0) return -1;
  if (!S_ISREG(page.st_mode)) return open_in_place(file);
  // A page that may not be written is refused here, with a plain write's
  // reason; O_CREAT lets the kernel apply the rules of creating opens too.
  file.page_fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (file.page_fd < 0 || fstat(file.page_fd, &page) != 0) return -1;
  if (!S_ISREG(page.st_mode) || page.st_nlink != 1) return open_in_place(file);
  // The page's folder, or, when its name is a link, the folder where the
  // kernel found the page (its path through /proc).
  if (!open_folder(file, &page)) {
    close_folder(file);
    file.target = path_of_open_file(file.page_fd);
    if (file.target.empty() || !open_folder(file, &page)) {
      close_folder(file);
      file.target = file.path;
      return open_in_place(file);
    }
  }
  return open_replacement(file, &page);
}

ssize_t write_to_file(void* cookie, const char* data, size_t size) {
  auto& file = *static_cast<PageFile*>(cookie);
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(file.fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      record_page_error(file, n < 0 ? errno : EIO);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

// Reasons for which the system refuses to make a name or to rename a file
// over the target while the target itself can still be written.
bool name_refused(int error) { return error == EACCES || error == EPERM; }
bool rename_refused(int error) { return error == EBUSY || error == EXDEV || name_refused(error); }

// Gives the complete unnamed file a short name beside the target. False
// when it could not be named, with the reason recorded unless the system
// refused the name.
bool name_unnamed_file(PageFile& file) {
  const std::string proc_path = fd_path(file.fd);
  file.temp = take_short_name([&](const std::string& candidate) {
    return linkat(AT_FDCWD, proc_path.c_str(), file.folder_fd, candidate.c_str(),
                  AT_SYMLINK_FOLLOW) == 0;
  });
  if (!file.temp.empty()) return true;
  if (!name_refused(errno)) record_page_error(file, errno);
  return false;
}

enum class Placed { replaced, in_place, failed };

// Whether the page's name still holds the page found at the start (for a
// new page: nothing); where it holds another file by now, a rename would
// take that file's place instead of the page's.
bool name_still_holds_the_page(const PageFile& file) {
  struct stat page {};
  if (file.page_fd < 0) return name_holds(file, nullptr);
  return fstat(file.page_fd, &page) == 0 && name_holds(file, &page);
}

// Puts the complete temporary file in the target's place: names it when it
// has no name and renames it over the target, both in the target's folder.
// `in_place` when the system refused the name or the rename, or the target's
// name holds another file by now; a failure is recorded. Some file systems
// (NFS) report a late write error only when a descriptor is closed: a
// duplicate is closed before the rename, so that such an error still keeps
// the old page while the file itself stays open.
Placed rename_over_target(PageFile& file) {
  if (file.kind == PageFile::Kind::unnamed && !name_unnamed_file(file))
    return file.error != 0 ? Placed::failed : Placed::in_place;
  int duplicate = fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0 || close(duplicate) != 0) {
    record_page_error(file, errno);
    return Placed::failed;
  }
  if (!name_still_holds_the_page(file)) return Placed::in_place;
  if (renameat(file.folder_fd, file.temp.c_str(), file.folder_fd, file.name.c_str()) == 0) {
    file.temp.clear();
    return Placed::replaced;
  }
  if (rename_refused(errno)) return Placed::in_place;
  record_page_error(file, errno);
  return Placed::failed;
}

// The whole content of the temporary file, read through its own descriptor.
void read_temporary(PageFile& file, std::string& content) {
  struct stat st {};
  if (fstat(file.fd, &st) != 0) {
    record_page_error(file, errno);
    return;
  }
  content.resize(static_cast<size_t>(st.st_size));
  for (size_t done = 0; done < content.size();) {
    ssize_t n =
        pread(file.fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      record_page_error(file, n < 0 ? errno : EIO);
      return;
    }
    done += static_cast<size_t>(n);
  }
}

// Writes the complete page into the page itself, in place: through the
// descriptor of the existing page, else opened by its name in its folder
// without waiting for a reader (a FIFO), then written as a plain write writes.
void write_in_place(PageFile& file, const std::string& content) {
  int to = open_in_place(file, O_NONBLOCK);
  if (to < 0) {
    record_page_error(file, errno);
    return;
  }
  int flags = fcntl(to, F_GETFL);
  if (flags < 0 || fcntl(to, F_SETFL, flags & ~O_NONBLOCK) != 0) record_page_error(file, errno);
  file.fd = to;
  if (file.error == 0) write_to_file(&file, content.data(), content.size());
  file.fd = -1;
  if (close(to) != 0) record_page_error(file, errno);
}

// Brings the complete temporary file to the disk and puts it in the target's
// place, or writes its content in place; a late write error (NFS, a quota)
// shows before the rename, while the old page still stands.
void replace_target(PageFile& file) {
  if (file.error == 0 && page_file_sync(file.fd) != 0) record_page_error(file, errno);
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  std::string content;
  bool in_place = file.error == 0 && rename_over_target(file) == Placed::in_place;
  if (in_place) read_temporary(file, content);
  KeptName kept = remove_temporary(file, file.fd);
  close(file.fd);  // a late error was seen through the duplicate, or does not matter
  file.fd = -1;
  // The page found at the start is written through its own descriptor; a
  // new one waits for the signals, since it is opened by name.
  bool by_name = file.page_fd < 0;
  if (in_place && file.error == 0 && !by_name) write_in_place(file, content);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (in_place && file.error == 0 && by_name) write_in_place(file, content);
  log_kept_name(kept);
}

}  // namespace

void record_page_error(PageFile& file, int error) {
  if (file.error == 0) file.error = error != 0 ? error : EIO;
}

bool open_page_file(const std::string& path, PageFile& file) {
  file.path = path;
  file.target = path;
  file.fd = open_output(file);
  if (file.fd >= 0) {
    cookie_io_functions_t io{nullptr, write_to_file, nullptr, nullptr};
    file.stream = fopencookie(&file, "w", io);
  }
  if (!file.stream) {
    record_page_error(file, errno);
    if (file.fd >= 0) discard_temporary(file, file.fd);
    file.fd = -1;
    if (file.page_fd >= 0) close(file.page_fd);
    file.page_fd = -1;
    close_folder(file);
    return false;
  }
  file.buffer.resize(kStreamBuffer);
  std::setvbuf(file.stream, file.buffer.data(), _IOFBF, file.buffer.size());
  return true;
}

bool commit_page_file(PageFile& file) {
  if (file.error == 0 && std::fflush(file.stream) != 0) record_page_error(file, errno);
  std::fclose(file.stream);  // the callback's stream: the descriptor stays open
  file.stream = nullptr;
  if (file.kind == PageFile::Kind::in_place) {
    if (close(file.fd) != 0) record_page_error(file, errno);
    file.fd = -1;
  } else {
    replace_target(file);
  }
  if (file.page_fd >= 0) close(file.page_fd);
  file.page_fd = -1;
  close_folder(file);
  return file.error == 0;
}
