#include "catalog/fetch.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "catalog/clock.h"
#include "tests/support/capture.h"
#include "tests/support/fake_service.h"
#include "tests/support/gzip_blanks.h"
#include "tests/support/net.h"

namespace {

int32_t fixed_clock() { return 3723; }  // 01:02:03 UTC

// The log prefix of every line while the clock is fixed.
std::string logged(const std::string& message) { return "[01:02:03] " + message; }

std::string hex_bytes(const char* hex) {
  std::string out;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
    out += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
  return out;
}

class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    curl_global_init(CURL_GLOBAL_ALL);
    setenv("TZ", "UTC", 1);
    tzset();
    set_clock(fixed_clock);
  }
  void TearDown() override {
    set_clock(nullptr);
    curl_global_cleanup();
  }
  std::string url(const std::string& path) { return "http://alpha." + svc.domain() + path; }

  FakeService svc;
};

const char kCatalog[] = "/cats/kanore.php?mode=cat";
const char kCookie[] = "cxyl=28x25x256x0x0";

TEST_F(FetchTest, CatalogAnswersGiveBodyOrLoggedFailure) {
  std::string big;
  for (int i = 0; i < 300000; ++i) big += static_cast<char>(i * 7);  // NUL bytes included
  std::string catalog_url = url(kCatalog);
  struct Case {
    const char* name;
    std::vector<FakeAnswer> answers;  // for the catalog path
    bool ok;
    std::string body;
    std::string log;
  } cases[] = {
      {"200", {FakeAnswer::ok("<html>catalog</html>")}, true, "<html>catalog</html>", ""},
      {"empty 200", {FakeAnswer::ok("")}, true, "", ""},
      {"large body in many blocks", {FakeAnswer::ok(big)}, true, big, ""},
      {"404",
       {FakeAnswer::with_status(404, "not here")},
       false,
       "",
       logged("error: server returned 404 instead of 200 - " + catalog_url + "\n")},
      {"500",
       {FakeAnswer::with_status(500)},
       false,
       "",
       logged("error: server returned 500 instead of 200 - " + catalog_url + "\n")},
      {"redirect to 200",
       {FakeAnswer::redirect(302, "/cats/moved.php")},
       true,
       "moved catalog",
       ""},
      {"redirect to 404",
       {FakeAnswer::redirect(301, "/cats/gone.php")},
       false,
       "",
       logged("error: server returned 404 instead of 200 - " + catalog_url + "\n")},
      {"connection closed without an answer",
       {FakeAnswer::closed()},
       false,
       "",
       logged(std::string("curl error: ") + curl_easy_strerror(CURLE_GOT_NOTHING) + " - " +
              catalog_url + "\n")},
  };
  svc.script("alpha", "/cats/moved.php", FakeAnswer::ok("moved catalog"));
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc.script("alpha", kCatalog, c.answers);
    std::vector<char> body;
    StderrCapture err;
    bool ok = download_catalog(catalog_url.c_str(), kCookie, body);
    EXPECT_EQ(err.text(), c.log);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(std::string(body.begin(), body.end()), c.body);
    }
  }
}

