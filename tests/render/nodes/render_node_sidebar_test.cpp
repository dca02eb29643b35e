// The row of render-node pages between the title block and the sections:
// the sidebar with the page's languages, SDKs, framework and relationships,
// and the top of the main column with the abstract, the sample download,
// the Required note, the deprecation aside and the primary sections; on
// previews the main column alone, the SDK list kept for their availability.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/FixtureDocC.h"
#include "fixtures/StoreEnvironment.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVRenderingError.h"
#include "foundation/QVString.h"
#include "render/classic/QVViewer.h"
#include "render/classic/QVViewerHelper.h"
#include "render/nodes/QVXcode12Viewer.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vantel::test;

namespace {

// Opening of the row; `row()` starts its cut here, so every expected row string begins with it.
constexpr std::string_view kRowOpen = "<div class='section section-content row'>\n";
// Opening of the sidebar column; `sidebar()` cuts from just after it, so expected sidebars carry
// neither this line nor its closing.
constexpr std::string_view kSidebarOpen =
    "<div class='topicsummary column large-3 medium-3 small-12 large-push-9 medium-push-9 small-push-0'>\n";
// Covers the main column's opening and the abstract's two nested openings together, so text from
// `mainColumn()` starts inside the abstract. That is why expected main columns close the abstract
// with "</div></div>\n" before any primary section.
constexpr std::string_view kMainOpen =
    "<div class='primarycontent column large-9 medium-9 small-12 large-pull-3 medium-pull-3 small-pull-0'>\n"
    "<div class='topic-abstract'><div class='abstract formatted-content'>\n";
// Expected when the page has no abstract, or a null one, and no primary content sections to show
// instead.
constexpr std::string_view kNoOverview = "<p class='no-overview'>No overview available.</p>\n";

// Builds an inline text node, and the next helper wraps one such node in a paragraph, in the JSON
// shape the pages use.
json text(const std::string& value) { return {{"type", "text"}, {"text", value}}; }
json paragraph(const std::string& value) { return {{"type", "paragraph"}, {"inlineContent", json::array({text(value)})}}; }

// Builds an availability entry with the deprecated and unavailable flags false. When
// `introducedAt` is nullopt the key is left out, so tests can tell a missing version from an empty
// string.
json platform(const std::string& name, const std::optional<std::string>& introducedAt, bool beta = false) {
  json entry = {{"name", name}, {"beta", beta}, {"deprecated", false}, {"unavailable", false}};
  if (introducedAt) entry["introducedAt"] = *introducedAt;
  return entry;
}

// Expected SDK list item: the title attribute holds the long wording and the span holds the short
// form, with any badge after the span. For example, macOS at 10.15 gives title "Available in macOS
// 10.15 and later" and span "macOS 10.15+".
std::string sdkItem(const std::string& title, const std::string& shown, const std::string& badge = "") {
  return "<li class='topicsummary-section-item' title='" + title + "'><span>" + shown + "</span>" + badge + "</li>";
}
// Badge shown after the span of a beta platform. The next constant is the badge for a deprecated
// one, which the cases below show taking the place of the beta badge.
const std::string kBeta = "<span class='violator violator-inline violator-beta sdk-violator'>Beta</span>";
const std::string kDeprecated =
    "<span class='violator violator-inline violator-deprecated sdk-violator'>Deprecated</span>";

// Whole output expected when rendering fails. It embeds the helper's `minimalCSS()` so the
// expectation follows whatever that style text is.
std::string unknownErrorPage() {
  return "<html><head><title>Error</title><style>" + std::string(QVViewerHelper::minimalCSS()) +
         "</style></head><body>Error: Unknown error encountered while generating HTML.</body></html>";
}

// A Kit archive with small page resources beside the program.
class PageRow : public testing::Test {
 protected:
  // The archive path is built from `env`, so `env` must be constructed first. The three resource
  // files are written into the tool folder before any test body renders.
  PageRow() : archive(env.root() / "Kit.doccarchive") {
    const fs::path resources = env.toolFolder() / "Resources";
    writeFile(resources / "style.css", "s{}");
    writeFile(resources / "style_extras.css", "e{}");
    writeFile(resources / "prism.js", "prism");
  }
  // Both viewer classes are cleaned up after each test. The shared viewer keeps state between
  // renders, such as its SDK list, which the tests read back.
  ~PageRow() override {
    QVViewer::cleanUp();
    QVXcode12Viewer::cleanUp();
  }

  // A Widget page of the Kit module with the given changes.
  static json widget(const std::function<void(json&)>& change = nullptr) {
    // The base Widget symbol page. `change` runs after it is built, so a test can override or
    // erase any key of the default page.
    json page = symbolPage("Kit", "Kit/Widget", "Widget", "class", "Class");
    if (change) change(page);
    return page;
  }

  // Stores the page at the same path each time, so each render in a test sees only the latest
  // page. It uses the shared viewer, whose `sdkList()` reflects the last render.
  std::string render(const json& page, const std::string& language = "swift") {
    archive.addPage("kit/widget.json", page);
    QVXcode12Viewer& viewer = QVXcode12Viewer::sharedViewer();
    viewer.setUrl(archive.viewURL("kit/widget.json", language));
    return viewer.htmlOutput();
  }

