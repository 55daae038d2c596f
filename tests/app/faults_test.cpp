// Whole-program tests of the service's faults: the catwatch binary against a
// service that refuses to behave, in boards mode, where a visit that fails
// must leave one exact log line and come back in the next pass, and a visit
// that works must not be disturbed by how the catalog travels.
//
// Most faults lie below what an HTTP server library lets a handler do (a body
// cut off in the middle, a broken chunk), so the service here is a raw one:
// it writes each scripted answer byte for byte and closes the connection.
//
// Two whole runs, a single run and several passes of boards mode with every
// kind of answer, are tests of what the program did; the MemoryCheck tests
// run the same under valgrind's memcheck with CATWATCH_VALGRIND=1 in the
// environment (scripts/valgrind-check) and fail on any memory error or leak.
// Without it they are skipped.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/catalog_builder.h"
#include "tests/support/fake_service.h"
#include "tests/support/files.h"
#include "tests/support/log_text.h"
#include "tests/support/net.h"
#include "tests/support/page_text.h"
#include "tests/support/run_binary.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kCatalogUrl = "http://alpha.kanore.net/cats/kanore.php?mode=cat";
const std::string kAnnounce = "[T] Get http://alpha.kanore.net/cats/ (Alpha) every 3600 seconds\n";

std::string curl_error(CURLcode code, const std::string& url) {
  return std::string("[T] curl error: ") + curl_easy_strerror(code) + " - " + url + "\n";
}

// A catalog of three threads, in CP932 as the service sends it.
std::string good_catalog() {
  int64_t now = std::time(nullptr);
  return utf8_to_cp932(catalog_html({thread_cell("cats", 3, now - 600, "スレッド三", 80),
                                     thread_cell("cats", 2, now - 3600, "second", 12),
                                     thread_cell("cats", 1, now - 7200, "first", 60)}));
}

// An HTTP/1.1 answer with its length and the connection closed after it.
std::string http_answer(const std::string& status, const std::string& body,
                        const std::string& headers = "") {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         headers + "Connection: close\r\n\r\n" + body;
}

// `body` in chunks of the given sizes, in turn and then the last again.
std::string chunked_answer(const std::string& body, const std::vector<size_t>& sizes,
                           const std::string& headers = "") {
  std::string out =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + headers + "Connection: close\r\n\r\n";
  size_t at = 0;
  for (size_t i = 0; at < body.size(); ++i) {
    size_t n = std::min(sizes[std::min(i, sizes.size() - 1)], body.size() - at);
    char head[32];
    std::snprintf(head, sizeof head, "%zx\r\n", n);
    out += head + body.substr(at, n) + "\r\n";
    at += n;
  }
  return out + "0\r\n\r\n";
}

// `data` through the gzip program: a gzip stream, or with `zlib` the same
// deflate data in the zlib wrapper that "Content-Encoding: deflate" means.
std::string compressed(const std::string& data, bool zlib) {
  fs::path in = fs::temp_directory_path() / ("catwatch-gz-" + std::to_string(getpid()));
  std::ofstream(in, std::ios::binary) << data;
  std::string cmd = "gzip -c -n -9 < '" + in.string() + "'";
  std::string gz;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) gz.append(buf, n);
    pclose(p);
  }
  fs::remove(in);
  if (!zlib || gz.size() < 18) return gz;
  uint32_t a = 1, b = 0;  // Adler-32 of the uncompressed data
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  uint32_t adler = b << 16 | a;
  std::string out = "\x78\xda" + gz.substr(10, gz.size() - 18);
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(adler >> shift);
  return out;
}

// A service on 127.0.0.1 that answers the n-th connection with the n-th
// scripted answer (the last one repeats), written byte for byte, and then
// closes it. An empty answer closes the connection without a byte.
class RawService {
 public:
  explicit RawService(std::vector<std::string> answers) : answers_(std::move(answers)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    port_ = bind_to_free_loopback_port(fd_);
    listen(fd_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawService() {
    stopping_ = true;
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }

  struct Arrival {
    std::string request_line;
    Clock::time_point at;
  };
  std::vector<Arrival> arrivals() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivals_;
  }

 private:
  bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
  }

