// The demo as `make demo` runs it: scripts/demo starts the demo board service
// and catwatch, here with visits every second and one-second ticks, in a
// process group of its own, and is stopped with SIGINT as Ctrl-C stops it,
// or by its terminal closing. Each demo has a TMPDIR of its own, so that a
// test sees that the demo's scratch folder goes when the demo does.
// The mistakes a newcomer makes with it get a message of their own: a PORT
// out of range, a port in use, a second demo on the same pages folder.
#define CPPHTTPLIB_OPENSSL_SUPPORT  // the packaged library's switches, see fake_service.cpp
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/net.h"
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

// scripts/demo (or `command`, e.g. make) in the source folder, in a process
// group of its own (its process id is the group's), with `tmp` (made here)
// as its TMPDIR. Standard output and error go into files, or with
// `kOnTerminal` to a pseudo-terminal that is the controlling terminal of a
// session of the demo's own, as from a terminal window. Whatever of the
// group is left when the object goes is killed, so that a failing test
// leaves nothing running.
class DemoScript {
 public:
  struct OnTerminal {};
  static constexpr OnTerminal kOnTerminal{};

  DemoScript(const std::vector<std::string>& args, const fs::path& out, const fs::path& err,
             const fs::path& tmp,
             std::vector<std::string> command = {"bash", CATWATCH_DEMO_SCRIPT}) {
    start(args, tmp, std::move(command), [&] {
      setpgid(0, 0);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
    });
    if (pid_ > 0) setpgid(pid_, pid_);  // whichever of the two runs first
  }
  DemoScript(const std::vector<std::string>& args, const fs::path& tmp, OnTerminal) {
    terminal_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0) return;
    fcntl(terminal_, F_SETFL, fcntl(terminal_, F_GETFL) | O_NONBLOCK);
    std::string name = ptsname(terminal_);
    start(args, tmp, {"bash", CATWATCH_DEMO_SCRIPT}, [&] {
      // A session leader takes the first terminal it opens as its own.
      if (setsid() < 0) _exit(127);
      int t = open(name.c_str(), O_RDWR);
      if (t < 0) _exit(127);
      close(terminal_);
      dup2(t, 1);
      dup2(t, 2);
    });
  }
  ~DemoScript() {
    if (terminal_ >= 0) close(terminal_);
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

  // What the demo has written to its terminal so far.
  const std::string& terminal_output() {
    char buf[4096];
    ssize_t n;
    while (terminal_ >= 0 && (n = read(terminal_, buf, sizeof buf)) > 0) said_.append(buf, n);
    return said_;
  }

  // Closes the terminal as a closing window does: the demo's session leader
  // gets SIGHUP, and writes to the terminal fail from then on.
  void hang_up() {
    if (terminal_ >= 0) close(terminal_);
    terminal_ = -1;
  }

 private:
  // Forks; the child runs `redirect` (standard output and error, process
  // group) and execs `command` followed by `args`.
  void start(const std::vector<std::string>& args, const fs::path& tmp,
             std::vector<std::string> command, const std::function<void()>& redirect) {
    std::error_code ec;
    fs::create_directories(tmp, ec);
    std::vector<std::string> words = std::move(command);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ != 0) return;
    redirect();
    // As from a terminal: a shell cannot trap a signal that it was started
    // with ignored, as a program run in the background of a script is.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // A make run from ctest under `make test` would find the outer make's
    // jobserver in these.
    for (const char* name : {"MAKEFLAGS", "MFLAGS", "MAKELEVEL"}) unsetenv(name);
    setenv("TMPDIR", tmp.c_str(), 1);
    if (chdir(CATWATCH_SOURCE_DIR) != 0) _exit(127);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    execvp(argv[0], argv.data());
    _exit(127);
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  int terminal_ = -1;  // the pseudo-terminal's master side
  std::string said_;
};

