// Replacing a page file without ever leaving a broken or a stray file, and
// without changing anything of the page but its content.
//
// The kernel walks the page's path first (O_PATH), following links exactly as
// it follows them for this process, so a link loop or a link that the
// protected-links rules forbid is refused with the kernel's own reason, and
// what it finds decides the way the page is written:
//  - nothing: a new page, written into a temporary file in its folder and
//    renamed to its name; it gets what any new file there gets (0666 less the
//    umask, or the folder's default ACL);
//  - a regular file with one name, which the process may open for writing
//    (opened so, without truncation, which gives a plain write's refusal when
//    it may not): a temporary file in the folder of the file found (when the
//    page is a link, the kernel names its target through /proc/self/fd) is
//    given the page's owner, group, mode and extended attributes (ACLs are
//    among them), then the page; it is flushed to the disk, closed and renamed
//    over the file found, so nothing but the content changes;
//  - anything else (a device, a FIFO, a socket, a page with several names, a
//    link to nothing), a page whose attributes a new file cannot be given, a
//    link whose target's path cannot be known, a folder that takes no new
//    file, or a rename that the system refuses (a mount point, a sticky
//    folder, another device): the page is written in place, as a plain write
//    would write it, every write checked.
//
// The temporary file has no name (O_TMPFILE) while it is written; once every
// byte is on the disk it gets a short name of its own (linkat through
// /proc/self/fd) and is renamed over the page at once, with the signals that
// end a process held back in between. A kill during the write leaves nothing,
// since the file has no name yet. A file system that refuses such files, or a
// process without /proc, gets a named temporary file of the same short form,
// so the temporary name never grows with the page name.
//
// The stream writes through our own callback, so the errno of a failing
// write is caught at the call itself, not read later when other calls can
// have changed it.

#include "catalog/page_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

bool page_file_unnamed_allowed = true;
int (*page_file_sync)(int fd) = fdatasync;

