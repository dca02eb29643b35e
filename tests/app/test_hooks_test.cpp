// The test hooks live only in the program the tests build for themselves
// (toolProgram()); the program as users build it (plainToolProgram()) reads
// none of VANTEL_CURL_LIBRARY, VANTEL_TEST_STOP_PAUSE, VANTEL_LOOPBACK_CA_FILE
// and VANTEL_LOOPBACK_PACKAGE_HOST. Each case runs both builds with the same
// setting: the hook acts in one and changes nothing in the other. The plain
// program is only ever pointed at loopback addresses, by its command line;
// that its binary does not name VANTEL_LOOPBACK_PACKAGE_HOST is the whole
// proof for that hook, since a run with it ignored would ask the real service.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "fixtures/FixtureStore.h"
#include "fixtures/LocalHttpServer.h"
#include "fixtures/StopAtStep.h"
#include "fixtures/TestPaths.h"

namespace fs = std::filesystem;
using namespace vantel::test;

namespace {

// Spelt out rather than taken from the program's headers, so that a renamed
// variable cannot slip past the check of the plain binary.
constexpr const char* kCurlVariable = "VANTEL_CURL_LIBRARY";
constexpr const char* kStopVariable = "VANTEL_TEST_STOP_PAUSE";
constexpr const char* kCAFileVariable = "VANTEL_LOOPBACK_CA_FILE";
constexpr const char* kPackageHostVariable = "VANTEL_LOOPBACK_PACKAGE_HOST";

// A fresh copy of the sample archive, older than the settle time so that
// generate-docc starts at once.
fs::path sampleArchive(const fs::path& into) {
  const fs::path archive = into / "Shapes.doccarchive";
  fs::copy(sourceDir() / "samples/Shapes.doccarchive", archive, fs::copy_options::recursive);
  fs::last_write_time(archive, fs::file_time_type::clock::now() - std::chrono::minutes(1));
  return archive;
}

TEST(TestHooks, OnlyTheTestBuildNamesTheirVariables) {
  const std::string plain = readFile(plainToolProgram());
  const std::string hooked = readFile(toolProgram());
  for (const char* name : {kCurlVariable, kStopVariable, kCAFileVariable, kPackageHostVariable}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(plain.find(name), std::string::npos);
    EXPECT_NE(hooked.find(name), std::string::npos);
  }
  // The plain folder is the whole tool folder, as users get it.
  EXPECT_EQ(readFile(plainToolDir() / "bin/Vantel"), plain);
  EXPECT_TRUE(fs::is_regular_file(plainToolDir() / "Resources/prism.js"));
}

TEST(TestHooks, ThePlainBuildNeverPausesForAStop) {
  {
    SCOPED_TRACE("test build");
    TempDir dir;
    const fs::path archive = sampleArchive(dir.path());
    StopAtStep stop("docc", 1, SIGTERM);
    const RunResult run = runProgram(toolProgram().string(),
                                     {"--generate-docc", "--input", archive.string(), "--quor-build-number", "1107"},
                                     {stop.setting()});
    EXPECT_TRUE(stop.sent());
    EXPECT_EQ(run.status, 128 + SIGTERM);
    EXPECT_FALSE(fs::exists(archive / "Shapes.docset"));
  }
  SCOPED_TRACE("plain build");
  TempDir dir;
  const fs::path archive = sampleArchive(dir.path());
  StopAtStep stop("docc", 1, SIGTERM);
  const std::string value = stop.value();
  const fs::path marker = value.substr(value.rfind(':') + 1);
  const RunResult run = runProgram(plainToolProgram().string(),
                                   {"--generate-docc", "--input", archive.string(), "--quor-build-number", "1107"},
                                   {stop.setting()});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(stop.sent());
  EXPECT_FALSE(fs::exists(marker)) << marker;
  EXPECT_TRUE(fs::is_regular_file(archive / "Shapes.docset/Contents/Resources/docSet.dsidx"));
}

// The update check asks the mirror the command line names, so both builds
// can be pointed at a loopback address and nothing else. Each tool folder is
// copied into a docset whose recorded docs version is the fixture Xcode's,
// the state in which the check asks the mirror for its feed.
class UpdateCheckInBothBuilds : public testing::Test {
 protected:
  void SetUp() override {
    home = temp.path() / "home";
    const FixtureXcode xcode = FixtureXcode::build(home / "Applications/Xcode.app", XcodeOptions::xcode15());
    const XcodeOptions& options = xcode.options();
    std::string docsVersion = options.sourceVersion + "-" + options.buildVersion + "-" + options.bundleVersion;
    std::replace(docsVersion.begin(), docsVersion.end(), '/', '-');
    for (const auto& [name, from] : {std::pair{"plain", plainToolDir()}, std::pair{"test", toolDir()}}) {
      const fs::path docset = temp.path() / name / "Apple_API_Reference.docset";
      const fs::path tool = docset / "Contents/Resources/Documents";
      fs::create_directories(tool);
      fs::copy(from, tool, fs::copy_options::recursive);
      writeStringPlist(docset / "Contents/Info.plist",
                       {{"CFBundleIdentifier", "apple-api-reference"}, {"XcodeDocsVersion", docsVersion}});
    }
  }