  // The row of a page: from its opening to the end of the main column (the
  // sections after it or the end of the page), or the page as it came when
  // it has none.
  std::string row(const json& page, const std::string& language = "swift") {
    // The whole page output; the row is cut out of it below.
    const std::string html = render(page, language);
    // Start of the row. A page without one yields the error text below.
    const size_t start = html.find(kRowOpen);
    // End of the row: the earliest of the main closing tag and the sections listed in the loop.
    // The declarations section is not listed, so it stays inside the row.
    size_t end = html.find("</main>");
    for (const char* section : {"<section id='symbols'", "<section id='relationships'", "<section id='availability'",
                                "<section id='see-also'"}) {
      // `npos` is the largest `size_t`, so a section that is absent never lowers `end`. `end`
      // stays `npos` only if neither the main closing tag nor any listed section is found.
      end = std::min(end, html.find(section));
    }
    // Returns a message with the first 400 characters instead of a cut, so the failing expectation
    // shows what was rendered.
    if (start == std::string::npos || end == std::string::npos) return "no row in: " + html.substr(0, 400);
    // Cuts the row from its opening up to, but not including, the first end mark found.
    return html.substr(start, end - start);
  }
  // The sidebar of a page, without its opening and closing.
  std::string sidebar(const json& page, const std::string& language = "swift") {
    // Works on the row, so a page without a row gives "no sidebar in: no row in: …".
    const std::string html = row(page, language);
    const size_t start = html.find(kSidebarOpen);
    // The sidebar ends where the main column opens, since the row holds only these two columns.
    const size_t end = html.find(kMainOpen);
    if (start == std::string::npos || end == std::string::npos) return "no sidebar in: " + html;
    // The 7 dropped characters are the sidebar's closing "</div>\n" (6 + 1) just before the main
    // column's opening.
    return html.substr(start + kSidebarOpen.size(), end - start - kSidebarOpen.size() - 7);
  }
  // The main column of a page, from after the abstract's opening to before
  // the main column's and row's closing.
  std::string mainColumn(const json& page, const std::string& language = "swift") {
    // Relies on `row()` ending right after the main column, which holds for pages whose sections
    // all start with one of `row()`'s end marks.
    const std::string html = row(page, language);
    const size_t start = html.find(kMainOpen);
    // The row must end with the main column's and the row's closings. Otherwise the row is
    // returned in a message, so the mismatch is visible.
    if (start == std::string::npos || !html.ends_with("</div>\n</div>\n")) return "no main column in: " + html;
    // The 14 dropped characters are those two "</div>\n" closings, 7 each.
    return html.substr(start + kMainOpen.size(), html.size() - start - kMainOpen.size() - 14);
  }

  // Expected in-app link to a page file. Only the base path is percent-escaped here; callers pass
  // the file and language already in the form the page is expected to show.
  std::string doccLink(const std::string& file, const std::string& language) const {
    return "quor-apple-api://load?base_path=" + QVString::stringByAddingPercentEscapes(archive.docsetPath().string()) +
           "&docc_file=" + file + "&language=" + language;
  }

