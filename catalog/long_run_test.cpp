// A long run in one process: 2,100 visits of three boards through
// process_board, in passes as the scheduling loop makes them, with catalogs
// that change on every visit. Threads gain replies, new ones come in at the
// front, old ones drop off the end, some vanish from the front, the middle
// and the end and come back, and the NG word file changes every fifty passes.
// The catalogs follow a cycle of 100 passes, so the end of every later cycle
// must find the board histories of the sizes and the heap no larger than at
// the end of the first hundred passes.
//
// The service runs in a child process with every answer scripted before the
// first visit, so that what the service keeps of its requests does not show
// in the heap of the process under test.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalog/board.h"
#include "catalog/clock.h"
#include "catalog/ng_words.h"
#include "catalog/process.h"
#include "catalog/settings.h"
#include "catalog/thread.h"
#include "tests/support/capture.h"
#include "tests/support/catalog_builder.h"
#include "tests/support/fake_service.h"

#if defined(__SANITIZE_ADDRESS__)
#define CATWATCH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CATWATCH_ASAN 1
#endif
#endif
#ifdef CATWATCH_ASAN
// From the sanitizer runtime, whose headers only clang installs.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

#include <curl/curl.h>

namespace fs = std::filesystem;

namespace {

constexpr int kPasses = 700;
constexpr int kCycle = 100;
constexpr uint32_t kFirst = 1000000;  // seven digits for the whole run: texts keep their lengths
constexpr int kWindow = 60;           // threads in a catalog before the gaps
// The clock of the first pass; the passes are a minute apart, so that every
// pass examines the NG word file.
constexpr int32_t kStart = 1600000000;

const char* const kBoards[][2] = {{"alpha", "cats"}, {"beta", "cats"}, {"gamma", "x"}};

int32_t pass_clock_value = kStart;
int32_t pass_clock() { return pass_clock_value; }

// Bytes of the heap in use, and how far they are allowed to lie above the
// mark of the first cycle without anything growing. The sanitizer's allocator counts
// exactly what the program holds; there only the lists of the history move,
// which reach the capacity they keep in the second and third cycles (some
// hundred bytes). glibc's mallinfo2 also counts the freed blocks that its
// per-thread caches keep for reuse, and rounds a block up when the rest of
// the free block it comes from would be too small to keep: a few kilobytes
// that drift with the order of allocations. A block lost on every visit or
// every pass (2,100 or 700 times 32 bytes at least) stands well above either.
#ifdef CATWATCH_ASAN
size_t heap_in_use() { return __sanitizer_get_current_allocated_bytes(); }
constexpr size_t kAllocatorDrift = 1024;
#else
size_t heap_in_use() { return mallinfo2().uordblks; }
constexpr size_t kAllocatorDrift = 16 * 1024;
#endif

int32_t created_of(uint32_t n) { return kStart - 3600 + 60 * static_cast<int32_t>(n - kFirst); }

// Whether thread `n` stands in the catalog of pass `p`.
bool listed(uint32_t n, int p) {
  uint32_t newest = kFirst + static_cast<uint32_t>(p);
  int window = p % 25 == 0 ? kWindow - 10 : kWindow;  // ten drop off the end, and come back
  if (n > newest || n + static_cast<uint32_t>(window) <= newest) return false;
  if (n == newest - 1 && p % 5 == 0) return false;  // the front one vanishes for a pass
  if (n % 20 == 7 && p % 10 < 3) return false;      // middle ones vanish for three passes
  return true;
}

std::string text_of(uint32_t n) {
  std::string text = "スレ" + std::to_string(n);
  if (n % 25 == 3) text += " ngalpha";
  if (n % 50 == 11) text += " ＮＧＢＥＴＡ";
  return text;
}

std::string catalog_of(const std::string& board, int p) {
  std::vector<CatalogCell> cells;
  for (uint32_t n = kFirst + static_cast<uint32_t>(p); n + kWindow > kFirst + p; --n) {
    if (!listed(n, p)) continue;
    int32_t replies =
        (p - static_cast<int32_t>(n - kFirst) + kWindow) * static_cast<int32_t>(n % 5 + 1);
    cells.push_back(thread_cell(board, n, created_of(n), text_of(n), replies));
  }
  return utf8_to_cp932(catalog_html(cells));
}

// The answer of a thread's page to a liveness check: alive, gone (404) or,
// rarely, a dead connection.
FakeAnswer page_answer(uint32_t n) {
  if (n % 50 == 17) return FakeAnswer::closed();
  if (n % 4 == 0) return FakeAnswer::with_status(404);
  return FakeAnswer::ok("");
}

// The fake service in a child process; it ends when the parent closes `hold`.
struct ServiceProcess {
  pid_t pid = -1;
  int port = 0;
  int hold = -1;
};

ServiceProcess start_service() {
  int ready[2], hold[2];
  if (pipe(ready) != 0 || pipe(hold) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(hold[1]);
    {
      FakeService svc;
      for (auto& [server, board] : kBoards) {
        std::vector<FakeAnswer> catalogs;
        for (int p = 0; p < kPasses; ++p) catalogs.push_back(FakeAnswer::ok(catalog_of(board, p)));
        svc.script(server, "/" + std::string(board) + "/kanore.php?mode=cat", catalogs);
        for (uint32_t n = kFirst - kWindow; n <= kFirst + kPasses; ++n)
          svc.script(server, "/" + std::string(board) + "/res/" + std::to_string(n) + ".html",
                     page_answer(n));
      }
      int port = svc.port();
      if (write(ready[1], &port, sizeof port) != sizeof port) _exit(1);
      char c;
      while (read(hold[0], &c, 1) > 0) {
      }
    }
    _exit(0);
  }
  close(ready[1]);
  close(hold[0]);
  ServiceProcess s;
  s.pid = pid;
  s.hold = hold[1];
  if (read(ready[0], &s.port, sizeof s.port) != sizeof s.port) s.port = 0;
  close(ready[0]);
  return s;
}

void stop_service(ServiceProcess& s) {
  if (s.hold >= 0) close(s.hold);
  if (s.pid > 0) waitpid(s.pid, nullptr, 0);
  s = {};
}

struct HistorySizes {
  size_t previous = 0, isolated = 0, deleted = 0;
};

HistorySizes sizes_of(const std::string& key) {
  const ZelBoardHistory& h = history_for(key);
  return {h.previous.size(), h.isolated.size(), h.deleted.size()};
}

class LongRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Forked before libcurl or any thread is started.
    service_ = start_service();
    ASSERT_GT(service_.port, 0);
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
      unsetenv(name);
    curl_global_init(CURL_GLOBAL_ALL);
    setenv("TZ", "UTC", 1);
    tzset();
    set_clock(pass_clock);
    char dir[] = "/tmp/catwatch-long-run-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    fs::create_directories(dir_ / "out");
    output_dir = (dir_ / "out").string();
    service_domain = "localhost:" + std::to_string(service_.port);
    max_thread_count = 700;
    ng_words.clear();
    ng_words_checked_at = 0;
    board_history.clear();
  }
  void TearDown() override {
    stop_service(service_);
    board_history.clear();
    ng_words.clear();
    set_clock(nullptr);
    fs::remove_all(dir_);
    curl_global_cleanup();
  }

  ServiceProcess service_;
  fs::path dir_;
};