// The pages' port from the line "demo: open http://127.0.0.1:PORT/" that the
// script prints once both programs run; 0 when the script ends first or
// prints none within a minute. `said` gives what the script has printed.
int page_port_said(DemoScript& demo, const std::function<std::string()>& said) {
  const std::string open_line = "demo: open http://127.0.0.1:";
  std::string text;
  bool found = wait_until(
      [&] {
        text = said();
        size_t at = text.find(open_line);
        return (at != std::string::npos && text.find('\n', at) != std::string::npos) ||
               !demo.running();
      },
      60s);
  if (!found || !demo.running()) return 0;
  return std::atoi(text.c_str() + text.find(open_line) + open_line.size());
}

int page_port_said(DemoScript& demo, const fs::path& stdout_file) {
  return page_port_said(demo, [&] { return read_file(stdout_file); });
}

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
                  dir / "stdout.txt", dir / "stderr.txt", dir / "tmp");
  ASSERT_GT(demo.pid(), 0);
  auto outputs = [&] {
    return "stdout:\n" + read_file(dir / "stdout.txt") + "stderr:\n" +
           read_file(dir / "stderr.txt");
  };

  // The address to open, printed once both programs run.
  int page_port = page_port_said(demo, dir / "stdout.txt");
  ASSERT_GT(page_port, 0) << outputs();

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
  EXPECT_EQ(file_names_in(dir / "tmp"), std::vector<std::string>{});
}

TEST(Demo, PortOutsideItsRangeIsRefusedBeforeAnythingStarts) {
  TempDir temp("catwatch-demo-port");
  const fs::path dir = temp.path();
  const fs::path out = dir / "out";
  for (const char* port : {"abc", "99999", "65536", "-1", "", "80x", "1e3", " 80", "123456"}) {
    SCOPED_TRACE(std::string("PORT '") + port + "'");
    DemoScript demo({"--build", CATWATCH_BUILD_DIR, "--out", out.string(), "--port", port},
                    dir / "stdout.txt", dir / "stderr.txt", dir / "tmp");
    EXPECT_EQ(demo.wait_exit(60s), 2);
    EXPECT_EQ(read_file(dir / "stderr.txt"),
              std::string("demo: PORT must be a number from 0 to 65535 (0 picks a free port), "
                          "not '") +
                  port + "'\n");
    EXPECT_FALSE(fs::exists(out));
  }
  // `make demo` refuses it before it installs, configures or builds anything.
  DemoScript make({"PORT=abc"}, dir / "stdout.txt", dir / "stderr.txt", dir / "tmp",
                  {"make", "demo", "BUILD=" CATWATCH_BUILD_DIR});
  EXPECT_EQ(make.wait_exit(60s), 2);
  EXPECT_EQ(read_file(dir / "stdout.txt"), "");
  std::string said = read_file(dir / "stderr.txt");
  EXPECT_TRUE(
      said.starts_with("demo: PORT must be a number from 0 to 65535 (0 picks a free "
                       "port), not 'abc'\n"))
      << said;
  EXPECT_EQ(said.find("Entering directory"), std::string::npos) << said;
}

TEST(Demo, PortInUseIsRefusedWithTheSystemsReason) {
  TempDir temp("catwatch-demo-busy");
  const fs::path dir = temp.path();
  int taken = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(taken, 0);
  const std::string port = std::to_string(bind_to_free_loopback_port(taken));
  ASSERT_EQ(listen(taken, 1), 0);

  DemoScript demo({"--build", CATWATCH_BUILD_DIR, "--out", (dir / "out").string(), "--port", port},
                  dir / "stdout.txt", dir / "stderr.txt", dir / "tmp");
  EXPECT_EQ(demo.wait_exit(60s), 1);
  close(taken);
  std::string said = read_file(dir / "stderr.txt");
  EXPECT_NE(
      said.find("cannot listen on 127.0.0.1:" + port + " for the pages: Address already in use\n"),
      std::string::npos)
      << said;
  EXPECT_EQ(read_file(dir / "stdout.txt").find("demo: open"), std::string::npos);
  EXPECT_TRUE(group_members(demo.pid()).empty());
  EXPECT_EQ(file_names_in(dir / "tmp"), std::vector<std::string>{});
}