// A body is taken up to 64 MiB as delivered, after its content encoding is
// undone; one that would pass that is stopped with a line of its own, in
// place of the library's, whatever status came with it: it ends the transfer
// as a broken one would. A gzip body counts by what it unpacks to, and the
// buffer never holds room for more than the limit.
TEST_F(FetchTest, CatalogBodyIsTakenUpTo64MiBOnceDecoded) {
  const size_t limit = 67'108'864;
  auto gzip = [](uint64_t unpacked, int status = 200) {
    FakeAnswer a = FakeAnswer::with_status(status, gzip_blanks(unpacked));
    a.headers.emplace_back("Content-Encoding", "gzip");
    return a;
  };
  std::string catalog_url = url(kCatalog);
  const std::string too_large = logged("error: catalog larger than 64 MiB - " + catalog_url + "\n");
  struct Case {
    const char* name;
    FakeAnswer answer;
    bool ok;
  } cases[] = {
      {"plain, exactly the limit", FakeAnswer::ok(std::string(limit, ' ')), true},
      {"gzip, exactly the limit", gzip(limit), true},
      {"gzip, one byte past", gzip(limit + 1), false},
      {"404 with a body past the limit", gzip(limit + 1, 404), false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc.script("alpha", kCatalog, std::move(c.answer));
    std::vector<char> body;
    StderrCapture err;
    bool ok = download_catalog(catalog_url.c_str(), kCookie, body);
    EXPECT_EQ(err.text(), c.ok ? "" : too_large);
    EXPECT_EQ(ok, c.ok);
    EXPECT_LE(body.capacity(), limit);
    if (c.ok) {
      EXPECT_EQ(body.size(), limit);
      EXPECT_EQ(std::count(body.begin(), body.end(), ' '), static_cast<long>(limit));
    }
  }
}

TEST_F(FetchTest, CatalogRequestIsGetWithTheCookie) {
  svc.script("alpha", kCatalog, FakeAnswer::ok("x"));
  std::vector<char> body;
  ASSERT_TRUE(download_catalog(url(kCatalog).c_str(), kCookie, body));
  std::vector<FakeRequest> got = svc.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[0].target, kCatalog);
  EXPECT_EQ(got[0].host, "alpha." + svc.domain());
  EXPECT_EQ(got[0].cookie, kCookie);
}

TEST_F(FetchTest, EncodedCatalogBodiesArriveDecoded) {
  // "<td><a href='res/1.html'>" six times, compressed as gzip and as zlib
  // (what "deflate" means on the wire).
  std::string plain;
  for (int i = 0; i < 6; ++i) plain += "<td><a href='res/1.html'>";
  struct Case {
    const char* encoding;
    const char* hex;
  } cases[] = {
      {"gzip",
       "1f8b0800000000000203b32949b1b34954c8284a4db3552f4a2dd637d4cb28c9cd51b7b319480900b1577a43"
       "96000000"},
      {"deflate", "789cb32949b1b34954c8284a4db3552f4a2dd637d4cb28c9cd51b7b3194809003f88303d"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    FakeAnswer a = FakeAnswer::ok(hex_bytes(c.hex));
    a.headers.emplace_back("Content-Encoding", c.encoding);
    svc.script("alpha", kCatalog, a);
    std::vector<char> body;
    ASSERT_TRUE(download_catalog(url(kCatalog).c_str(), kCookie, body));
    EXPECT_EQ(std::string(body.begin(), body.end()), plain);
  }
}

TEST_F(FetchTest, RefusedConnectionIsLoggedWithTheUrl) {
  std::string refused = "http://alpha.localhost:" + std::to_string(closed_port()) + kCatalog;
  std::string expected = logged(std::string("curl error: ") +
                                curl_easy_strerror(CURLE_COULDNT_CONNECT) + " - " + refused + "\n");
  {
    std::vector<char> body;
    StderrCapture err;
    EXPECT_FALSE(download_catalog(refused.c_str(), kCookie, body));
    EXPECT_EQ(err.text(), expected);
  }
  {
    StderrCapture err;
    EXPECT_EQ(check_thread_alive(refused.c_str()), Liveness::unknown);
    EXPECT_EQ(err.text(), expected);
  }
}

// Any status is an answer: 200 (after redirects) alive, every other gone. A
// connection that ends without one is no answer at all.
TEST_F(FetchTest, ThreadIsAliveOnlyWhenItsPageAnswers200) {
  std::string page = url("/cats/res/123.html");
  struct Case {
    const char* name;
    FakeAnswer answer;
    Liveness alive;
    std::string log;
  } cases[] = {
      {"200", FakeAnswer::ok("page"), Liveness::alive, ""},
      {"404", FakeAnswer::with_status(404), Liveness::gone, ""},
      {"500", FakeAnswer::with_status(500), Liveness::gone, ""},
      {"redirect to 200", FakeAnswer::redirect(302, "/cats/res/moved.html"), Liveness::alive, ""},
      {"redirect to 404", FakeAnswer::redirect(301, "/cats/res/gone.html"), Liveness::gone, ""},
      {"connection closed", FakeAnswer::closed(), Liveness::unknown,
       logged(std::string("curl error: ") + curl_easy_strerror(CURLE_GOT_NOTHING) + " - " + page +
              "\n")},
  };
  svc.script("alpha", "/cats/res/moved.html", FakeAnswer::ok("moved page"));
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc.script("alpha", "/cats/res/123.html", c.answer);
    StderrCapture err;
    EXPECT_EQ(check_thread_alive(page.c_str()), c.alive);
    EXPECT_EQ(err.text(), c.log);
  }
}