  void serve() {
    while (!stopping_) {
      if (!readable(fd_, 20)) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      // The whole request head is read before answering, so that closing
      // the connection leaves nothing unread that would turn into a reset.
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos && readable(c, 2000)) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      std::string answer;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        arrivals_.push_back({head.substr(0, head.find("\r\n")), Clock::now()});
        answer = answers_[std::min(next_, answers_.size() - 1)];
        ++next_;
      }
      for (size_t at = 0; at < answer.size();) {
        ssize_t n = send(c, answer.data() + at, answer.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      shutdown(c, SHUT_WR);
      while (readable(c, 1000) && recv(c, buf, sizeof buf, 0) > 0) {
      }
      close(c);
    }
  }

  std::vector<std::string> answers_;
  size_t next_ = 0;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<Arrival> arrivals_;
  std::thread thread_;
};

class FaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    std::replace(name.begin(), name.end(), '/', '-');
    dir_ = fs::temp_directory_path() / ("catwatch-faults-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string write(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }
  fs::path page() const { return dir_ / "out" / "alpha_cats.html"; }

  // Boards mode with the one board alpha/cats, visited every `interval` seconds.
  RunOptions boards_mode(int proxy_port, int interval = 3600) const {
    std::string boards = write(
        "boards.txt", "http://alpha.kanore.net/cats/,Alpha,50," + std::to_string(interval) + "\n");
    RunOptions o;
    o.args = {"-o", path("out"), "-b", boards, "-n", path("ngword.txt")};
    o.proxy_port = proxy_port;
    o.time_limit = 30s;
    return o;
  }

  fs::path dir_;
};

// --- A failing visit is logged once and the board comes back in the next pass

struct CatalogFault {
  const char* name;
  std::string answer;  // raw bytes of the first catalog answer
  std::string log;     // the one line it leaves
};

std::vector<CatalogFault> catalog_faults() {
  std::string body = good_catalog();
  std::string half = body.substr(0, body.size() / 2);
  std::string chunked = chunked_answer(body, {100});
  return {
      {"ClosedWithoutAnswer", "", curl_error(CURLE_GOT_NOTHING, kCatalogUrl)},
      {"Status500", http_answer("500 Internal Server Error", "<html>busy</html>"),
       "[T] error: server returned 500 instead of 200 - " + kCatalogUrl + "\n"},
      {"BodyCutOffMidTransfer",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + half,
       curl_error(CURLE_PARTIAL_FILE, kCatalogUrl)},
      {"ChunkedBodyCutOffInAChunk", chunked.substr(0, chunked.size() / 2),
       curl_error(CURLE_PARTIAL_FILE, kCatalogUrl)},
      {"CorruptGzipBody",
       // A gzip header, then bytes that are no deflate data.
       http_answer("200 OK",
                   std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xff\xff\xff\xff junk", 19),
                   "Content-Encoding: gzip\r\n"),
       curl_error(CURLE_BAD_CONTENT_ENCODING, kCatalogUrl)},
      {"NotHttpAtAll", "SSH-2.0-OpenSSH_9.2\r\n\r\n",
       curl_error(CURLE_UNSUPPORTED_PROTOCOL, kCatalogUrl)},
  };
}

void PrintTo(const CatalogFault& fault, std::ostream* os) { *os << fault.name; }

class CatalogFaultTest : public FaultsTest, public ::testing::WithParamInterface<CatalogFault> {};