  // Declared before `archive` on purpose: members are built in declaration order and `archive`'s
  // initializer reads `env.root()`.
  StoreEnvironment env;
  FixtureDocC archive;
};

// One page exercising every sidebar part in order (languages, SDKs, framework, relationships),
// then the abstract and the declaration inside the main column.
TEST_F(PageRow, ASymbolPageShowsEveryPartOfTheSidebarAndTheMainColumn) {
  // A relationship target that has a topic reference on the page, so it is shown as a link.
  const std::string conformsTo = doccIdentifier("Kit", "Kit/Spinning");
  // A relationship target whose reference is unresolvable, so it is shown as code without a link.
  const std::string external = "doc://Kit/s8SendableP";
  const json page = widget([&](json& p) {
    // Adds an Objective-C variant with a path, so the sidebar offers it as a link next to the
    // current Swift.
    p["variants"].push_back(
        {{"traits", json::array({{{"interfaceLanguage", "occ"}}})}, {"paths", {"/documentation/kit/widget"}}});
    // Given macOS first; the list below shows iOS first because the SDK list is sorted by name.
    p["metadata"]["platforms"] = json::array({platform("macOS", "10.15"), platform("iOS", "13.0", true)});
    p["abstract"] = json::array({text("A widget.")});
    addReference(p, topicReference("Kit", "Kit/Spinning", "Spinning"));
    p["references"][external] = {{"type", "unresolvable"}, {"title", "Sendable"}, {"identifier", external}};
    p["relationshipsSections"] = json::array(
        {{{"type", "conformsTo"}, {"kind", "relationships"}, {"title", "Conforms To"}, {"identifiers", {conformsTo, external}}}});
    setDeclaration(p, "class Widget");
  });
  // The declaration section stays inside the row because `row()` does not stop at declarations.
  EXPECT_EQ(
      row(page),
      std::string(kRowOpen) + std::string(kSidebarOpen) +
          "<div class='topicsummary-section languages'><p class='topicsummary-section-label'>Language</p><ul "
          "class='topicsummary-section-list'>\n"
          "<li class='topicsummary-section-item languages-list-item current-language'><span aria-label='Swift: "
          "Current language' aria-disabled='true' data-language='swift'>Swift</span></li>\n"
          "<li class='topicsummary-section-item languages-list-item'><a href='" +
          doccLink("kit/widget.json", "occ") +
          "' data-language='occ'>Objective-C</a></li>\n"
          "</ul></div>\n"
          // iOS before macOS, the beta one marked.
          "<div class='topicsummary-section platforms'><p class='topicsummary-section-label'>SDKs</p>\n"
          "<ul class='topicsummary-section-list '>" +
          sdkItem("Available in iOS 13.0 and later", "iOS 13.0+", kBeta) +
          sdkItem("Available in macOS 10.15 and later", "macOS 10.15+") +
          "</ul>\n"
          "</div>\n"
          "<div class='topicsummary-section platforms'><p class='topicsummary-section-label'>Framework</p><ul "
          "class='topicsummary-section-list'>\n"
          "<li class='topicsummary-section-item'><span>Kit</span></li>\n"
          "</ul></div>\n"
          "<div class='topicsummary-section'><p class='topicsummary-section-label'>Conforms To</p><ul "
          "class='topicsummary-section-list'>\n"
          "<li class='topicsummary-section-item overflow-visible'><a class='symbol-name' href='" +
          doccLink("kit/spinning.json", "swift") +
          "'><code><span class='quor-indent'></span>Spinning</code></a></li>"
          "<li class='topicsummary-section-item overflow-visible'><code><span "
          "class='quor-indent'></span>Sendable</code></li>\n"
          "</ul></div>\n"
          "</div>\n" +
          std::string(kMainOpen) +
          "<p><span class='text'>A widget.</span></p>\n"
          "</div></div>\n"
          "<section id='declarations' class='section'><h2>Declaration</h2><div class='declaration "
          "code-listing'><pre class='code-source' data-language='swift'><code><span class='text'>class "
          "Widget</span></code></pre></div></section>\n"
          "</div>\n"
          "</div>\n");
}

// Calls the item builder directly on a fresh viewer, one platform entry at a time, without
// rendering a page.
TEST_F(PageRow, SDKItemsByTheirForm) {
  // A local viewer, not the shared one, so these calls leave the shared viewer's state untouched.
  QVXcode12Viewer viewer;
  struct Case {
    json platform;
    std::string item;
  };
  // With both versions the short form becomes a range, for example "iOS 13.0-15.0", and the
  // deprecated badge replaces the beta one even when beta is true.
  const std::vector<Case> cases = {
      {platform("macOS", "10.15"), sdkItem("Available in macOS 10.15 and later", "macOS 10.15+")},
      {platform("iOS", "13.0", true), sdkItem("Available in iOS 13.0 and later", "iOS 13.0+", kBeta)},
      // The beta badge only for a true value.
      {{{"name", "iOS"}, {"introducedAt", "13.0"}, {"beta", nullptr}},
       sdkItem("Available in iOS 13.0 and later", "iOS 13.0+")},
      {{{"name", "iOS"}, {"introducedAt", "13.0"}, {"beta", 0}}, sdkItem("Available in iOS 13.0 and later", "iOS 13.0+")},
      {{{"name", "iOS"}, {"introducedAt", "13.0"}, {"deprecatedAt", "15.0"}, {"beta", true}},
       sdkItem("Introduced in iOS 13.0 and deprecated in iOS 15.0", "iOS 13.0-15.0", kDeprecated)},
      // Without a version: available, no "+".
      {platform("Linux", std::nullopt), sdkItem("Available in Linux", "Linux")},
      {platform("Linux", ""), sdkItem("Available in Linux", "Linux")},
      {{{"name", "Linux"}, {"introducedAt", nullptr}}, sdkItem("Available in Linux", "Linux")},
      // A number is shown as its text.
      {{{"name", "visionOS"}, {"introducedAt", 1}}, sdkItem("Available in visionOS 1 and later", "visionOS 1+")},
      // Names are text, in the item and in its title attribute, whose quotes
      // cannot end it.
      {platform("<b>Kit's \"OS\" & co</b>", "1.0"),
       sdkItem("Available in &lt;b&gt;Kit&#39;s &quot;OS&quot; &amp; co&lt;/b&gt; 1.0 and later",
               "&lt;b&gt;Kit's \"OS\" &amp; co&lt;/b&gt; 1.0+")},
      // Members every conforming type inherits name no introduced version:
      // deprecated or beta, they are shown by name with their badge.
      {{{"name", "visionOS"}, {"deprecatedAt", "1.0"}, {"deprecated", false}, {"unavailable", false}},
       sdkItem("Deprecated in visionOS 1.0", "visionOS", kDeprecated)},
      {{{"name", "Swift"}, {"deprecatedAt", "4.1"}, {"renamed", "compactMap(_:)"}, {"beta", true}},
       sdkItem("Deprecated in Swift 4.1", "Swift", kDeprecated)},
      {{{"name", "iOS"}, {"introducedAt", ""}, {"deprecatedAt", "15.0"}},
       sdkItem("Deprecated in iOS 15.0", "iOS", kDeprecated)},
      {{{"name", "iOS"}, {"introducedAt", nullptr}, {"deprecatedAt", 15}},
       sdkItem("Deprecated in iOS 15", "iOS", kDeprecated)},
      {platform("iPadOS", std::nullopt, true), sdkItem("Available in iPadOS", "iPadOS", kBeta)},
      {platform("iPadOS", "", true), sdkItem("Available in iPadOS", "iPadOS", kBeta)},
      {{{"name", "<b>OS's</b>"}, {"deprecatedAt", "1' a='"}},
       sdkItem("Deprecated in &lt;b&gt;OS&#39;s&lt;/b&gt; 1&#39; a=&#39;", "&lt;b&gt;OS's&lt;/b&gt;", kDeprecated)},
      {{{"name", "x' onmouseover='y"}, {"introducedAt", "1' a='"}, {"deprecatedAt", "2' b='"}},
       sdkItem("Introduced in x&#39; onmouseover=&#39;y 1&#39; a=&#39; and deprecated in x&#39; onmouseover=&#39;y 2&#39; "
               "b=&#39;",
               "x' onmouseover='y 1' a='-2' b='", kDeprecated)},
  };
  // The trace dumps the entry so a failure names its case. The escaping cases show the title
  // attribute also escaping quotes and apostrophes (`&#39;`, `&quot;`), while the span escapes
  // only `<`, `>` and `&`.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platform.dump());
    EXPECT_EQ(viewer.htmlForPlatformSidebarForPlatform(c.platform), c.item);
  }

