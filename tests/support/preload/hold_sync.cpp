// Preloaded into the binary by whole-program tests (LD_PRELOAD), to change
// the files around a page while the page is being written: with
// HOLD_SYNC_DIR set, every fdatasync first makes the file "held" in that
// folder and waits until the test makes "go" there (20 seconds at most),
// then syncs as the C library does.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern "C" int fdatasync(int fd) {
  using Sync = int (*)(int);
  static const Sync next = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fdatasync"));
  if (const char* dir = std::getenv("HOLD_SYNC_DIR")) {
    const std::string held = std::string(dir) + "/held", go = std::string(dir) + "/go";
    int marker = open(held.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (marker >= 0) close(marker);
    for (int waited = 0; waited < 20000 && access(go.c_str(), F_OK) != 0; ++waited) usleep(1000);
  }
  return next(fd);
}