namespace {

// A page is a few hundred kilobytes: a larger buffer than the default block
// size writes it in a few system calls instead of one per 4 KiB.
constexpr size_t kStreamBuffer = size_t{1} << 16;

constexpr const char* kTempPrefix = "/.catwatch-";

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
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

// The path by which the kernel reached the regular file open on `fd`, when
// /proc gives one that still names that very file; "" otherwise.
std::string path_of_open_file(int fd, const struct stat& file) {
  char path[PATH_MAX];
  ssize_t n = readlink(fd_path(fd).c_str(), path, sizeof path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path || path[0] != '/') return "";
  std::string found(path, static_cast<size_t>(n));
  struct stat named {};
  if (lstat(found.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || !same_file(named, file))
    return "";
  return found;
}

// Opens the page itself as a plain write opens it: truncated, made when
// missing. The page opened before for writing is reused, so the file
// examined is the file written.
int open_in_place(PageFile& file) {
  file.kind = PageFile::Kind::in_place;
  if (file.page_fd < 0)
    return open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  int fd = file.page_fd;
  file.page_fd = -1;
  if (ftruncate(fd, 0) == 0) return fd;
  int error = errno;
  close(fd);
  errno = error;
  return -1;
}

// Makes the temporary file in the target's folder: without a name where the
// file system takes such files and /proc can name it later, else with a
// short name. Returns -1 with errno set when the folder takes no new file.
int open_temporary(PageFile& file, mode_t mode) {
  std::string folder = folder_of(file.target);
  if (page_file_unnamed_allowed) {
    int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) {
      // Decided now, before a byte is written: the name comes through /proc.
      if (access(fd_path(fd).c_str(), F_OK) == 0) {
        file.kind = PageFile::Kind::unnamed;
        return fd;
      }
      close(fd);
    }
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = folder + kTempPrefix + random_letters();
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      file.kind = PageFile::Kind::named;
      file.temp = name;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

void discard_temporary(PageFile& file, int fd) {
  close(fd);
  if (!file.temp.empty()) unlink(file.temp.c_str());
  file.temp.clear();
}

// The names of the extended attributes of the file open on `fd`; a file
// system without extended attributes has none. False when they cannot be read.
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

// The value of attribute `name` of the file open on `fd`; false when it has
// none or it cannot be read.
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
// missing or different ones set, the extra ones (a folder's default ACL, say)
// removed. False when any of them cannot be given.
bool copy_attributes(int from, int to) {
  std::vector<std::string> wanted, present;
  if (!attribute_names(from, wanted) || !attribute_names(to, present)) return false;
  for (const std::string& name : wanted) {
    std::string value, current;
    if (!attribute_value(from, name, value)) return false;
    if (attribute_value(to, name, current) && current == value) continue;
    if (fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  for (const std::string& name : present) {
    if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
    if (fremovexattr(to, name.c_str()) != 0) return false;
  }
  return true;
}

// Gives the temporary file `fd` everything of the page but its content:
// owner and group first (a change of owner clears the set-ID bits), then the
// mode, then the extended attributes. False when any of them cannot be
// given, which the final look at the file also catches (fchmod quietly drops
// a set-group-ID bit that may not be kept).
bool give_page_attributes(int fd, int page_fd, const struct stat& page) {
  struct stat now {};
  if (fstat(fd, &now) != 0) return false;
  if ((now.st_uid != page.st_uid || now.st_gid != page.st_gid) &&
      fchown(fd, page.st_uid, page.st_gid) != 0)
    return false;
  if (fchmod(fd, page.st_mode & 07777) != 0 || !copy_attributes(page_fd, fd)) return false;
  if (fstat(fd, &now) != 0) return false;
  return now.st_uid == page.st_uid && now.st_gid == page.st_gid &&
         (now.st_mode & 07777) == (page.st_mode & 07777);
}

// The temporary file for a new page (`page` null) or for the regular page
// `page`; in place where the folder takes no new file or the page's
// attributes cannot be given.
int open_replacement(PageFile& file, const struct stat* page) {
  // A replacement stays private until it has the page's own mode.
  int fd = open_temporary(file, page ? 0600 : 0666);
  if (fd < 0) {
    // Only a folder that refuses new files sends the page in place; any
    // other failure (a full disk, say) keeps the old page whole.
    if (errno == EACCES || errno == EPERM) return open_in_place(file);
    return -1;
  }
  if (page && !give_page_attributes(fd, file.page_fd, *page)) {
    discard_temporary(file, fd);
    return open_in_place(file);
  }
  return fd;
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
    errno = ENOENT;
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
  struct stat named {};
  if (lstat(path, &named) != 0 || !same_file(named, page)) {
    file.target = path_of_open_file(file.page_fd, page);
    if (file.target.empty()) {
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

// Gives the complete unnamed file a short name beside the target.
bool name_unnamed_file(PageFile& file) {
  std::string folder = folder_of(file.target);
  std::string proc_path = fd_path(file.fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = folder + kTempPrefix + random_letters();
    if (linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      file.temp = name;
      return true;
    }
    if (errno != EEXIST) break;
  }
  record_page_error(file, errno);
  return false;
}

// Reasons for which the system refuses to rename a file over the target
// while the target itself can still be written.
bool rename_refused(int error) {
  return error == EBUSY || error == EPERM || error == EXDEV || error == EACCES;
}

// Copies the complete temporary file into the target, in place.
void copy_in_place(PageFile& file) {
  int from = open(file.temp.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) {
    record_page_error(file, errno);
    return;
  }
  int to = open_in_place(file);
  if (to < 0) {
    record_page_error(file, errno);
    close(from);
    return;
  }
  for (;;) {
    ssize_t n = read(from, file.buffer.data(), file.buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) record_page_error(file, errno);
    if (n <= 0) break;
    file.fd = to;
    if (write_to_file(&file, file.buffer.data(), static_cast<size_t>(n)) < 0) break;
  }
  file.fd = -1;
  close(from);
  if (close(to) != 0) record_page_error(file, errno);
}

// Brings the complete temporary file to the disk, names it and renames it
// over the target; a late write error (NFS, a quota) shows before the rename,
// while the old page still stands.
void replace_target(PageFile& file) {
  if (file.error == 0 && page_file_sync(file.fd) != 0) record_page_error(file, errno);
  // From the name to the rename, a signal that ends the process waits, so
  // that it cannot leave the named file behind (SIGKILL alone cannot wait).
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  if (file.kind == PageFile::Kind::unnamed && file.error == 0) name_unnamed_file(file);
  if (close(file.fd) != 0) record_page_error(file, errno);
  file.fd = -1;
  if (file.error == 0) {
    if (std::rename(file.temp.c_str(), file.target.c_str()) == 0)
      file.temp.clear();
    else if (rename_refused(errno))
      copy_in_place(file);
    else
      record_page_error(file, errno);
  }
  if (!file.temp.empty()) unlink(file.temp.c_str());
  file.temp.clear();
  sigprocmask(SIG_SETMASK, &before, nullptr);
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
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
    if (!file.temp.empty()) unlink(file.temp.c_str());
    file.temp.clear();
    if (file.page_fd >= 0) close(file.page_fd);
    file.page_fd = -1;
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
  return file.error == 0;
}