  fs::path plainProgram() const { return temp.path() / "plain/Apple_API_Reference.docset/Contents/Resources/Documents/Vantel"; }
  fs::path testProgram() const { return temp.path() / "test/Apple_API_Reference.docset/Contents/Resources/Documents/Vantel"; }

  // A proxy setting would send the request elsewhere; DEVELOPER_DIR would
  // name an Xcode other than the fixture's.
  RunResult check(const fs::path& program, int port, const std::vector<std::string>& hooks) const {
    std::vector<std::string> env = {"HOME=" + home.string(), "DEVELOPER_DIR", kCurlVariable, kCAFileVariable,
                                    kPackageHostVariable, "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                    "ALL_PROXY", "all_proxy"};
    env.insert(env.end(), hooks.begin(), hooks.end());
    return runProgram(program.string(),
                      {"--check-for-update", "--best-mirror", "https://127.0.0.1:" + std::to_string(port) + "/"}, env);
  }

  TempDir temp;
  fs::path home;
};

// A loopback port that takes every connection, counts it and closes it at
// once, so that a TLS handshake over it fails right away.
class CountingListener {
 public:
  CountingListener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, 16) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      while (!stopping_) {
        pollfd waiting{socket_, POLLIN, 0};
        if (::poll(&waiting, 1, 20) <= 0) continue;
        const int connection = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        // Counted before the close, so a program that saw the close was counted.
        ++connections_;
        ::close(connection);
      }
    });
  }
  ~CountingListener() {
    stopping_ = true;
    thread_.join();
    ::close(socket_);
  }
  CountingListener(const CountingListener&) = delete;
  CountingListener& operator=(const CountingListener&) = delete;

  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  int socket_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::atomic<int> connections_ = 0;
  std::thread thread_;
};

TEST_F(UpdateCheckInBothBuilds, ThePlainBuildLoadsOnlyTheSystemsLibcurl) {
  CountingListener listener;
  // With the system's libcurl both builds reach the mirror; their handshakes
  // fail, and a feed that cannot be read says nothing against the docset.
  const RunResult plain = check(plainProgram(), listener.port(), {});
  ASSERT_GT(listener.connections(), 0);
  EXPECT_EQ(plain.out, "");
  EXPECT_EQ(plain.status, 200);
  int before = listener.connections();
  const RunResult hooked = check(testProgram(), listener.port(), {});
  EXPECT_GT(listener.connections(), before);
  EXPECT_EQ(hooked.status, plain.status);

  // A library that does not exist, and one that is no libcurl.
  for (const std::string library : {"libcurl-missing.so.4", "libc.so.6"}) {
    SCOPED_TRACE(library);
    const std::string setting = std::string(kCurlVariable) + "=" + library;
    before = listener.connections();
    const RunResult withoutCurl = check(testProgram(), listener.port(), {setting});
    EXPECT_EQ(listener.connections(), before);
    EXPECT_EQ(withoutCurl.out, "");
    EXPECT_EQ(withoutCurl.status, plain.status);

    const RunResult ignored = check(plainProgram(), listener.port(), {setting});
    EXPECT_GT(listener.connections(), before);
    EXPECT_EQ(ignored.out, plain.out);
    EXPECT_EQ(ignored.err, plain.err);
    EXPECT_EQ(ignored.status, plain.status);
  }
}

TEST_F(UpdateCheckInBothBuilds, ThePlainBuildTrustsNoTestCertificate) {
  LocalHttpServer mirror(LocalHttpServer::Scheme::https);
  const std::string trust = std::string(kCAFileVariable) + "=" + mirror.certificate().string();
  const RunResult untrusted = check(plainProgram(), mirror.port(), {});
  const RunResult plain = check(plainProgram(), mirror.port(), {trust});
  EXPECT_EQ(plain.out, untrusted.out);
  EXPECT_EQ(plain.err, untrusted.err);
  EXPECT_EQ(plain.status, untrusted.status);
  // No handshake succeeded, so no request arrived.
  EXPECT_TRUE(mirror.requests().empty());

  const RunResult hooked = check(testProgram(), mirror.port(), {trust});
  ASSERT_EQ(mirror.requests().size(), 1u);
  EXPECT_EQ(mirror.requests()[0].path, "/Apple_API_Reference.xml");
  EXPECT_EQ(hooked.status, plain.status);
}

}  // namespace
