// The frame of a classic page: the checks before a writer runs, the one
// handler, the clean-up of the finished text, the preview's frame, and the
// page comments. The writers are stood in for by a probe.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/ClassicFixture.h"
#include "foundation/QVRenderingError.h"
#include "render/classic/QVViewer.h"

namespace {

using nlohmann::json;
using vantel::test::ClassicFixture;

// The symbol page whose writer runs in most tests below.
const std::string kWidget = "ls/documentation/fixturekit/widget";
const std::string kGenericError =
    "<html><head><title>Error</title></head><body>Error: Unknown error encountered while generating HTML.</body></html>";

// The frame the handler wraps around an error message.
std::string errorPage(std::string_view message) {
  return "<html><head><title>Error</title></head><body>" + std::string(message) + "</body></html>";
}

// A classic renderer whose page writers record that they ran and do what a
// test tells them.
class FrameProbe : public QVViewer {
 public:
  // Called by every writer after it records itself, so a test can append output or throw from
  // inside a writer.
  std::function<void(FrameProbe&)> write;
  // Returned by writeSymbolPage; when set, that text alone becomes the answer and the appended
  // output is dropped.
  std::optional<std::string> answerInstead;
  // Names of the writers called, in order; it is never cleared, so it grows across renders on the
  // same probe.
  std::vector<std::string> ran;

 protected:
  void writeIndexPage() override {
    ran.push_back("index");
    if (write) write(*this);
  }
  std::optional<std::string> writeSymbolPage() override {
    ran.push_back("symbol");
    if (write) write(*this);
    return answerInstead;
  }
  void writePreview() override {
    ran.push_back("preview");
    if (write) write(*this);
  }
};

class ClassicFrame : public ::testing::Test {
 protected:
  // Prepares the fixture store once for every test of the suite.
  static void SetUpTestSuite() { ClassicFixture::inProcess(); }

  // The probe is reused across calls within a test, so ran, tocEntries and the flags set on it
  // carry over from one render to the next.
  std::string render(const std::string& url) {
    probe_.setUrl(url);
    return probe_.htmlOutput();
  }