  // A name is required, and the versions given must be texts or numbers.
  for (const json& broken : {json{{"introducedAt", "1.0"}}, json{{"name", ""}, {"introducedAt", "1.0"}},
                             json{{"name", json::array()}, {"introducedAt", "1.0"}},
                             json{{"name", "iOS"}, {"deprecatedAt", ""}},
                             json{{"name", "iOS"}, {"deprecatedAt", json::array()}},
                             json{{"name", "iOS"}, {"introducedAt", json::object()}}}) {
    // `QVRenderingError` is the exception type; in a full render it turns into
    // `unknownErrorPage()`, as the bad-input test shows.
    EXPECT_THROW(viewer.htmlForPlatformSidebarForPlatform(broken), QVRenderingError) << broken.dump();
  }
}

// Eleven entries go in and eight come out: the one with an empty name, the one without a name and
// the one with a null name are dropped. This differs from the direct item builder, which throws on
// a missing or empty name.
TEST_F(PageRow, TheSDKListIsSortedByNameAndKeptForPreviews) {
  const json page = widget([](json& p) {
    // The "Mac Catalyst" and "macOS" pair checks the blank rule: at their fourth character a space
    // meets "o", so "Mac Catalyst" comes first.
    p["metadata"]["platforms"] = json::array({platform("watchOS", "2.0"), platform("macOS", "10.10"),
                                              platform("iPadOS", "8.0"), platform("Mac Catalyst", "8.0"),
                                              platform("", "1.0"), json{{"introducedAt", "1.0"}},
                                              json{{"name", nullptr}}, platform("iOS", "8.0"),
                                              platform("éOS", "1.0"), platform("eOS", "2.0"), platform("Zeta", "1.0")});
  });
  // The localised order with case ignored: a blank before letters, accents
  // after the letters they carry. Nameless entries are left out.
  const std::string items = sdkItem("Available in eOS 2.0 and later", "eOS 2.0+") +
                            sdkItem("Available in éOS 1.0 and later", "éOS 1.0+") +
                            sdkItem("Available in iOS 8.0 and later", "iOS 8.0+") +
                            sdkItem("Available in iPadOS 8.0 and later", "iPadOS 8.0+") +
                            sdkItem("Available in Mac Catalyst 8.0 and later", "Mac Catalyst 8.0+") +
                            sdkItem("Available in macOS 10.10 and later", "macOS 10.10+") +
                            sdkItem("Available in watchOS 2.0 and later", "watchOS 2.0+") +
                            sdkItem("Available in Zeta 1.0 and later", "Zeta 1.0+");
  // The sidebar shows the same list the viewer keeps, followed by the closing "\n</div>\n". The
  // second `sidebar()` call only prints the sidebar when the check fails.
  EXPECT_NE(sidebar(page).find("<div class='topicsummary-section platforms'><p "
                               "class='topicsummary-section-label'>SDKs</p>\n<ul class='topicsummary-section-list '>" +
                               items + "</ul>\n</div>\n"),
            std::string::npos)
      << sidebar(page);
  // After a render the shared viewer's `sdkList()` holds just the list element, without its label
  // or section.
  EXPECT_EQ(QVXcode12Viewer::sharedViewer().sdkList(), "<ul class='topicsummary-section-list '>" + items + "</ul>");

  // A preview has no sidebar; its list is marked for its availability.
  QVXcode12Viewer preview;
  preview.setIsPreviewing(true);
  preview.setUrl(archive.viewURL("kit/widget.json"));
  // The page has no abstract, so the preview shows the no-overview note. The list then follows in
  // an availability section after the row, with the extra `preview-availability-list` class.
  EXPECT_EQ(preview.htmlOutput(), std::string(kRowOpen) + std::string(kMainOpen) + std::string(kNoOverview) +
                                      "</div></div>\n</div>\n</div>\n<section id='availability' class='section'><div "
                                      "class='section-content'><h2>Availability</h2>\n<ul "
                                      "class='topicsummary-section-list preview-availability-list'>" +
                                      items + "</ul>\n</div></section>\n");
  EXPECT_EQ(preview.sdkList(), "<ul class='topicsummary-section-list preview-availability-list'>" + items + "</ul>");

  // No platforms, no list; an empty list is still a list.
  EXPECT_EQ(sidebar(widget()).find("SDKs"), std::string::npos);
  // The list is cleared when the page has no platforms, not kept from the sorted page rendered
  // before.
  EXPECT_EQ(QVXcode12Viewer::sharedViewer().sdkList(), "");
  // An empty platforms array still gives the SDKs label with an empty list, unlike an absent one.
  EXPECT_NE(sidebar(widget([](json& p) { p["metadata"]["platforms"] = json::array(); }))
                .find("SDKs</p>\n<ul class='topicsummary-section-list '></ul>\n</div>\n"),
            std::string::npos);
  // A page that fails leaves no list of the page before.
  render(widget([](json& p) { p["metadata"]["platforms"] = json::array({platform("iOS", "1.0")}); }));
  // Sets a non-empty list first, so the empty list after the failing render below can only come
  // from that render clearing it.
  EXPECT_NE(QVXcode12Viewer::sharedViewer().sdkList(), "");
  render(widget([](json& p) { p.erase("metadata"); }));
  EXPECT_EQ(QVXcode12Viewer::sharedViewer().sdkList(), "");
}

