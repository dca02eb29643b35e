// The package search, run end to end: the search service and the git host
// are one local HTTPS server, reached through the loopback test hook; its
// request log shows what was asked.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/LocalHttpServer.h"
#include "fixtures/TestPaths.h"

using namespace vantel::test;

namespace {

constexpr const char* kSearchPath = "/quor/swift_search";

// "/" is written "\/".
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

std::string hit(const std::string& name, const std::string& url) {
  return "  {\n    \"name\" : \"" + escaped(name) + "\",\n    \"url\" : \"" + escaped(url) + "\"\n  }";
}

// The printed answer: the hits as the platform pretty-prints them, one line.
std::string printed(const std::vector<std::string>& hits) {
  std::string text = "[\n";
  for (size_t i = 0; i < hits.size(); ++i) text += hits[i] + (i + 1 < hits.size() ? ",\n" : "\n");
  return text + "]\n";
}

// A query value as a server decodes it.
std::string percentDecoded(const std::string& value) {
  std::string decoded;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size() && std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
      decoded += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += value[i];
    }
  }
  return decoded;
}

std::string serviceResults(const std::vector<std::string>& packageURLs) {
  std::string body = "{\"results\":[";
  for (size_t i = 0; i < packageURLs.size(); ++i) {
    if (i) body += ",";
    body += R"({"package":{"_0":{"packageURL":")" + packageURLs[i] + R"(","stars":3}},"score":1})";
  }
  return body + "]}";
}

class PackageSearch : public testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<LocalHttpServer>(LocalHttpServer::Scheme::https); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    // Routes of earlier tests answer 404 from now on.
    for (const std::string& path : routes_) server_->setAnswer(path, {404});
    routes_.clear();
    before_ = server_->requests().size();
  }

  void serve(const std::string& path, HttpAnswer response) {
    routes_.push_back(path);
    server_->setAnswer(path, std::move(response));
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(server_->port()); }
  std::string root() const { return "https://" + host(); }

  RunResult search(const std::string& query, const std::string& packageHost = "") {
    return runTool({"--search-swift-packages", query},
                   {"VANTEL_LOOPBACK_PACKAGE_HOST=" + (packageHost.empty() ? host() : packageHost),
                    "VANTEL_LOOPBACK_CA_FILE=" + server_->certificate().string(), "http_proxy", "https_proxy",
                    "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"});
  }

  // The requests of this test, as "METHOD path".
  std::vector<std::string> requests() const {
    std::vector<std::string> made;
    auto all = server_->requests();
    for (size_t i = before_; i < all.size(); ++i) made.push_back(all[i].method + " " + all[i].path);
    return made;
  }

  static std::unique_ptr<LocalHttpServer> server_;
  std::vector<std::string> routes_;
  size_t before_ = 0;
};

std::unique_ptr<LocalHttpServer> PackageSearch::server_;

TEST_F(PackageSearch, WordsAskOnlyTheService) {
  serve(kSearchPath, {200, serviceResults({"/apple/swift-docc", "/Owner/Repo"})});
  RunResult run = search("  Two Words\n");
  EXPECT_EQ(run.out, printed({hit("apple/swift-docc", root() + "/apple/swift-docc"),
                             hit("Owner/Repo", root() + "/Owner/Repo")}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Trimmed, lower-cased and escaped in the query only.
  EXPECT_EQ(requests(), std::vector<std::string>{"GET /quor/swift_search?query=two%20words"});
}

TEST_F(PackageSearch, TheServiceReceivesTheQueryAsTyped) {
  serve(kSearchPath, {200, serviceResults({"/a/b"})});
  const std::string prefix = "GET /quor/swift_search?query=";
  const struct {
    std::string typed;
    std::string sent;   // unreserved characters and %XX only: nothing splits or ends the value
    std::string query;  // what the service reads: the query trimmed and lower-cased
  } cases[] = {
      {"c++ a&b=c #x", "c%2B%2B%20a%26b%3Dc%20%23x", "c++ a&b=c #x"},
      {"A+B", "a%2Bb", "a+b"},
      {"k=v&x=y", "k%3Dv%26x%3Dy", "k=v&x=y"},
      {"#tag", "%23tag", "#tag"},
      {"100%", "100%25", "100%"},
      {"100%41", "100%2541", "100%41"},  // an escape typed is text
      {"a/b/c", "a%2Fb%2Fc", "a/b/c"},
      {"what?", "what%3F", "what?"},
      {"  Two  Words\n", "two%20%20words", "two  words"},
      {"Café É", "caf%C3%A9%20%C3%A9", "café é"},
      {"swift-nio_2.x~1", "swift-nio_2.x~1", "swift-nio_2.x~1"},
      {"a;b,c:d@e!f$g'h(i)j*k", "a%3Bb%2Cc%3Ad%40e%21f%24g%27h%28i%29j%2Ak", "a;b,c:d@e!f$g'h(i)j*k"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    before_ = server_->requests().size();
    RunResult run = search(c.typed);
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> asked = requests();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), prefix + c.sent);
    ASSERT_TRUE(asked.back().starts_with(prefix));
    EXPECT_EQ(percentDecoded(asked.back().substr(prefix.size())), c.query);
  }
}

TEST_F(PackageSearch, DirectHits) {
  serve("/owner/repo", {200});
  serve(kSearchPath, {200, serviceResults({"/owner/repo", "/other/thing"})});
  const std::string service = "GET /quor/swift_search?query=";
  const std::string escapedHost = "127.0.0.1%3A" + std::to_string(server_->port());
  const struct {
    std::string query;
    std::vector<std::string> hits;  // before the service's
    std::vector<std::string> requests;
  } cases[] = {
      // One "/": a repository on the git host, probed; found, it comes first
      // and may be listed twice.
      {"owner/repo", {hit("owner/repo", root() + "/owner/repo")}, {"HEAD /owner/repo", service + "owner%2Frepo"}},
      {"owner/missing", {}, {"HEAD /owner/missing", service + "owner%2Fmissing"}},
      // The git host's domain: probed as written, "https://" added.
      {host() + "/owner/repo", {hit(host() + "/owner/repo", root() + "/owner/repo")},
       {"HEAD /owner/repo", service + escapedHost + "%2Fowner%2Frepo"}},
      {root() + "/owner/repo", {hit(root() + "/owner/repo", root() + "/owner/repo")},
       {"HEAD /owner/repo", service + "https%3A%2F%2F" + escapedHost + "%2Fowner%2Frepo"}},
      // A URL of a git repository is taken without a probe.
      {"https://x/y.git", {hit("https://x/y.git", "https://x/y.git")}, {service + "https%3A%2F%2Fx%2Fy.git"}},
      // Two "/" and not the git host: nothing to probe.
      {"a/b/c", {}, {service + "a%2Fb%2Fc"}},
  };
  const std::vector<std::string> fromService = {hit("owner/repo", root() + "/owner/repo"),
                                                hit("other/thing", root() + "/other/thing")};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    before_ = server_->requests().size();
    RunResult run = search(c.query);
    std::vector<std::string> hits = c.hits;
    hits.insert(hits.end(), fromService.begin(), fromService.end());
    EXPECT_EQ(run.out, printed(hits));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(requests(), c.requests);
  }
}