  FrameProbe probe_;
};

TEST_F(ClassicFrame, ChecksComeBeforeTheWriters) {
  struct Case {
    std::string url;
    std::string page;
  };
  // Each case fails a check before any writer runs: a missing key, a page stored as a string whose
  // "<" is escaped to "&lt;" while ">" stays, a tutorial, a page without a language, a page stored
  // as an array, and an unknown key.
  const std::vector<Case> cases = {
      {"quor-apple-api://load?", errorPage("Error: 404 Not Found. Request key does not exist in Xcode's database.")},
      // The store's own text, with its markup made harmless.
      {ClassicFixture::keyURL("ls/documentation/fixturekit/stringpage"),
       errorPage("Error: The store could not &lt;b>convert&lt;/b> this page.")},
      {ClassicFixture::keyURL("ls/documentation/fixturekit/tutorials/meet-fixturekit"),
       errorPage("Error: Tutorial pages are not supported in Quor yet.")},
      {ClassicFixture::keyURL("ls/documentation/fixturekit/nolanguage"), kGenericError},
      {ClassicFixture::keyURL("ls/documentation/fixturekit/arraypage"),
       errorPage("Error: Unknown error while processing metadata.")},
      {"quor-apple-api://load?request_key=x&language=swift", kGenericError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(render(c.url), c.page);
  }
  // Since every case above is stopped by a check, no writer was ever called.
  EXPECT_TRUE(probe_.ran.empty());
  // The text stays in `json` for whoever reads it after the page.
  EXPECT_EQ(probe_.json(), "Error: Unknown error while processing metadata.");
}

TEST_F(ClassicFrame, IndexAndSymbolPagesGoToTheirWriters) {
  // appendFormat ends each call with a newline, so the expected outputs below end in "\n".
  probe_.write = [](FrameProbe& page) {
    page.appendFormat("%@ in %@", {page.json().contains("Index_Page") ? "index" : "symbol", page.currentLanguage()});
  };
  // index_page=1 routes to the index writer with the URL's language occ.
  EXPECT_EQ(render("quor-apple-api://load?index_page=1&language=occ"), "index in occ\n");
  EXPECT_EQ(render(ClassicFixture::keyURL(kWidget)), "symbol in swift\n");
  // The output starts afresh for every page.
  EXPECT_EQ(render(ClassicFixture::keyURL("aj")), "index in javascript\n");
  EXPECT_EQ(probe_.ran, std::vector<std::string>({"index", "symbol", "index"}));
  EXPECT_EQ(probe_.output(), "index in javascript\n");
}

TEST_F(ClassicFrame, ScriptAndDataPagesAreEmptyWhileTestingOrDumping) {
  // Mode 0 sets testing and mode 1 dumping; in either, the "aj" index page gives empty output with
  // no writer called, while the symbol page is still written.
  for (int mode = 0; mode < 2; ++mode) {
    FrameProbe probe;
    probe.write = [](FrameProbe& page) { page.appendFormat("written"); };
    if (mode == 0) {
      probe.setIsTesting(true);
    } else {
      probe.setIsDumping(true);
    }
    probe.setUrl(ClassicFixture::keyURL("aj"));
    EXPECT_EQ(probe.htmlOutput(), "");
    EXPECT_TRUE(probe.ran.empty());
    probe.setUrl(ClassicFixture::keyURL(kWidget));
    EXPECT_EQ(probe.htmlOutput(), "written\n");
  }
}

TEST_F(ClassicFrame, AnyFailureOfAWriterGivesTheErrorPage) {
  // Five failures: renderText given null, a plain exception, at() on a missing key, a value of the
  // wrong type, and the comment and link helpers, which fail only in the last case, run while
  // testing.
  const std::vector<std::function<void(FrameProbe&)>> failures = {
      [](FrameProbe& page) { page.renderText(nullptr); },
      [](FrameProbe&) { throw std::runtime_error("anything"); },
      [](FrameProbe& page) { static_cast<void>(page.json().at("no such key")); },
      [](FrameProbe& page) { static_cast<void>(page.json()["t"].get<int>()); },
      [](FrameProbe& page) { page.onlinePageComment(); page.convertQuorLinkToLocalDumpIfAppropriate("https://x"); },
  };
  for (size_t i = 0; i < failures.size(); ++i) {
    SCOPED_TRACE(i);
    // Only the last failure runs with testing set.
    probe_.setIsTesting(i == failures.size() - 1);
    probe_.write = [&, i](FrameProbe& page) {
      page.appendFormat("partial page");
      failures[i](page);
    };
    // Every failure maps to the same generic page, while output() still holds what the writer
    // appended before failing.
    EXPECT_EQ(render(ClassicFixture::keyURL(kWidget)), kGenericError);
    EXPECT_EQ(probe_.output(), "partial page\n");
  }
}

TEST_F(ClassicFrame, AWriterMayAnswerATextAlone) {
  probe_.write = [](FrameProbe& page) { page.appendFormat("<ufidkefdwid>dropped</ufidkefdwid>"); };
  probe_.answerInstead = "Error: Entry without languages definition encountered.";
  // The text the writer returns replaces the whole page, not just the part appended before it.
  EXPECT_EQ(render(ClassicFixture::keyURL(kWidget)), "Error: Entry without languages definition encountered.");
}

TEST_F(ClassicFrame, UnwrapMarkersAreRemovedFromTheFinishedPage) {
  probe_.write = [](FrameProbe& page) {
    // Markers are removed after the format is filled in, so markers in an argument go too, and
    // "100%" in an argument is not read as a format.
    page.appendFormat("<p><ufidkefdwid>kept <b>text</b></ufidkefdwid>%@</p>", {"<ufidkefdwid>100%</ufidkefdwid>"});
  };
  EXPECT_EQ(render(ClassicFixture::keyURL(kWidget)), "<p>kept <b>text</b>100%</p>\n");

  // Removal is case-sensitive and only for the bare tag: an uppercase tag or one with attributes
  // is kept, while nested bare tags all go.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"<ufidkefdwid></ufidkefdwid>", ""},
      {"a<ufidkefdwid>b<ufidkefdwid>c</ufidkefdwid></ufidkefdwid>d", "abcd"},
      {"<UFIDKEFDWID>x</Ufidkefdwid>", "<UFIDKEFDWID>x</Ufidkefdwid>"},
      {"<ufidkefdwid x='1'>y", "<ufidkefdwid x='1'>y"},
      // Each tag is removed in one pass over the text: what a removal joins
      // is not searched again.
      {"<ufid<ufidkefdwid>kefdwid>", "<ufidkefdwid>"},
      {"</ufid</ufidkefdwid>kefdwid>z", "</ufidkefdwid>z"},
  };
  for (const auto& [before, after] : cases) {
    std::string html = before;
    QVViewer::removeUnwrapMarkers(html);
    EXPECT_EQ(html, after) << before;
  }
}

TEST_F(ClassicFrame, TableOfContentsRecordsStartAfreshEvenForFailedPages) {
  // A failed render that is not dumping leaves earlier records; with dumping set, the same failure
  // clears them; on iOS, a successful render clears them as well.
  probe_.tocEntries() = json::array({"from an earlier page"});
  render("quor-apple-api://load?request_key=x&language=swift");
  EXPECT_EQ(probe_.tocEntries(), json::array({"from an earlier page"}));
  probe_.setIsDumping(true);
  render("quor-apple-api://load?request_key=x&language=swift");
  EXPECT_EQ(probe_.tocEntries(), json::array());
  probe_.tocEntries().push_back("x");
  probe_.setIsDumping(false);
  probe_.setIsIOS(true);
  render(ClassicFixture::keyURL(kWidget));
  EXPECT_EQ(probe_.tocEntries(), json::array());
}

TEST_F(ClassicFrame, PreviewsHaveTheFrameButNoHandler) {
  probe_.write = [](FrameProbe& page) { page.appendFormat("<p>%@</p>", {page.currentLanguage()}); };
  // The URL carries no language, yet this "ls/" key renders as swift.
  probe_.setUrl(ClassicFixture::keyURL("ls/documentation/fixturekit/widget/1000201-draw", std::nullopt));
  EXPECT_EQ(probe_.previewHTMLOutput(), "<p>swift</p>\n");
  EXPECT_TRUE(probe_.isPreviewing());

  probe_.setUrl(ClassicFixture::keyURL("ls/documentation/fixturekit/gone", std::nullopt));
  // Missing metadata in a preview gives this section markup rather than the full error page.
  EXPECT_EQ(probe_.previewHTMLOutput(),
            "<div class='section section-content row'><div class='topic-abstract'><p>Error: 404 Not Found. Metadata "
            "does not exist in Xcode's database. Try to reinstall the Apple API Reference docset from Preferences > "
            "Downloads.</p></div></div>");
  // With no handler, check failures throw QVRenderingError out of previewHTMLOutput, and a
  // writer's own exception propagates unchanged.
  for (const char* url : {"quor-apple-api://load?request_key=x&language=swift",
                          "quor-apple-api://load?request_key=ls/documentation/fixturekit/nolanguage"}) {
    probe_.setUrl(url);
    EXPECT_THROW(probe_.previewHTMLOutput(), QVRenderingError) << url;
  }
  probe_.write = [](FrameProbe&) { throw std::runtime_error("preview"); };
  probe_.setUrl(ClassicFixture::keyURL(kWidget));
  EXPECT_THROW(probe_.previewHTMLOutput(), std::runtime_error);
}

TEST(ClassicPageComments, NameThePageOnlineAndLocally) {
  struct Case {
    json page;
    std::string key;
    std::string language;
    std::optional<std::string> online;  // none: the page fails
    std::optional<std::string> offline;
  };
  const std::string site = "https://developer.apple.com/";
  const json widget = {{"pt", {"documentation/fixturekit/widget"}}};
  const json identified = {
      {"identifier", {{"url", "doc://com.apple.documentation/documentation/fixturekit/widget"}}}};
  const std::vector<Case> cases = {
      {widget, kWidget, "swift", "<!--Online page at " + site + "documentation/fixturekit/widget-->",
       "<!--Local page at apple-reference-documentation://" + kWidget + "-->"},
      {widget, "lc/documentation/fixturekit/widget", "occ",
       "<!--Online page at " + site + "documentation/fixturekit/widget?language=objc-->",
       "<!--Local page at apple-reference-documentation://lc/documentation/fixturekit/widget-->"},
      {identified, kWidget, "swift", "<!--Online page at " + site + "documentation/fixturekit/widget-->",
       "<!--Local page at apple-reference-documentation://" + kWidget + "-->"},
      {{{"pt", {""}}, {"identifier", identified["identifier"]}}, kWidget, "swift",
       "<!--Online page at " + site + "documentation/fixturekit/widget-->",
       "<!--Local page at apple-reference-documentation://" + kWidget + "-->"},
      // Without a path only the index pages have a comment.
      {{{"pt", json::array()}, {"identifier", {{"url", "doc://other/x"}}}}, "ls/x", "swift", std::nullopt,
       "<!--Local page at apple-reference-documentation://ls/x-->"},
      {json::object(), "", "swift", std::nullopt, std::nullopt},
      {{{"Index_Page", json::array()}}, "ac", "occ", "<!--Online page at " + site + "reference?language=objc-->",
       "<!--Local page at " + site + "reference?language=objc-->"},
      {widget, "as", "swift", "<!--Online page at " + site + "reference-->",
       "<!--Local page at " + site + "reference-->"},
      {{{"Index_Page", json::array()}}, "aj", "javascript", "<!--Online page at " + site + "reference-->",
       "<!--Local page at " + site + "reference-->"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page.dump() + " " + c.key);
    QVViewer viewer;
    viewer.setJson(c.page);
    // An empty key leaves the viewer with no request key, which makes the offline comment throw.
    if (!c.key.empty()) viewer.setRequestKey(c.key);
    viewer.setCurrentLanguage(c.language);
    if (c.online) {
      EXPECT_EQ(viewer.onlinePageComment(), *c.online);
    } else {
      EXPECT_THROW(viewer.onlinePageComment(), QVRenderingError);
    }
    if (c.offline) {
      EXPECT_EQ(viewer.offlinePageComment(), *c.offline);
    } else {
      EXPECT_THROW(viewer.offlinePageComment(), QVRenderingError);
    }
  }
}

TEST(ClassicViewerTexts, DecimalTexts) {
  // Integers keep every digit up to the largest 64-bit value; 200.0 loses its fraction, a string
  // passes through, true gives "1", and null or an array gives nothing.
  EXPECT_EQ(QVViewer::decimalText(json(200)), "200");
  EXPECT_EQ(QVViewer::decimalText(json(-3)), "-3");
  EXPECT_EQ(QVViewer::decimalText(json(18446744073709551615ull)), "18446744073709551615");
  EXPECT_EQ(QVViewer::decimalText(json(200.0)), "200");
  EXPECT_EQ(QVViewer::decimalText(json(0.5)), "0.5");
  EXPECT_EQ(QVViewer::decimalText(json("200")), "200");
  EXPECT_EQ(QVViewer::decimalText(json(true)), "1");
  EXPECT_EQ(QVViewer::decimalText(json()), std::nullopt);
  EXPECT_EQ(QVViewer::decimalText(json::array({1})), std::nullopt);
}

TEST(ClassicViewerTexts, DescriptionShowsThePageWithReadableKeys) {
  ClassicFixture::inProcess();
  QVViewer viewer;
  // Short keys are expanded (t to Title, x to Content, i to id), an unknown key such as zz is
  // kept, and the number 200 appears as a string.
  viewer.setJson({{"t", {{"x", "Widget"}}}, {"i", 200}, {"zz", true}});
  const std::string description = viewer.description();
  for (const char* part : {"<key>Title</key>", "<key>Content</key>", "<string>Widget</string>", "<key>id</key>",
                           "<string>200</string>", "<key>zz</key>"}) {
    EXPECT_NE(description.find(part), std::string::npos) << part << " in " << description;
  }
  // Describing the page leaves the stored JSON unchanged.
  EXPECT_EQ(viewer.json()["i"], 200);
}

TEST(ClassicViewerTexts, ResourcesComeFromBesideTheProgram) {
  ClassicFixture::inProcess();
  QVViewer viewer;
  // Resources are read from the test resource directory; a missing file gives nullopt rather than
  // an empty string.
  EXPECT_EQ(viewer.stringForResource("style.css"), vantel::test::readFile(ClassicFixture::testResources() / "style.css"));
  EXPECT_EQ(viewer.stringForResource("missing.css"), std::nullopt);
  // A style sheet is an argument of the page's format, never a format.
  viewer.appendFormat("<style type='text/css'>%@%@</style>",
                      {viewer.stringForResource("style.css"), viewer.stringForResource("style_extras.css")});
  // The two sheets are joined in order, the "%" of "100%" survives because it came from an
  // argument, and appendFormat adds the final newline.
  EXPECT_EQ(viewer.output(),
            "<style type='text/css'>/* style.css */ body { max-width: 100%; }\n/* style_extras.css */\n</style>\n");
}

}  // namespace
