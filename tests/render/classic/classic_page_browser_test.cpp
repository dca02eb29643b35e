// Classic pages as the program prints them, with the real style sheets and
// script: every page of the fixture store and the error page are valid HTML
// to the Nu HTML Checker apart from what the pages must keep for the host,
// and in headless Chromium the inlined script highlights the article's
// Swift and Objective-C listings.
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
  bool sawErrorPage = false;
  for (const ClassicPageRequest& request : ClassicFixture::pageRequests()) {
    const RunResult run = fixture.view(request.url);
    ASSERT_EQ(run.status, 0) << request.url;
    // A page without languages answers a bare text, no HTML to check.
    if (!run.out.starts_with("<")) continue;
    ASSERT_THAT(run.out, testing::HasSubstr("</body></html>")) << request.url;
    sawErrorPage = sawErrorPage || run.out.starts_with("<html><head><title>Error</title>");
    files.push_back(pages.path() / (request.name + ".html"));
    writeFile(files.back(), run.out);
  }
  EXPECT_TRUE(sawErrorPage);
  EXPECT_THAT(nuCheckerMessages(files, nuAllowListClassic()), testing::IsEmpty());
}

// The element of `dom` that opens with `opening`, up to its end tag `closing`.
std::string element(const std::string& dom, const std::string& opening, const std::string& closing) {
  const size_t start = dom.find(opening);
  if (start == std::string::npos) return "";
  const size_t end = dom.find(closing, start);
  return dom.substr(start, end == std::string::npos ? std::string::npos : end + closing.size() - start);
}

TEST(ClassicPageBrowser, TheScriptHighlightsTheArticlesListings) {
  ClassicFixture fixture({.resources = toolDir() / "Resources"});
  const RunResult run = fixture.view(ClassicFixture::keyURL("ls/documentation/fixturekit/drawing-widgets"));
  ASSERT_EQ(run.status, 0);
  TempDir dir;
  const std::filesystem::path page = dir.path() / "article.html";
  writeFile(page, run.out);
  const std::string dom = chromiumDumpDom(page);
  // Objective-C listings are marked "cfamily", which the script knows as
  // Objective-C.
  for (const char* language : {"swift", "cfamily"}) {
    const std::string code =
        element(dom, "<code class=\"syntax-code-text language-" + std::string(language) + "\">", "</code>");
    EXPECT_THAT(code, testing::HasSubstr("<span class=\"token ")) << language << "\n" << dom;
  }
  EXPECT_THAT(element(dom, "<code class=\"syntax-code-text language-swift\">", "</code>"),
              testing::HasSubstr("<span class=\"token keyword\">let</span>"));
  EXPECT_THAT(element(dom, "<code class=\"syntax-code-text language-cfamily\">", "</code>"),
              testing::HasSubstr("FKWidget <span class=\"token operator\">*</span>widget"));
}

}  // namespace
