// Replacing a page file without ever leaving a broken or a stray file.
//
// The page is written into a file without a name (O_TMPFILE) in the folder of
// the page; once every byte is written it gets a short name of its own
// (linkat) and is renamed over the page at once, with the signals that end a
// process held back in between. A kill during the write leaves nothing,
// since the file has no name yet. A file system that refuses
// such files gets a named temporary file of the same short form, so the
// temporary name never grows with the page name. A folder that lets no new
// file be made at all (no write permission) still has its page updated, in
// place, as long as the page itself can be written.
//
// The stream writes through our own callback, so the errno of a failing
// write is caught at the call itself, not read later when other calls can
// have changed it.

#include "catalog/page_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

bool page_file_unnamed_allowed = true;

namespace {

// A page is a few hundred kilobytes: a larger buffer than the default block
// size writes it in a few system calls instead of one per 4 KiB.
constexpr size_t kStreamBuffer = size_t{1} << 16;

// Symbolic links followed before giving up, as the kernel does (ELOOP).
constexpr int kMaxLinks = 40;

// The file that `path` names once every symbolic link on its last component
// is followed; a relative link counts from the link's own folder. A path
// that is no link, or a link that cannot be read, stands for itself.
std::string link_target(std::string path) {
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char to[PATH_MAX];
    ssize_t n = readlink(path.c_str(), to, sizeof to);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof to) return path;
    std::string next(to, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    path = std::move(next);
  }
  return path;
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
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

constexpr const char* kTempPrefix = "/.catwatch-";

// The page keeps the mode of the page it replaces, as a page rewritten in
// place would; a new page gets what any newly created file gets, not
// mkstemp's 0600.
int give_page_mode(int fd, const std::string& target) {
  struct stat old {};
  if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    return fchmod(fd, old.st_mode & 07777);
  mode_t mask = umask(0);
  umask(mask);
  return fchmod(fd, 0666 & ~mask);
}

// Opens the file the page goes into: unnamed, else named, else in place.
int open_output(PageFile& file) {
  std::string folder = folder_of(file.target);
  if (page_file_unnamed_allowed) {
    int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file.kind = PageFile::Kind::unnamed;
      return fd;
    }
  }
  std::string name = folder + kTempPrefix + "XXXXXX";
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) {
    file.kind = PageFile::Kind::named;
    file.temp = name;
    return fd;
  }
  // Only a folder that refuses new files sends the page in place; any other
  // failure (a full disk, say) keeps the old page whole.
  if (errno != EACCES && errno != EPERM) return -1;
  file.kind = PageFile::Kind::in_place;
  return open(file.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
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

// Gives the complete unnamed file a short name beside the page.
bool name_unnamed_file(PageFile& file) {
  std::string folder = folder_of(file.target);
  std::string proc_path = "/proc/self/fd/" + std::to_string(file.fd);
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

}  // namespace

void record_page_error(PageFile& file, int error) {
  if (file.error == 0) file.error = error != 0 ? error : EIO;
}

bool open_page_file(const std::string& path, PageFile& file) {
  file.target = link_target(path);
  file.fd = open_output(file);
  if (file.fd < 0) {
    record_page_error(file, errno);
    return false;
  }
  if (file.kind != PageFile::Kind::in_place && give_page_mode(file.fd, file.target) != 0) {
    record_page_error(file, errno);
  } else {
    cookie_io_functions_t io{nullptr, write_to_file, nullptr, nullptr};
    file.stream = fopencookie(&file, "w", io);
    if (!file.stream) record_page_error(file, errno);
  }
  if (file.error != 0) {
    close(file.fd);
    file.fd = -1;
    if (!file.temp.empty()) unlink(file.temp.c_str());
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
  // From the name to the rename, a signal that ends the process waits, so
  // that it cannot leave the named file behind (SIGKILL alone cannot wait).
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  if (file.kind == PageFile::Kind::unnamed && file.error == 0) name_unnamed_file(file);
  if (file.kind != PageFile::Kind::in_place && file.error == 0 &&
      std::rename(file.temp.c_str(), file.target.c_str()) != 0) {
    record_page_error(file, errno);
  }
  if (file.error != 0 && !file.temp.empty()) unlink(file.temp.c_str());
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (close(file.fd) != 0) record_page_error(file, errno);
  file.fd = -1;
  return file.error == 0;
}
