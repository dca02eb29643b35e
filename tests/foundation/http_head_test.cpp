// HEAD requests for header fields and ETags, and text fetched with GET.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "fixtures/LocalHttpServer.h"
#include "foundation/QVHTTP.h"
#include "foundation/QVStringMore.h"
#include "foundation/QVURL.h"

using vantel::test::HttpAnswer;
using vantel::test::LocalHttpServer;

namespace {

// One plain-HTTP server serves the whole suite. Proxy variables are cleared first so requests go
// straight to loopback instead of through a proxy named in the environment.
class HTTPHeadTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
      unsetenv(name);
    }
    server_ = std::make_unique<LocalHttpServer>();
    // The same field sent under two spellings must merge into one value, "a, b", in the order
    // sent.
    server_->setAnswer("/tagged", HttpAnswer(200, "body", {{"ETag", "\"v1\""}, {"x-custom-THING", "a"},
                                                           {"X-Custom-Thing", "b"}}));
    server_->setAnswer("/untagged", HttpAnswer(200, "body"));
    server_->setAnswer("/no-content", HttpAnswer(204, "", {{"ETag", "\"v0\""}}));
    server_->setAnswer("/gone", HttpAnswer(404, "", {{"ETag", "\"v404\""}}));
    // The 5-second delay outlasts the 1-second timeout used against it.
    server_->setAnswer("/silent", HttpAnswer(200, "", {{"ETag", "\"late\""}}, 5.0));
    server_->setRedirect("/moved", "/tagged");
    server_->setRedirect("/moved-away", "/gone", 301);
    server_->setRedirect("/to-file", "file:///etc/hostname");
    server_->setAnswer("/text", HttpAnswer(200, "héllo\nwörld"));
    // The explicit length keeps the zero byte; these bytes are not valid UTF-8.
    server_->setAnswer("/binary", HttpAnswer(200, std::string("\xFF\xFE\x00", 3)));
    server_->setAnswer("/empty", HttpAnswer(200, ""));
  }
  static void TearDownTestSuite() { server_.reset(); }
  static std::unique_ptr<LocalHttpServer> server_;
};

std::unique_ptr<LocalHttpServer> HTTPHeadTest::server_;

// Lookups ignore case, but names are listed in canonical capitalisation, such as "Etag" and
// "X-Custom-Thing".
TEST_F(HTTPHeadTest, FieldsOfAFinal200InTheirCanonicalForm) {
  // The server is shared, so requests are counted from here rather than from zero.
  const size_t before = server_->requests().size();
  const auto fields = QVURL::headRequestForURL(server_->url("/tagged"), 10);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->value("Etag"), "\"v1\"");
  EXPECT_EQ(fields->value("ETAG"), "\"v1\"");
  EXPECT_EQ(fields->value("x-custom-thing"), "a, b");
  // The length of "body" is reported even though a HEAD answer carries no body.
  EXPECT_EQ(fields->value("Content-Length"), "4");
  EXPECT_EQ(fields->value("Missing"), std::nullopt);
  bool sawEtag = false, sawCustom = false;
  for (const auto& [name, value] : fields->fields()) {
    sawEtag |= name == "Etag";
    sawCustom |= name == "X-Custom-Thing";
  }
  EXPECT_TRUE(sawEtag);
  EXPECT_TRUE(sawCustom);
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), before + 1);
  EXPECT_EQ(requests.back().method, "HEAD");

  EXPECT_EQ(QVURL::etagForURL(server_->url("/tagged"), 10), "\"v1\"");
  EXPECT_EQ(QVURL::etagForURL(server_->url("/moved"), 10), "\"v1\"");
  // A 200 without an ETag gives no ETag but still gives header fields.
  EXPECT_EQ(QVURL::etagForURL(server_->url("/untagged"), 10), std::nullopt);
  EXPECT_TRUE(QVURL::headRequestForURL(server_->url("/untagged"), 10));
}

// Only a final 200 counts: 204, a 404 reached directly or through a redirect, and a redirect to a
// file all give nothing.
TEST_F(HTTPHeadTest, NothingUnlessTheFinalAnswerIsExactly200) {
  for (const char* path : {"/no-content", "/gone", "/moved-away", "/to-file"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(QVURL::headRequestForURL(server_->url(path), 10), std::nullopt);
    EXPECT_EQ(QVURL::etagForURL(server_->url(path), 10), std::nullopt);
  }
  // headWithURL returns the status and fields of any final answer, so the 404 and its ETag are
  // visible here.
  const auto gone = QVHTTP::headWithURL(server_->url("/moved-away"), 10);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 404);
  EXPECT_EQ(gone->fields.value("etag"), "\"v404\"");
  EXPECT_EQ(QVURL::headRequestForURL("not a url", 10), std::nullopt);
}

TEST_F(HTTPHeadTest, SilenceAndClosedPortsAnswerNothingInTime) {
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(QVURL::etagForURL(server_->url("/silent"), 1), std::nullopt);
  const std::string closed = "http://127.0.0.1:" + std::to_string(vantel::test::closedLoopbackPort()) + "/x";
  EXPECT_EQ(QVURL::headRequestForURL(closed, 1), std::nullopt);
  EXPECT_EQ(QVString::stringWithContentsOfURLString(closed), std::nullopt);
  // Both calls have a 1-second timeout, and the GET to a closed port fails at once; finishing
  // under 4 seconds shows the 5-second silent answer was not awaited.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

// A GET gives text only when the body is valid UTF-8 and the answer succeeds; an empty body gives
// "", not nothing.
TEST_F(HTTPHeadTest, TextOfAGetWhenItIsUTF8) {
  EXPECT_EQ(QVString::stringWithContentsOfURLString(server_->url("/text")), "héllo\nwörld");
  EXPECT_EQ(QVString::stringWithContentsOfURLString(server_->url("/empty")), "");
  EXPECT_EQ(QVString::stringWithContentsOfURLString(server_->url("/binary")), std::nullopt);
  EXPECT_EQ(QVString::stringWithContentsOfURLString(server_->url("/gone")), std::nullopt);
  EXPECT_EQ(server_->requests().back().method, "GET");
}

// Uses its own HTTPS server outside the fixture; until the variable names its certificate, nothing
// is returned.
TEST(HTTPHeadOverTLS, TrustsTheLoopbackCertificateItIsGiven) {
  LocalHttpServer server(LocalHttpServer::Scheme::https);
  server.setAnswer("/tagged", HttpAnswer(200, "", {{"ETag", "W/\"weak\""}}));
  EXPECT_EQ(QVURL::etagForURL(server.url("/tagged"), 10), std::nullopt);  // not trusted yet
  setenv(QVHTTP::kLoopbackCAFileVariable, server.certificate().c_str(), 1);
  // A weak ETag comes back verbatim, including its "W/" prefix.
  EXPECT_EQ(QVURL::etagForURL(server.url("/tagged"), 10), "W/\"weak\"");
  unsetenv(QVHTTP::kLoopbackCAFileVariable);
}

}  // namespace