TEST(Demo, SecondDemoOnTheSamePagesIsRefusedAndAKilledOneBlocksNothing) {
  TempDir temp("catwatch-demo-twice");
  const fs::path dir = temp.path();
  const fs::path boards = dir / "boards.txt";
  ASSERT_TRUE(write_file(boards, "http://alpha.kanore.net/cats/,Cat pictures,20,600\n"));
  const std::vector<std::string> args = {
      "--build", CATWATCH_BUILD_DIR, "--out", (dir / "out").string(), "--boards", boards.string()};
  auto outputs = [&](const char* name) {
    return std::string(name) + ": " + read_file(dir / (std::string(name) + ".out")) +
           read_file(dir / (std::string(name) + ".err"));
  };

  DemoScript first(args, dir / "first.out", dir / "first.err", dir / "first.tmp");
  ASSERT_GT(page_port_said(first, dir / "first.out"), 0) << outputs("first");

  DemoScript second(args, dir / "second.out", dir / "second.err", dir / "second.tmp");
  EXPECT_EQ(second.wait_exit(60s), 1);
  EXPECT_EQ(read_file(dir / "second.err"), "demo: a demo is already running on " +
                                               (dir / "out").string() +
                                               " (stop it first, or pick another --out)\n");
  EXPECT_TRUE(group_members(second.pid()).empty());
  EXPECT_TRUE(first.running());

  // A demo killed outright leaves no lock: the lock is the script's alone,
  // even while the programs it started still run.
  ASSERT_EQ(kill(first.pid(), SIGKILL), 0);
  EXPECT_EQ(first.wait_exit(60s), -1);
  // Its scratch folder cannot go with it: the test removes it.
  std::vector<std::string> left = file_names_in(dir / "first.tmp");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with("catwatch-demo.")) << left[0];
  fs::remove_all(dir / "first.tmp" / left[0]);
  DemoScript third(args, dir / "third.out", dir / "third.err", dir / "third.tmp");
  EXPECT_GT(page_port_said(third, dir / "third.out"), 0) << outputs("third");
  ASSERT_EQ(kill(third.pid(), SIGINT), 0);
  EXPECT_EQ(third.wait_exit(60s), 130) << outputs("third");
  EXPECT_EQ(file_names_in(dir / "third.tmp"), std::vector<std::string>{});
}

TEST(Demo, ClosedTerminalAndSighupToTheGroupLeaveNothingBehind) {
  TempDir temp("catwatch-demo-hangup");
  const fs::path dir = temp.path();
  const fs::path boards = dir / "boards.txt";
  // Visits every second: catwatch, too, writes to the terminal that goes.
  ASSERT_TRUE(write_file(boards, "http://alpha.kanore.net/cats/,Cat pictures,20,1\n"));
  const fs::path out = dir / "out";
  DemoScript demo({"--build", CATWATCH_BUILD_DIR, "--out", out.string(), "--boards",
                   boards.string(), "--tick", "1"},
                  dir / "tmp", DemoScript::kOnTerminal);
  ASSERT_GT(page_port_said(demo, [&] { return demo.terminal_output(); }), 0)
      << demo.terminal_output();
  ASSERT_EQ(file_names_in(dir / "tmp").size(), 1u);

  // The window closes: its terminal hangs up, and the shell that ran the
  // demo passes SIGHUP on to the whole group.
  demo.hang_up();
  ASSERT_EQ(kill(-demo.pid(), SIGHUP), 0);
  EXPECT_EQ(demo.wait_exit(60s), 128 + SIGHUP);
  std::vector<std::string> left = group_members(demo.pid());
  EXPECT_TRUE(left.empty()) << "left running: " << testing::PrintToString(left);
  EXPECT_EQ(file_names_in(dir / "tmp"), std::vector<std::string>{});

  // Nor is the pages folder left locked.
  DemoScript next({"--check", "--out", out.string()}, dir / "next.out", dir / "next.err",
                  dir / "tmp");
  EXPECT_EQ(next.wait_exit(60s), 0) << read_file(dir / "next.err");
}

}  // namespace
