// The test web server itself, so that tests relying on it fail for the right
// reason.
#include "fixtures/LocalHttpServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

using vantel::test::LocalHttpServer;

namespace {

// libcurl write callback: appends each chunk to the std::string given as WRITEDATA and reports
// every byte as taken, since returning any other count makes libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

// GETs `url`, trusting `certificate` when given; answers status and body.
std::pair<long, std::string> get(const std::string& url, const std::string& certificate = "") {
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // An empty proxy string makes libcurl skip any proxy set in the environment, so requests go
  // straight to the local server.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  if (!certificate.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, certificate.c_str());
  long status = 0;
  // The status stays 0 when the transfer fails, such as on a refused TLS handshake, which the last
  // test relies on.
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return {status, body};
}

TEST(LocalHttpServerTest, ServesAnswersAndRecordsRequests) {
  for (auto scheme : {LocalHttpServer::Scheme::http, LocalHttpServer::Scheme::https}) {
    LocalHttpServer server(scheme);
    // Built with an explicit length of 3 because the literal starts with a NUL; the NUL and the
    // high bytes check that the body comes back byte for byte.
    std::string binary("\0\x80\xff", 3);
    server.setAnswer("/file.bin", {200, binary, {{"X-Test", "yes"}}});
    const std::string certificate = scheme == LocalHttpServer::Scheme::https ? server.certificate().string() : "";
    EXPECT_EQ(get(server.url("/file.bin?x=1"), certificate), std::make_pair(200L, binary));
    EXPECT_EQ(get(server.url("/elsewhere"), certificate).first, 404);
    // Answers may change while the server runs.
    server.setAnswer("/file.bin", {410, "gone"});
    EXPECT_EQ(get(server.url("/file.bin"), certificate), std::make_pair(410L, std::string("gone")));
    const auto requests = server.requests();
    // The three requests are the one with a query, the 404 and the one after the answer changed;
    // the first keeps its query in the recorded path.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/file.bin?x=1");
    EXPECT_EQ(requests[0].headers.at("Host"), "127.0.0.1:" + std::to_string(server.port()));
  }
}

TEST(LocalHttpServerTest, HttpsIsRefusedWithoutTrustingTheCertificate) {
  LocalHttpServer server(LocalHttpServer::Scheme::https);
  server.setAnswer("/", {200, "secret"});
  // Without CAINFO, libcurl checks against its default store, the handshake fails and get()
  // answers 0.
  EXPECT_EQ(get(server.url("/")).first, 0);
}

}  // namespace