TEST_F(LongRunTest, HeapAndHistoriesStayBoundedOver2100Visits) {
  std::vector<std::unique_ptr<ZelBoard>> watched;
  for (auto& [server, board] : kBoards)
    watched.push_back(std::make_unique<ZelBoard>(server, board, server, false));
  const std::string ng_path = (dir_ / "ngword.txt").string();

  // The state at the end of every cycle, kept in room reserved beforehand so
  // that keeping it allocates nothing during the run.
  std::vector<size_t> heap_marks;
  using Sizes = std::array<HistorySizes, std::size(kBoards)>;
  std::vector<Sizes> size_marks;
  heap_marks.reserve(kPasses / kCycle);
  size_marks.reserve(kPasses / kCycle);
  Sizes largest{}, now{};
  int failed_visits = 0;
  std::string log;
  {
    StderrCapture err;
    for (int p = 0; p < kPasses; ++p) {
      pass_clock_value = kStart + 60 * p;
      for (const auto& board : watched) failed_visits += process_board(board) != 0;
      // The NG words change every fifty passes, read between passes as the
      // scheduling loop reads them.
      if (p % 50 == 0) {
        std::ofstream(ng_path, std::ios::trunc)
            << (p % 100 == 0 ? "ngalpha\n" : "ngbeta\n# ngalpha\n");
      }
      load_ng_words(ng_path.c_str());

      for (size_t b = 0; b < watched.size(); ++b) {
        now[b] = sizes_of(board_key(*watched[b]));
        largest[b].previous = std::max(largest[b].previous, now[b].previous);
        largest[b].isolated = std::max(largest[b].isolated, now[b].isolated);
        largest[b].deleted = std::max(largest[b].deleted, now[b].deleted);
      }
      if (p % kCycle == kCycle - 1) {
        heap_marks.push_back(heap_in_use());
        size_marks.push_back(now);
      }
    }
    log = err.text();
  }

  // The first hundred passes set the mark; the later cycles must not pass it.
  ASSERT_EQ(heap_marks.size(), static_cast<size_t>(kPasses / kCycle));
  EXPECT_GT(heap_marks[0], 0u);
  for (size_t k = 1; k < heap_marks.size(); ++k) {
    SCOPED_TRACE("cycle " + std::to_string(k));
    EXPECT_LE(heap_marks[k], heap_marks[0] + kAllocatorDrift);
    for (size_t b = 0; b < watched.size(); ++b) {
      EXPECT_EQ(size_marks[k][b].previous, size_marks[0][b].previous) << b;
      EXPECT_EQ(size_marks[k][b].isolated, size_marks[0][b].isolated) << b;
      EXPECT_EQ(size_marks[k][b].deleted, size_marks[0][b].deleted) << b;
    }
  }
#ifdef CATWATCH_ASAN
  // Once settled, a cycle leaves the heap exactly as the one before.
  EXPECT_EQ(heap_marks.back(), heap_marks[heap_marks.size() - 2]);
#endif
  EXPECT_EQ(failed_visits, 0);
  // Threads vanished, were checked, came back and left the history again.
  EXPECT_GT(count_of(log, "curl error: "), 0);
  // Read at every change, and only then: its size changes each time.
  EXPECT_EQ(count_of(log, "Updated NG word list (1 words)\n"), kPasses / 50);
  for (size_t b = 0; b < watched.size(); ++b) {
    SCOPED_TRACE(watched[b]->server);
    EXPECT_LE(largest[b].previous, static_cast<size_t>(kWindow));
    EXPECT_GT(largest[b].isolated, 0u);
    EXPECT_GT(largest[b].deleted, 0u);
    // Pruning keeps only threads of the last window's numbers.
    EXPECT_LE(largest[b].isolated + largest[b].deleted, static_cast<size_t>(kWindow));
    EXPECT_TRUE(
        fs::exists(dir_ / "out" / (watched[b]->server + "_" + watched[b]->board + ".html")));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "out"), fs::directory_iterator()), 3);
}

}  // namespace
