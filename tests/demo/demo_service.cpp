// demo_service: the demo's stand-in for the image board service on
// 127.0.0.1, and the web server of the pages catwatch writes.
//
//   demo_service [--tick SECONDS] [--pages DIR] [--page-port PORT]
//                [--libraries DIR] [--ready FILE]
//
// The board service listens on a free port and is reached as catwatch's HTTP
// proxy: a request "GET http://alpha.kanore.net/cats/kanore.php?mode=cat" is
// keyed by the first label of its host and its path, as the tests' fake
// service keys it, so any service domain works. It answers the catalog of
// each of its boards (tests/demo/demo_boards.h) and HEAD or GET of thread
// pages; everything else is 404. With --pages, a second server serves that
// folder on --page-port (default: a free port), and "/" leads to the first
// board's page. With --libraries, the folder of the npm copies of the pages'
// libraries (tests/demo/page_libraries.h), it serves those copies under
// /lib/ and hands out every page with its library addresses turned local.
// Once both listen, "SERVICE_PORT PAGE_PORT" (0 without pages) is written to
// the --ready file. SIGTERM or SIGHUP stops both. SIGINT keeps the
// disposition it came with: a script's background program ignores it, so
// that Ctrl-C stops the demo through the script alone.
#define CPPHTTPLIB_OPENSSL_SUPPORT  // the packaged library's switches, see fake_service.cpp
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include <getopt.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/demo/demo_boards.h"
#include "tests/demo/page_libraries.h"
#include "tests/support/request_key.h"

namespace {

struct Options {
  int64_t tick_seconds = 5;
  std::string pages;
  int page_port = 0;
  std::string libraries;
  std::string ready;
};

// A whole number from `low` to `high`, all of `text`, or -1.
int64_t number_in(const char* text, int64_t low, int64_t high) {
  if (*text == '\0' || std::strspn(text, "0123456789") != std::strlen(text)) return -1;
  errno = 0;
  long long n = std::strtoll(text, nullptr, 10);
  return errno == 0 && n >= low && n <= high ? n : -1;
}

bool parse_options(int argc, char** argv, Options& o) {
  static const option long_options[] = {{"tick", required_argument, nullptr, 't'},
                                        {"pages", required_argument, nullptr, 'p'},
                                        {"page-port", required_argument, nullptr, 'P'},
                                        {"libraries", required_argument, nullptr, 'l'},
                                        {"ready", required_argument, nullptr, 'r'},
                                        {nullptr, 0, nullptr, 0}};
  int c;
  while ((c = getopt_long(argc, argv, "", long_options, nullptr)) != -1) {
    switch (c) {
      case 't':
        o.tick_seconds = number_in(optarg, 1, 99999);
        if (o.tick_seconds < 0) return false;
        break;
      case 'p':
        o.pages = optarg;
        break;
      case 'P':
        o.page_port = static_cast<int>(number_in(optarg, 0, 65535));
        if (o.page_port < 0) return false;
        break;
      case 'l':
        o.libraries = optarg;
        break;
      case 'r':
        o.ready = optarg;
        break;
      default:
        return false;
    }
  }
  return optind == argc;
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

// The number of a thread page "res/NUMBER.html", or 0 for any other path.
uint32_t thread_number(const std::string& path) {
  constexpr std::string_view kStart = "res/", kEnd = ".html";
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

// Every listening socket of the demo: SO_REUSEADDR, so that a demo started
// right after another finds its port again, but not httplib's default
// SO_REUSEPORT, with which a second server would share a port in use.
void reuse_address(int sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

// The system's reason why 127.0.0.1:`port` cannot be listened on. httplib
// keeps it to itself, so the bind is tried once more here.
std::string bind_failure(int port) {
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) return std::strerror(errno);
  reuse_address(sock);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reason = "it was free again a moment later";
  if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(sock, 1) != 0)
    reason = std::strerror(errno);
  close(sock);
  return reason;
}

int listen_or_fail(httplib::Server& server, int port, const char* what) {
  server.set_socket_options(reuse_address);
  int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                        : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0)
    std::fprintf(stderr, "demo_service: cannot listen on 127.0.0.1:%d for the %s: %s\n", port, what,
                 bind_failure(port).c_str());
  return bound;
}

bool read_whole(const std::string& file, std::string& text) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// "/NAME.html", a page straight in the pages' folder.
bool is_page_path(const std::string& path) {
  return path.size() > 6 && path[0] == '/' && path[1] != '.' &&
         path.find('/', 1) == std::string::npos && path.ends_with(".html");
}

// Answers GET or HEAD of a library copy, or of a page with its library
// addresses turned local. False for every other request, and for a file
// that cannot be read, which the folder's mount point then answers.
bool serve_with_libraries(const Options& o, const httplib::Request& req, httplib::Response& res) {
  if (req.method != "GET" && req.method != "HEAD") return false;
  std::string text;
  std::string copy = library_copy(req.path);
  if (!copy.empty()) {
    if (!read_whole(o.libraries + "/" + copy, text)) return false;
    res.set_content(text, library_content_type(copy));
    return true;
  }
  if (!is_page_path(req.path) || !read_whole(o.pages + req.path, text)) return false;
  res.set_content(with_local_libraries(text), "text/html; charset=UTF-8");
  // catwatch rewrites the page at every visit.
  res.set_header("Cache-Control", "no-store");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse_options(argc, argv, o)) {
    std::fprintf(stderr,
                 "Usage: %s [--tick SECONDS] [--pages DIR] [--page-port PORT] [--libraries DIR] "
                 "[--ready FILE]\n",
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
    if (!o.libraries.empty()) {
      std::string missing = missing_library_copy(o.libraries);
      if (!missing.empty()) {
        std::fprintf(stderr, "demo_service: %s/%s is missing\n", o.libraries.c_str(),
                     missing.c_str());
        return 1;
      }
      pages.set_pre_routing_handler([&o](const httplib::Request& req, httplib::Response& res) {
        return serve_with_libraries(o, req, res) ? httplib::Server::HandlerResponse::Handled
                                                 : httplib::Server::HandlerResponse::Unhandled;
      });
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