// Swift is always listed before Objective-C, whichever is current. The current language is shown
// as a disabled span; the other is linked only when its variant has a non-empty first path.
TEST_F(PageRow, LanguagesSwiftThenObjectiveCTheOtherLinkedWhereItHasAPath) {
  const std::string swiftCurrent =
      "<li class='topicsummary-section-item languages-list-item current-language'><span aria-label='Swift: Current "
      "language' aria-disabled='true' data-language='swift'>Swift</span></li>\n";
  const std::string occCurrent =
      "<li class='topicsummary-section-item languages-list-item current-language'><span aria-label='Objective-C: "
      "Current language' aria-disabled='true' data-language='occ'>Objective-C</span></li>\n";
  // Expected item for the language that is not current, linking to its own page file.
  auto linked = [&](const std::string& href, const std::string& code, const std::string& label) {
    return "<li class='topicsummary-section-item languages-list-item'><a href='" + href + "' data-language='" + code +
           "'>" + label + "</a></li>\n";
  };
  // Wraps the items in the Language section; an empty `items` still gives the section, as the
  // JavaScript-only case expects.
  auto languages = [](const std::string& items) {
    return "<div class='topicsummary-section languages'><p class='topicsummary-section-label'>Language</p><ul "
           "class='topicsummary-section-list'>\n" +
           items + "</ul></div>\n";
  };
  // Builds a variant for one interface language, leaving out `paths` when given null so a missing
  // key can be told from an empty list.
  auto variant = [](const std::string& language, const json& paths) {
    json entry = {{"traits", json::array({{{"interfaceLanguage", language}}})}};
    if (!paths.is_null()) entry["paths"] = paths;
    return entry;
  };
  // The Swift variant used by most cases, with its path the same as the page's.
  const json swiftVariant = variant("swift", {"/documentation/kit/widget"});
  struct Case {
    std::string name;
    std::string pageLanguage;
    json variants;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"both, Swift page", "swift", {swiftVariant, variant("occ", {"/documentation/kit/WIDGET-objc", "/x"})},
       languages(swiftCurrent + linked(doccLink("kit/widget-objc.json", "occ"), "occ", "Objective-C"))},
      {"both, Objective-C page", "occ", {variant("occ", {"/documentation/kit/widget"}), swiftVariant},
       languages(linked(doccLink("kit/widget.json", "swift"), "swift", "Swift") + occCurrent)},
      // No path for the other language: it is not offered.
      {"no paths", "swift", {swiftVariant, variant("occ", nullptr)}, languages(swiftCurrent)},
      {"empty paths", "swift", {swiftVariant, variant("occ", json::array())}, languages(swiftCurrent)},
      {"empty path", "swift", {swiftVariant, variant("occ", {""})}, languages(swiftCurrent)},
      {"Swift only", "swift", {swiftVariant}, languages(swiftCurrent)},
      // Only these two languages are listed.
      {"with JavaScript", "swift", {variant("javascript", {"/documentation/kit/widget"}), swiftVariant},
       languages(swiftCurrent)},
      {"JavaScript only", "swift", {variant("javascript", {"/documentation/kit/widget"})}, languages("")},
      // A path is escaped for its link and its attribute.
      {"path with & and '", "swift", {swiftVariant, variant("occ", {"/documentation/kit/a&b's"})},
       languages(swiftCurrent + linked(doccLink("kit/a%26b&#39;s.json", "occ"), "occ", "Objective-C"))},
      {"no variants", "swift", json::array(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json page = widget([&](json& p) {
      p["identifier"]["interfaceLanguage"] = c.pageLanguage;
      p["variants"] = c.variants;
      // Removes the modules so the Framework section does not appear and the sidebar holds only
      // the Language section being checked.
      p["metadata"].erase("modules");
    });
    // Renders in the page's own language, so the current-language marker falls on the matching
    // item.
    EXPECT_EQ(sidebar(page, c.pageLanguage), c.shown);
  }
}

// Builds relationship items directly from a configured viewer. Each item is linked when its target
// resolves to an address, or shown as plain code when it does not. Its indent is two non-breaking
// spaces per level.
TEST_F(PageRow, RelationshipItemsIndentedLinkedOrShownAsTheyAre) {
  // The file, base path and language set here make up the link of a referenced topic. The base
  // path "/a/Kit.docset" appears in links unchanged.
  QVXcode12Viewer viewer;
  viewer.setDocCFile("kit/widget.json");
  viewer.setBasePath("/a/Kit.docset");
  viewer.setCurrentLanguage("swift");
  json page = widget();
  const std::string base = doccIdentifier("Kit", "Kit/Base");
  const std::string unknown = "documentation/Kit/Unknown";
  addReference(page, topicReference("Kit", "Kit/Base", "Base <T>"));
  // An unresolvable reference with markup in its title, which must come out escaped and unlinked.
  page["references"]["x"] = {{"type", "unresolvable"}, {"title", "NSObject & <Co>"}, {"identifier", "x"}};
  page["references"]["web"] = {{"type", "link"}, {"title", "Web"}, {"url", "https://example.com/a'b"}};
  // A link reference with a `javascript:` address; the cases show it rendered with "#" as its
  // href.
  page["references"]["script"] = {{"type", "link"}, {"title", "Script"}, {"url", "javascript:alert(1)"}};
  // The references are read from the page given here, so the page must be set again after any
  // reference changes, as is done further down.
  viewer.setJson(page);

  auto linked = [](const std::string& href, const std::string& indent, const std::string& title) {
    return "<li class='topicsummary-section-item overflow-visible'><a class='symbol-name' href='" + href +
           "'><code><span class='quor-indent'>" + indent + "</span>" + title + "</code></a></li>";
  };
  // One indent level; level 2, for example, gives four `&nbsp;`.
  const std::string two = "&nbsp;&nbsp;";
  const std::string baseHref = "quor-apple-api://load?base_path=/a/Kit.docset&docc_file=kit/base.json&language=swift";
  struct Case {
    std::string name;
    json section;
    std::string items;
  };
  std::string deepest;
  // The deepest indent the viewer shows: `kMaxRelationshipIndent` levels of two spaces each.
  for (int i = 0; i < QVXcode12Viewer::kMaxRelationshipIndent; ++i) deepest += two;
  // Shown in the "odd levels" case: −3 gives no indent, 1e300 gives the deepest indent, the text
  // "2" counts as level 2, and 0.9 gives no indent.
  const std::vector<Case> cases = {
      {"levels 0, 1, 2",
       {{"identifiers", {base, base, base}}, {"indentLevels", {0, 1, 2}}},
       linked(baseHref, "", "Base &lt;T&gt;") + linked(baseHref, two, "Base &lt;T&gt;") +
           linked(baseHref, two + two, "Base &lt;T&gt;")},
      {"unresolvable", {{"identifiers", {"x"}}},
       "<li class='topicsummary-section-item overflow-visible'><code><span class='quor-indent'></span>NSObject &amp; "
       "&lt;Co&gt;</code></li>"},
      // Without a reference: the section's own title for it, linked by the
      // identifier.
      {"no reference",
       {{"identifiers", {unknown}}, {"titles", {"Unknown's <T>"}}, {"indentLevels", {1}}},
       linked("quor-apple-api://load?base_path=/a/Kit.docset&docc_file=Kit/Unknown.json&language=swift", two,
              "Unknown's &lt;T&gt;")},
      {"outside links", {{"identifiers", {"web", "script"}}},
       linked("https://example.com/a&#39;b", "", "Web") + linked("#", "", "Script")},
      // Levels out of reason are held to what a tree can show.
      {"odd levels", {{"identifiers", {base, base, base, base}}, {"indentLevels", {-3, 1e300, "2", 0.9}}},
       linked(baseHref, "", "Base &lt;T&gt;") + linked(baseHref, deepest, "Base &lt;T&gt;") +
           linked(baseHref, two + two, "Base &lt;T&gt;") + linked(baseHref, "", "Base &lt;T&gt;")},
      {"no identifiers", {{"title", "Conforms To"}}, ""},
      {"null identifiers", {{"identifiers", nullptr}}, ""},
      {"empty identifiers", {{"identifiers", json::array()}, {"titles", json::array()}}, ""},
  };
  // An absent, null or empty identifiers list yields an empty string, not an empty list element.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(viewer.htmlForRelationshipSection(c.section), c.items);
  }

  // A section must hold what it lists.
  for (const json& broken : {
           // Each entry lacks data the cases above need: `titles` for identifiers without
           // references, `indentLevels` long enough, or the right value types.
           json{{"identifiers", {unknown}}},                                          // no titles
           json{{"identifiers", {unknown, unknown}}, {"titles", {"U"}}},             // titles too short
           json{{"identifiers", {unknown}}, {"titles", "U"}},                        // titles not a list
           json{{"identifiers", {unknown}}, {"titles", {json::array()}}},            // a title not a text
           json{{"identifiers", {base, base}}, {"indentLevels", {0}}},               // levels too short
           json{{"identifiers", {base}}, {"indentLevels", {json::array()}}},         // a level not a number
           json{{"identifiers", {base}}, {"indentLevels", 2}},                       // levels not a list
           json{{"identifiers", {7}}},                                               // an identifier not a text
           json{{"identifiers", base}},                                              // identifiers not a list
       }) {
    EXPECT_THROW(viewer.htmlForRelationshipSection(broken), QVRenderingError) << broken.dump();
  }
  // A title is also required on the unresolvable reference itself, not only in the section.
  page["references"]["x"].erase("title");
  viewer.setJson(page);
  EXPECT_THROW(viewer.htmlForRelationshipSection({{"identifiers", {"x"}}}), QVRenderingError);
}

