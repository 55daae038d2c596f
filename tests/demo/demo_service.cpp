// demo_service: the demo's stand-in for the image board service on
// 127.0.0.1, and the web server of the pages catwatch writes.
//
//   demo_service [--tick SECONDS] [--pages DIR] [--page-port PORT] [--ready FILE]
//
// The board service listens on a free port and is reached as catwatch's HTTP
// proxy: a request "GET http://alpha.kanore.net/cats/kanore.php?mode=cat" is
// keyed by the first label of its host and its path, as the tests' fake
// service keys it, so any service domain works. It answers the catalog of
// each of its boards (tests/demo/demo_boards.h) and HEAD or GET of thread
// pages; everything else is 404. With --pages, a second server serves that
// folder on --page-port (default: a free port), and "/" leads to the first
// board's page. Once both listen, "SERVICE_PORT PAGE_PORT" (0 without pages)
// is written to the --ready file. SIGTERM or SIGHUP stops both. SIGINT keeps
// the disposition it came with: a script's background program ignores it,
// so that Ctrl-C stops the demo through the script alone.
#define CPPHTTPLIB_OPENSSL_SUPPORT  // the packaged library's switches, see fake_service.cpp
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include <getopt.h>
#include <httplib.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/demo/demo_boards.h"
#include "tests/support/request_key.h"

namespace {

struct Options {
  int64_t tick_seconds = 5;
  std::string pages;
  int page_port = 0;
  std::string ready;
};

bool parse_options(int argc, char** argv, Options& o) {
  static const option long_options[] = {{"tick", required_argument, nullptr, 't'},
                                        {"pages", required_argument, nullptr, 'p'},
                                        {"page-port", required_argument, nullptr, 'P'},
                                        {"ready", required_argument, nullptr, 'r'},
                                        {nullptr, 0, nullptr, 0}};
  int c;
  while ((c = getopt_long(argc, argv, "", long_options, nullptr)) != -1) {
    switch (c) {
      case 't':
        o.tick_seconds = std::atoll(optarg);
        break;
      case 'p':
        o.pages = optarg;
        break;
      case 'P':
        o.page_port = std::atoi(optarg);
        break;
      case 'r':
        o.ready = optarg;
        break;
      default:
        return false;
    }
  }
  return optind == argc && o.tick_seconds >= 1 && o.page_port >= 0 && o.page_port <= 65535;
}

// The number of cells the catalog cookie "cxyl=COLSxROWSx..." asks for, or
// `fallback` without one.
size_t cells_asked(const httplib::Request& req, size_t fallback) {
  std::string cookie = req.get_header_value("Cookie");
  size_t at = cookie.find("cxyl=");
  if (at == std::string::npos) return fallback;
  unsigned cols = 0, rows = 0;
  if (std::sscanf(cookie.c_str() + at + 5, "%ux%u", &cols, &rows) != 2) return fallback;
  return static_cast<size_t>(cols) * rows;
}

// The number of a thread page "res/NUMBER.htm", or 0 for any other path.
uint32_t thread_number(const std::string& path) {
  constexpr std::string_view kStart = "res/", kEnd = ".htm";
  if (path.size() <= kStart.size() + kEnd.size() || path.rfind(kStart, 0) != 0 ||
      !path.ends_with(kEnd))
    return 0;
  std::string digits = path.substr(kStart.size(), path.size() - kStart.size() - kEnd.size());
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<uint32_t>(std::stoul(digits));
}

struct Service {
  std::mutex mutex;
  std::vector<DemoBoard> boards;
};

void answer(Service& svc, const httplib::Request& req, httplib::Response& res) {
  std::string server, path;
  request_key(req.target, req.get_header_value("Host"), server, path);
  std::lock_guard<std::mutex> lock(svc.mutex);
  for (DemoBoard& b : svc.boards) {
    std::string prefix = "/" + b.name + "/";
    if (b.server != server || path.rfind(prefix, 0) != 0) continue;
    advance_board(b, std::time(nullptr));
    std::string rest = path.substr(prefix.size());
    if (rest == "kanore.php?mode=cat") {
      std::vector<char> body = catalog_body(b, cells_asked(req, b.capacity));
      res.set_content(std::string(body.begin(), body.end()), "text/html; charset=Shift_JIS");
      return;
    }
    if (uint32_t number = thread_number(rest)) {
      res.status = thread_page_status(b, number);
      if (res.status == 200) res.set_content("<html><body>スレッド</body></html>", "text/html");
      return;
    }
    break;
  }
  res.status = 404;
}

bool write_ready(const std::string& path, int service_port, int page_port) {
  std::string temp = path + ".part";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "%d %d\n", service_port, page_port);
  return std::fclose(f) == 0 && std::rename(temp.c_str(), path.c_str()) == 0;
}

int listen_or_fail(httplib::Server& server, int port, const char* what) {
  int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                        : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0)
    std::fprintf(stderr, "demo_service: cannot listen on 127.0.0.1:%d for the %s\n", port, what);
  return bound;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse_options(argc, argv, o)) {
    std::fprintf(stderr,
                 "Usage: %s [--tick SECONDS] [--pages DIR] [--page-port PORT] [--ready FILE]\n",
                 argv[0]);
    return 2;
  }
  // The servers' threads inherit this mask; the main thread takes the
  // signals with sigwait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for (int s : {SIGTERM, SIGHUP}) sigaddset(&stop_signals, s);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  Service svc;
  svc.boards = make_demo_boards(std::time(nullptr), o.tick_seconds);

  httplib::Server service;
  service.Get(
      ".*", [&svc](const httplib::Request& req, httplib::Response& res) { answer(svc, req, res); });
  service.set_keep_alive_max_count(1);
  int service_port = listen_or_fail(service, 0, "board service");
  if (service_port <= 0) return 1;

  httplib::Server pages;
  int page_port = 0;
  if (!o.pages.empty()) {
    if (!pages.set_mount_point("/", o.pages)) {
      std::fprintf(stderr, "demo_service: %s is not a folder\n", o.pages.c_str());
      return 1;
    }
    std::string home = "/" + svc.boards[0].server + "_" + svc.boards[0].name + ".html";
    pages.Get("/",
              [home](const httplib::Request&, httplib::Response& res) { res.set_redirect(home); });
    page_port = listen_or_fail(pages, o.page_port, "pages");
    if (page_port <= 0) return 1;
  }

  std::thread service_thread([&] { service.listen_after_bind(); });
  std::thread page_thread;
  if (page_port > 0) page_thread = std::thread([&] { pages.listen_after_bind(); });
  while (!service.is_running() || (page_port > 0 && !pages.is_running()))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  int status = 0;
  if (!o.ready.empty() && !write_ready(o.ready, service_port, page_port)) {
    std::perror(o.ready.c_str());
    status = 1;
  } else {
    int received = 0;
    sigwait(&stop_signals, &received);
  }
  service.stop();
  pages.stop();
  service_thread.join();
  if (page_thread.joinable()) page_thread.join();
  return status;
}
