/*
 * Runs the program under test as a child with its standard output and error on pipes. The loop in
 * run_binary drains both pipes, reaps the child without blocking, and sends SIGTERM and later
 * SIGKILL when stop_when or the time limit calls for it. The remaining functions prepare runs as
 * another user or under libfaketime.
 */
#include "tests/support/run_binary.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace {

// A name matches only with '=' right after it, so "TZ" leaves "TZX=1" alone; TZ is listed so that
// the test's own setting never reaches the child.
bool is_proxy_variable(const char* entry) {
  static const char* const names[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                      "HTTPS_PROXY", "all_proxy",  "ALL_PROXY",
                                      "no_proxy",    "NO_PROXY",   "TZ"};
  for (const char* n : names) {
    size_t len = std::strlen(n);
    if (std::strncmp(entry, n, len) == 0 && entry[len] == '=') return true;
  }
  return false;
}

// Later entries win: inherited variables first, then the proxies and TZ, then each pair of o.env,
// which first erases every earlier entry of its name.
std::vector<std::string> child_environment(const RunOptions& o) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!is_proxy_variable(*e)) env.emplace_back(*e);
  std::string proxy = "http://127.0.0.1:" + std::to_string(o.proxy_port);
  env.push_back("http_proxy=" + proxy);
  env.push_back("https_proxy=" + proxy);
  env.push_back("ALL_PROXY=" + proxy);
  env.push_back("TZ=" + o.tz);
  for (auto& [name, value] : o.env) {
    std::string prefix = name + "=";
    std::erase_if(env, [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    env.push_back(prefix + value);
  }
  return env;
}

// The pointers lead into the strings of `words`, which must outlive the array unchanged; the
// trailing null ends the list for execvpe.
std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (std::string& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

// Moves what is readable on `fd` into `sink`; false at end of file.
bool drain(int fd, std::string& sink) {
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) sink.append(buf, static_cast<size_t>(n));
  // EINTR keeps the pipe open for the next poll; end of file or another error closes it.
  return n > 0 || (n < 0 && errno == EINTR);
}

}  // namespace

RunResult run_binary(const RunOptions& o) {
  RunResult result;
  // With a prefix, argv[0] is its first word, which execvpe looks up on PATH.
  std::vector<std::string> argv_words = o.prefix;
  argv_words.emplace_back(o.binary.empty() ? CATWATCH_BINARY : o.binary);
  argv_words.insert(argv_words.end(), o.args.begin(), o.args.end());
  std::vector<std::string> env_words = child_environment(o);
  std::vector<char*> argv = pointers(argv_words);
  std::vector<char*> envp = pointers(env_words);

  int err_pipe[2], out_pipe[2];
  // Close-on-exec keeps the pipe ends out of the program; dup2 clears the flag on descriptors 0 to
  // 2, so those stay open across exec.
  if (pipe2(err_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
    result.err = "run_binary: pipe failed";
    return result;
  }
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(127);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // While the parent holds the write ends the pipes never reach end of file, and the loop below
  // would not end.
  close(err_pipe[1]);
  close(out_pipe[1]);
  if (pid < 0) {
    close(err_pipe[0]);
    close(out_pipe[0]);
    result.err = "run_binary: fork failed";
    return result;
  }

  auto deadline = std::chrono::steady_clock::now() + o.time_limit;
  auto kill_deadline = deadline;
  bool err_open = true, out_open = true, exited = false;
  int status = 0;
  rusage usage{};
  // The loop goes on after the child exits until both pipes are at end, so late output is kept.
  while (!exited || err_open || out_open) {
    // A negative descriptor makes poll pass over a pipe already at its end.
    pollfd fds[2] = {{err_open ? err_pipe[0] : -1, POLLIN, 0},
                     {out_open ? out_pipe[0] : -1, POLLIN, 0}};
    poll(fds, 2, 20);
    if (err_open && (fds[0].revents & (POLLIN | POLLHUP)))
      err_open = drain(err_pipe[0], result.err);
    if (out_open && (fds[1].revents & (POLLIN | POLLHUP)))
      out_open = drain(out_pipe[0], result.out);
    // wait4 also fills in usage, from which peak_rss_kib comes.
    if (!exited && wait4(pid, &status, WNOHANG, &usage) == pid) exited = true;
    // A reaped child is sent no signal.
    if (exited) continue;
    auto now = std::chrono::steady_clock::now();
    if (!result.stopped) {
      bool timed_out = now >= deadline;
      if (timed_out || (o.stop_when && o.stop_when())) {
        result.stopped = true;
        result.timed_out = timed_out;
        kill(pid, SIGTERM);
        kill_deadline = now + std::chrono::seconds(5);
      }
    } else if (now >= kill_deadline) {
      kill(pid, SIGKILL);  // SIGTERM was not enough; the result shows SIGKILL
      // The far deadline makes SIGKILL go out once, not on every pass.
      kill_deadline = now + std::chrono::hours(1);
    }
  }
  close(err_pipe[0]);
  close(out_pipe[0]);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  // Linux reports ru_maxrss in KiB.
  result.peak_rss_kib = usage.ru_maxrss;
  return result;
}

std::string binary_copy_in(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  const fs::path copy = dir / "catwatch";
  std::error_code ec;
  fs::copy_file(CATWATCH_BINARY, copy, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::permissions(copy, fs::perms(0755), ec);
  return ec ? "" : copy.string();
}

std::string faketime_library() {
  static const char* const paths[] = {
      "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
      "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
      "/usr/lib/faketime/libfaketime.so.1",
  };
  // The first listed path that exists wins.
  for (const char* p : paths)
    if (std::filesystem::exists(p)) return p;
  return "";
}

EnvList faketime_env(const std::string& library, const EnvList& settings) {
  // Order matters: run_binary applies env in order, a later pair replacing an earlier one of the
  // same name.
  EnvList env = {{"LD_PRELOAD", library}};
  env.insert(env.end(), settings.begin(), settings.end());
  env.insert(env.end(),
             {{"FAKETIME_DONT_FAKE_MONOTONIC", "1"}, {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
  return env;
}
