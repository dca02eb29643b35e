// The view command on the classic road, run as the host runs it: the program
// inside a docset over a store of Xcode 11. Whatever the request, the page
// is printed whole with a newline and the run ends with status 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/ClassicFixture.h"

namespace {

using vantel::test::ClassicFixture;
using vantel::test::RunResult;

const std::string kLoad = "quor-apple-api://load?";

std::string errorPage(const std::string& message) {
  return "<html><head><title>Error</title></head><body>" + message + "</body></html>\n";
}

const std::string kNoRequestKey = errorPage("Error: 404 Not Found. Request key does not exist in Xcode's database.");
const std::string kNoMetadata = errorPage(
    "Error: 404 Not Found. Metadata does not exist in Xcode's database. Try to reinstall the Apple API Reference "
    "docset from Preferences > Downloads.");
const std::string kUnknownMetadata = errorPage("Error: Unknown error while processing metadata.");
const std::string kGeneric = errorPage("Error: Unknown error encountered while generating HTML.");

void expectPage(const RunResult& run, const std::string& page) {
  EXPECT_EQ(run.out, page);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

TEST(ClassicView, BadRequestsGiveTheirPages) {
  ClassicFixture fixture;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kLoad, kNoRequestKey},
      {kLoad + "language=swift", kNoRequestKey},
      {kLoad + "topic_id=99999&language=swift#quor_200", kNoRequestKey},
      {ClassicFixture::keyURL("ls/documentation/fixturekit/maponly"), kNoMetadata},
      {ClassicFixture::keyURL("ls/documentation/fixturekit/nothing-here"), kNoMetadata},
      {ClassicFixture::keyURL("ls/documentation/fixturekit/stringpage"),
       errorPage("Error: The store could not &lt;b>convert&lt;/b> this page.")},
      {ClassicFixture::keyURL("ls/documentation/fixturekit/arraypage"), kUnknownMetadata},
      {ClassicFixture::keyURL("ls/documentation/fixturekit/numberpage"), kUnknownMetadata},
      // A key too short to tell its language, though the topic would resolve.
      {kLoad + "request_key=x&language=swift&topic_id=200", kGeneric},
      {ClassicFixture::keyURL("ls/documentation/fixturekit/nolanguage"), kGeneric},
      {ClassicFixture::keyURL("ls/documentation/fixturekit/tutorials/meet-fixturekit"),
       errorPage("Error: Tutorial pages are not supported in Quor yet.")},
      // The view command never skips script pages; this index names a
      // category no index page shows.
      {kLoad + "request_key=aj", kGeneric},
  };
  for (const auto& [url, page] : cases) {
    SCOPED_TRACE(url);
    expectPage(fixture.view(url), page);
  }
}

TEST(ClassicView, WithoutAStoreEveryKeyHasNoMetadata) {
  vantel::test::TempDir home;
  RunResult run = vantel::test::runTool({"--view", "--url", ClassicFixture::keyURL("ls/documentation/fixturekit")},
                                        {"HOME=" + home.path().string(), "DEVELOPER_DIR"});
  expectPage(run, kNoMetadata);
}

}  // namespace
