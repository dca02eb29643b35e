// Classic pages as the program prints them, with the real style sheets and
// script, read by the Nu HTML Checker: the markup is valid HTML apart from
// what the pages must keep for the host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/ClassicFixture.h"
#include "fixtures/PageCheckers.h"
#include "fixtures/TestPaths.h"

namespace {

using namespace vantel::test;

TEST(ClassicPageBrowser, PagesPassTheNuChecker) {
  ClassicFixture fixture({.resources = toolDir() / "Resources"});
  TempDir pages;
  std::vector<std::filesystem::path> files;
  const std::vector<std::string> urls = {
      "quor-apple-api://load?index_page=1&language=occ",
      "quor-apple-api://load?index_page=1",
      ClassicFixture::keyURL("ls/documentation/fixturekit"),
      ClassicFixture::keyURL("ls/documentation/fixturekit/widget"),
      ClassicFixture::keyURL("lc/documentation/fixturekit/widget", "occ"),
      ClassicFixture::keyURL("ls/documentation/fixturekit/widget/1000201-draw"),
      ClassicFixture::keyURL("ls/documentation/fixturekit/widgetdrawing"),
      ClassicFixture::keyURL("ls/documentation/fixturekit/cyclea"),
      ClassicFixture::keyURL("ls/documentation/fixturekit/building_a_widget_gallery"),
  };
  for (size_t i = 0; i < urls.size(); ++i) {
    const RunResult run = fixture.view(urls[i]);
    ASSERT_EQ(run.status, 0) << urls[i];
    ASSERT_THAT(run.out, testing::HasSubstr("</body></html>")) << urls[i];
    files.push_back(pages.path() / ("page" + std::to_string(i) + ".html"));
    writeFile(files.back(), run.out);
  }
  EXPECT_THAT(nuCheckerMessages(files, nuAllowListClassic()), testing::IsEmpty());
}

}  // namespace
