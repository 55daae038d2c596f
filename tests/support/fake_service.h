#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A stand-in for the image board service on 127.0.0.1, for library tests and
// whole-program tests alike.
//
//   FakeService svc;                                   // listens on a free port
//   svc.script("alpha", "/cats/kanore.php?mode=cat", {FakeAnswer::ok(one), FakeAnswer::ok(two)});
//   service_domain = svc.domain();                     // library test: "localhost:PORT"
//   // or run the binary with http_proxy=http://127.0.0.1:<svc.port()> (see run_binary.h)
//   ... svc.wait_for_requests(2, std::chrono::seconds(10)); svc.requests()[0].cookie ...
//
// A request is keyed by its server name and its target, whichever form it
// arrives in: "GET /cats/kanore.php?mode=cat" with "Host: alpha.localhost:PORT"
// (libcurl talking to service_domain "localhost:PORT") and
// "GET http://alpha.kanore.net/cats/kanore.php?mode=cat" (libcurl talking through
// the fake service as its HTTP proxy) both have the key ("alpha",
// "/cats/kanore.php?mode=cat"). The server name is the first label of the host.
// GET and HEAD of one key share its script. An unscripted key answers 404.

// One scripted answer.
struct FakeAnswer {
  enum class Mode {
    answer,  // send status, headers and body
    close,   // close the connection without sending a byte of an answer
    never,   // keep the connection open and never answer (until the service stops)
  };
  int status = 200;
  std::string body;  // sent as it stands: no charset conversion, no compression
  std::vector<std::pair<std::string, std::string>> headers;  // e.g. {"Content-Encoding", "gzip"}
  std::chrono::milliseconds delay{0};  // wait this long before acting on `mode`
  Mode mode = Mode::answer;

  static FakeAnswer ok(std::string body);
  static FakeAnswer with_status(int status, std::string body = "");
  // A redirect (301, 302, 303, 307 or 308) to `location`, which can be an
  // absolute URL or a path on the same host.
  static FakeAnswer redirect(int status, std::string location);
  static FakeAnswer closed();
  static FakeAnswer never();
};

// What the service received, one entry per request in arrival order.
struct FakeRequest {
  std::string method;  // "GET", "HEAD", ...
  std::string target;  // as it arrived: origin form or absolute form
  std::string host;    // Host header ("" when absent)
  std::string cookie;  // Cookie header ("" when absent)
  bool has_cookie = false;
  std::string server;  // key: first label of the host
  std::string path;    // key: the target in origin form, query included
};

struct FakeServiceState;

class FakeService {
 public:
  // Starts listening on 127.0.0.1 on a free port; ready when the constructor
  // returns. Also removes the proxy variables (http_proxy, ALL_PROXY, ...)
  // from the test process's environment, so that library requests go
  // straight to loopback whatever the shell that runs the tests set.
  FakeService();
  // Releases every answer that is delayed or never given, then stops.
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  int port() const;
  // "localhost:PORT": the value for service_domain in library tests.
  std::string domain() const;
  // "http://SERVER.localhost:PORT/BOARD/": a board's base URL in library tests.
  std::string base_url(const std::string& server, const std::string& board) const;

  // Successive requests for (server, path) get the answers in turn; the last
  // one repeats. A new script for a key replaces the old one and starts over.
  void script(const std::string& server, const std::string& path, std::vector<FakeAnswer> answers);
  void script(const std::string& server, const std::string& path, FakeAnswer answer);

  // Copies of the requests received so far, in arrival order.
  std::vector<FakeRequest> requests() const;
  // Only those for one key.
  std::vector<FakeRequest> requests_for(const std::string& server, const std::string& path) const;
  size_t request_count() const;
  // Waits until at least `n` requests have arrived; false when `timeout`
  // passed first.
  bool wait_for_requests(size_t n, std::chrono::milliseconds timeout) const;

 private:
  std::unique_ptr<FakeServiceState> state_;
};
