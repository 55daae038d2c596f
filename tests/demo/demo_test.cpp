// The demo as `make demo` runs it: scripts/demo starts the demo board service
// and catwatch, here with visits every second and one-second ticks, in a
// process group of its own, and is stopped with SIGINT as Ctrl-C stops it.
#define CPPHTTPLIB_OPENSSL_SUPPORT  // the packaged library's switches, see fake_service.cpp
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/page_text.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kIsolated = "↓隔離されたスレ";
constexpr const char* kDeleted = "↓途中で削除したスレ";
constexpr const char* kFewReplies = "↓レスの少ないスレ";

// Polls `done` every 100 ms until it holds or `limit` has passed.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// The names (/proc/PID/comm) of the processes in process group `pgid`,
// zombies included.
std::vector<std::string> group_members(pid_t pgid) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc", ec)) {
    std::string stat = read_file(e.path() / "stat");
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    char state = 0;
    int ppid = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + paren + 1, " %c %d %d", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp != pgid) continue;
    std::string comm = read_file(e.path() / "comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    names.push_back(comm);
  }
  return names;
}

// The text of `page` between `from` and the next `to` ("" when `from` is
// missing).
std::string section(const std::string& page, const std::string& from, const std::string& to) {
  size_t begin = page.find(from);
  if (begin == std::string::npos) return "";
  size_t end = page.find(to, begin);
  return page.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

std::vector<std::string> cell_ids(const std::string& html) {
  std::vector<std::string> ids;
  const std::string marker = " id=\"";
  for (size_t at = html.find(marker); at != std::string::npos; at = html.find(marker, at + 1)) {
    size_t begin = at + marker.size();
    ids.push_back(html.substr(begin, html.find('"', begin) - begin));
  }
  return ids;
}

// scripts/demo in a process group of its own (its process id is the group's),
// standard output and error into files. Whatever of the group is left when
// the object goes is killed, so that a failing test leaves nothing running.
class DemoScript {
 public:
  DemoScript(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
    std::vector<std::string> words = {"bash", CATWATCH_DEMO_SCRIPT};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      // As from a terminal: a shell cannot trap a signal that it was started
      // with ignored, as a program run in the background of a script is.
      signal(SIGINT, SIG_DFL);
      signal(SIGTERM, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      int in = open("/dev/null", O_RDONLY);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      execvp("bash", argv.data());
      _exit(127);
    }
    if (pid_ > 0) setpgid(pid_, pid_);  // whichever of the two runs first
  }
  ~DemoScript() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    if (!reaped_) waitpid(pid_, nullptr, 0);
  }
  DemoScript(const DemoScript&) = delete;
  DemoScript& operator=(const DemoScript&) = delete;

  pid_t pid() const { return pid_; }

  bool running() {
    if (reaped_) return false;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
  }

  // Waits for the script to end; its exit status, or -1 when it did not end
  // within `limit` or ended by a signal.
  int wait_exit(std::chrono::seconds limit) {
    if (!wait_until([&] { return !running(); }, limit)) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

TEST(Demo, PagesGainIsolatedAndDeletedThreadsAndCtrlCLeavesNoProcessBehind) {
  TempDir temp("catwatch-demo");
  const fs::path dir = temp.path();
  const fs::path boards = dir / "boards.txt";
  ASSERT_TRUE(write_file(boards,
                         "http://alpha.kanore.net/cats/,Cat pictures,20,1\n"
                         "http://beta.kanore.net/dogs/,Dog pictures,20,1\n"));
  const fs::path out = dir / "out";
  DemoScript demo({"--build", CATWATCH_BUILD_DIR, "--out", out.string(), "--boards",
                   boards.string(), "--tick", "1"},
                  dir / "stdout.txt", dir / "stderr.txt");
  ASSERT_GT(demo.pid(), 0);
  auto outputs = [&] {
    return "stdout:\n" + read_file(dir / "stdout.txt") + "stderr:\n" +
           read_file(dir / "stderr.txt");
  };

  // The address to open, printed once both programs run.
  const std::string open_line = "demo: open http://127.0.0.1:";
  std::string said;
  ASSERT_TRUE(wait_until(
      [&] {
        said = read_file(dir / "stdout.txt");
        size_t at = said.find(open_line);
        return (at != std::string::npos && said.find('\n', at) != std::string::npos) ||
               !demo.running();
      },
      60s))
      << outputs();
  ASSERT_TRUE(demo.running()) << outputs();
  int page_port = std::atoi(said.c_str() + said.find(open_line) + open_line.size());
  ASSERT_GT(page_port, 0) << said;

  // The first pass finds the catalogs; a later one, five seconds on, finds
  // threads gone from the middle, whose pages answer 200 or 404.
  const fs::path page_path = out / "alpha_cats.html";
  std::string page;
  ASSERT_TRUE(wait_until(
      [&] {
        page = read_file(page_path);
        return (page.find(kIsolated) != std::string::npos &&
                page.find(kDeleted) != std::string::npos) ||
               !demo.running();
      },
      120s))
      << outputs();
  ASSERT_TRUE(demo.running()) << outputs();
  EXPECT_TRUE(fs::exists(out / "beta_dogs.html"));
  EXPECT_EQ(read_file(out / "resources" / "style.css"),
            read_file(fs::path(CATWATCH_SOURCE_DIR) / "resources" / "style.css"));

  nlohmann::json index = nlohmann::json::parse(search_index_text(page), nullptr, false);
  ASSERT_TRUE(index.is_object()) << "the JSON index does not parse";
  EXPECT_GT(index.size(), 20u);
  for (const auto& [id, text] : index.items()) {
    ASSERT_TRUE(text.is_string()) << id;
    std::string s = text.get<std::string>();
    // The NG words of examples/demo/ngword.txt, folded as the index holds texts.
    for (const char* word : {"宣伝", "スパム", "url"})
      EXPECT_EQ(s.find(word), std::string::npos) << s;
  }
  std::string isolated = section(page, kIsolated, kDeleted);
  std::vector<std::string> isolated_ids = cell_ids(isolated);
  ASSERT_FALSE(isolated_ids.empty()) << isolated;
  for (const std::string& id : isolated_ids) EXPECT_TRUE(index.contains(id)) << id;
  EXPECT_GT(count_of(section(page, kDeleted, kFewReplies), "class=\"thread\""), 0);

  // The pages' web server: "/" leads to the first board's page.
  httplib::Client web("127.0.0.1", page_port);
  auto home = web.Get("/");
  ASSERT_TRUE(home);
  EXPECT_EQ(home->status, 302);
  EXPECT_TRUE(home->get_header_value("Location").ends_with("/alpha_cats.html"));
  auto served = web.Get("/alpha_cats.html");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_NE(served->body.find("id=\"json-data\""), std::string::npos);
  auto style = web.Get("/resources/style.css");
  ASSERT_TRUE(style);
  EXPECT_EQ(style->body, read_file(out / "resources" / "style.css"));

  std::vector<std::string> members = group_members(demo.pid());
  EXPECT_NE(std::find(members.begin(), members.end(), "catwatch"), members.end());
  EXPECT_NE(std::find(members.begin(), members.end(), "demo_service"), members.end());

  ASSERT_EQ(kill(demo.pid(), SIGINT), 0);
  EXPECT_EQ(demo.wait_exit(60s), 130) << outputs();
  std::vector<std::string> left = group_members(demo.pid());
  EXPECT_TRUE(left.empty()) << "left running: " << testing::PrintToString(left);
}

}  // namespace
