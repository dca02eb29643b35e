/*
 * Tests QVHTTP downloads against a local test server, over HTTPS trusted through an environment
 * variable or over plain HTTP. dataWithURL gives a body for the 200 and 201 answers here and
 * nothing for error codes, redirect loops or targets that are not HTTP. A URL without a scheme
 * never reaches the server. downloadToFile streams to disk with a progress callback and deletes
 * the target on failure. The CA variable is process-wide, so each test sets and unsets it around
 * its own use.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/LocalHttpServer.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVHTTP.h"

namespace fs = std::filesystem;
using vantel::test::HttpAnswer;
using vantel::test::LocalHttpServer;

namespace {

// Trusts the server's certificate for loopback addresses while it lives.
class TrustedServer {
 public:
  // The server member is built before the body runs, so its certificate path exists when the
  // variable is set.
  TrustedServer() : server(LocalHttpServer::Scheme::https) {
    setenv(QVHTTP::kLoopbackCAFileVariable, server.certificate().c_str(), 1);
  }
  // Unsetting on destruction leaves later tests untrusted, which the loopback-trust test depends
  // on.
  ~TrustedServer() { unsetenv(QVHTTP::kLoopbackCAFileVariable); }
  LocalHttpServer server;
};

TEST(HTTPDownload, AnswersTheBodyOfASuccessOnlyAndFollowsRedirects) {
  TrustedServer trusted;
  LocalHttpServer& server = trusted.server;
  // The explicit length keeps the leading zero byte, where a C-string constructor would stop.
  const std::string binary("\x00\x01\xff\r\n payload", 12);
  server.setAnswer("/ok", HttpAnswer(200, binary));
  server.setAnswer("/empty", HttpAnswer(200, ""));
  server.setAnswer("/created", HttpAnswer(201, "made"));
  server.setAnswer("/missing", HttpAnswer(404, "not here"));
  server.setAnswer("/broken", HttpAnswer(500, "oops"));
  // A 302 with no target to follow counts as failure.
  server.setAnswer("/moved-no-target", HttpAnswer(302, "nowhere"));
  server.setRedirect("/moved", "/ok", 301);
  // Redirects to an absolute URL that redirects again, so two hops must be followed.
  server.setRedirect("/moved-twice", server.url("/moved"), 307);
  server.setRedirect("/moved-to-missing", "/missing");
  // Redirects to itself, so the client has to give up rather than loop.
  server.setRedirect("/loop", "/loop");
  server.setRedirect("/to-file", "file:///etc/hostname");

  // nullopt marks failure, while an empty string marks a successful empty body; the two must be
  // told apart.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/ok", binary},
      {"/empty", std::string()},
      {"/created", std::string("made")},
      {"/missing", std::nullopt},
      {"/broken", std::nullopt},
      {"/moved-no-target", std::nullopt},
      {"/moved", binary},
      {"/moved-twice", binary},
      {"/moved-to-missing", std::nullopt},
      {"/loop", std::nullopt},
      {"/to-file", std::nullopt},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(QVHTTP::dataWithURL(server.url(path), 30), expected);
  }
}

TEST(HTTPDownload, RefusesOtherProtocolsAndUnreachableServers) {
  EXPECT_EQ(QVHTTP::dataWithURL("file:///etc/hostname", 5), std::nullopt);
  EXPECT_EQ(QVHTTP::dataWithURL("http://127.0.0.1:" + std::to_string(vantel::test::closedLoopbackPort()) + "/", 5),
            std::nullopt);
  EXPECT_EQ(QVHTTP::dataWithURL("not a url", 5), std::nullopt);
  // A URL without a scheme is not taken as a plain http one.
  LocalHttpServer plain(LocalHttpServer::Scheme::http);
  plain.setAnswer("/ok", HttpAnswer(200, "fine"));
  // A fatal check, so the two failures below can only come from the missing scheme.
  ASSERT_EQ(QVHTTP::dataWithURL(plain.url("/ok"), 5), "fine");
  const std::string withoutScheme = plain.url("/ok").substr(std::string("http://").size());
  EXPECT_EQ(QVHTTP::dataWithURL(withoutScheme, 5), std::nullopt);
  vantel::test::TempDir folder;
  EXPECT_FALSE(QVHTTP::downloadToFile(withoutScheme, folder.path() / "ok", 5));
  // Only the fatal check above reached the server; neither scheme-less call sent a request.
  EXPECT_EQ(plain.requests().size(), 1u);
}

// The test CA is trusted only when it is named, and only for an address
// that is literally loopback: not for a host name, even one whose
// certificate entry it holds.
TEST(HTTPDownload, TrustsTheNamedCAForLoopbackAddressesOnly) {
  // No TrustedServer here: the test controls the variable itself to compare trusted and untrusted
  // runs.
  LocalHttpServer server(LocalHttpServer::Scheme::https);
  server.setAnswer("/feed", HttpAnswer(200, "feed"));
  const std::string byAddress = server.url("/feed");
  const std::string byName = "https://localhost:" + std::to_string(server.port()) + "/feed";

  unsetenv(QVHTTP::kLoopbackCAFileVariable);
  EXPECT_EQ(QVHTTP::dataWithURL(byAddress, 10), std::nullopt);

  setenv(QVHTTP::kLoopbackCAFileVariable, server.certificate().c_str(), 1);
  EXPECT_EQ(QVHTTP::dataWithURL(byAddress, 10), "feed");
  // The same server reached as "localhost" is refused even with the variable set.
  EXPECT_EQ(QVHTTP::dataWithURL(byName, 10), std::nullopt);

  // A file that holds no certificate verifies nothing.
  vantel::test::TempDir folder;
  vantel::test::writeFile(folder.path() / "empty.pem", "");
  setenv(QVHTTP::kLoopbackCAFileVariable, (folder.path() / "empty.pem").c_str(), 1);
  EXPECT_EQ(QVHTTP::dataWithURL(byAddress, 10), std::nullopt);
  // Cleared so the following tests start without trust.
  unsetenv(QVHTTP::kLoopbackCAFileVariable);
}

TEST(HTTPDownload, TimesOutOnlyWhenTheServerFallsSilent) {
  TrustedServer trusted;
  LocalHttpServer& server = trusted.server;
  // The last argument delays the answer: 4.0 outlasts the timeout of 1, while 0.5 fits within 10.
  server.setAnswer("/slow", HttpAnswer(200, "late", {}, 4.0));
  server.setAnswer("/prompt", HttpAnswer(200, "soon", {}, 0.5));
  EXPECT_EQ(QVHTTP::dataWithURL(server.url("/slow"), 1), std::nullopt);
  EXPECT_EQ(QVHTTP::dataWithURL(server.url("/prompt"), 10), "soon");
}

TEST(HTTPDownload, StreamsToAFileWithProgressAndRemovesItOnFailure) {
  TrustedServer trusted;
  LocalHttpServer& server = trusted.server;
  std::string big;
  // About 3 MB of numbers, so the body arrives in several chunks and the callback runs more than
  // once.
  for (int i = 0; big.size() < 3'000'000; ++i) big += std::to_string(i) + ",";
  server.setAnswer("/archive.tgz", HttpAnswer(200, big));
  server.setAnswer("/gone.tgz", HttpAnswer(404, "gone"));
  vantel::test::TempDir folder;
  const fs::path target = folder.path() / "archive.tgz";
  // The older file is larger than the download, so equal contents afterwards show it was
  // truncated, not overwritten in place.
  vantel::test::writeFile(target, std::string(5'000'000, 'x'));  // replaced from the start

  int64_t sum = 0, lastTotal = 0, expected = 0;
  int calls = 0;
  bool ordered = true;
  ASSERT_TRUE(QVHTTP::downloadToFile(server.url("/archive.tgz"), target, 30,
                                     [&](int64_t bytes, int64_t total, int64_t announced) {
                                       ++calls;
                                       sum += bytes;
                                       ordered = ordered && total == lastTotal + bytes;
                                       lastTotal = total;
                                       expected = announced;
                                     }));
  EXPECT_EQ(vantel::test::readFile(target), big);
  EXPECT_GT(calls, 1);
  EXPECT_TRUE(ordered);
  EXPECT_EQ(sum, static_cast<int64_t>(big.size()));
  EXPECT_EQ(expected, static_cast<int64_t>(big.size()));

  EXPECT_FALSE(QVHTTP::downloadToFile(server.url("/gone.tgz"), target, 30));
  // The failed download also removed the file the earlier download had written.
  EXPECT_FALSE(fs::exists(target));
  // A missing parent folder makes the download fail rather than be created.
  EXPECT_FALSE(QVHTTP::downloadToFile(server.url("/archive.tgz"), folder.path() / "no-such-folder" / "a.tgz", 30));

  // A progress handler that throws ends the transfer; its exception reaches
  // the caller once the partial file is gone.
  EXPECT_THROW(QVHTTP::downloadToFile(server.url("/archive.tgz"), target, 30,
                                      [](int64_t, int64_t, int64_t) { throw std::runtime_error("stop"); }),
               std::runtime_error);
  EXPECT_FALSE(fs::exists(target));
}

TEST(HTTPDownload, TellsWhichURLsCanBeRequested) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://mirror.example/feeds/Apple_API_Reference.xml", true},
      {"http://127.0.0.1:8080/x", true},
      {"https://mirror.example/a b", false},
      {"mirror.example/feeds/", false},
      {"", false},
      {"https://", false},
  };
  for (const auto& [url, wellFormed] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(QVHTTP::isWellFormedURL(url), wellFormed);
  }
}

}  // namespace
