#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Runs the catwatch binary (CATWATCH_BINARY) for whole-program tests.
//
//   RunOptions o;
//   o.args = {"-o", dir, "-b", boards_file, "-n", ng_file};
//   o.proxy_port = svc.port();
//   o.stop_when = [&] { return svc.request_count() >= 2; };
//   RunResult r = run_binary(o);
//
// The child gets the test's environment with every proxy variable removed,
// then http_proxy, https_proxy and ALL_PROXY pointing at 127.0.0.1:proxy_port
// (so no request can leave loopback), TZ set, and `env` on top. Its standard
// input is /dev/null.
struct RunOptions {
  std::string binary;                                    // the program; "" runs CATWATCH_BINARY
  std::vector<std::string> args;                         // arguments after the program name
  std::vector<std::pair<std::string, std::string>> env;  // added last, can override
  int proxy_port = 0;                                    // the fake service's port
  std::string tz = "UTC";
  std::string cwd;  // working directory of the child; "" keeps the test's
  // Words put before the binary, e.g. {"faketime", "-f", "@2024-01-02 03:04:05"}.
  std::vector<std::string> prefix;
  // The child gets SIGTERM once stop_when() returns true (polled while it
  // runs) or once time_limit has passed, whichever comes first.
  std::function<bool()> stop_when;
  std::chrono::milliseconds time_limit{20000};
};

struct RunResult {
  int exit_code = -1;      // the exit status, or -1 when the child ended by a signal
  int term_signal = 0;     // the signal that ended it, or 0
  bool stopped = false;    // we sent SIGTERM (stop_when or time limit)
  bool timed_out = false;  // ... because the time limit passed
  std::string err;         // everything written to standard error
  std::string out;         // everything written to standard output
  // The child's peak resident memory in KiB, as wait4 reports it for this
  // child (not the largest of every child the test made). It counts from the
  // fork, when the child holds what the test process holds, so a test that
  // checks it keeps its own memory small.
  long peak_rss_kib = 0;
};

RunResult run_binary(const RunOptions& options);

// A copy of the catwatch binary in `dir`, for a run as another user
// (RunOptions::binary): that user may not reach the build folder, which a
// clone in a folder of mode 0700 keeps closed. The copy has mode 0755; `dir`
// must be one that the user can enter. "" when it cannot be copied.
std::string binary_copy_in(const std::filesystem::path& dir);

// The path of libfaketime's preload library, for a run whose clock a test
// sets (LD_PRELOAD in `env`); "" when the library is not installed.
std::string faketime_library();

using EnvList = std::vector<std::pair<std::string, std::string>>;

// The `env` of a run under libfaketime (`library`, from faketime_library)
// with its `settings` (FAKETIME, FAKETIME_TIMESTAMP_FILE, ...): the monotonic
// clock stays real, and a sanitizer build takes the library loaded before its
// runtime.
EnvList faketime_env(const std::string& library, const EnvList& settings);