TEST_F(PackageSearch, AGitURLIsAnsweredEvenWhenTheServiceFindsNothing) {
  serve(kSearchPath, {200, R"({"results":[]})"});
  RunResult run = search("https://x/y.git");
  EXPECT_EQ(run.out, printed({hit("https://x/y.git", "https://x/y.git")}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(requests(), std::vector<std::string>{"GET /quor/swift_search?query=https%3A%2F%2Fx%2Fy.git"});
}

TEST_F(PackageSearch, ErrorLines) {
  const std::string connect = "Error: Could not connect to swiftpackageindex.com.\n";
  const std::string reinstall = "Error: Please reinstall the Apple API Reference docset.\n";
  const struct {
    std::string name;
    HttpAnswer service;
    std::string out;
  } cases[] = {
      {"server error", {500, serviceResults({"/a/b"})}, connect},
      {"not found", {404, serviceResults({"/a/b"})}, connect},
      {"HTML", {200, "<html><body>Oops</body></html>"}, reinstall},
      {"a JSON array", {200, R"([{"results":[]}])"}, reinstall},
      {"empty body", {200, ""}, reinstall},
      {"no results", {200, R"({"results":[]})"}, "Nothing found.\n"},
      {"results not a list", {200, R"({"results":{"package":{"_0":{"packageURL":"/a/b"}}}})"}, "Nothing found.\n"},
      {"no results key", {200, R"({"hits":[]})"}, "Nothing found.\n"},
      // Elements of the wrong shape are passed over; the others count.
      {"wrong shapes",
       {200, R"({"results":[1,"x",{"package":2},{"package":{"_0":[]}},{"package":{"_0":{"packageURL":5}}},)"
             R"({"package":{"_0":{"packageURL":"/a/b"}}},{"package":{"_0":{"packageURL":"c/d"}}}]})"},
       printed({hit("a/b", root() + "/a/b"), hit("c/d", root() + "c/d")})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve(kSearchPath, c.service);
    RunResult run = search("words");
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, c.out.starts_with("[") ? 0 : 1);
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(PackageSearch, NoServiceAtAll) {
  // A closed port and a phantom direct hit: a probe without any answer
  // counts as found, but the service's silence ends the run.
  const std::string closed = "127.0.0.1:" + std::to_string(closedLoopbackPort());
  RunResult run = search("owner/repo", closed);
  EXPECT_EQ(run.out, "Error: Could not connect to swiftpackageindex.com.\n");
  EXPECT_EQ(run.status, 1);
}

TEST_F(PackageSearch, WithoutLibcurlAnswersAsWithoutNetwork) {
  // The test build takes the library's name from VANTEL_CURL_LIBRARY. The
  // server would find the package; the run must neither reach it nor print
  // anything but the line for an unreachable service.
  serve(kSearchPath, {200, serviceResults({"/owner/repo"})});
  serve("/owner/repo", {200});
  for (const std::string query : {"owner/repo", "words"}) {
    SCOPED_TRACE(query);
    RunResult run = runTool({"--search-swift-packages=" + query},
                            {"VANTEL_CURL_LIBRARY=libcurl-missing.so.4", "VANTEL_LOOPBACK_PACKAGE_HOST=" + host(),
                             "VANTEL_LOOPBACK_CA_FILE=" + server_->certificate().string()});
    EXPECT_EQ(run.out, "Error: Could not connect to swiftpackageindex.com.\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
  }
  EXPECT_EQ(requests(), std::vector<std::string>{});
}

TEST_F(PackageSearch, QueryThatIsNotUTF8AsksNobody) {
  for (const std::string query : {"caf\xe9", "owner/r\xff"}) {
    before_ = server_->requests().size();
    RunResult run = search(query);
    EXPECT_EQ(run.out, "Error: Illegal character in search query.\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(requests(), std::vector<std::string>{});
  }
}

}  // namespace
