// The test hooks live only in the program the tests build for themselves
// (toolProgram()); the program as users build it (plainToolProgram()) reads
// neither VANTEL_CURL_LIBRARY nor VANTEL_TEST_STOP_PAUSE. Each case runs both
// builds with the same setting: the hook acts in one and changes nothing in
// the other.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/LocalHttpServer.h"
#include "fixtures/StopAtStep.h"
#include "fixtures/TestPaths.h"

namespace fs = std::filesystem;
using namespace vantel::test;

namespace {

constexpr const char* kCurlVariable = "VANTEL_CURL_LIBRARY";
constexpr const char* kStopVariable = "VANTEL_TEST_STOP_PAUSE";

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
  for (const char* name : {kCurlVariable, kStopVariable}) {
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

TEST(TestHooks, ThePlainBuildLoadsOnlyTheSystemsLibcurl) {
  // The package search against a loopback stand-in of the service.
  LocalHttpServer server(LocalHttpServer::Scheme::https);
  server.setAnswer("/quor/swift_search",
                   HttpAnswer(200, R"({"results":[{"package":{"_0":{"packageURL":"/owner/repo","stars":3}},"score":1}]})"));
  server.setAnswer("/owner/repo", HttpAnswer(200));
  const std::vector<std::string> loopback = {
      "VANTEL_LOOPBACK_PACKAGE_HOST=127.0.0.1:" + std::to_string(server.port()),
      "VANTEL_LOOPBACK_CA_FILE=" + server.certificate().string(),
      "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"};
  auto search = [&](const fs::path& program, const std::string& library) {
    std::vector<std::string> env = loopback;
    env.push_back(library.empty() ? std::string(kCurlVariable) : std::string(kCurlVariable) + "=" + library);
    return runProgram(program.string(), {"--search-swift-packages", "words"}, env);
  };

  const RunResult found = search(plainToolProgram(), "");
  ASSERT_EQ(found.status, 0) << found.out;
  ASSERT_NE(found.out, "");
  const size_t asked = server.requests().size();
  ASSERT_GT(asked, 0u);

  // A library that does not exist, and one that is no libcurl.
  for (const std::string library : {"libcurl-missing.so.4", "libc.so.6"}) {
    SCOPED_TRACE(library);
    size_t before = server.requests().size();
    const RunResult hooked = search(toolProgram(), library);
    EXPECT_EQ(hooked.out, "Error: Could not connect to swiftpackageindex.com.\n");
    EXPECT_EQ(hooked.status, 1);
    EXPECT_EQ(server.requests().size(), before);

    before = server.requests().size();
    const RunResult plain = search(plainToolProgram(), library);
    EXPECT_EQ(plain.out, found.out);
    EXPECT_EQ(plain.err, found.err);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(server.requests().size() - before, asked);
  }
}

}  // namespace
