// Every page of the classic fixture store through the built program, as the
// host asks for it: each run ends with status 0 and nothing on standard
// error, and prints exactly its reviewed page under tests/fixtures/classic/
// golden/. The pages inline the fixture's tiny Resources, so edits of the
// real style sheets leave them alone.
//
// After a deliberate change of the pages, write them anew and review the
// difference before committing it:
//
//   VANTEL_UPDATE_GOLDEN_PAGES=1 build/test/tests/test_render --gtest_filter='ClassicGoldenPages.*'
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/ClassicFixture.h"
#include "fixtures/TestPaths.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;
using namespace vantel::test;

fs::path goldenDir() { return ClassicFixture::dataDir() / "golden"; }

bool updating() {
  const char* value = std::getenv("VANTEL_UPDATE_GOLDEN_PAGES");
  return value && *value && std::string(value) != "0";
}

std::string errorPage(const std::string& message) {
  return "<html><head><title>Error</title></head><body>" + message + "</body></html>\n";
}

TEST(ClassicGoldenPages, EveryFixturePageIsItsReviewedPage) {
  ClassicFixture fixture;
  std::vector<std::string> names;
  for (const ClassicPageRequest& page : ClassicFixture::pageRequests()) {
    SCOPED_TRACE(page.url);
    const RunResult run = fixture.view(page.url);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Nothing missing shows as the platform prints nil, and no unwrap
    // marker of the content rewriting is left behind.
    EXPECT_THAT(run.out, Not(HasSubstr("(null)")));
    EXPECT_THAT(run.out, Not(HasSubstr("ufidkefdwid")));
    const fs::path golden = goldenDir() / (page.name + ".html");
    names.push_back(golden.filename().string());
    if (updating()) {
      writeFile(golden, run.out);
      continue;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden << " is missing; write it with VANTEL_UPDATE_GOLDEN_PAGES=1";
    EXPECT_TRUE(run.out == readFile(golden)) << "the page differs from " << golden;
  }
  // No golden page is left over from a page that is gone.
  if (!updating()) {
    for (const fs::directory_entry& file : fs::directory_iterator(goldenDir())) {
      EXPECT_THAT(names, testing::Contains(file.path().filename().string()));
    }
  }
}

// What the pages are, whatever their details: documents, or the page each
// fault of the store stands for.
TEST(ClassicGoldenPages, PagesAreDocumentsOrTheirErrorPages) {
  const std::string generic = errorPage("Error: Unknown error encountered while generating HTML.");
  const std::vector<std::pair<std::string, std::string>> errors = {
      {"error-tutorial", errorPage("Error: Tutorial pages are not supported in Quor yet.")},
      {"error-nolanguages", "Error: Entry without languages definition encountered.\n"},
      {"error-nolanguage", generic},
      {"error-unknownelement", generic},
      {"error-paragraphid", generic},
      {"error-stringpage", errorPage("Error: The store could not &lt;b>convert&lt;/b> this page.")},
      {"error-arraypage", errorPage("Error: Unknown error while processing metadata.")},
      {"error-numberpage", errorPage("Error: Unknown error while processing metadata.")},
      {"maponly", errorPage("Error: 404 Not Found. Metadata does not exist in Xcode's database. Try to reinstall the "
                            "Apple API Reference docset from Preferences > Downloads.")},
      // Script pages have no category an index page shows.
      {"index-javascript", generic},
  };
  for (const ClassicPageRequest& page : ClassicFixture::pageRequests()) {
    SCOPED_TRACE(page.name);
    const std::string html = readFile(goldenDir() / (page.name + ".html"));
    const auto error = std::find_if(errors.begin(), errors.end(), [&](const auto& e) { return e.first == page.name; });
    if (error != errors.end()) {
      EXPECT_EQ(html, error->second);
      continue;
    }
    EXPECT_THAT(html, testing::StartsWith("<!DOCTYPE html><html lang='en'><!--Online page at "));
    // The page's last line, then the view command's newline.
    EXPECT_THAT(html, testing::EndsWith("</body></html>\n\n"));
  }
}

}  // namespace
