// Classic pages rendered in the test process: the index page, and of a symbol
// page the head, the breadcrumb, the title block and the sidebar. Pages come
// from the fixture store, or are given whole to a renderer that stands in
// for the store's answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/ClassicFixture.h"
#include "fixtures/QueryLog.h"
#include "render/classic/QVViewer.h"

namespace {

using nlohmann::json;
using testing::HasSubstr;
using testing::Not;
using vantel::test::ClassicFixture;

// The one page a render answers with when the page data cannot be rendered; tests compare the
// whole output against it, so a single bad item anywhere must turn the whole page into this text
// and leave no partial HTML behind.
const std::string kGenericError =
    "<html><head><title>Error</title></head><body>Error: Unknown error encountered while generating "
    "HTML.</body></html>";
// Request key of the fixture store's Widget class page; `ClassicFixture::keyURL` turns it into a
// load URL, and the breadcrumb expectations use it as the `request_key` that paths resolving to
// this page link to.
const std::string kWidget = "ls/documentation/fixturekit/widget";
// The tiny style sheets of the fixture's Resources, as a head inlines them.
const std::string kStyle =
    "<style type='text/css'>/* style.css */ body { max-width: 100%; }\n/* style_extras.css */\n</style>";
// The index page inlines a third sheet after the two of `kStyle`, in this order; `IndexPage`
// compares the whole page, so any change in order or text fails it.
const std::string kIndexStyle =
    "<style type='text/css'>/* style.css */ body { max-width: 100%; }\n/* style_extras.css */\n/* "
    "style_index_page.css */\n</style>";

// A classic renderer that renders the page JSON a test gives it, as though
// the store had answered with it for `key`.
class GivenPage : public QVViewer {
 public:
  // (Inside the renderer, json names its page.)
  nlohmann::json page;
  // Request key the given page claims to have; `given()` builds the load URL from it and
  // `grabJSON` reports the same key, so the two always agree. Index tests set it before each
  // render to choose the page's language.
  std::string key = "ls/documentation/fixturekit/given";

  // Stands in for the store's lookup: records `key` as the request key, resets the references to
  // an empty object so none carry over from an earlier render, and hands back `page` as the page
  // JSON.
  nlohmann::json grabJSON() override {
    setRequestKey(key);
    references() = nlohmann::json::object();
    return page;
  }
};

// A symbol page with what every page needs, and `more`.
json symbolPage(const json& more) {
  // What `symbolPage` pages have unless `more` replaces it: id 200, Swift as the only language (an
  // empty list turns the page into the languages error), the title "Given" that the title block
  // and breadcrumb show, and the path the opening comments are built from.
  json page = {{"i", 200}, {"l", "swift"}, {"ls", {"swift"}}, {"t", {{"x", "Given"}}}, {"pt", {"documentation/given"}}};
  // `update` replaces whole top-level keys, so `{{"ls", json::array()}}` leaves the page with no
  // languages rather than merging into `{"swift"}`.
  page.update(more);
  return page;
}

// The part of `html` from `start` up to and including the first `end`
// after it; "" when either is missing.
std::string part(const std::string& html, const std::string& start, const std::string& end) {
  // Finds the first `start`; with none the part is empty.
  const size_t from = html.find(start);
  if (from == std::string::npos) return "";
  // The search for `end` begins after `start`, so `part("<h1 a>x</h1>", "<h1", "</h1>")` gives the
  // whole element even when `end` could overlap `start`.
  const size_t to = html.find(end, from + start.size());
  // A missing `end` also gives "", so an `EXPECT_EQ` against a full element fails rather than
  // comparing the rest of the page.
  if (to == std::string::npos) return "";
  return html.substr(from, to + end.size() - from);
}

// Counts overlapping matches, since each search resumes one past the last hit: `count("aaa",
// "aa")` is 2.
size_t count(const std::string& html, const std::string& needle) {
  size_t found = 0;
  for (size_t at = html.find(needle); at != std::string::npos; at = html.find(needle, at + 1)) ++found;
  return found;
}

// Tests of this suite render through two viewers that live for the whole test, so state a render
// leaves behind is visible to the next render on the same viewer.
class ClassicPage : public ::testing::Test {
 protected:
  // Runs once for the whole suite, before any test renders.
  static void SetUpTestSuite() { ClassicFixture::inProcess(); }
  // The static `cleanUp` runs after every test, so whatever it clears does not carry from one test
  // into the next.
  void TearDown() override { QVViewer::cleanUp(); }

  // Reuses `viewer_` across calls; `IndexPagesKeepWhatTheLastPageSet` relies on that to see what
  // one render leaves for the next.
  std::string render(const std::string& url) {
    viewer_.setUrl(url);
    return viewer_.htmlOutput();
  }

  // The URL is built from the current `key`, so a test that changes `given_.key` first gets a page
  // rendered under that key.
  std::string given(const json& page) {
    given_.page = page;
    given_.setUrl("quor-apple-api://load?request_key=" + given_.key);
    return given_.htmlOutput();
  }

