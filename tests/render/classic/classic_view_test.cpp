// The view command on the classic road, run as the host runs it: the program
// inside a docset over a store of Xcode 11. Whatever the request, the page
// is printed whole with a newline and the run ends with status 0.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/ClassicFixture.h"
#include "foundation/QVDatabase.h"
#include "foundation/QVString.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using vantel::test::ClassicFixture;
using vantel::test::RunResult;

// Prefix of every load URL the tests build by hand. With nothing after "?", the request carries no
// key at all, and the first case expects the no-request-key page for it.
const std::string kLoad = "quor-apple-api://load?";

// Builds the exact page the view command prints for an error, trailing newline included, so
// expectPage can compare the whole output. For example, errorPage("x") gives the head titled
// Error, a body holding x, and one "\n".
std::string errorPage(const std::string& message) {
  return "<html><head><title>Error</title></head><body>" + message + "</body></html>\n";
}

// One fixed page for each kind of failure these cases reach. Each row of the case table below maps
// a request to one of them or to its own message.
const std::string kNoRequestKey = errorPage("Error: 404 Not Found. Request key does not exist in Xcode's database.");
const std::string kNoMetadata = errorPage(
    "Error: 404 Not Found. Metadata does not exist in Xcode's database. Try to reinstall the Apple API Reference "
    "docset from Preferences > Downloads.");
const std::string kUnknownMetadata = errorPage("Error: Unknown error while processing metadata.");
const std::string kGeneric = errorPage("Error: Unknown error encountered while generating HTML.");

// A request that fails still ends as a normal run: the page goes to standard output whole,
// standard error stays empty, and the status is 0.
void expectPage(const RunResult& run, const std::string& page) {
  EXPECT_EQ(run.out, page);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

// One fixture serves every row. Each row pairs a request URL with the exact page it must print. In
// the stringpage row, the store's message reaches the page with "<" escaped as &lt; and ">" left
// as written.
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
  // All rows share one test, so SCOPED_TRACE adds the URL to any failure to show which row broke.
  for (const auto& [url, page] : cases) {
    SCOPED_TRACE(url);
    expectPage(fixture.view(url), page);
  }
}

// Counts overlapping hits too, because each search restarts one character past the last hit. For
// example, "aa" in "aaa" counts 2.
size_t count(const std::string& html, const std::string& needle) {
  size_t found = 0;
  for (size_t at = html.find(needle); at != std::string::npos; at = html.find(needle, at + 1)) ++found;
  return found;
}

// Used for pages rendered from data rather than error pages. Their content is checked separately,
// so this only checks how the run ends and the closing tags plus the extra newline.
void expectPageRun(const RunResult& run) {
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  // Every line of a page ends with a newline, and the view command adds one.
  EXPECT_THAT(run.out, testing::EndsWith("</body></html>\n\n"));
}

// Each block loads one kind of page and checks only what the page frame decides: body class,
// current language, breadcrumb, eyebrow, and the order of sections.
TEST(ClassicView, PageFrames) {
  ClassicFixture fixture;
  const RunResult index = fixture.view(kLoad + "index_page=1&language=occ");
  expectPageRun(index);
  EXPECT_THAT(index.out, HasSubstr("</head><body class='index-page'>"));
  EXPECT_THAT(index.out, HasSubstr("<li class='topicsummary-section-item languages-list-item current-language'>\n<span "
                                   "aria-label='Objective-C: Current language'"));
  // Cutting at the app frameworks category makes the next two checks about order inside it.
  // alphaKit comes before FixtureKit even though lowercase sorts after uppercase by byte, and
  // FixtureKit comes before the web category that follows.
  const std::string frameworks = index.out.substr(index.out.find("<div class='category row' id='app-frameworks'>"));
  EXPECT_LT(frameworks.find(">alphaKit</a>"), frameworks.find(">FixtureKit</a>"));
  EXPECT_LT(frameworks.find(">FixtureKit</a>"), frameworks.find("id='web'"));

  const RunResult widget = fixture.view(ClassicFixture::keyURL("ls/documentation/fixturekit/widget"));
  expectPageRun(widget);
  EXPECT_THAT(widget.out, HasSubstr("<meta id='quor_forced_page_platform' data-platform='quortoc2'>"));
  // The breadcrumb menu must appear exactly once on a symbol page.
  EXPECT_EQ(count(widget.out, "<ul class='localnav-menu-items' aria-label='Breadcrumb'>"), 1u);
  // Order is checked by position: Swift before Objective-C in the language list, iOS before macOS
  // in availability, Inherits From before Conforms To, and Equatable before WidgetDrawing.
  EXPECT_LT(widget.out.find("data-language='swift'>Swift<"), widget.out.find("data-language='occ'>Objective-C<"));
  EXPECT_LT(widget.out.find(">iOS 13.0+<"), widget.out.find(">macOS 10.15-12.0<"));
  EXPECT_LT(widget.out.find(">Inherits From<"), widget.out.find(">Conforms To<"));
  EXPECT_LT(widget.out.find("<code>Equatable</code>"), widget.out.find("<code>WidgetDrawing</code>"));

  const RunResult method = fixture.view(ClassicFixture::keyURL("ls/documentation/fixturekit/widget/1000201-draw"));
  expectPageRun(method);
  // The method's breadcrumb links the framework by topic id and the class by topic id plus its
  // USR, percent-encoded in the query.
  EXPECT_THAT(method.out, HasSubstr("<a href='quor-apple-api://load?topic_id=100&language=swift' "
                                    "class='localnav-menu-link'>FixtureKit</a>"));
  EXPECT_THAT(method.out, HasSubstr("<a href='quor-apple-api://load?topic_id=200&language=swift&usr=c%3Aobjc%28cs%29"
                                    "FKWidget' class='localnav-menu-link'>Widget</a>"));
  EXPECT_THAT(method.out, HasSubstr("<span class='eyebrow'>Instance Method</span>"));

  const RunResult framework = fixture.view(ClassicFixture::keyURL("ls/documentation/fixturekit"));
  expectPageRun(framework);
  // A framework's own page has neither an eyebrow nor a nav element.
  EXPECT_THAT(framework.out, Not(HasSubstr("class='eyebrow'")));
  EXPECT_THAT(framework.out, Not(HasSubstr("<nav")));

  const RunResult noLanguages = fixture.view(ClassicFixture::keyURL("ls/documentation/fixturekit/nolanguages"));
  // An entry with no languages prints a bare message line with no HTML frame, yet still exits with
  // 0 and an empty standard error.
  EXPECT_EQ(noLanguages.out, "Error: Entry without languages definition encountered.\n");
  EXPECT_EQ(noLanguages.err, "");
  EXPECT_EQ(noLanguages.status, 0);
}

