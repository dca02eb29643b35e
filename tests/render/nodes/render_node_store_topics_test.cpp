// Topics rows of render-node pages of an Xcode 15 store: a member's preview
// is fetched from the store and named by the last component of its request
// key, the store's tutorials are only linked ("Online Tutorial"), and an
// Objective-C page previews the Objective-C page. The store helper is set
// up once per run, so the check runs in a fresh process.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/FixtureDocset.h"
#include "fixtures/FixtureStore.h"
#include "fixtures/FreshProcess.h"
#include "fixtures/StoreEnvironment.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVCommandLineParser.h"
#include "render/classic/QVViewer.h"
#include "render/nodes/QVXcode12Viewer.h"

using nlohmann::json;
using namespace vantel::test;

namespace {

// Common prefix of the page identifiers and the reference keys. Pages, references and topic
// sections all build their ids from it, so a section's identifier matches a key in the same page's
// references object.
constexpr std::string_view kDoc = "doc://com.apple.documentation/documentation/kit/";

// Builds the smallest symbol page used here: an identifier with url and interface language, the
// kind, and metadata with title, role and roleHeading. It starts with an empty references object
// that callers fill by full identifier.
json storePage(const std::string& path, const std::string& title, const std::string& roleHeading,
               const std::string& language) {
  return {{"identifier", {{"url", std::string(kDoc) + path}, {"interfaceLanguage", language}}},
          {"kind", "symbol"},
          {"metadata", {{"title", title}, {"role", "symbol"}, {"roleHeading", roleHeading}}},
          {"references", json::object()}};
}

// The page is stored as serialized JSON text under the request key, for example
// "ls/documentation/kit/widget".
StoreRecord record(const std::string& key, const json& page) { return unmappedRecord(key, page.dump()); }

// A Widget page in either language listing a method and a tutorial.
json widget(const std::string& language) {
  json page = storePage("widget", "Widget", "Class", language);
  page["references"][std::string(kDoc) + "widget/spin(by:)"] = {{"type", "topic"},
                                                                {"kind", "symbol"},
                                                                {"role", "symbol"},
                                                                {"title", "spin(by:)"},
                                                                {"url", "/documentation/kit/widget/spin(by:)"}};
  // A reference of kind and role "project". The expected tutorialRow shows it as a link whose
  // request key is its url without the leading slash ("tutorials/meet-kit"), with the "Online
  // Tutorial" label and no preview.
  page["references"]["doc://com.apple.documentation/tutorials/meet-kit"] = {
      {"type", "topic"}, {"kind", "project"}, {"role", "project"}, {"title", "Meet Kit"}, {"url", "/tutorials/meet-kit"}};
  // One section listing the method first and then the tutorial, so each rendered page gives two
  // rows in that order.
  page["topicSections"] = json::array(
      {{{"title", "Spinning"},
        {"identifiers", {std::string(kDoc) + "widget/spin(by:)", "doc://com.apple.documentation/tutorials/meet-kit"}}}});
  return page;
}

// The method page carries one declaration, tagged only with `language`, so the Swift and
// Objective-C records hold different declarations of the same member.
json spin(const std::string& language, const std::string& declaration) {
  json page = storePage("widget/spin(by:)", "spin(by:)", "Instance Method", language);
  page["primaryContentSections"] = json::array(
      {{{"kind", "declarations"},
        {"declarations",
         json::array({{{"languages", {language}}, {"tokens", json::array({{{"kind", "text"}, {"text", declaration}}})}}})}}});
  return page;
}

// The rows of a page's Topics section, a preview up to its body. Only the
// printed page's rows begin a line with an anchor.
std::string rowsOf(const std::string& html) {
  std::string rows;
  for (size_t at = 0; at < html.size();) {
    // On the last line find returns npos, and min clamps it to the size so substr takes the rest
    // of the text.
    const size_t end = std::min(html.find('\n', at), html.size());
    std::string line = html.substr(at, end - at);
    at = end + 1;
    // The prefix matches both kinds of anchor, "//quor_ref/" of plain rows and "//quor_ref_" of
    // previews. Lines of preview bodies and other markup do not start with it and are dropped.
    if (!line.starts_with("<a class='quorAnchor' name='//quor_ref")) continue;
    // 28 is the length of "<div class='symbol-preview'>". The line is cut just after that tag and
    // "..." is appended, so the expected text need not hold the preview's body.
    if (const size_t body = line.find("<div class='symbol-preview'>"); body != std::string::npos) {
      line = line.substr(0, body + 28) + "...";
    }
    rows += line + "\n";
  }
  return rows;
}

TEST(StoreTopics, PreviewsAreNamedByTheirRequestKeyAndTutorialsAreOnlyLinked) {
  const std::string tutorialRow =
      "<a class='quorAnchor' name='//quor_ref/Section/Meet%20Kit/0'></a><a class='symbol-name ' "
      "href='quor-apple-api://load?request_key=tutorials/meet-kit'>Meet Kit</a><span class='violator violator-inline "
      "violator-required symbol-violator symbol-data-inline'>Online Tutorial</span><div class='abstract "
      "symbol-abstract symbol-data formatted-content'></div>\n";
  // The lambda's returned rows, Swift page first, are compared with the concatenated expected text
  // after it.
  expectAnswerInFreshProcess(
      [] {
        StoreEnvironment env;
        // Starts from the Xcode 15 options and copies its first store's options, which are changed
        // and then installed as the only store.
        XcodeOptions options = XcodeOptions::xcode15();
        StoreOptions store = options.stores.front().second;
        store.topics = 0;
        store.images = 0;
        store.fileImage = false;
        // Keys beginning "ls/" hold the "swift" pages and "lc/" the "occ" pages. The expected
        // Swift anchor encodes "spin(by turns: Int) -> Int", which is the declaration with "func"
        // and "async throws" dropped. The Objective-C anchor encodes the title "spin(by:)", and
        // its href keeps the lc key.
        store.extraRecords = {record("ls/documentation/kit/widget", widget("swift")),
                              record("lc/documentation/kit/widget", widget("occ")),
                              record("ls/documentation/kit/widget/spin(by:)",
                                     spin("swift", "func spin(by turns: Int) async throws -> Int")),
                              record("lc/documentation/kit/widget/spin(by:)", spin("occ", "- (void)spinBy:(NSInteger)turns;"))};
        // The store list is replaced by a single store named "external" that holds the modified
        // options.
        options.stores = {{"external", store}};
        env.installXcode("Applications/Xcode.app", options);
        // The docset gets an empty index and empty style and script resources in its Resources
        // folder.
        DocsetLayout docset{env.root() / "Apple_API_Reference.docset"};
        writeDocsetIndex(docset.indexPath(), {});
        for (const char* resource : {"style.css", "style_extras.css", "prism.js"}) {
          writeFile(docset.documentsDir() / "Resources" / resource, "");
        }
        // The program path is set to the docset's program path before the shared helper is first
        // used.
        QVCommandLineParser::sharedParser().setOwnPath(docset.programPath().string());
        QVXcodeHelper& helper = QVXcodeHelper::sharedXcodeHelper();
        // Runs after installXcode, so the helper checks the Xcode that was just installed.
        helper.checkIfXcode12AtPath(helper.xcodePath());

        QVXcode12Viewer& viewer = QVXcode12Viewer::sharedViewer();
        // The classic viewer is handed the shared render-node viewer.
        QVViewer::sharedClassicViewer().setXcode12Viewer(&viewer);
        std::string answers;
        // Each URL's rows are appended in order, Swift then Objective-C, matching the order of the
        // expected string.
        for (const char* url : {"request_key=ls/documentation/kit/widget&language=swift",
                                "request_key=lc/documentation/kit/widget&language=occ"}) {
          viewer.setUrl(std::string("quor-apple-api://load?") + url);
          answers += rowsOf(viewer.htmlOutput());
        }
        return answers;
      },
      // Swift declarations are shortened; others name the page by its title.
      "<a class='quorAnchor' name='//quor_ref_spin(by:)/Method/spin%28by%20turns%3A%20Int%29%20%2D%3E%20Int/0'></a>"
      "<a class='symbol-name ' href='quor-apple-api://load?request_key=ls/documentation/kit/widget/spin(by:)'>"
      "<code>spin(by:)</code></a><div class='symbol-preview'>...\n" +
          tutorialRow +
          "<a class='quorAnchor' name='//quor_ref_spin(by:)/Method/spin%28by%3A%29/0'></a>"
          "<a class='symbol-name ' href='quor-apple-api://load?request_key=lc/documentation/kit/widget/spin(by:)'>"
          "<code>spin(by:)</code></a><div class='symbol-preview'>...\n" +
          tutorialRow);
}

}  // namespace
