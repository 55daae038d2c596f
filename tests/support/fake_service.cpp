// The fake service runs cpp-httplib's server on a thread of its own. The
// packaged library is built with TLS and compression support, and those
// switches change the layout of its Request type, so they are repeated here.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include "tests/support/fake_service.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "tests/support/request_key.h"

struct FakeServiceState {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  struct Script {
    std::vector<FakeAnswer> answers;
    size_t next = 0;
  };
  std::map<std::pair<std::string, std::string>, Script> scripts;
  std::vector<FakeRequest> received;
};

namespace {

// cpp-httplib offers no way to drop a connection from a handler, so find the
// accepted socket by its two ends and shut it down; the library then fails to
// write its answer and closes the socket itself.
void drop_connection(const httplib::Request& req) {
  long max_fd = sysconf(_SC_OPEN_MAX);
  if (max_fd < 0 || max_fd > 65536) max_fd = 65536;
  for (int fd = 3; fd < max_fd; ++fd) {
    sockaddr_in local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) continue;
    if (local.sin_family != AF_INET || peer.sin_family != AF_INET) continue;
    if (ntohs(local.sin_port) == req.local_port && ntohs(peer.sin_port) == req.remote_port) {
      shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

void handle(FakeServiceState& st, const httplib::Request& req, httplib::Response& res) {
  FakeRequest seen;
  seen.method = req.method;
  seen.target = req.target;
  seen.host = req.get_header_value("Host");
  seen.has_cookie = req.has_header("Cookie");
  seen.cookie = req.get_header_value("Cookie");
  request_key(seen.target, seen.host, seen.server, seen.path);

  FakeAnswer answer = FakeAnswer::with_status(404);
  std::unique_lock<std::mutex> lock(st.mutex);
  auto it = st.scripts.find({seen.server, seen.path});
  if (it != st.scripts.end() && !it->second.answers.empty()) {
    FakeServiceState::Script& s = it->second;
    answer = s.answers[s.next];
    if (s.next + 1 < s.answers.size()) ++s.next;
  }
  st.received.push_back(std::move(seen));
  st.changed.notify_all();

  st.changed.wait_for(lock, answer.delay, [&] { return st.stopping; });
  if (answer.mode == FakeAnswer::Mode::never) st.changed.wait(lock, [&] { return st.stopping; });
  bool stopping = st.stopping;
  lock.unlock();

  if (answer.mode != FakeAnswer::Mode::answer || stopping) {
    drop_connection(req);
    res.status = 500;
    return;
  }
  res.status = answer.status;
  // No Content-Type unless scripted: the library would compress text types.
  for (auto& [name, value] : answer.headers) res.set_header(name, value);
  res.body = std::move(answer.body);
}

}  // namespace

FakeAnswer FakeAnswer::ok(std::string body) { return with_status(200, std::move(body)); }

FakeAnswer FakeAnswer::with_status(int status, std::string body) {
  FakeAnswer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

FakeAnswer FakeAnswer::redirect(int status, std::string location) {
  FakeAnswer a = with_status(status);
  a.headers.emplace_back("Location", std::move(location));
  return a;
}

FakeAnswer FakeAnswer::closed() {
  FakeAnswer a;
  a.mode = Mode::close;
  return a;
}

FakeAnswer FakeAnswer::never() {
  FakeAnswer a;
  a.mode = Mode::never;
  return a;
}

FakeService::FakeService() : state_(std::make_unique<FakeServiceState>()) {
  std::signal(SIGPIPE, SIG_IGN);  // writes to dropped connections must not end the test
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    unsetenv(name);
  FakeServiceState& st = *state_;
  // Only GET and HEAD (which the library routes to the GET handlers) occur.
  st.server.Get(
      ".*", [&st](const httplib::Request& req, httplib::Response& res) { handle(st, req, res); });
  // One request per connection: nothing lingers in keep-alive when the
  // service stops, and libcurl makes a connection per request anyway.
  st.server.set_keep_alive_max_count(1);
  st.port = st.server.bind_to_any_port("127.0.0.1");
  st.thread = std::thread([&st] { st.server.listen_after_bind(); });
  while (!st.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeService::~FakeService() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  state_->server.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

int FakeService::port() const { return state_->port; }

std::string FakeService::domain() const { return "localhost:" + std::to_string(state_->port); }

std::string FakeService::base_url(const std::string& server, const std::string& board) const {
  return "http://" + server + "." + domain() + "/" + board + "/";
}

void FakeService::script(const std::string& server, const std::string& path,
                         std::vector<FakeAnswer> answers) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->scripts[{server, path}] = FakeServiceState::Script{std::move(answers), 0};
}

void FakeService::script(const std::string& server, const std::string& path, FakeAnswer answer) {
  std::vector<FakeAnswer> answers;  // an initializer list would copy a large body
  answers.push_back(std::move(answer));
  script(server, path, std::move(answers));
}

std::vector<FakeRequest> FakeService::requests() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->received;
}

std::vector<FakeRequest> FakeService::requests_for(const std::string& server,
                                                   const std::string& path) const {
  std::vector<FakeRequest> out;
  for (FakeRequest& r : requests())
    if (r.server == server && r.path == path) out.push_back(std::move(r));
  return out;
}

size_t FakeService::request_count() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->received.size();
}

bool FakeService::wait_for_requests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->received.size() >= n; });
}