// A thread link runs to the next quote of the catalog, which may stand rows
// later: the control bytes it holds are shown in the error line, never
// written, so that a catalog cannot add lines of its own to the log. The
// library refuses such an address before it sends anything.
TEST_F(FetchTest, LivenessErrorLineShowsControlBytesOfTheUrlAsHex) {
  const std::string malformed = curl_easy_strerror(CURLE_URL_MALFORMAT);
  struct Case {
    const char* name;
    std::string link;
    std::string shown;
  } cases[] = {
      {"line feed and tab", "res/12\n[01:02:03] forged\tline.html",
       "res/12\\x0a[01:02:03] forged\\x09line.html"},
      {"carriage return", "res/12\r.html", "res/12\\x0d.html"},
      {"lowest, highest and delete", std::string("res/\x01\x1f\x7f.html"),
       "res/\\x01\\x1f\\x7f.html"},
      // Only the control bytes change: a space, a backslash, UTF-8 and bytes
      // above 0x7F stay as they are.
      {"other bytes kept", "res/a b\\x0a\xe3\x82\xb9\xff~\n.html",
       "res/a b\\x0a\xe3\x82\xb9\xff~\\x0a.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string page = url("/cats/" + c.link);
    StderrCapture err;
    EXPECT_EQ(check_thread_alive(page.c_str()), Liveness::unknown);
    EXPECT_EQ(err.text(),
              logged("curl error: " + malformed + " - " + url("/cats/" + c.shown) + "\n"));
  }
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(FetchTest, LivenessRequestIsHeadWithoutCookie) {
  svc.script("alpha", "/cats/res/123.html", FakeAnswer::ok("page"));
  std::vector<char> body;
  download_catalog(url(kCatalog).c_str(), kCookie, body);
  ASSERT_EQ(check_thread_alive(url("/cats/res/123.html").c_str()), Liveness::alive);
  std::vector<FakeRequest> got = svc.requests_for("alpha", "/cats/res/123.html");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "HEAD");
  EXPECT_FALSE(got[0].has_cookie);
}

// The whole-program tests rely on libcurl taking its proxy from the
// environment, and on the fake service keying an absolute-form target like an
// origin-form one. *.localhost never leaves loopback even without the proxy.
TEST_F(FetchTest, ProxyFromEnvironmentReachesTheSameScript) {
  svc.script("alpha", kCatalog, FakeAnswer::ok("through the proxy"));
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(svc.port())).c_str(), 1);
  std::vector<char> body;
  bool ok = download_catalog("http://alpha.localhost/cats/kanore.php?mode=cat", kCookie, body);
  unsetenv("http_proxy");
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::string(body.begin(), body.end()), "through the proxy");
  std::vector<FakeRequest> got = svc.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].target, "http://alpha.localhost/cats/kanore.php?mode=cat");
  EXPECT_EQ(got[0].cookie, kCookie);
}

TEST_F(FetchTest, SuccessiveRequestsGetSuccessiveAnswersAndTheLastRepeats) {
  svc.script("alpha", kCatalog, {FakeAnswer::ok("first"), FakeAnswer::ok("second")});
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    std::vector<char> body;
    ASSERT_TRUE(download_catalog(url(kCatalog).c_str(), kCookie, body));
    seen.emplace_back(body.begin(), body.end());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "second"}));
  EXPECT_TRUE(svc.wait_for_requests(3, std::chrono::milliseconds(0)));
  EXPECT_FALSE(svc.wait_for_requests(4, std::chrono::milliseconds(10)));
}

}  // namespace