// The Inherits From section lists Base before NSObject even though the identifiers give NSObject
// first. An empty Inherited By section is still shown, with its label and an empty list.
TEST_F(PageRow, InheritanceShowsInTheSidebarAsItsTree) {
  const std::string base = doccIdentifier("Kit", "Kit/Base");
  const std::string object = "doc://Kit/objc(cs)NSObject";
  const json page = widget([&](json& p) {
    addReference(p, topicReference("Kit", "Kit/Base", "Base"));
    p["references"][object] = {{"type", "unresolvable"}, {"title", "NSObject"}, {"identifier", object}};
    p["relationshipsSections"] = json::array({
        {{"type", "inheritsFrom"}, {"kind", "relationships"}, {"title", "Inherits From"}, {"identifiers", {object, base}}},
        {{"type", "inheritedBy"}, {"kind", "relationships"}, {"title", "Inherited By"}, {"identifiers", json::array()}},
    });
    // Modules and variants are removed so the sidebar holds only the two relationship sections
    // under test.
    p["metadata"].erase("modules");
    p["variants"] = json::array();
  });
  // The empty Inherited By list renders as two newlines between its opening and closing tags.
  EXPECT_EQ(sidebar(page),
            "<div class='topicsummary-section'><p class='topicsummary-section-label'>Inherits From</p><ul "
            "class='topicsummary-section-list'>\n"
            "<li class='topicsummary-section-item overflow-visible'><a class='symbol-name' href='" +
                doccLink("kit/base.json", "swift") +
                "'><code><span class='quor-indent'></span>Base</code></a></li>"
                "<li class='topicsummary-section-item overflow-visible'><code><span "
                "class='quor-indent'></span>NSObject</code></li>\n"
                "</ul></div>\n"
                "<div class='topicsummary-section'><p class='topicsummary-section-label'>Inherited By</p><ul "
                "class='topicsummary-section-list'>\n\n</ul></div>\n");
}

