/*
 * Checks QVURL::URLIsFound against one loopback HTTP server shared by the fixture's tests, and
 * QVURL::URLByDeletingPathFragment against a table of strings. The fixture starts the server once
 * per suite and gives each path a fixed status, body, delay or redirect, and each probe runs with
 * the third argument false and then true. The tables show the rule under test: with false, only an
 * unregistered path or a 500, reached directly or through a followed redirect, counts as not
 * found, and no answer at all counts as found. With true, only a direct 200 counts as found. Text
 * that is no URL is found in both modes.
 */
#include "foundation/QVURL.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

#include "fixtures/LocalHttpServer.h"

using vantel::test::HttpAnswer;
using vantel::test::LocalHttpServer;

namespace {

class QVURLTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Only the local server is ever asked, never through a proxy.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
      unsetenv(name);
    }
    // The server lives for the whole suite, so requests from every test pile up in its log, and
    // tests that read the log count from a mark taken beforehand.
    server_ = std::make_unique<LocalHttpServer>();
    server_->setAnswer("/ok", {200, "body"});
    server_->setAnswer("/no-content", {204});
    server_->setAnswer("/partial", {206, "b"});
    server_->setAnswer("/server-error", {500});
    // The fourth field is the five seconds the server stays silent, longer than the 0.3 s probes
    // in the timeout test.
    server_->setAnswer("/slow", {200, "late", {}, 5.0});
    server_->setRedirect("/moved", server_->url("/ok"));
    server_->setRedirect("/moved-for-good", server_->url("/ok"), 301);
    // A relative target; the table expects it to be resolved against the server and followed like
    // the absolute ones.
    server_->setRedirect("/moved-relative", "/ok");
    server_->setRedirect("/moved-to-missing", server_->url("/missing"));
    server_->setRedirect("/moved-to-file", "file:///etc/passwd");
  }
  static void TearDownTestSuite() { server_.reset(); }

  static std::unique_ptr<LocalHttpServer> server_;
};

// The static member needs this definition outside the class, and it stays empty until
// SetUpTestSuite runs.
std::unique_ptr<LocalHttpServer> QVURLTest::server_;

TEST_F(QVURLTest, AnswersByStatusAndRedirect) {
  struct Case {
    std::string path;
    bool withoutRedirectCheck;
    bool withRedirectCheck;
  };
  // Per path, the first flag is the expected result with the third argument false, the second with
  // it true. /moved answers a redirect to /ok, which gives 200, so false mode finds it, but true
  // mode refuses anything but a direct 200, as /no-content (204) and /partial (206) also show.
  const Case cases[] = {
      {"/ok", true, true},
      {"/ok?query=1", true, true},
      {"/no-content", true, false},
      {"/partial", true, false},
      {"/missing", false, false},
      {"/server-error", false, false},
      {"/moved", true, false},
      {"/moved-for-good", true, false},
      {"/moved-relative", true, false},
      {"/moved-to-missing", false, false},
      // A redirect to another protocol is not followed: no answer at all.
      {"/moved-to-file", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(QVURL::URLIsFound(server_->url(c.path), 10.0, false), c.withoutRedirectCheck);
    EXPECT_EQ(QVURL::URLIsFound(server_->url(c.path), 10.0, true), c.withRedirectCheck);
  }
}

TEST_F(QVURLTest, AsksWithHeadRequestsOnly) {
  // Earlier tests have already used the shared server, so only requests logged after this mark are
  // counted.
  const size_t before = server_->requests().size();
  EXPECT_TRUE(QVURL::URLIsFound(server_->url("/moved"), 10.0, false));
  const auto requests = server_->requests();
  // Exactly two HEAD requests: the redirect from /moved is followed once, to /ok, and no GET
  // follows.
  ASSERT_EQ(requests.size(), before + 2);
  EXPECT_EQ(requests[before].method, "HEAD");
  EXPECT_EQ(requests[before].path, "/moved");
  EXPECT_EQ(requests[before + 1].method, "HEAD");
  EXPECT_EQ(requests[before + 1].path, "/ok");
}

TEST_F(QVURLTest, NoAnswerIsFoundOnlyWithoutTheRedirectCheck) {
  // A loopback port with nothing listening, so the connection fails and there is no answer at all.
  const std::string closed = "http://127.0.0.1:" + std::to_string(vantel::test::closedLoopbackPort()) + "/x";
  EXPECT_TRUE(QVURL::URLIsFound(closed, 5.0, false));
  EXPECT_FALSE(QVURL::URLIsFound(closed, 5.0, true));

  // The server stays silent for 5 s; the probe gives up after 0.3 s.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(QVURL::URLIsFound(server_->url("/slow"), 0.3, false));
  EXPECT_FALSE(QVURL::URLIsFound(server_->url("/slow"), 0.3, true));
  // Two probes of 0.3 s each must end well before even one five-second answer, which shows the
  // timeout argument is honoured.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST_F(QVURLTest, TextThatIsNoURLIsFound) {
  // A space inside the host, an empty scheme before "://" and a host without any scheme each count
  // as no URL.
  for (const char* text : {"", "not a url", "http://exa mple.com/", "://nothing", "127.0.0.1/x"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(QVURL::URLIsFound(text, 1.0, false));
    EXPECT_TRUE(QVURL::URLIsFound(text, 1.0, true));
  }
}

TEST_F(QVURLTest, OtherProtocolsGetNoAnswer) {
  EXPECT_TRUE(QVURL::URLIsFound("file:///etc/passwd", 1.0, false));
  EXPECT_FALSE(QVURL::URLIsFound("file:///etc/passwd", 1.0, true));
}

// Stands outside the fixture because it needs its own HTTPS server, not the shared HTTP one.
TEST(QVURLLoopbackTrust, AnHttpsProbeOfALoopbackServerVerifiesAgainstTheTestCertificates) {
  LocalHttpServer server(LocalHttpServer::Scheme::https);
  server.setAnswer("/owner/repo", {200});
  // Cleared first so that a value left in the environment cannot make the first half verify.
  unsetenv("VANTEL_LOOPBACK_CA_FILE");
  // Unverified, the server gives no answer at all.
  EXPECT_TRUE(QVURL::URLIsFound(server.url("/missing"), 10.0, false));
  EXPECT_FALSE(QVURL::URLIsFound(server.url("/owner/repo"), 10.0, true));

  // With the server's own certificate trusted, both paths get real answers, so /missing turns not
  // found and /owner/repo found.
  setenv("VANTEL_LOOPBACK_CA_FILE", server.certificate().c_str(), 1);
  EXPECT_FALSE(QVURL::URLIsFound(server.url("/missing"), 10.0, false));
  EXPECT_TRUE(QVURL::URLIsFound(server.url("/owner/repo"), 10.0, true));
  // Cleared again so that later tests run without the test certificate.
  unsetenv("VANTEL_LOOPBACK_CA_FILE");
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().method, "HEAD");
}

}  // namespace