TEST_P(CatalogFaultTest, IsLoggedAndTheBoardIsFetchedAgainInTheNextPass) {
  const CatalogFault& fault = GetParam();
  RawService svc({fault.answer, http_answer("200 OK", good_catalog())});
  RunOptions o = boards_mode(svc.port());
  o.stop_when = [&] { return fs::exists(page()); };  // written whole, then renamed
  RunResult r = run_binary(o);
  ASSERT_TRUE(r.stopped) << r.err;
  ASSERT_FALSE(r.timed_out) << without_times(r.err);

  EXPECT_EQ(without_times(r.err), kAnnounce + fault.log);
  std::vector<RawService::Arrival> got = svc.arrivals();
  ASSERT_EQ(got.size(), 2u);
  for (const auto& a : got) EXPECT_EQ(a.request_line, "GET " + kCatalogUrl + " HTTP/1.1");
  // The next pass, after the five-second pause, although the interval is an hour.
  EXPECT_GE(got[1].at - got[0].at, 4500ms);
  std::string html = read_file(page());
  for (const char* link : {"res/1.html", "res/2.html", "res/3.html"})
    EXPECT_NE(html.find(link), std::string::npos) << link;
}

INSTANTIATE_TEST_SUITE_P(Faults, CatalogFaultTest, ::testing::ValuesIn(catalog_faults()),
                         [](const auto& info) { return std::string(info.param.name); });

// The one test of the 30-second limit: a service that takes the request and
// never answers is given up after 30 seconds, and asked again a pass later.
TEST_F(FaultsTest, ServerThatNeverAnswersIsGivenUpAfter30SecondsAndAskedAgain) {
  FakeService svc;
  svc.script("alpha", "/cats/kanore.php?mode=cat",
             {FakeAnswer::never(), FakeAnswer::ok(good_catalog())});
  RunOptions o = boards_mode(svc.port());
  o.time_limit = 60s;
  o.stop_when = [&] { return fs::exists(page()); };
  Clock::time_point start = Clock::now();
  RunResult r = run_binary(o);
  ASSERT_FALSE(r.timed_out) << without_times(r.err);
  EXPECT_EQ(without_times(r.err), kAnnounce + curl_error(CURLE_OPERATION_TIMEDOUT, kCatalogUrl));
  EXPECT_EQ(svc.requests_for("alpha", "/cats/kanore.php?mode=cat").size(), 2u);
  // The limit and then the pause lie between the start and the written page.
  EXPECT_GE(Clock::now() - start, 34s);
}

// --- However the catalog travels, the page comes out the same

TEST_F(FaultsTest, CatalogArrivesWholeWhateverItsTransfer) {
  const std::string body = good_catalog();
  // Enough cells that the compressed and chunked forms span many reads.
  std::vector<CatalogCell> cells;
  int64_t now = std::time(nullptr);
  for (uint32_t n = 400; n >= 1; --n)
    cells.push_back(
        thread_cell("cats", n, now - 60 * n, "スレ" + std::to_string(n * 7919), n % 97));
  const std::string big = utf8_to_cp932(catalog_html(cells));
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    const std::string& catalog;
    size_t requests;
  } cases[] = {
      {"chunked", {chunked_answer(body, {1, 7, 64, 4096})}, body, 1},
      {"gzip",
       {http_answer("200 OK", compressed(big, false), "Content-Encoding: gzip\r\n")},
       big,
       1},
      {"deflate",
       {http_answer("200 OK", compressed(big, true), "Content-Encoding: deflate\r\n")},
       big,
       1},
      {"gzip in chunks",
       {chunked_answer(compressed(big, false), {333}, "Content-Encoding: gzip\r\n")},
       big,
       1},
      {"redirect chain",
       {http_answer("302 Found", "", "Location: http://alpha.kanore.net/cats/moved1.php\r\n"),
        http_answer("301 Moved Permanently", "", "Location: /cats/moved2.php\r\n"),
        http_answer("307 Temporary Redirect", "", "Location: moved3.php?mode=cat\r\n"),
        http_answer("308 Permanent Redirect", "",
                    "Location: http://alpha.kanore.net/cats/kanore.php?mode=cat&last\r\n"),
        http_answer("200 OK", body)},
       body,
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawService svc(c.answers);
    fs::remove(dir_ / "out" / "alpha_cats.html");
    RunOptions o;
    o.args = {"-o", path("out"), "alpha", "cats"};
    o.proxy_port = svc.port();
    RunResult r = run_binary(o);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(svc.arrivals().size(), c.requests);
    std::string html = read_file(page());
    // Every cell of the catalog made it into the page.
    const uint32_t cells_served = &c.catalog == &big ? 400 : 3;
    EXPECT_NE(html.find("<br>" + std::to_string(cells_served) + "/700 スレッド</div>"),
              std::string::npos);
    for (uint32_t n = 1; n <= cells_served; ++n) ASSERT_TRUE(shows_thread(html, "cats", n)) << n;
  }
}

