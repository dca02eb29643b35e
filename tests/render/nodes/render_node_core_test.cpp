// The frame of the render-node renderer: text escaping, the error page, the
// page comments, the tab counters and the error handling of htmlOutput.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/FixtureDocC.h"
#include "fixtures/ForkedRun.h"
#include "fixtures/FreshProcess.h"
#include "fixtures/StoreEnvironment.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVOutput.h"
#include "foundation/QVRenderingError.h"
#include "render/classic/QVViewerHelper.h"
#include "render/nodes/QVXcode12Viewer.h"

namespace {

using nlohmann::json;
using namespace vantel::test;

// The body of the page built when rendering fails without a message of its own. The htmlOutput
// test looks for it for array and number pages.
constexpr std::string_view kUnknownErrorPageBody =
    "<body>Error: Unknown error encountered while generating HTML.</body>";

// The cases show that renderText escapes &, < and >, turns only U+201C into a straight quote and
// leaves U+201D, straight quotes and other non-ASCII as they are. Booleans are written as 1 or 0,
// and numbers as their JSON text.
TEST(RenderNodeText, EscapesAmpersandAnglesAndOnlyTheOpeningCurlyQuote) {
  QVXcode12Viewer viewer;
  const std::vector<std::pair<json, std::string>> cases = {
      {"a<b & \u201Cq\u201D", "a&lt;b &amp; \"q\u201D"},
      {"&lt;", "&amp;lt;"},  // entities are escaped a second time
      {"'quoted' \"plain\"", "'quoted' \"plain\""},
      {"x > y", "x &gt; y"},
      {"\u00E9\u2014", "\u00E9\u2014"},
      {true, "1"},
      {false, "0"},
      {3, "3"},
      {-2.5, "-2.5"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(viewer.renderText(value), expected) << value.dump();
  // An empty string counts as missing, just like null, an empty array or an empty object: each of
  // them throws rather than rendering as nothing.
  for (const json& missing : {json(""), json(), json::array(), json::object()}) {
    EXPECT_THROW(viewer.renderText(missing), QVRenderingError) << missing.dump();
  }
  EXPECT_THROW(viewer.renderText(nullptr), QVRenderingError);
  // Unlike renderText, renderHTML passes markup through untouched, so an entity already written
  // stays a single entity.
  EXPECT_EQ(viewer.renderHTML(std::string_view("<p>&amp;</p>")), "<p>&amp;</p>");
}

// Outside a preview, the error page is a full document that carries the minimal style sheet, and
// its body holds the message unescaped. A preview gets the message as a fragment in a
// topic-abstract paragraph instead.
TEST(RenderNodeErrorPage, DocumentWithTheMinimalStyleSheetOrPreviewFragment) {
  QVXcode12Viewer viewer;
  EXPECT_EQ(viewer.errorHTMLOutputWithString("Error: <b>x</b>"),
            "<html><head><title>Error</title><style>" + std::string(QVViewerHelper::minimalCSS()) +
                "</style></head><body>Error: <b>x</b></body></html>");
  viewer.setIsPreviewing(true);
  EXPECT_EQ(viewer.errorHTMLOutputWithString("m"),
            "<div class='section section-content row'><div class='topic-abstract'><p>m</p></div></div>");
}

// The cases show the mapping. A doc: identifier under either Apple bundle maps to the
// developer.apple.com path, and the occ language adds ?language=objc. Another bundle, a missing
// url or a non-string url throws from both onlinePageURL and onlinePageComment.
TEST(RenderNodeComments, OnlinePageURLFromTheIdentifier) {
  struct Case {
    json identifierURL;
    std::optional<std::string> language;
    std::optional<std::string> expected;  // nullopt: the page is aborted
  };
  const Case cases[] = {
      {"doc://com.apple.documentation/documentation/swiftui/view", "swift",
       "https://developer.apple.com/documentation/swiftui/view"},
      {"doc://com.apple.documentation/documentation/foundation/nsstring", "occ",
       "https://developer.apple.com/documentation/foundation/nsstring?language=objc"},
      {"doc://com.apple.welcome-experience-documentation/documentation/xcode/welcome", "swift",
       "https://developer.apple.com/documentation/xcode/welcome"},
      // Non-ASCII paths are written as they stand.
      {"doc://com.apple.documentation/documentation/kit/caf\u00E9", std::nullopt,
       "https://developer.apple.com/documentation/kit/caf\u00E9"},
      {"doc://org.example.Kit/documentation/Kit", "swift", std::nullopt},
      {json(), "swift", std::nullopt},
      {7, "swift", std::nullopt},
  };
  for (const Case& c : cases) {
    QVXcode12Viewer viewer;
    // The identifier object is always present. The url is added only when a case has one, so the
    // json() case tests a missing url rather than a missing identifier.
    json page = {{"identifier", json::object()}};
    if (!c.identifierURL.is_null()) page["identifier"]["url"] = c.identifierURL;
    viewer.setJson(page);
    // A nullopt language adds no language query, as the non-ASCII case shows.
    viewer.setCurrentLanguage(c.language);
    // The same request key is set for every case, so any difference in the result comes from the
    // identifier url and the language alone.
    viewer.setRequestKey("ls/documentation/kit");
    if (c.expected) {
      EXPECT_EQ(viewer.onlinePageURL(), *c.expected) << c.identifierURL.dump();
      EXPECT_EQ(viewer.onlinePageComment(), "<!--Online page at " + *c.expected + "-->");
    } else {
      EXPECT_THROW(viewer.onlinePageURL(), QVRenderingError) << c.identifierURL.dump();
      EXPECT_THROW(viewer.onlinePageComment(), QVRenderingError) << c.identifierURL.dump();
    }
  }
}

// A page read from a DocC file has no online or offline comment, even with an empty JSON object as
// its page.
TEST(RenderNodeComments, DocCPagesHaveNoComments) {
  QVXcode12Viewer viewer;
  viewer.setDocCFile("kit/widget.json");
  viewer.setJson(json::object());
  EXPECT_EQ(viewer.onlinePageComment(), "");
  EXPECT_EQ(viewer.offlinePageComment(), "");
}

// The offline comment asks the store's version, which the shared store
// helper finds once per run: each case runs in a fresh process.
void expectOfflineComments(const std::optional<std::string>& dtXcode,
                           const std::vector<std::optional<std::string>>& keys, const std::string& expected) {
  // The lambda's returned string is compared with expected. Each key gets one line, so the order
  // of the lines follows the order of the keys.
  expectAnswerInFreshProcess(
      [&] {
        StoreEnvironment env;
        // When dtXcode is nullopt, no Xcode is installed, which lets a test check the case where
        // no store version exists.
        if (dtXcode) {
          XcodeOptions options;
          options.dtXcode = *dtXcode;
          env.installXcode("Applications/Xcode.app", options);
        }
        QVXcodeHelper& store = QVXcodeHelper::sharedXcodeHelper();
        // The store is asked about its Xcode before any viewer is made, since offlinePageComment
        // reads the store's version.
        store.checkIfXcode12AtPath(store.xcodePath());
        std::string comments;
        for (const std::optional<std::string>& key : keys) {
          QVXcode12Viewer viewer;
          viewer.setRequestKey(key);
          // A QVRenderingError becomes "(aborted)", so a key that fails still takes its line and
          // the later keys are still checked.
          try {
            comments += viewer.offlinePageComment() + "\n";
          } catch (const QVRenderingError&) {
            comments += "(aborted)\n";
          }
        }
        return comments;
      },
      expected);
}

TEST(RenderNodeComments, OfflineCommentFromXcode125NamesTheDocLink) {
  expectOfflineComments("1250",
                        {"LC/documentation/foundation", "ls/documentation/swiftui/view", "Ls/documentation/caf\u00E9",
                         "documentation/kit", "", std::nullopt},
                        "<!--Local page at doc://com.apple.documentation/documentation/foundation?language=occ-->\n"
                        "<!--Local page at doc://com.apple.documentation/documentation/swiftui/view?language=swift-->\n"
                        "<!--Local page at doc://com.apple.documentation/documentation/caf\u00E9?language=swift-->\n"
                        "<!--Local page at doc://com.apple.documentation/documentation/kit-->\n"
                        "(aborted)\n"
                        "(aborted)\n");
}

TEST(RenderNodeComments, OfflineCommentBeforeXcode125EncodesAllButLettersAndDigits) {
  const std::string expected =
      "<!--Local page at apple-reference-documentation://ls%2Fdocumentation%2Fswiftui%2Fview-->\n"
      "<!--Local page at apple-reference-documentation://lc%2Fdocumentation%2Fkit%2Fcaf\u00E9%5F%28%3A%29-->\n"
      "(aborted)\n";
  const std::vector<std::optional<std::string>> keys = {"ls/documentation/swiftui/view",
                                                        "lc/documentation/kit/caf\u00E9_(:)", ""};
  expectOfflineComments("1240", keys, expected);
  // The same keys with no Xcode installed give the same comments, so a missing version is treated
  // like an older one.
  expectOfflineComments(std::nullopt, keys, expected);
}

// Before any instance exists, the counters read group 0 and id 1. resetlastTabGroupID sets both to
// 0, and they stay at 0 when another instance is made.
TEST(RenderNodeTabCounters, StartAtGroupZeroAndIdOneAndResetToZero) {
  expectAnswerInFreshProcess(
      [] {
        std::string line =
            std::to_string(QVXcode12Viewer::lastTabGroupID()) + " " + std::to_string(QVXcode12Viewer::lastTabID());
        QVXcode12Viewer first;
        first.resetlastTabGroupID();
        line += " / " + std::to_string(QVXcode12Viewer::lastTabGroupID()) + " " +
                std::to_string(QVXcode12Viewer::lastTabID());
        // The counters belong to the class: a new instance does not bring them back.
        QVXcode12Viewer second;
        line += " / " + std::to_string(QVXcode12Viewer::lastTabGroupID()) + " " +
                std::to_string(QVXcode12Viewer::lastTabID());
        return line;
      },
      "0 1 / 0 0 / 0 0");
}

// runForked captures the printed lines. description writes the page as a property list that also
// holds an Abstract key, though the page has none.
TEST(RenderNodeDescription, ThePageAsAReadablePropertyList) {
  const ForkedRun run = runForked([] {
    StoreEnvironment env;
    QVXcode12Viewer viewer;
    viewer.setJson({{"metadata", {{"title", "Widget"}, {"required", true}}}, {"a", 1}});
    QVOutput::printLine(viewer.description());
    // The page itself is left as it was.
    QVOutput::printLine(viewer.json().dump());
  });
  EXPECT_NE(run.out.find("<key>metadata</key>"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("<key>title</key>"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("<key>Abstract</key>"), std::string::npos) << run.out;
  // The dump lists keys in sorted order, because nlohmann::json keeps objects sorted by key. This
  // is why "required" comes before "title".
  EXPECT_NE(run.out.find("\n{\"a\":1,\"metadata\":{\"required\":true,\"title\":\"Widget\"}}\n"), std::string::npos)
      << run.out;
}

// In htmlOutput, a missing file becomes an error page with a 404 heading in a container. A page
// that is a JSON string is shown as escaped text. A page that is an array or a number gets the
// unknown-error body.
TEST(RenderNodeHtmlOutput, RequestTextsBecomeErrorPagesAndBrokenPagesTheUnknownError) {
  TempDir temp;
  FixtureDocC archive(temp.path() / "Kit.doccarchive");
  archive.addRawPage("kit/array.json", "[1, 2]");
  archive.addRawPage("kit/number.json", "42");
  archive.addRawPage("kit/script.json", "\"<script>alert(1)</script>\"");

  QVXcode12Viewer viewer;
  viewer.setUrl(archive.viewURL("kit/missing.json"));
  std::string page = viewer.htmlOutput();
  EXPECT_TRUE(page.starts_with("<html><head><title>Error</title><style>")) << page;
  EXPECT_NE(page.find("<body><div class='container' style='margin-top:20px'><h3>Error: 404 Not Found</h3>"),
            std::string::npos)
      << page;

  // A page that is a bare JSON text is shown as text, never as markup.
  viewer.setUrl(archive.viewURL("kit/script.json"));
  page = viewer.htmlOutput();
  EXPECT_NE(page.find("<body>&lt;script&gt;alert(1)&lt;/script&gt;</body>"), std::string::npos) << page;

  for (const char* file : {"kit/array.json", "kit/number.json"}) {
    viewer.setUrl(archive.viewURL(file));
    page = viewer.htmlOutput();
    EXPECT_NE(page.find(kUnknownErrorPageBody), std::string::npos) << file;
  }

  // A preview's error is the inline fragment.
  QVXcode12Viewer preview;
  preview.setIsPreviewing(true);
  preview.setUrl(archive.viewURL("kit/array.json"));
  EXPECT_EQ(preview.htmlOutput(),
            "<div class='section section-content row'><div class='topic-abstract'><p>Error: Unknown error "
            "encountered while generating HTML.</p></div></div>");
}

}  // namespace