namespace {

// The expected results show the rule: the text after the last "#" is dropped only when what
// remains is itself a URI reference. Otherwise the input comes back whole, as for "1a:b", since a
// scheme must begin with a letter, or "page%2.html" with its incomplete escape.
TEST(URLByDeletingPathFragment, AnyURIReferenceLosesItsFragment) {
  struct Case {
    const char* url;
    const char* expected;
  } cases[] = {
      // Relative references and opaque URLs are URLs too.
      {"page.html#top", "page.html"},
      {"../rel.html#x", "../rel.html"},
      {"/abs/path.html#x", "/abs/path.html"},
      {"mailto:x@y.com#z", "mailto:x@y.com"},
      {"//host.example/a#b", "//host.example/a"},
      {"?q=1#b", "?q=1"},
      {"a:b/c#d", "a:b/c"},  // "a" is a scheme
      {"https://x.example/a#b#c", "https://x.example/a#b"},
      {"https://user:pw@x.example:8080/a%20b?q=1&r=%2F#f", "https://user:pw@x.example:8080/a%20b?q=1&r=%2F"},
      {"http://[::1]:80/a#b", "http://[::1]:80/a"},
      {"http://[v1.x:y]/a#b", "http://[v1.x:y]/a"},
      {"quor-apple-api://load?request_key=ls/documentation/swift&language=swift#top",
       "quor-apple-api://load?request_key=ls/documentation/swift&language=swift"},
      {"https://x.example/a", "https://x.example/a"},  // no fragment
      // What is left is no URL: the text stays whole.
      {"#top", "#top"},
      {"not a url#frag", "not a url#frag"},
      {"1a:b#c", "1a:b#c"},  // a relative path whose first segment holds ":"
      {"page%2.html#x", "page%2.html#x"},
      {"http://[::g]/a#b", "http://[::g]/a#b"},
      {"http://x.example:8o/a#b", "http://x.example:8o/a#b"},
      {"http://x.example/\xC3\xA9#b", "http://x.example/\xC3\xA9#b"},
      {"a<b>#c", "a<b>#c"},
  };
  for (const Case& c : cases) EXPECT_EQ(QVURL::URLByDeletingPathFragment(c.url), c.expected) << c.url;
}

}  // namespace