// --- Liveness checks: a redirect to a live page, a missing page, a dead line

std::string catalog_of(const std::vector<uint32_t>& numbers, int32_t replies = 60) {
  int64_t now = std::time(nullptr);
  std::vector<CatalogCell> cells;
  for (uint32_t n : numbers)
    cells.push_back(thread_cell("cats", n, now - 600 * n, "スレ" + std::to_string(n), replies));
  return utf8_to_cp932(catalog_html(cells));
}

// The text of the page between two headings.
std::string section(const std::string& html, const std::string& from, const std::string& to) {
  size_t a = html.find(from);
  if (a == std::string::npos) return "";
  size_t b = html.find(to, a);
  return html.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

TEST_F(FaultsTest, VanishedThreadsAreSortedByHowTheirPagesAnswer) {
  FakeService svc;
  const std::string cat = "/cats/kanore.php?mode=cat";
  // The third visit waits for ever, so the second visit's page stays.
  svc.script("alpha", cat,
             {FakeAnswer::ok(catalog_of({10, 9, 8, 7, 6, 5, 4, 3, 2, 1})),
              FakeAnswer::ok(catalog_of({10, 8, 7, 5, 2, 1})), FakeAnswer::never()});
  svc.script("alpha", "/cats/res/9.html", FakeAnswer::redirect(302, "/cats/res/9-moved.html"));
  svc.script("alpha", "/cats/res/9-moved.html", FakeAnswer::ok(""));
  svc.script("alpha", "/cats/res/3.html", FakeAnswer::closed());  // 6 and 4 are not scripted: 404
  RunOptions o = boards_mode(svc.port(), 1);
  o.stop_when = [&] { return svc.requests_for("alpha", cat).size() >= 3; };
  RunResult r = run_binary(o);
  ASSERT_TRUE(r.stopped) << r.err;
  ASSERT_FALSE(r.timed_out) << without_times(r.err);

  // Only the dead connection leaves a line; a 404 is silent.
  EXPECT_EQ(without_times(r.err),
            "[T] Get http://alpha.kanore.net/cats/ (Alpha) every 1 seconds\n" +
                curl_error(CURLE_GOT_NOTHING, "http://alpha.kanore.net/cats/res/3.html"));
  std::vector<std::string> heads;
  for (const FakeRequest& q : svc.requests())
    if (q.method == "HEAD") heads.push_back(q.path);
  EXPECT_EQ(heads,
            (std::vector<std::string>{"/cats/res/9.html", "/cats/res/9-moved.html",
                                      "/cats/res/6.html", "/cats/res/4.html", "/cats/res/3.html"}));

  // 200 isolates, 404 deletes; the dead connection gave no answer, so its
  // thread stands nowhere on the page.
  std::string html = read_file(page());
  std::string isolated = section(html, "↓隔離されたスレ", "↓途中で削除したスレ");
  std::string deleted = section(html, "↓途中で削除したスレ", "↓レスの少ないスレ");
  EXPECT_NE(isolated.find("/cats/res/9.html\""), std::string::npos);
  EXPECT_EQ(isolated.find("/cats/res/6.html\""), std::string::npos);
  size_t four = deleted.find("/cats/res/4.html\"");
  size_t six = deleted.find("/cats/res/6.html\"");
  ASSERT_NE(four, std::string::npos);
  ASSERT_NE(six, std::string::npos);
  EXPECT_LT(four, six);  // this visit's additions in ascending number order
  EXPECT_EQ(deleted.find("/cats/res/9.html\""), std::string::npos);
  EXPECT_EQ(html.find("/cats/res/3.html\""), std::string::npos);
}

// --- The whole program under a memory checker
//
// Each whole run below is a test of what the program did, and the same run
// under memcheck is a test of its own. Only scripts/valgrind-check runs the
// MemoryCheck tests checked (CATWATCH_VALGRIND=1); elsewhere they are
// skipped with that reason, so that no passing test stands for a memory check
// that did not happen.

const char kMemoryCheckedElsewhere[] = "memory is checked by scripts/valgrind-check";

bool under_valgrind() {
  const char* v = std::getenv("CATWATCH_VALGRIND");
  return v && *v && std::string(v) != "0";
}

// The C library's loader keeps the table it makes when iconv loads its CP932
// module through a pointer into the middle of it, which memcheck counts as
// possibly lost when the process ends by a signal.
const char kLoaderSuppression[] =
    "{\n"
    "   loader-object-table\n"
    "   Memcheck:Leak\n"
    "   match-leak-kinds: possible\n"
    "   fun:malloc\n"
    "   ...\n"
    "   fun:_dl_find_object_update\n"
    "}\n";

// With a `log` path, runs the binary under memcheck with its report there;
// with "", as it stands. Memcheck makes the program some twenty times slower.
RunOptions memory_checked(RunOptions o, const std::string& log) {
  if (!log.empty()) {
    std::string suppressions = log + ".supp";
    std::ofstream(suppressions) << kLoaderSuppression;
    o.prefix = {"valgrind", "--error-exitcode=1", "--leak-check=full",
                "--suppressions=" + suppressions, "--log-file=" + log};
    o.time_limit = 180s;
  }
  return o;
}

// The memcheck report when it found anything; "" when it found nothing.
std::string memory_faults(const std::string& log) {
  std::string report = read_file(log);
  if (report.find("ERROR SUMMARY: 0 errors") != std::string::npos) return "";
  return report.empty() ? "no memcheck report in " + log : report;
}

// Every kind of cell the parse knows and a few it must survive, an NG word,
// Japanese texts in CP932 and references.
std::string rich_catalog(uint32_t top, int64_t now) {
  std::vector<CatalogCell> cells;
  for (uint32_t n = top; n > top - 40; --n) {
    std::string text = n % 3 ? "ｽﾚｯﾄﾞ &amp; スレッド " + std::to_string(n) : "ＮＧ word here";
    cells.push_back(
        thread_cell("cats", n, now - 97 * (top - n), text, static_cast<int32_t>(n % 120)));
  }
  CatalogCell bare;
  bare.link = "res/" + std::to_string(top - 45) + ".html";
  cells.push_back(bare);
  CatalogCell odd = thread_cell("cats", top - 46, now, "&#x1F600;&#99999999999;&bogus; <", -7);
  odd.thumbnail = "/cats/thumb/notanumber.png";
  cells.push_back(odd);
  return utf8_to_cp932(catalog_html(cells, 7)) + "<td><a href='res/" + std::to_string(top - 47);
}

// The two whole runs, each checking what the program did; `memcheck_log` as
// memory_checked takes it.
class WholeRunTest : public FaultsTest {
 protected:
  void single_run_of_every_kind_of_cell(const std::string& memcheck_log);
  void boards_mode_over_several_passes(const std::string& memcheck_log);
};

void WholeRunTest::single_run_of_every_kind_of_cell(const std::string& memcheck_log) {
  RawService svc({http_answer("200 OK", rich_catalog(5000, std::time(nullptr)))});
  write("ngword.txt", "# words\nng\n");
  RunOptions o;
  o.args = {"-o", path("out"), "-n", path("ngword.txt"), "alpha", "cats"};
  o.proxy_port = svc.port();
  RunResult r = run_binary(memory_checked(o, memcheck_log));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string html = read_file(page());
  EXPECT_NE(html.find("/cats/res/5000.html\""), std::string::npos);
  EXPECT_EQ(html.find("/cats/res/4998.html\""), std::string::npos);  // its text holds the NG word
}

// Several passes over three boards: one whose catalog changes with threads
// vanishing (pages alive, gone and unreachable), one that always answers 500
// and one on HTTPS, whose tunnel through the proxy is always refused. Ended by a signal, as boards
// mode always is; memory still reachable then is no fault.
void WholeRunTest::boards_mode_over_several_passes(const std::string& memcheck_log) {
  FakeService svc;
  const std::string cat = "/cats/kanore.php?mode=cat";
  int64_t now = std::time(nullptr);
  svc.script(
      "alpha", cat,
      {FakeAnswer::ok(rich_catalog(5000, now)), FakeAnswer::ok(rich_catalog(4996, now)),
       FakeAnswer::ok(catalog_of({5003, 4990, 4980})), FakeAnswer::ok(rich_catalog(5010, now))});
  svc.script("alpha", "/cats/res/4999.html", FakeAnswer::ok(""));
  svc.script("alpha", "/cats/res/4997.html", FakeAnswer::closed());
  svc.script("beta", cat, FakeAnswer::with_status(500));
  std::string boards = write("boards.txt",
                             "http://alpha.kanore.net/cats/,Alpha,50,1\n"
                             "http://beta.kanore.net/cats/,Beta,50,3600\n"
                             "https://gamma.kanore.net/cats/,Gamma,50,3600\n");
  write("ngword.txt", "ng\n");
  RunOptions o;
  o.args = {"-o", path("out"), "-b", boards, "-n", path("ngword.txt")};
  o.proxy_port = svc.port();
  // The signal must come while the program sleeps between passes: one that
  // lands inside a transfer shows libcurl's memory of that transfer as lost.
  // The fourth pass asks the failing beta board last but one; the gamma board's
  // tunnel then fails at once, and five seconds of sleep follow.
  Clock::time_point fourth_pass_ending{};
  o.stop_when = [&] {
    if (svc.requests_for("beta", cat).size() < 4) return false;
    if (fourth_pass_ending == Clock::time_point{}) fourth_pass_ending = Clock::now();
    return Clock::now() - fourth_pass_ending >= 2500ms;
  };
  o.time_limit = 60s;
  RunResult r = run_binary(memory_checked(o, memcheck_log));
  ASSERT_TRUE(r.stopped) << r.err;
  EXPECT_FALSE(r.timed_out) << r.err;
  // The failing boards were asked in every pass (the last one might have been
  // stopped before it reached them).
  size_t passes = svc.requests_for("alpha", cat).size();
  size_t beta = svc.requests_for("beta", cat).size();
  size_t gamma = count_of(r.err, " - https://gamma.kanore.net/cats/kanore.php?mode=cat\n");
  for (size_t asked : {beta, gamma}) {
    EXPECT_GE(asked, passes - 1) << r.err;
    EXPECT_LE(asked, passes) << r.err;
  }
  std::string html = read_file(page());
  EXPECT_NE(html.find("/cats/res/5009.html\""), std::string::npos);
  EXPECT_EQ(html.find("/cats/res/5010.html\""), std::string::npos);  // NG
}

TEST_F(WholeRunTest, SingleRunOfEveryKindOfCell) { single_run_of_every_kind_of_cell(""); }

TEST_F(WholeRunTest, MemoryCheckSingleRunIsClean) {
  if (!under_valgrind()) GTEST_SKIP() << kMemoryCheckedElsewhere;
  single_run_of_every_kind_of_cell(path("memcheck.log"));
  EXPECT_EQ(memory_faults(path("memcheck.log")), "");
}

TEST_F(WholeRunTest, BoardsModeOverSeveralPasses) { boards_mode_over_several_passes(""); }

TEST_F(WholeRunTest, MemoryCheckBoardsModeOverSeveralPassesIsClean) {
  if (!under_valgrind()) GTEST_SKIP() << kMemoryCheckedElsewhere;
  boards_mode_over_several_passes(path("memcheck.log"));
  EXPECT_EQ(memory_faults(path("memcheck.log")), "");
}

}  // namespace