  // Reads pages from the fixture store; its `type()`, `json()` and other state describe its last
  // render only.
  QVViewer viewer_;
  // Renders the JSON a test hands to `given()`; separate from `viewer_`, so its state never mixes
  // with that of store pages.
  GivenPage given_;
};

// With `language=occ` Objective-C is the current language: it is shown as a disabled span, Swift
// becomes a link, and every topic link carries `language=occ`.
TEST_F(ClassicPage, IndexPage) {
  const std::string html = render("quor-apple-api://load?index_page=1&language=occ");
  EXPECT_EQ(
      html,
      "<!DOCTYPE html><html lang='en'><!--Online page at https://developer.apple.com/reference?language=objc-->"
      "<!--Local page at https://developer.apple.com/reference?language=objc--><head><title>API Reference</title>" +
          kIndexStyle +
          "<meta charset='utf-8' /><meta name='viewport' content='width=device-width, initial-scale=1.0' /></head>"
          "<body class='index-page'>\n"
          "<div id='app'><div class='modules'><main role='main' id='main' class='main' tabindex='0'>\n"
          "<div class='hero'><div class='row'><div class='column large-12 medium-12 small-12'><div "
          "style='padding-top:40px'>\n"
          "<div class='hero-icon icon-reference'></div><h1 class='hero-title'>API Reference</h1><p "
          "class='hero-content'>Browse reference documentation for all Apple platforms.</p><p></p>\n"
          "<ul class='topicsummary-section-list'>\n"
          "<li class='topicsummary-section-item languages-list-item'>\n"
          "<a href='quor-apple-api://load?request_key=as' data-language='swift'>Swift</a>\n"
          "</li>\n"
          "<li class='topicsummary-section-item languages-list-item current-language'>\n"
          "<span aria-label='Objective-C: Current language' aria-disabled='true' "
          "data-language='occ'>Objective-C</span>\n"
          "</li>\n"
          "</ul>\n"
          "<p></p></div></div></div></div>\n"
          "<section class='section categories'><div class='section-content'>\n"
          "<div class='category row' id='app-frameworks'>\n"
          "<div class='category-details column large-3 medium-3 small-12'>\n"
          "<div class='category-icon'></div>\n"
          "<h2 class='category-title'>App Frameworks</h2>\n"
          "</div>\n"
          "<div class='column large-9 medium-9 small-12'><ul class='category-list'>\n"
          "<li class='category-list-item'><a href='quor-apple-api://load?topic_id=150&language=occ'>alphaKit</a></li>\n"
          "<li class='category-list-item'><a href='quor-apple-api://load?topic_id=100&language=occ'>FixtureKit</a>"
          "</li>\n"
          "</ul></div>\n"
          "</div>\n"
          "<div class='category row' id='web'>\n"
          "<div class='category-details column large-3 medium-3 small-12'>\n"
          "<div class='category-icon'></div>\n"
          "<h2 class='category-title'>Web</h2>\n"
          "</div>\n"
          "<div class='column large-9 medium-9 small-12'><ul class='category-list'>\n"
          "<li class='category-list-item'><a href='quor-apple-api://load?topic_id=160&language=occ'>WebFixtures</a>"
          "</li>\n"
          "</ul></div>\n"
          "</div>\n"
          "</div></section>\n"
          "</main></div></div>\n"
          "</body></html>\n");
  // Sorted where the items stand.
  EXPECT_EQ(viewer_.json()["Index_Page"][0]["nm"], "alphaKit");
  // After the render the viewer's JSON holds the index items already sorted: alphaKit first and
  // WebFixtures, the only Web item, third, matching the order of the page.
  EXPECT_EQ(viewer_.json()["Index_Page"][2]["nm"], "WebFixtures");

  // Without a `language` parameter the index is Swift's: Swift is the current span, Objective-C
  // the link, and topic links carry `language=swift`.
  const std::string swift = render("quor-apple-api://load?index_page=1");
  EXPECT_THAT(swift, HasSubstr("<li class='topicsummary-section-item languages-list-item current-language'>\n<span "
                               "aria-label='Swift: Current language' aria-disabled='true' data-language='swift'>Swift"
                               "</span>\n</li>\n<li class='topicsummary-section-item languages-list-item'>\n<a "
                               "href='quor-apple-api://load?request_key=ac' data-language='occ'>Objective-C</a>"));
  EXPECT_THAT(swift, HasSubstr("<a href='quor-apple-api://load?topic_id=100&language=swift'>FixtureKit</a>"));
}

// Categories get ids from their titles, appear in a fixed order whatever order the items come in,
// and any malformed item fails the whole index.
TEST_F(ClassicPage, IndexItemsAndCategories) {
  // Key "as" gives a Swift index page; any other key gives an Objective-C one.
  auto index = [&](const json& items, const std::string& key = "as") {
    given_.key = key;
    return given(json{{"Index_Page", items}, {"l", key == "as" ? "swift" : "occ"}});
  };
  // One Web item makes exactly one category row, with the id "web".
  const std::string web = index(json::array({{{"i", 1}, {"nm", "W"}, {"cg", {{"t", "Web"}}}}}));
  EXPECT_EQ(count(web, "<div class='category row'"), 1u);
  EXPECT_THAT(web, HasSubstr("<div class='category row' id='web'>"));
  // The id is the title in lower case with spaces turned to hyphens: "Media and Web" becomes
  // "media-and-web".
  EXPECT_THAT(index(json::array({{{"i", 1}, {"nm", "M"}, {"cg", {{"t", "Media and Web"}}}}})),
              HasSubstr("<div class='category row' id='media-and-web'>"));

  // Every used category in the fixed order, each item once, in reading order.
  const std::string all = index(json::array({{{"i", 1}, {"nm", "Zeta"}, {"cg", {{"t", "System"}}}},
                                             {{"i", 2}, {"nm", "\u00E9clair"}, {"cg", {{"t", "System"}}}},
                                             {{"i", 3}, {"nm", "alpha"}, {"cg", {{"t", "System"}}}},
                                             {{"i", 4}, {"nm", "Alpha"}, {"cg", {{"t", "System"}}}},
                                             {{"i", 5}, {"nm", "Tools"}, {"cg", {{"t", "Developer Tools"}}}},
                                             {{"i", 6}, {"nm", "Games"}, {"cg", {{"t", "Graphics and Games"}}}}}));
  // Items arrive System first, yet the rows must come out Graphics and Games, Developer Tools,
  // System.
  const size_t graphics = all.find("id='graphics-and-games'");
  const size_t tools = all.find("id='developer-tools'");
  const size_t system = all.find("id='system'");
  EXPECT_LT(graphics, tools);
  EXPECT_LT(tools, system);
  // Without this check a missing System row (npos, the largest value) would still pass the
  // comparison above.
  EXPECT_NE(system, std::string::npos);
  // Within System: "alpha" (id 3) ahead of "Alpha" (id 4), then "éclair" between them and "Zeta",
  // so neither case nor the accent puts a name after Z.
  EXPECT_THAT(all.substr(system),
              HasSubstr(">alpha</a></li>\n<li class='category-list-item'><a "
                        "href='quor-apple-api://load?topic_id=4&language=swift'>Alpha</a></li>\n<li "
                        "class='category-list-item'><a href='quor-apple-api://load?topic_id=2&language="
                        "swift'>\u00E9clair</a></li>\n<li class='category-list-item'><a "
                        "href='quor-apple-api://load?topic_id=1&language=swift'>Zeta</a>"));
  // Names open no markup; ids stay in their attributes.
  EXPECT_THAT(index(json::array({{{"i", "1' x='"}, {"nm", "<b>Kit</b> &amp; more"}, {"cg", {{"t", "Web"}}}}})),
              HasSubstr("<a href='quor-apple-api://load?topic_id=1&#39; x=&#39;&language=swift'>&lt;b>Kit&lt;/b> &amp; "
                        "more</a>"));

  // Any language but Swift counts as Objective-C.
  given_.key = "aj";
  // Key "aj" with language "javascript" renders Objective-C as the current language.
  EXPECT_THAT(given({{"Index_Page", json::array()}, {"l", "javascript"}}),
              HasSubstr("<li class='topicsummary-section-item languages-list-item current-language'>\n<span "
                        "aria-label='Objective-C: Current language'"));

  // Each of these fails: "Tools" and "web" are not category titles as written, an empty title, a
  // missing category, a missing id and a missing name.
  const std::vector<json> bad = {
      json::array({{{"i", 1}, {"nm", "T"}, {"cg", {{"t", "Tools"}}}}}),
      json::array({{{"i", 1}, {"nm", "T"}, {"cg", {{"t", "web"}}}}}),
      json::array({{{"i", 1}, {"nm", "T"}, {"cg", {{"t", ""}}}}}),
      json::array({{{"i", 1}, {"nm", "T"}}}),
      json::array({{{"nm", "T"}, {"cg", {{"t", "Web"}}}}}),
      json::array({{{"i", 1}, {"cg", {{"t", "Web"}}}}}),
  };
  // One bad item is enough for the whole index to become the generic error page.
  for (const json& items : bad) EXPECT_EQ(index(items), kGenericError) << items.dump();
}

// The store's Widget page: head, breadcrumb, title block and sidebar, and what the render leaves
// in the viewer afterwards.
TEST_F(ClassicPage, SymbolPageHeadAndSidebar) {
  const std::string html = render(ClassicFixture::keyURL(kWidget));
  // Compares everything up to and including "<body>" (6 characters); unlike the index head, a
  // symbol page's head carries the forced-platform meta.
  EXPECT_EQ(html.substr(0, html.find("<body>") + 6),
            "<!DOCTYPE html><html lang='en'><!--Online page at "
            "https://developer.apple.com/documentation/fixturekit/widget--><!--Local page at "
            "apple-reference-documentation://ls/documentation/fixturekit/widget--><head><title>Widget</title>" +
                kStyle +
                "<meta charset='utf-8' /><meta id='quor_forced_page_platform' data-platform='quortoc2'><meta "
                "name='viewport' content='width=device-width, initial-scale=1.0' /></head><body>");
  // The second path starts where the first did; the third has no page.
  EXPECT_EQ(part(html, "<nav", "</nav>"),
            "<nav id='localnav' class='localnav' role='navigation'><div class='breadcrumb'>\n"
            "<ul class='localnav-menu-items' aria-label='Breadcrumb'>\n"
            "<li class='localnav-menu-item more'>\n"
            "<a href='quor-apple-api://load?request_key=ls/documentation/fixturekit' "
            "class='localnav-menu-link'>FixtureKit</a>\n"
            "</li>\n"
            "<li class='localnav-menu-item'><span class='localnav-menu-link current'>Widget</span></li>\n"
            "</ul>\n"
            "</div></nav>");
  // The eyebrow "Class" comes from the page's kind.
  EXPECT_EQ(part(html, "<h1", "</h1>"),
            "<h1 class='pagetitle'>\n<span class='eyebrow'>Class</span>\n<span "
            "class='pagetitle-name'>Widget</span>\n</h1>");
  // The render also leaves the page's type in the viewer.
  EXPECT_EQ(viewer_.type(), "Class");

  // The sidebar's sections in their order; Swift is offered before
  // Objective-C, though the page lists them the other way round.
  const std::string sidebar = part(html, "<div class='topicsummary ", "</div>\n<div class='primarycontent");
  // Collects where each label first appears; a missing label gives npos and is reported by name
  // below.
  std::vector<size_t> order;
  for (const char* label : {">Language<", ">Swift<", ">Objective-C<", ">SDKs<", ">iOS 13.0+<", ">macOS 10.15-12.0<",
                            ">Framework<", ">Inherits From<", "FixtureObject</code>", "FixtureRoot</code>",
                            ">Conforms To<", ">Equatable<", ">WidgetDrawing<"}) {
    order.push_back(sidebar.find(label));
    EXPECT_NE(order.back(), std::string::npos) << label;
  }
  // Sorted positions prove the sections and entries stand in the listed order.
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  // FixtureRoot, at `indentLevel` 1, gets an indent block of two non-breaking spaces before its
  // name.
  EXPECT_THAT(sidebar,
              HasSubstr("<li class='topicsummary-section-item overflow-visible'><a class='symbol-name' "
                        "href='quor-apple-api://load?topic_id=901&language=swift' title='FixtureRoot'><code><div "
                        "class='quor-indent'>&nbsp;&nbsp;</div>FixtureRoot</code></a></li>"));
  // The Widget page gets neither of these sections.
  EXPECT_THAT(sidebar, Not(HasSubstr("Adopted By")));
  EXPECT_THAT(sidebar, Not(HasSubstr("Generic Constraints")));
  // The sections end the main element, then the script follows.
  EXPECT_THAT(html, testing::EndsWith("</div></div></section></div></section>\n</main></div></div>\n<script "
                                      "type=\"text/javascript\">/* prism.js */\n</script>\n</body></html>\n"));

  // Set before any HTML was written.
  EXPECT_EQ(viewer_.inheritances(), json::array({{{"i", 900}, {"nm", "FixtureObject"}, {"indentLevel", 0}},
                                                 {{"i", 901}, {"nm", "FixtureRoot"}, {"indentLevel", 1}}}));
  // Previewed ids are held as strings, though the page gives them as numbers.
  EXPECT_EQ(viewer_.previewedSymbolIds(), (std::set<std::string>{"201", "202", "203", "205", "206"}));
}

// A page path full of markup must neither close the opening HTML comments nor put a script in the
// page.
TEST_F(ClassicPage, PageDataCannotEndTheOpeningComments) {
  const std::string html = given(symbolPage({{"pt", {"documentation/x--><script>alert(1)</script><!--"}}}));
  // Markup characters in the path are percent-encoded: `>` becomes %3E and `<` becomes %3C, so the
  // embedded "-->" becomes "--%3E" and cannot end the comment.
  EXPECT_THAT(html, testing::StartsWith("<!DOCTYPE html><html lang='en'><!--Online page at "
                                        "https://developer.apple.com/documentation/"
                                        "x--%3E%3Cscript%3Ealert(1)%3C/script%3E%3C!----><!--Local page at "));
  // No script element survives anywhere in the page.
  EXPECT_THAT(html, Not(HasSubstr("<script>")));
  // Exactly two comment ends remain: those of the online and local comments.
  EXPECT_EQ(count(html, "-->"), 2u);
}

// An index render leaves the inheritances, previewed ids and type of the last symbol page as they
// were; the next symbol page replaces all three.
TEST_F(ClassicPage, IndexPagesKeepWhatTheLastPageSet) {
  render(ClassicFixture::keyURL(kWidget));
  const json inheritances = viewer_.inheritances();
  const std::set<std::string> previewed = viewer_.previewedSymbolIds();
  render("quor-apple-api://load?index_page=1");
  EXPECT_EQ(viewer_.inheritances(), inheritances);
  EXPECT_EQ(viewer_.previewedSymbolIds(), previewed);
  EXPECT_EQ(viewer_.type(), "Class");
  // Another symbol page starts afresh.
  render(ClassicFixture::keyURL("ls/documentation/fixturekit"));
  // The framework page has no inheritances and previews only 202, so nothing of the Widget page is
  // left.
  EXPECT_EQ(viewer_.inheritances(), json::array());
  EXPECT_EQ(viewer_.previewedSymbolIds(), (std::set<std::string>{"202"}));
  EXPECT_EQ(viewer_.type(), "Framework");
}

// Breadcrumbs built from the page's modules and parent; here, unlike the hierarchy form, the list
// opens with no newline after the breadcrumb div.
TEST_F(ClassicPage, ModuleBreadcrumb) {
  // A method page: the module links by topic id, and the parent adds its USR percent-encoded,
  // `c:objc(cs)FKWidget` becoming `c%3Aobjc%28cs%29FKWidget`.
  const std::string draw = render(ClassicFixture::keyURL("ls/documentation/fixturekit/widget/1000201-draw"));
  EXPECT_EQ(part(draw, "<nav", "</nav>"),
            "<nav id='localnav' class='localnav' role='navigation'><div class='breadcrumb'><ul "
            "class='localnav-menu-items' aria-label='Breadcrumb'>\n"
            "<li class='localnav-menu-item more'>\n"
            "<a href='quor-apple-api://load?topic_id=100&language=swift' class='localnav-menu-link'>FixtureKit</a>\n"
            "</li>\n"
            "<li class='localnav-menu-item more'>\n"
            "<a href='quor-apple-api://load?topic_id=200&language=swift&usr=c%3Aobjc%28cs%29FKWidget' "
            "class='localnav-menu-link'>Widget</a>\n"
            "</li>\n"
            "<li class='localnav-menu-item'><span class='localnav-menu-link current'>draw(in:)</span></li>\n"
            "</ul></div></nav>");

  // A module known by topic id links with `topic_id`.
  const json kit = {{"t", {{"x", "FixtureKit"}}}, {"i", 100}};
  // A module known by a doc path links by request key: this path resolves to the Widget page's
  // key.
  const json byPath = {{"t", {{"x", "By Path"}}}, {"pt", {"doc://reference/fixturekit/widget"}}};
  // Two modules in one item; a parent without a USR links by topic alone.
  const std::string two = given(symbolPage({{"md", {kit, byPath}}, {"pa", {{"i", 200}, {"t", {{"x", "Widget"}}}}}}));
  // Both modules share one item, joined by an " or " span; the parent, lacking a USR, gets an
  // empty `usr=`.
  EXPECT_THAT(two, HasSubstr("<li class='localnav-menu-item more'>\n"
                             "<a href='quor-apple-api://load?topic_id=100&language=swift' "
                             "class='localnav-menu-link'>FixtureKit</a>\n"
                             "<span class='localnav-menu-link current'> or </span>\n"
                             "<a href='quor-apple-api://load?request_key=" +
                             kWidget +
                             "' class='localnav-menu-link'>By Path</a>\n"
                             "</li>\n"
                             "<li class='localnav-menu-item more'>\n"
                             "<a href='quor-apple-api://load?topic_id=200&language=swift&usr=' "
                             "class='localnav-menu-link'>Widget</a>\n</li>"));
  // An empty module list still makes a breadcrumb; a parent alone makes none.
  EXPECT_EQ(part(given(symbolPage({{"md", json::array()}})), "<nav", "</nav>"),
            "<nav id='localnav' class='localnav' role='navigation'><div class='breadcrumb'><ul "
            "class='localnav-menu-items' aria-label='Breadcrumb'>\n<li class='localnav-menu-item more'>\n</li>\n<li "
            "class='localnav-menu-item'><span class='localnav-menu-link current'>Given</span></li>\n</ul></div></nav>");
  // A parent without any module list yields no breadcrumb at all.
  EXPECT_THAT(given(symbolPage({{"pa", {{"i", 200}, {"t", {{"x", "Widget"}}}}}})), Not(HasSubstr("<nav")));
  // A module known by a path that names no page.
  EXPECT_EQ(given(symbolPage({{"md", {{{"t", {{"x", "Gone"}}}, {"pt", {"doc://reference/nothing"}}}}}})),
            kGenericError);
  // A module with neither an id nor a path fails the page.
  EXPECT_EQ(given(symbolPage({{"md", {{{"t", {{"x", "Gone"}}}}}}})), kGenericError);
}

// Each hierarchy path makes its own list that ends with the page's title; unknown ids drop out,
// and among paths that begin with the same topic only the first is kept.
TEST_F(ClassicPage, HierarchyBreadcrumb) {
  // Each page also carries an empty module list.
  const auto nav = [&](const json& hierarchy) {
    return part(given(symbolPage({{"hi", hierarchy}, {"md", json::array()}})), "<nav", "</nav>");
  };
  // Hierarchy items link by the request key of the store's page, not by topic id.
  const std::string kitItem =
      "<li class='localnav-menu-item more'>\n<a href='quor-apple-api://load?request_key=ls/documentation/fixturekit' "
      "class='localnav-menu-link'>FixtureKit</a>\n</li>\n";
  const std::string widgetItem =
      "<li class='localnav-menu-item more'>\n<a href='quor-apple-api://load?request_key=" + kWidget +
      "' class='localnav-menu-link'>Widget</a>\n</li>\n";
  // Closes every list: the page's own title as the current item.
  const std::string end =
      "<li class='localnav-menu-item'><span class='localnav-menu-link current'>Given</span></li>\n</ul>\n";
  // Unlike the module breadcrumb, the hierarchy form puts a newline after the breadcrumb div.
  const std::string open = "<nav id='localnav' class='localnav' role='navigation'><div class='breadcrumb'>\n";
  // With paths [100], ["100", 200] and [100.0], only [100] is kept, so Widget (200) never appears;
  // 8888 is dropped from [100, 8888, 200], leaving FixtureKit then Widget.
  const std::string list = "<ul class='localnav-menu-items' aria-label='Breadcrumb'>\n";
  // Two different starts: two lists, each ending with the page.
  EXPECT_EQ(nav({{{{"i", 100}}, {{"i", 8888}}, {{"i", 200}}}, {{{"i", 200}}}}),
            open + list + kitItem + widgetItem + end + list + widgetItem + end + "</div></nav>");
  // Paths starting with the same topic, whatever its spelling, make one.
  EXPECT_EQ(nav({{{{"i", 100}}}, {{{"i", "100"}}, {{"i", 200}}}, {{{"i", 100.0}}}}),
            open + list + kitItem + end + "</div></nav>");
  // Paths the store knows nothing of leave an empty breadcrumb.
  EXPECT_EQ(nav({{{{"i", 8888}}}, {{{"i", ""}}}, {{{"x", 1}}}, json::array()}), open + "</div></nav>");
}

// Each case adds `more` to the base page and gives the expected eyebrow text and the type the
// viewer must hold afterwards.
TEST_F(ClassicPage, TitleBlock) {
  struct Case {
    json more;
    // Compared as escaped HTML.
    std::optional<std::string> eyebrow;  // none: no eyebrow
    // Raw text as `type()` returns it; none means the render leaves no type.
    std::optional<std::string> type;
  };
  // "rg" replaces the eyebrow text of the kind; a "sampleCode" role wins over an instance-method
  // kind; frameworks are typed but get no eyebrow; `<` in the eyebrow is escaped while the type
  // keeps the raw text.
  const std::vector<Case> cases = {
      {{{"k", "cl"}}, "Class", "Class"},
      {{{"k", "instm"}, {"rg", "Generic Instance Method"}}, "Generic Instance Method", "Generic Instance Method"},
      // Frameworks show no eyebrow but are typed.
      {{{"k", "pseudo"}, {"r", "collection"}}, std::nullopt, "Framework"},
      {{{"r", "pseudoCollection"}}, std::nullopt, "Framework"},
      {{{"k", "instm"}, {"r", "sampleCode"}}, "Sample Code", "Sample Code"},
      {{{"r", "sampleCode"}}, "Sample Code", "Sample Code"},
      {{{"r", "article"}}, "Article", "Article"},
      {{{"r", "symbol"}}, std::nullopt, std::nullopt},
      {{{"k", "cl"}, {"rg", "<T> & Co"}}, "&lt;T> & Co", "<T> & Co"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.more.dump());
    // A stale type before each render proves a case expecting none really clears it.
    given_.setType("left over");
    const std::string html = given(symbolPage(c.more));
    const std::string eyebrow = c.eyebrow ? "<span class='eyebrow'>" + *c.eyebrow + "</span>\n" : "";
    EXPECT_EQ(part(html, "<h1", "</h1>"),
              "<h1 class='pagetitle'>\n" + eyebrow + "<span class='pagetitle-name'>Given</span>\n</h1>");
    EXPECT_EQ(given_.type(), c.type);
  }
  // An eyebrow to show without a text.
  for (const json& more : {json{{"k", "zzz"}}, json{{"k", "cl"}, {"rg", ""}}, json{{"k", 5}}}) {
    EXPECT_EQ(given(symbolPage(more)), kGenericError) << more.dump();
  }
}

// Sidebar sections built from page data, each checked in isolation through `part`.
TEST_F(ClassicPage, Sidebar) {
  const auto sidebar = [&](const json& more) {
    return part(given(symbolPage(more)), "<div class='topicsummary ", "</div>\n<div class='primarycontent");
  };
  // Platforms in reading order, whatever their case.
  const std::string sdks = sidebar({{"y",
                                     {{{"p", "watchos"}, {"ir", "6.0"}},
                                      {{"p", "Mac Catalyst"}, {"ir", "13.0"}},
                                      {{"p", "ios"}, {"ir", "13.0"}},
                                      {{"p", "macos"}, {"ir", "10.15"}}}}});
  // Whatever order and case the page gives, platforms come out iOS, Mac Catalyst, macOS, watchOS,
  // under their display spellings.
  EXPECT_LT(sdks.find(">iOS 13.0+<"), sdks.find(">Mac Catalyst 13.0+<"));
  EXPECT_LT(sdks.find(">Mac Catalyst 13.0+<"), sdks.find(">macOS 10.15+<"));
  EXPECT_LT(sdks.find(">macOS 10.15+<"), sdks.find(">watchOS 6.0+<"));

  // Conformances sorted without regard to case; adopters without pages go.
  const std::string relations = sidebar({{"co", {{{"i", 2}, {"nm", "b"}}, {{"i", 1}, {"nm", "A"}}}},
                                         {"ab", {{{"i", 8888}, {"nm", "Gone"}}, {{"i", 200}, {"nm", "Widget"}}}}});
  // "A" (id 1) comes before "b" (id 2), the reverse of the page's order.
  EXPECT_EQ(part(relations, "<div class='topicsummary-section conforms-to'>", "</ul></div>"),
            "<div class='topicsummary-section conforms-to'><p class='topicsummary-section-label'>Conforms To</p><ul "
            "class='topicsummary-section-list'>\n"
            "<li class='topicsummary-section-item overflow-visible'><a class='symbol-name' "
            "href='quor-apple-api://load?topic_id=1&language=swift' title='A'><code>A</code></a></li>\n"
            "<li class='topicsummary-section-item overflow-visible'><a class='symbol-name' "
            "href='quor-apple-api://load?topic_id=2&language=swift' title='b'><code>b</code></a></li>\n"
            "</ul></div>");
  EXPECT_THAT(relations, HasSubstr("<p class='topicsummary-section-label'>Adopted By</p><ul "
                                   "class='topicsummary-section-list'>\n<li class='topicsummary-section-item "
                                   "overflow-visible'><a class='symbol-name' "
                                   "href='quor-apple-api://load?topic_id=200&language=swift' "
                                   "title='Widget'><code>Widget</code></a></li>\n</ul></div>"));
  // The page JSON itself loses the adopter without a page, not just the HTML.
  EXPECT_EQ(given_.json()["ab"], json::array({{{"i", 200}, {"nm", "Widget"}}}));
  // Every adopter gone: no section.
  EXPECT_THAT(sidebar({{"ab", {{{"i", 8888}, {"nm", "Gone"}}}}}), Not(HasSubstr("Adopted By")));

  // Generic constraints lose what stands in angle brackets.
  const std::string constraints =
      sidebar({{"Generic_Constraints",
                {"Self : <rt>Widget</rt>", "Element : Collection<Int>", "A<B<C>> & D", "E <x\ny> : F", "G < H"}}});
  // Each `<` up to the next `>` is removed, across newlines too: "A<B<C>> & D" gives "A> & D"; "G
  // < H" has no closing bracket and stays, raw in the title and escaped in the code.
  for (const char* item :
       {"title='Self : Widget'><code>Self : Widget</code>",
        "title='Element : Collection'><code>Element : Collection</code>", "title='A> & D'><code>A> & D</code>",
        "title='E  : F'><code>E  : F</code>", "title='G < H'><code>G &lt; H</code>"}) {
    EXPECT_THAT(constraints, HasSubstr(item));
  }

  // Names open no markup and stay in their attributes.
  const std::string names =
      sidebar({{"co", {{{"i", 1}, {"nm", "<i>A</i>'s"}}}}, {"md", {{{"t", {{"x", "Kit"}}}, {"i", 1}}}}});
  // In the title only the quote is escaped; in the code `<` is.
  EXPECT_THAT(names, HasSubstr("title='<i>A</i>&#39;s'><code>&lt;i>A&lt;/i>'s</code>"));
  // A module given by id shows in the sidebar as plain text, not as a link.
  EXPECT_THAT(names,
              HasSubstr("<p class='topicsummary-section-label'>Framework</p><ul "
                        "class='topicsummary-section-list'>\n<li class='topicsummary-section-item'><span>Kit</span>"
                        "</li>\n</ul></div>"));

  // Only the languages the page names.
  const std::string languages = sidebar({{"ls", {"occ", "swift", "javascript"}}});
  // Swift is offered before Objective-C, though the page names "occ" first.
  EXPECT_LT(languages.find("data-language='swift'"), languages.find("data-language='occ'"));
  EXPECT_THAT(sidebar({{"ls", {"occ"}}}), Not(HasSubstr("data-language='swift'")));

  // Availability without an introduced version is shown by name.
  EXPECT_THAT(sidebar({{"y", {{{"p", "ios"}, {"de", "2.0"}}}}}),
              HasSubstr("<li class='topicsummary-section-item' title='Deprecated in iOS 2.0'><span>iOS</span>"));

  // Each fails the page: a platform with no name, a conformance missing its id or its name, a
  // constraint left empty once "<T>" is removed, a module without a title.
  const std::vector<json> bad = {
      {{"y", {{{"ir", "2.0"}}}}},         {{"co", {{{"nm", "no id"}}}}}, {{"co", {{{"i", 1}}}}},
      {{"Generic_Constraints", {"<T>"}}}, {{"md", {{{"i", 1}}}}},
  };
  for (const json& more : bad) EXPECT_EQ(given(symbolPage(more)), kGenericError) << more.dump();
}

// A page without languages answers plain text, not HTML, whether the list is empty or null.
TEST_F(ClassicPage, PagesWithoutLanguages) {
  EXPECT_EQ(render(ClassicFixture::keyURL("ls/documentation/fixturekit/nolanguages")),
            "Error: Entry without languages definition encountered.");
  for (const json& languages : {json::array(), json(nullptr)}) {
    EXPECT_EQ(given(symbolPage({{"ls", languages}})), "Error: Entry without languages definition encountered.");
  }
  // Failures before the sidebar come first.
  EXPECT_EQ(given(symbolPage({{"ls", json::array()}, {"k", "zzz"}})), kGenericError);
}

// In testing and dumping modes no link uses the app's scheme; links point to HTML files named
// after request keys.
TEST_F(ClassicPage, DumpedAndTestedPagesLinkToFiles) {
  viewer_.setIsTesting(true);
  for (const std::string& url : {ClassicFixture::keyURL(kWidget), std::string("quor-apple-api://load?index_page=1"),
                                 ClassicFixture::keyURL("ls/documentation/fixturekit/widget/1000201-draw")}) {
    const std::string html = render(url);
    EXPECT_THAT(html, HasSubstr("<html"));
    EXPECT_EQ(count(html, "quor-apple-api:"), 0u) << html;
  }
  // The Objective-C version of a page is linked under its "lc" key.
  EXPECT_THAT(render(ClassicFixture::keyURL(kWidget)),
              HasSubstr("<a href='lc/documentation/fixturekit/widget.html' data-language='occ'>"));

  viewer_.setIsTesting(false);
  // Dumping links the style sheets from Resources rather than inlining them.
  viewer_.setIsDumping(true);
  const std::string symbol = render(ClassicFixture::keyURL(kWidget));
  EXPECT_THAT(symbol, HasSubstr("<title>Widget</title><link href='Resources/style.css' rel='stylesheet' "
                                "type='text/css'><link href='Resources/style_extras.css' rel='stylesheet' "
                                "type='text/css'><meta charset='utf-8' />"));
  EXPECT_THAT(symbol, HasSubstr("<a href='ls/documentation/fixturekit.html' class='localnav-menu-link'>"));
  const std::string index = render("quor-apple-api://load?index_page=1&language=occ");
  EXPECT_THAT(index, HasSubstr("<title>API Reference</title><link href='Resources/style.css' rel='stylesheet' "
                               "type='text/css'><link href='Resources/style_extras.css' rel='stylesheet' "
                               "type='text/css'><link href='Resources/style_index_page.css' rel='stylesheet' "
                               "type='text/css'><meta charset='utf-8' />"));
  // The Swift index is linked as the file named after its key.
  EXPECT_THAT(index, HasSubstr("<a href='as.html' data-language='swift'>Swift</a>"));
  EXPECT_THAT(index, HasSubstr("<a href='ls/documentation/fixturekit.html'>FixtureKit</a>"));
  // Topics without pages in either language.
  EXPECT_THAT(index, HasSubstr("<a href='404.html'>alphaKit</a>"));
}

// Previewed ids come from the "s" lists of task sections; a section with an empty list or none
// adds nothing.
TEST_F(ClassicPage, PreviewedSymbolsAreKnownBeforeTheirLinks) {
  const json page = symbolPage(
      {{"c",
        {{{"r", "task"},
          {"s", {{{"i", 201}, {"k", "instm"}}, {{"i", 200}, {"k", "cl"}}, {{"i", "12345"}, {"k", "instp"}}}}},
         {{"r", "task"}, {"s", json::array()}},
         {{"r", "task"}}}}});
  given(page);
  // Ids without pages are there too: their links stay on the page.
  EXPECT_EQ(given_.previewedSymbolIds(), (std::set<std::string>{"201", "12345"}));
  json unknown = page;
  unknown["c"][0]["s"].push_back({{"i", 3}, {"k", "zzz"}});
  // A previewed symbol of unknown kind fails the page.
  EXPECT_EQ(given(unknown), kGenericError);
  json withoutId = page;
  withoutId["c"][0]["s"].push_back({{"k", "instm"}});
  // So does one without an id.
  EXPECT_EQ(given(withoutId), kGenericError);
}

// The first renders fill whatever the store keeps; repeating them must give identical pages
// without a single statement on any of the three databases.
TEST_F(ClassicPage, ARenderedPageAsksTheStoreNothingAgain) {
  QVXcodeHelper& store = QVXcodeHelper::sharedXcodeHelper();
  const std::string first = render(ClassicFixture::keyURL(kWidget));
  const std::string index = render("quor-apple-api://load?index_page=1&language=occ");
  // Statements are logged only between `watch` and `stop`, so the first two renders are not
  // counted.
  vantel::test::QueryLog log;
  log.watch(store.cacheDB());
  log.watch(store.mapDB());
  log.watch(store.docsetDB());
  EXPECT_EQ(render(ClassicFixture::keyURL(kWidget)), first);
  EXPECT_EQ(render("quor-apple-api://load?index_page=1&language=occ"), index);
  log.stop(store.cacheDB());
  log.stop(store.mapDB());
  log.stop(store.docsetDB());
  EXPECT_EQ(log.statements(), std::vector<std::string>());
}

}  // namespace