// The abstract is always shown when present, even as an empty array. The no-overview note appears
// only when the abstract is missing or null and there are no primary sections.
TEST_F(PageRow, TheAbstractOrTheNoteThatThereIsNone) {
  struct Case {
    std::string name;
    // When set, `abstract` replaces the default page's value; nullopt keeps the default page's
    // abstract.
    std::optional<json> abstract;  // nullopt: none
    json primaryContentSections;   // null: none
    std::string shown;
  };
  // One content section whose paragraph renders after the abstract closes.
  const json declarations = json::array({{{"kind", "content"}, {"content", json::array({paragraph("Body.")})}}});
  const std::string body = "<p><span class='text'>Body.</span></p>\n";
  const std::vector<Case> cases = {
      // Inline content becomes a paragraph; paragraphs stand as they are.
      {"inline", json::array({text("A "), {{"type", "codeVoice"}, {"code", "Widget"}}}), nullptr,
       "<p><span class='text'>A </span><code class='code-voice'>Widget</code></p>\n</div></div>\n"},
      {"paragraph", json::array({paragraph("A widget.")}), nullptr,
       "<p><span class='text'>A widget.</span></p>\n</div></div>\n"},
      {"empty", json::array(), nullptr, "<p></p>\n</div></div>\n"},
      {"null", json(nullptr), nullptr, std::string(kNoOverview) + "</div></div>\n"},
      // The note only when there is nothing to show at all.
      {"no abstract", std::nullopt, json::array(), std::string(kNoOverview) + "</div></div>\n"},
      {"no abstract, no sections", std::nullopt, nullptr, std::string(kNoOverview) + "</div></div>\n"},
      {"sections only", std::nullopt, declarations, "</div></div>\n" + body},
      {"both", json::array({text("A.")}), declarations,
       "<p><span class='text'>A.</span></p>\n</div></div>\n" + body},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json page = widget([&](json& p) {
      if (c.abstract) p["abstract"] = *c.abstract;
      // A null `primaryContentSections` removes the key instead of storing null.
      if (c.primaryContentSections.is_null()) {
        p.erase("primaryContentSections");
      } else {
        p["primaryContentSections"] = c.primaryContentSections;
      }
    });
    EXPECT_EQ(mainColumn(page), c.shown);
  }
}

// The button's href depends on the identifier's form. An identifier without "//" is joined to the
// asset host. One starting with "/" is kept as it is. A full address keeps its host unless its
// scheme is on the script list, and then it becomes "#". The language query is always appended.
TEST_F(PageRow, TheSampleDownloadInItsThreeFormsAndNoScript) {
  // Expected download button; the label defaults to "Download".
  auto button = [](const std::string& href, const std::string& label = "Download") {
    return "<a href='" + href + "' class='downloadsample'><span class='button' aria-label='Download sample code'>" +
           label + "</span></a>\n";
  };
  struct Case {
    json action;
    std::string language;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {{{"identifier", "https/images/x.zip"}}, "swift",
       button("https://docs-assets.developer.apple.com/published/images/x.zip?language=swift")},
      {{{"identifier", "zips/x.zip"}}, "occ",
       button("https://docs-assets.developer.apple.com/published/zips/x.zip?language=objc")},
      {{{"identifier", "/downloads/x.zip"}}, "swift", button("/downloads/x.zip?language=swift")},
      {{{"identifier", "https://example.com/x.zip?a=1&b=2"}}, "swift",
       button("https://example.com/x.zip?a=1&amp;b=2?language=swift")},
      {{{"identifier", "ftp://example.com/x.zip"}}, "swift", button("ftp://example.com/x.zip?language=swift")},
      // Page data in the address stays inside the attribute.
      {{{"identifier", "zips/x'y.zip"}}, "swift",
       button("https://docs-assets.developer.apple.com/published/zips/x&#39;y.zip?language=swift")},
      // A full address that would run script leads nowhere.
      {{{"identifier", "javascript://x%0Aalert(1)"}}, "swift", button("#")},
      {{{"identifier", " JavaScript://x"}}, "swift", button("#")},
      {{{"identifier", "data://text/html,x"}}, "swift", button("#")},
      {{{"identifier", "vbscript://x"}}, "swift", button("#")},
      // "javascript:" without "//" is a name on the asset host.
      {{{"identifier", "javascript:alert(1)"}}, "swift",
       button("https://docs-assets.developer.apple.com/published/javascript:alert(1)?language=swift")},
      // The label: the overriding title as text, else "Download".
      {{{"identifier", "zips/x.zip"}, {"overridingTitle", "Get <b>it</b> & go"}}, "swift",
       button("https://docs-assets.developer.apple.com/published/zips/x.zip?language=swift", "Get &lt;b&gt;it&lt;/b&gt; &amp; go")},
      {{{"identifier", "zips/x.zip"}, {"overridingTitle", ""}}, "swift",
       button("https://docs-assets.developer.apple.com/published/zips/x.zip?language=swift")},
      {{{"identifier", "zips/x.zip"}, {"overridingTitle", nullptr}}, "swift",
       button("https://docs-assets.developer.apple.com/published/zips/x.zip?language=swift")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action.dump());
    const json page = widget([&](json& p) {
      p["abstract"] = json::array({text("A.")});
      p["sampleCodeDownload"] = {{"action", c.action}, {"kind", "sampleDownload"}};
      // Makes the page's own language match the one it is viewed in.
      setPageLanguage(p, c.language);
    });
    // The button comes between the abstract's paragraph and the abstract's closing.
    EXPECT_EQ(mainColumn(page, c.language), "<p><span class='text'>A.</span></p>\n" + c.shown + "</div></div>\n");
  }

  // A download names what it downloads.
  for (const json& broken : {json{{"action", {{"identifier", ""}}}}, json{{"action", json::object()}},
                             json{{"kind", "sampleDownload"}}, json{{"action", "x"}}, json("x"),
                             json{{"action", {{"identifier", 7}}}}}) {
    EXPECT_EQ(render(widget([&](json& p) { p["sampleCodeDownload"] = broken; })), unknownErrorPage()) << broken.dump();
  }
}