TEST(ClassicView, NamesThatAreNoUTF8ShowTheReplacementCharacter) {
  ClassicFixture fixture;
  {
    // The docset index's name of the framework, which no parser checks, in
    // the breadcrumb of its class.
    const std::unique_ptr<QVDatabase> index =
        QVDatabase::open(fixture.docset().indexPath().string(), QVDatabase::Mode::ReadWrite);
    // The index is opened for writing so one cached name can be replaced before the view runs. The
    // block scope closes the database before the fixture reads it.
    ASSERT_TRUE(index);
    // These bytes form no UTF-8. The page must still be valid UTF-8, with each of the four bytes
    // shown as one U+FFFD, giving four replacement characters in the link text.
    ASSERT_TRUE(index->executeUpdate("UPDATE cache SET name = ? WHERE name = 'FixtureKit'",
                                     {std::string_view("\xFF\xFE\xC0\xAF")}));
  }
  const RunResult widget = fixture.view(ClassicFixture::keyURL("ls/documentation/fixturekit/widget"));
  expectPageRun(widget);
  EXPECT_TRUE(QVString::isValidUTF8(widget.out));
  EXPECT_THAT(widget.out, HasSubstr("class='localnav-menu-link'>\uFFFD\uFFFD\uFFFD\uFFFD</a>"));
}

// Style sheets and the script that cannot be read add nothing to the page.
TEST(ClassicView, UnreadableResourcesAreLeftOut) {
  // An empty directory as the resource folder means no style sheet or script file can be read.
  vantel::test::TempDir empty;
  ClassicFixture fixture({.resources = empty.path()});
  const RunResult widget = fixture.view(ClassicFixture::keyURL("ls/documentation/fixturekit/widget"));
  expectPageRun(widget);
  // The style and script elements stay in the page, only empty. The text "(null)" must never take
  // the place of a missing resource.
  EXPECT_THAT(widget.out, HasSubstr("<title>Widget</title><style type='text/css'></style><meta charset='utf-8' />"));
  EXPECT_THAT(widget.out, HasSubstr("<script type=\"text/javascript\"></script>"));
  EXPECT_THAT(widget.out, Not(HasSubstr("(null)")));
  // The index page gets the same empty style element under its own title.
  const RunResult index = fixture.view(kLoad + "index_page=1");
  expectPageRun(index);
  EXPECT_THAT(index.out,
              HasSubstr("<title>API Reference</title><style type='text/css'></style><meta charset='utf-8' />"));
}

// The tool runs with HOME set to an empty directory and DEVELOPER_DIR passed with no value. It
// finds no Xcode store, so even a key that resolves elsewhere gets the no-metadata page.
TEST(ClassicView, WithoutAStoreEveryKeyHasNoMetadata) {
  vantel::test::TempDir home;
  RunResult run = vantel::test::runTool({"--view", "--url", ClassicFixture::keyURL("ls/documentation/fixturekit")},
                                        {"HOME=" + home.path().string(), "DEVELOPER_DIR"});
  expectPage(run, kNoMetadata);
}

}  // namespace