// The note shows "Required." when `required` holds a value that counts as true. It adds the
// default-implementation sentence when a `defaultImplementationsSections` key is present, even one
// with no identifiers. The deprecation aside follows the abstract's closing, its text escaped.
TEST_F(PageRow, TheRequiredAndDefaultImplementationNoteAndTheDeprecationAside) {
  struct Case {
    json required;  // null: none
    bool defaultImplementations;
    bool previewing;
    std::string note;
  };
  // The number 1 counts as required; false and null (key left out) do not.
  const std::vector<Case> cases = {
      {true, false, false, "<p><strong>Required.</strong>&nbsp;</p>\n"},
      {true, true, false, "<p><strong>Required.</strong>&nbsp;Default implementation provided.</p>\n"},
      {false, true, false, "<p>Default implementation provided.</p>\n"},
      {nullptr, true, false, "<p>Default implementation provided.</p>\n"},
      {1, false, false, "<p><strong>Required.</strong>&nbsp;</p>\n"},
      {false, false, false, ""},
      {nullptr, false, false, ""},
      // Previews leave the note out.
      {true, true, true, ""},
  };
  const std::string deprecation =
      "<aside class='aside aside-warning'><p class='aside-name'>Deprecated</p>\n"
      "<p><span class='text'>Use &lt;Gear&gt;.</span></p>\n"
      "</aside>\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.required.dump() + (c.defaultImplementations ? " with defaults" : "") +
                 (c.previewing ? " previewed" : ""));
    const json page = widget([&](json& p) {
      p["abstract"] = json::array({text("A.")});
      // A null `required` leaves the key out, so "none" here means absent rather than null.
      if (!c.required.is_null()) p["metadata"]["required"] = c.required;
      if (c.defaultImplementations) {
        // An empty identifiers list is enough for the default-implementation sentence.
        p["defaultImplementationsSections"] = json::array({{{"title", "Defaults"}, {"identifiers", json::array()}}});
      }
      p["deprecationSummary"] = json::array({paragraph("Use <Gear>.")});
    });
    // The full expected main column with both closings; the main-column check trims it to what
    // `mainColumn()` returns.
    const std::string expected = std::string(kMainOpen) + "<p><span class='text'>A.</span></p>\n" + c.note +
                                 "</div></div>\n" + deprecation + "</div>\n</div>\n";
    if (!c.previewing) {
      // Drops the opening and the last 14 characters (two "</div>\n"), matching the cut
      // `mainColumn()` makes.
      EXPECT_EQ(mainColumn(page), expected.substr(kMainOpen.size(), expected.size() - kMainOpen.size() - 14));
      continue;
    }
    // Previews are checked on the whole output of a separate viewer. The page has no platforms, so
    // the output ends with the row and has no availability section.
    archive.addPage("kit/widget.json", page);
    QVXcode12Viewer preview;
    preview.setIsPreviewing(true);
    preview.setUrl(archive.viewURL("kit/widget.json"));
    EXPECT_EQ(preview.htmlOutput(), std::string(kRowOpen) + expected);
  }
}

// Each value of the wrong type fails the whole render, which then equals the error page. Null
// values for the listed keys render exactly like the default page.
TEST_F(PageRow, BadInputGivesTheErrorPage) {
  const std::vector<std::pair<std::string, std::function<void(json&)>>> cases = {
      {"platforms not a list", [](json& p) { p["metadata"]["platforms"] = "iOS"; }},
      {"a platform not an object", [](json& p) { p["metadata"]["platforms"] = json::array({"iOS"}); }},
      {"a deprecation that is not a version",
       [](json& p) { p["metadata"]["platforms"] = json::array({{{"name", "iOS"}, {"deprecatedAt", json::array()}}}); }},
      {"modules not a list", [](json& p) { p["metadata"]["modules"] = "Kit"; }},
      {"a module without name", [](json& p) { p["metadata"]["modules"] = json::array({json::object()}); }},
      {"a relationships section without title",
       [](json& p) { p["relationshipsSections"] = json::array({{{"type", "conformsTo"}, {"identifiers", json::array()}}}); }},
      {"relationships not a list", [](json& p) { p["relationshipsSections"] = json::object(); }},
      {"required not a flag", [](json& p) { p["metadata"]["required"] = json::array(); }},
      {"an abstract that is a text", [](json& p) { p["abstract"] = "A widget."; }},
      {"a deprecation summary that is a text", [](json& p) { p["deprecationSummary"] = "Old."; }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(render(widget(change)), unknownErrorPage());
  }
  // Null values stand for none.
  const std::string plain = render(widget());
  // Each key set to null must render the same as the unchanged page.
  for (const char* key : {"abstract", "deprecationSummary", "sampleCodeDownload", "relationshipsSections",
                          "defaultImplementationsSections", "primaryContentSections"}) {
    EXPECT_EQ(render(widget([&](json& p) { p[key] = nullptr; })), plain) << key;
  }
  for (const char* key : {"platforms", "modules", "required"}) {
    EXPECT_EQ(render(widget([&](json& p) {
                // Modules are set to null in every case, so each comparison is against the page
                // without modules. This shows a null modules renders like an absent one, and a
                // null platforms or required renders like the default page's value.
                p["metadata"]["modules"] = nullptr;
                p["metadata"][key] = nullptr;
              })),
              render(widget([&](json& p) { p["metadata"].erase("modules"); })))
        << key;
  }
}

}  // namespace
