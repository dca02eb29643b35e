// The main column of classic pages and the inline previews that show the
// same body inside symbol rows: abstract, sample download, declarations and
// type details, constraints, parameters, values, the overview with its
// sub-sections, and what a preview shows instead. Pages come from the
// fixture store, or are given whole to a renderer that stands in for the
// store's answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/ClassicGivenPage.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVRenderingError.h"
#include "render/classic/QVViewer.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HasSubstr;
using testing::Not;
using vantel::test::content;
using vantel::test::count;
using vantel::test::GivenPage;
using vantel::test::kClassicGenericError;
using vantel::test::part;
using vantel::test::symbolPage;

// Opening tag of the main column; column() cuts from here, so every expected column begins with
// it.
const std::string kColumn =
    "<div class='primarycontent column large-9 medium-9 small-12 large-pull-3 medium-pull-3 small-pull-0'>\n";
// In the cases below this rule follows the abstract block when a declaration is shown, or when an
// abstract and an overview are both given.
const std::string kRule = "<hr class='topic-abstract-rule' aria-hidden='true'>\n";

// given() renders a whole page from JSON; column() and preview() narrow that output to the part
// each test compares.
class ClassicMainColumn : public vantel::test::ClassicGivenPageTest {
 protected:
  // The main column of a given page without sections below it, up to the
  // end of the row it shares with the sidebar.
  std::string column(const json& more) {
    const std::string html = given(symbolPage(more));
    // The cut runs from the column's opening tag up to, not including, </main>; when either marker
    // is absent the whole output comes back, so an error page compares as itself.
    const size_t from = html.find(kColumn);
    const size_t to = html.find("</main>");
    if (from == std::string::npos || to == std::string::npos) return html;
    return html.substr(from, to - from);
  }
  // The preview of a given page, as a symbol row shows it.
  std::string preview(const json& page) {
    // A separate GivenPage for each call, holding only the page passed in.
    GivenPage previewer;
    previewer.page = page;
    // The URL's key comes from previewer.key, so it names the page being previewed.
    previewer.setUrl("quor-apple-api://load?request_key=" + previewer.key);
    // Previewing mode is set before the HTML is asked for; the tests below show it rejects shapes
    // a full page accepts, such as a fourth sub-section level.
    previewer.setIsPreviewing(true);
    return previewer.previewHTMLOutput();
  }
};

// Each case pairs page fields with the exact column. Without abstract or overview the abstract
// block reads No overview available; an overview alone leaves that block empty. Once a declaration
// is shown the overview is headed Discussion, but a page with r collection drops its declaration
// and keeps the Overview heading.
TEST_F(ClassicMainColumn, Shapes) {
  const json abstract = content("<a><p>Abstract.</p></a>");
  const json overview = content("<d><p>Overview.</p></d>");
  const json declaration = {{"x", "<dc><syntaxtype.keyword>func</syntaxtype.keyword> f()</dc>"}};
  const std::string abstractBlock =
      kColumn +
      "<div class='topic-abstract'>\n<div class=\"abstract formatted-content\"><p>Abstract.</p></div>\n</div>\n";
  const std::string emptyAbstractBlock = kColumn + "<div class='topic-abstract'>\n</div>\n";
  const std::string declarationSection =
      "<section id='declarations' class='section'><h2>Declaration</h2>\n<div class='declaration code-listing'><pre "
      "class=\"code-source\" data-language=\"swift\"><code class=\"syntax-code-text language-swift\"><span "
      "class=\"syntax-keyword\">func</span> f()</code></pre></div>\n</section>\n";
  const auto overviewSection = [](const std::string& heading) {
    return "<section id='overview' class='section'><h2>" + heading +
           "</h2><div class='formatted-content'>\n<div class=\"discussion formatted-content\"><p>Overview.</p></div>\n"
           "</div></section>\n";
  };
  // Two closing divs end every expected column, just before </main>.
  const std::string end = "</div>\n</div>\n";
  struct Case {
    const char* what;
    json more;
    std::string column;
  };
  // The See Also overview yields the rule but no overview section. A required member gets a
  // Required line inside the abstract block, and its deprecation becomes a warning aside after it.
  // Return value and possible values get their own sections, each value, string or number, in its
  // own dt.
  const std::vector<Case> cases = {
      {"abstract alone", {{"a", abstract}}, abstractBlock + end},
      {"nothing at all", json::object(),
       kColumn + "<div class='topic-abstract'>\n<p class='no-overview'>No overview available.</p>\n</div>\n" + end},
      {"an overview without abstract", {{"o", overview}}, emptyAbstractBlock + overviewSection("Overview") + end},
      {"abstract and overview",
       {{"a", abstract}, {"o", overview}},
       abstractBlock + kRule + overviewSection("Overview") + end},
      {"a declaration",
       {{"a", abstract}, {"o", overview}, {"d", json::array({declaration})}},
       abstractBlock + kRule + declarationSection + overviewSection("Discussion") + end},
      {"a declaration without abstract or overview",
       {{"d", json::array({declaration})}},
       kColumn + "<div class='topic-abstract'>\n<p class='no-overview'>No overview available.</p>\n</div>\n" + kRule +
           declarationSection + end},
      // A framework's import is no declaration.
      {"a framework",
       {{"a", abstract}, {"o", overview}, {"d", json::array({declaration})}, {"k", "pseudo"}, {"r", "collection"}},
       abstractBlock + kRule + overviewSection("Overview") + end},
      {"a framework without overview",
       {{"a", abstract}, {"d", json::array({declaration})}, {"r", "collection"}},
       abstractBlock + end},
      // An overview that is nothing but a See Also list.
      {"a See Also overview",
       {{"a", abstract}, {"o", content("<d><See><p>Elsewhere.</p></See></d>")}},
       abstractBlock + kRule + end},
      {"a required member with a deprecation",
       {{"a", abstract}, {"rq", true}, {"ds", content("<deprecationSummary><p>Gone.</p></deprecationSummary>")}},
       kColumn +
           "<div class='topic-abstract'>\n<div class=\"abstract formatted-content\"><p>Abstract.</p></div>\n<p><strong>"
           "Required.</strong></p>\n</div>\n<aside class=\"aside aside-warning\"><p class=\"aside-name\">Deprecated</p>"
           "<p>Gone.</p></aside>\n" +
           end},
      {"return value and possible values",
       {{"a", abstract}, {"rv", content("<rv><p>Yes.</p></rv>")}, {"av", {"compact", 2}}},
       abstractBlock +
           "<section id='return-value' class='section'><h2>Return Value</h2>\n<div class=\"formatted-content\"><p>Yes."
           "</p></div>\n</section>\n<section id='possible-values' class='section'><h2>Possible Values</h2><dl>\n"
           "<dt><code>compact</code></dt>\n<dt><code>2</code></dt>\n</dl></section>\n" +
           end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(column(c.more), c.column);
  }
}

// The first declaration's atd descriptors turn into one Type line: bt names the type, a d wrapped
// in [ ] adds array of, two types join with or, three with a comma and a final or.
TEST_F(ClassicMainColumn, TypeDetails) {
  // Renders one declaration carrying the descriptors and cuts out its detail div.
  const auto details = [&](const json& descriptors) {
    return part(column({{"d", {{{"x", "<dc>int x;</dc>"}, {"atd", descriptors}}}}}), "<div class='detail'>", "</div>");
  };
  struct Case {
    json descriptors;
    std::string text;
  };
  // Worked edge cases: void * with an empty bt shows *, Y] lacks its opening bracket so no array
  // of is added, [*] alone gives array of *, a d without bt or brackets gives an empty code, and
  // in Array<Int> only < is escaped.
  const std::vector<Case> cases = {
      {{{{"bt", "NSString"}, {"d", "NSString *"}}}, "<code>NSString</code>"},
      {{{{"bt", "X"}}, {{"bt", "Y"}, {"d", "[Y]"}}}, "<code>X</code> or array of <code>Y</code>"},
      {{{{"bt", "X"}}, {{"bt", "Y"}, {"d", "[Y]"}}, {{"bt", "Z"}}},
       "<code>X</code>, array of <code>Y</code> or <code>Z</code>"},
      // A pointer without a base type; brackets must come in pairs.
      {{{{"bt", ""}, {"d", "void *"}}, {{"bt", "Y"}, {"d", "Y]"}}}, "<code>*</code> or <code>Y</code>"},
      {{{{"d", "[*]"}}}, "array of <code>*</code>"},
      {{{{"bt", "Array<Int>"}}}, "<code>Array&lt;Int></code>"},
      {{{{"d", "x"}}}, "<code></code>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(details(c.descriptors), "<div class='detail'>Type: " + c.text + ".</div>") << c.descriptors.dump();
  }
  // Only the first declaration's descriptors count, and they replace the
  // listing.
  const std::string html = column({{"d", {{{"x", "<dc>a</dc>"}}, {{"x", "<dc>b</dc>"}, {"atd", {{{"bt", "B"}}}}}}}});
  EXPECT_THAT(html, HasSubstr("<h2>Declaration</h2>"));
  EXPECT_THAT(html, Not(HasSubstr("Details")));
  // Descriptors on the first declaration replace the listing, and with it the Declaration heading.
  EXPECT_THAT(column({{"d", {{{"x", "<dc>a</dc>"}, {"atd", {{{"bt", "A"}}}}}}}}), Not(HasSubstr("Declaration")));
}

// The draw page in the fixture store has two listings, so each is captioned with its platforms,
// joined by a comma and a space.
TEST_F(ClassicMainColumn, DeclarationsOfSeveralPlatforms) {
  // Two listings, each captioned with its platforms.
  const std::string draw = render("ls/documentation/fixturekit/widget/1000201-draw");
  const std::string declarations = part(draw, "<section id='declarations'", "</section>");
  EXPECT_EQ(count(declarations, "<strong class='caption-title'>"), 2u);
  EXPECT_THAT(declarations, HasSubstr("<h2>Declaration</h2>\n<strong class='caption-title'>iOS, macOS</strong>\n<div "
                                      "class='declaration code-listing'>"));
  EXPECT_THAT(declarations, HasSubstr("</div>\n<strong class='caption-title'>watchOS</strong>\n<div "
                                      "class='declaration code-listing'>"));
  // One listing never names its platforms; nor do listings without names.
  EXPECT_THAT(column({{"d", {{{"x", "<dc>a</dc>"}, {"ps", {"iOS"}}}}}}), Not(HasSubstr("caption-title")));
  // Of two listings only the one with platforms is captioned; an empty ps list gives no caption.
  EXPECT_EQ(
      count(column({{"d", {{{"x", "<dc>a</dc>"}, {"ps", json::array()}}, {{"x", "<dc>b</dc>"}, {"ps", {"<b>"}}}}}}),
            "caption-title"),
      1u);
  // A listing without ps has no caption either; the other's platform name is escaped, < to &lt;,
  // while > stays.
  EXPECT_THAT(column({{"d", {{{"x", "<dc>a</dc>"}}, {{"x", "<dc>b</dc>"}, {"ps", {"<b>"}}}}}}),
              HasSubstr("<strong class='caption-title'>&lt;b></strong>"));
}

// Two kinds of constraint text are shown in order, each in its own availability-constraint div:
// the formatted availabilityConstraints, then yc as plain text without a discussion div.
TEST_F(ClassicMainColumn, ConstraintsParametersAndValuesAreText) {
  // Constraints are rendered markup, written as they stand: "%" is no
  // placeholder.
  const std::string constraints = column(
      {{"availabilityConstraints", content("<d><p>Up to 100%d %@ %%.</p></d>")}, {"yc", content("Plain 50% text")}});
  EXPECT_THAT(constraints, HasSubstr("<div class='availability-constraint formatted-content'>\n<div class=\"discussion "
                                     "formatted-content\"><p>Up to 100%d %@ %%.</p></div>\n</div>\n<div "
                                     "class='availability-constraint formatted-content'>\nPlain 50% text\n</div>\n"));
  // Names of parameters and possible values open no markup.
  const std::string html = column(
      {{"pr", {{"x", {{{"nm", "a<b>"}, {"o", content("<d><p>The A.</p></d>")}}}}}}, {"av", {"<script>x", "a&amp;b"}}});
  EXPECT_THAT(html, HasSubstr("<dt><code class='param-name'>a&lt;b></code></dt><dd><div class=\"discussion "
                              "formatted-content\"><p>The A.</p></div></dd>"));
  EXPECT_THAT(html, HasSubstr("<dt><code>&lt;script>x</code></dt>\n<dt><code>a&amp;b</code></dt>"));
  // An empty parameter list gives no Parameters section.
  EXPECT_THAT(column({{"pr", {{"x", json::array()}}}}), Not(HasSubstr("Parameters")));

  // Each malformed shape fails the whole page with the generic error: a parameter without a name,
  // a parameter without text, a possible value that is an object, constraints holding a number.
  for (const json& more : {json{{"pr", {{"x", {{{"o", content("x")}}}}}}}, json{{"pr", {{"x", {{{"nm", "a"}}}}}}},
                           json{{"av", {json::object()}}}, json{{"availabilityConstraints", {{"x", 5}}}}}) {
    EXPECT_EQ(given(symbolPage(more)), kClassicGenericError) << more.dump();
  }
}

// A sub-section of an overview.
json subsection(const std::string& id, const std::string& title, const json& more) {
  // Starts from id and title, then merges more; update overwrites keys that more also sets.
  json s = {{"i", id}, {"t", content(title)}};
  s.update(more);
  return s;
}

// `parent` with `children` as the sub-sections of its overview.
json holding(json parent, const json& children) {
  // operator[] creates the o object when parent has none, so any section can be made to hold
  // children.
  parent["o"]["c"] = children;
  return parent;
}

// `levels` sub-sections with overviews, each holding the next, the last
// holding `innermost`.
json chain(int levels, const json& innermost) {
  // Built from the inside out: level counts down, so the returned node is l1. chain(2, x) gives l1
  // holding l2 holding x, so x gets heading h(3 + levels), here h5.
  json node = innermost;
  for (int level = levels; level > 0; --level) {
    // Each wrapper gets an empty overview text, and holding() then adds the children beside it.
    node = holding(subsection("l" + std::to_string(level), "L", {{"o", content("<d/>")}}), json::array({node}));
  }
  return node;
}

// Headings deepen one step per level, h3 for the overview's own sub-sections down to h6 at the
// fourth level; each shows its abstract or its overview text, and one with neither shows only its
// heading.
TEST_F(ClassicMainColumn, OverviewSubsections) {
  const json nested = {
      subsection("one", "One", {{"a", content("<a><p>1</p></a>")}}),
      holding(subsection("two", "Two", {{"o", content("<d><p>2</p></d>")}}),
              json::array(
                  {holding(subsection("three", "Three", {{"o", content("<d><p>3</p></d>")}}),
                           json::array({holding(
                               subsection("four", "Four", {{"a", content("<a><p>4</p></a>")}}),
                               json::array({subsection("five", "Five", {{"a", content("<a><p>5</p></a>")}})}))}))})),
      subsection("empty", "Empty", json::object()),
  };
  // Here o is a full object, text under x and sub-sections under c, rather than the content()
  // form.
  const std::string html = column({{"o", {{"x", "<d><p>Top.</p></d>"}, {"c", nested}}}});
  EXPECT_EQ(part(html, "<section id='overview'", "</section>"),
            "<section id='overview' class='section'><h2>Overview</h2><div class='formatted-content'>\n"
            "<div class=\"discussion formatted-content\"><p>Top.</p></div>\n"
            "<h3 id='one'>One</h3><div class=\"abstract formatted-content\"><p>1</p></div>\n"
            "<h3 id='two'>Two</h3><div class=\"discussion formatted-content\"><p>2</p></div>\n"
            "<h4 id='three'>Three</h4><div class=\"discussion formatted-content\"><p>3</p></div>\n"
            "<h5 id='four'>Four</h5><div class=\"abstract formatted-content\"><p>4</p></div>\n"
            "<h6 id='five'>Five</h6><div class=\"abstract formatted-content\"><p>5</p></div>\n"
            "<h3 id='empty'>Empty</h3>\n"
            "</div></section>");
  // An overview without text still holds its sub-sections; ids stay in
  // their attributes.
  EXPECT_THAT(column({{"o", {{"c", json::array({subsection("it's", "<c>x</c>", json::object())})}}}}),
              HasSubstr("<h2>Overview</h2><div class='formatted-content'>\n<h3 id='it&#39;s'><code "
                        "class=\"code-voice\">x</code></h3>\n</div></section>"));

  // An abstract together with an overview, rejected by the first two bad cases.
  const json both = {{"a", content("<a><p>a</p></a>")}, {"o", content("<d><p>o</p></d>")}};
  // Each turns the whole page into the generic error: an abstract with an overview at h3 or h4, a
  // section with neither below h3, a missing id or title, and a sixth level that holds children.
  // The section named empty at h3 above shows that neither is allowed at the top.
  const std::vector<std::pair<const char*, json>> bad = {
      {"abstract and overview", subsection("x", "X", both)},
      {"both at level four", chain(1, subsection("y", "Y", both))},
      {"neither below level three", chain(1, subsection("y", "Y", json::object()))},
      {"no id", {{"t", content("X")}}},
      {"no title", {{"i", "x"}}},
      {"a sixth level with children", chain(4, subsection("seven", "Seven", {{"a", content("<a/>")}}))},
  };
  for (const auto& [what, section] : bad) {
    EXPECT_EQ(given(symbolPage({{"o", {{"c", json::array({section})}}}})), kClassicGenericError) << what;
  }
  // Sixth levels with an empty list of children, or none, are sixth levels
  // alone.
  EXPECT_THAT(
      given(symbolPage({{"o", {{"c", json::array({chain(3, subsection("six", "Six", {{"a", content("<a/>")}}))})}}}})),
      HasSubstr("<h6 id='six'>Six</h6>"));
  // chain(3, ...) puts the section under h6; here it holds an empty children list, and that still
  // renders.
  EXPECT_THAT(
      given(symbolPage({{"o",
                         {{"c", json::array({chain(3, holding(subsection("six", "Six", {{"o", content("<d/>")}}),
                                                              json::array()))})}}}})),
      HasSubstr("<h6 id='six'>Six</h6>"));
}

// A sampleCode page with a download URL gets a Download link after its abstract, to the sample
// redirect with its topic id, language and the version number of the installed tool, 11003001 in
// this fixture.
TEST_F(ClassicMainColumn, SampleDownload) {
  const std::string gallery = render("ls/documentation/fixturekit/building_a_widget_gallery");
  EXPECT_THAT(gallery, HasSubstr("<div class=\"abstract formatted-content\"><p>Show every widget style in one "
                                 "window.</p></div>\n<a href='https://vantel.invalid/tools/XcodeSampleRedirect?topicID="
                                 "600&language=swift&xcodeVersion=11003001' class='downloadsample'><span "
                                 "class='button' aria-label='Download sample code'>Download</span></a>\n</div>\n"));

  const json sample = {{"r", "sampleCode"}, {"rp", {{"du", "https://example.com/s.zip"}}}};
  json withoutId = symbolPage(sample);
  // Without an i field topicID is left empty, and the page still renders.
  withoutId.erase("i");
  EXPECT_THAT(given(withoutId), HasSubstr("XcodeSampleRedirect?topicID=&language=swift&xcodeVersion=11003001'"));
  json quoted = symbolPage(sample);
  // The id is escaped for the single-quoted href: ' as &#39;, " as &quot;.
  quoted["i"] = "6'0\"0";
  EXPECT_THAT(given(quoted),
              HasSubstr("<a href='https://vantel.invalid/tools/XcodeSampleRedirect?topicID=6&#39;0&quot;0&"));
  // No link appears without rp, with an empty du, or for a role other than sampleCode.
  for (const json& more : {json{{"r", "sampleCode"}}, json{{"r", "sampleCode"}, {"rp", {{"du", ""}}}},
                           json{{"r", "article"}, {"rp", {{"du", "https://example.com/s.zip"}}}}}) {
    EXPECT_THAT(given(symbolPage(more)), Not(HasSubstr("downloadsample"))) << more.dump();
  }

  // The version of the Xcode at hand: without its Info.plist, none.
  const fs::path info = fs::path(*QVXcodeHelper::sharedXcodeHelper().xcodePath()) / "Contents/Info.plist";
  const fs::path aside = info.string() + ".aside";
  fs::rename(info, aside);
  const std::string withoutInfo = given(symbolPage(sample));
  fs::rename(aside, info);
  EXPECT_THAT(withoutInfo, HasSubstr("&xcodeVersion=0'"));
}

// The version text becomes one number with three decimal digits per dotted part after the first:
// 11.3.1 gives 11003001, 12.4 gives 12004000, and 13.2.1 beta reads as 13.2.1. Empty, non-numeric
// or absent text gives 0, and a negative first part stays negative.
TEST(ClassicSampleVersion, XcodeVersionNumbers) {
  const std::vector<std::pair<std::optional<std::string>, int64_t>> cases = {
      {"11.3.1", 11003001},
      {"12.4", 12004000},
      {"12", 12012000},
      {"12.0.1.4", 12001004},
      {"13.2.1 beta", 13002001},
      {"", 0},
      {"x.y", 0},
      {std::nullopt, 0},
      // Parts beyond the 64-bit range are held there; the sum wraps around.
      {"99999999999999999999.0", static_cast<int64_t>(uint64_t(INT64_MAX) * 1000000)},
      {"9223372036854775807.9223372036854775807.9223372036854775807",
       static_cast<int64_t>(uint64_t(INT64_MAX) * 1000000 + uint64_t(INT64_MAX) * 1000 + uint64_t(INT64_MAX))},
      {"-1.0.0", -1000000},
  };
  for (const auto& [version, number] : cases) {
    EXPECT_EQ(QVViewer::sampleCodeXcodeVersion(version), number) << version.value_or("(none)");
  }
}

// ---- previews ----

TEST_F(ClassicMainColumn, RowsCarryThePreviewsOfTheirPages) {
  // The widget page from the fixture store, whose topic rows embed the previews of their pages.
  const std::string widget = render("ls/documentation/fixturekit/widget");
  // Members show their pages; the nested type, a type, its abstract.
  for (const char* id : {"201", "202", "203", "205", "206"}) {
    // The line from a row's anchor must end by opening its preview, so the preview follows the row
    // on the same line.
    const std::string row = part(widget, "<a name='quor_" + std::string(id) + "'></a>", "\n");
    EXPECT_THAT(row, testing::EndsWith("<div class='symbol-preview'><div class='section section-content row'>\n"))
        << id;
  }
  // Row 400, cut at its first closing div, holds no preview.
  EXPECT_THAT(part(widget, "<a name='quor_400'>", "</div>\n"), Not(HasSubstr("symbol-preview")));
  // Links to a previewed member lead to its row on this page.
  EXPECT_THAT(widget, HasSubstr("A widget draws its content with <a class=\"symbol-name\" href=\"#quor_201\">"));
  // Across both quote styles the page links to row 201 exactly once, and no topic_id=201 link is
  // left.
  EXPECT_EQ(count(widget, "href='#quor_201'") + count(widget, "href=\"#quor_201\""), 1u);
  EXPECT_THAT(widget, Not(HasSubstr("topic_id=201&")));

  // What the preview of a member shows: its column, availability, no
  // sidebar, no sample download, no required mark, no script.
  const std::string row = part(widget, "<a name='quor_203'>", "</div></div>\n");
  // The row's Required badge comes right before the preview, and inside the preview the full
  // page's Required line is gone.
  EXPECT_THAT(row, HasSubstr(">Required</span><div class='symbol-preview'>"));
  const std::string init = row.substr(row.find("<div class='symbol-preview'>"));
  EXPECT_THAT(init, Not(HasSubstr("<strong>Required.</strong>")));
  EXPECT_THAT(init, HasSubstr("<section id='availability' class='section'><h2>Availability</h2><ul "
                              "class='topicsummary-section-list'>\n<li class='topicsummary-section-item' "
                              "title='Available in iOS 13.0 and later'>"));
  // None of these page-level strings may appear inside the preview.
  for (const char* absent : {"topicsummary column", "<script", "<head", "quorAnchor", "<nav"}) {
    EXPECT_THAT(init, Not(HasSubstr(absent))) << absent;
  }
}

// The preview keeps the abstract, the rule, the declaration and the availability, and drops the
// sample download, the required mark, possible values, nested types, topics and conformances.
// Platforms come out iOS first though given macOS first.
TEST_F(ClassicMainColumn, PreviewsShowTheirOwnBody) {
  const json page = symbolPage(
      {{"k", "pseudo"},
       {"r", "sampleCode"},
       {"rp", {{"du", "https://example.com/s.zip"}}},
       {"rq", true},
       {"a", content("<a><p>Abstract.</p></a>")},
       {"d", {{{"x", "<dc>import Kit</dc>"}}}},
       {"av", {"compact"}},
       {"nt", {{{"i", 400}, {"k", "enum"}, {"n", "WidgetStyle"}}}},
       {"c",
        {{{"r", "task"}, {"i", 1}, {"t", content("T")}, {"s", {{{"i", 400}, {"k", "enum"}, {"n", "WidgetStyle"}}}}}}},
       {"co", {{{"i", 300}, {"nm", "WidgetDrawing"}}}},
       {"y", {{{"p", "macos"}, {"ir", "10.15"}}, {{"p", "ios"}, {"ir", "13.0"}}}}});
  const std::string html = preview(page);
  EXPECT_EQ(
      html,
      "<div class='section section-content row'>\n" + kColumn +
          "<div class='topic-abstract'>\n<div class=\"abstract formatted-content\"><p>Abstract.</p></div>\n</div>\n" +
          kRule +
          "<section id='declarations' class='section'><h2>Declaration</h2>\n<div class='declaration "
          "code-listing'><pre class=\"code-source\" data-language=\"swift\"><code class=\"syntax-code-text "
          "language-swift\">import Kit</code></pre></div>\n</section>\n"
          "<section id='availability' class='section'><h2>Availability</h2><ul "
          "class='topicsummary-section-list'>\n"
          "<li class='topicsummary-section-item' title='Available in iOS 13.0 and later'><span>iOS "
          "13.0+</span></li>\n"
          "<li class='topicsummary-section-item' title='Available in macOS 10.15 and later'><span>macOS "
          "10.15+</span></li>\n</ul></section>\n</div>\n</div>\n");

  // A preview nests three levels of sub-sections; its first level takes any
  // overview beside an abstract for a second text.
  const auto withSubsections = [](const json& list) { return symbolPage({{"o", {{"x", "<d/>"}, {"c", list}}}}); };
  // Three levels, each holding the next, the deepest a preview nests.
  const json level3 = {{"i", "c"}, {"t", content("C")}, {"a", content("<a><p>3</p></a>")}};
  const json level2 = {
      {"i", "b"}, {"t", content("B")}, {"o", {{"x", "<d><p>2</p></d>"}, {"c", json::array({level3})}}}};
  const json level1 = {
      {"i", "a"}, {"t", content("A")}, {"o", {{"x", "<d><p>1</p></d>"}, {"c", json::array({level2})}}}};
  EXPECT_THAT(
      preview(withSubsections(json::array({level1}))),
      HasSubstr("<h3 id='a'>A</h3><div class=\"discussion formatted-content\"><p>1</p></div>\n<h4 "
                "id='b'>B</h4><div class=\"discussion formatted-content\"><p>2</p></div>\n<h5 id='c'>C</h5><div "
                "class=\"abstract formatted-content\"><p>3</p></div>\n"));
  json deeper = level1;
  // level3 gets a copy of itself as children, so a fourth level appears: the full page renders it
  // under h6, while the preview throws.
  deeper["o"]["c"][0]["o"]["c"][0]["o"] = {{"c", json::array({level3})}};
  EXPECT_THROW(preview(withSubsections(json::array({deeper}))), QVRenderingError);
  EXPECT_THAT(given(withSubsections(json::array({deeper}))), HasSubstr("<h6 id='c'>C</h6>"));
  // A first-level section with an abstract and an overview holding only an empty children list:
  // the full page shows it, the preview throws.
  const json abstractAndChildren = {
      {"i", "a"}, {"t", content("A")}, {"a", content("<a/>")}, {"o", {{"c", json::array()}}}};
  EXPECT_THROW(preview(withSubsections(json::array({abstractAndChildren}))), QVRenderingError);
  EXPECT_THAT(given(withSubsections(json::array({abstractAndChildren}))), HasSubstr("<h3 id='a'>A</h3>"));

  // A preview lists See Also in its column, and knows no dictionary symbols.
  const auto seeAlso = [](const std::string& role) {
    // 902 has container 200, so its link goes to the container's page anchored at 902; 201's role
    // is the one thing that varies.
    return symbolPage({{"sa",
                        {{"is", {201, 902}},
                         {"f",
                          {{"201", {{"r", role}, {"t", content("Info")}}},
                           {"902", {{"r", "symbol"}, {"t", content("Other")}, {"cd", 200}}}}}}}});
  };
  EXPECT_THAT(
      preview(seeAlso("symbol")),
      HasSubstr("<section id='overview' class='section'><h2>See Also</h2><div class='formatted-content'>\n<div "
                "class='task-relationships'><ul class='task-relationships-list' >\n<li><a class='symbol-name' "
                "href='quor-apple-api://load?topic_id=201&language=swift'><code>Info</code></a></li>\n<li><a "
                "class='symbol-name' href='quor-apple-api://load?topic_id=200&language=swift#902'><code>Other</code>"
                "</a></li>\n</ul></div>\n</div></section>\n</div>\n</div>\n"));
  // A dictionarySymbol entry makes the preview throw, while the full page still lists it.
  EXPECT_THROW(preview(seeAlso("dictionarySymbol")), QVRenderingError);
  EXPECT_THAT(given(seeAlso("dictionarySymbol")), HasSubstr("<code>Info</code>"));
}

// A failing preview, here of page 500 or 811, turns the whole page into the generic error; page
// 814, missing from the store, instead shows the store's error inside its row, and the page still
// ends normally.
TEST_F(ClassicMainColumn, APreviewThatFailsFailsThePage) {
  const auto withRow = [](int id) {
    return symbolPage(
        {{"c", {{{"r", "task"}, {"i", 1}, {"t", content("T")}, {"s", {{{"i", id}, {"k", "instm"}, {"n", "m"}}}}}}}});
  };
  // The article nests its overview four levels deep, which a preview cannot
  // show; the other page fails wherever it is shown.
  EXPECT_THAT(given(symbolPage(json::object())), HasSubstr("</html>"));
  // The minimal page renders to the end, so the failure here comes only from the row previewing
  // page 500.
  EXPECT_EQ(given(withRow(500)), kClassicGenericError);
  EXPECT_EQ(given(withRow(811)), kClassicGenericError);
  // A page the store has lost shows its error inside the row.
  const std::string lost = given(withRow(814));
  // The 404 text sits in the preview's abstract block, in place of the page's body.
  EXPECT_THAT(lost, HasSubstr("<div class='symbol-preview'><div class='section section-content row'><div "
                              "class='topic-abstract'><p>Error: 404 Not Found. Metadata does not exist in Xcode's "
                              "database. Try to reinstall the Apple API Reference docset from Preferences > "
                              "Downloads.</p></div></div></div></div>"));
  EXPECT_THAT(lost, testing::EndsWith("</body></html>\n"));
}

// In testing mode the outer page's links become local file names, while links inside a preview
// stay quor-apple-api links.
TEST_F(ClassicMainColumn, PreviewsKeepTheirLinksWhenThePageIsTested) {
  given_.setIsTesting(true);
  // The widget previewed as a member: its See Also links to a symbol on its
  // own page, its Relationships are not shown.
  const std::string html = given(symbolPage(
      {{"c", {{{"r", "task"}, {"i", 1}, {"t", content("T")}, {"s", {{{"i", 200}, {"k", "instm"}, {"n", "w"}}}}}}}}));
  const std::string row = part(html, "<div class='symbol-preview'>", "</div></div>\n");
  // The outer page's link to the widget is local; the row's links below are not.
  EXPECT_THAT(html, HasSubstr("href='ls/documentation/fixturekit/widget.html'"));
  EXPECT_THAT(row, HasSubstr("<section id='overview' class='section'><h2>See Also</h2><div class='formatted-content'>\n"
                             "<div class='task-relationships'><ul class='task-relationships-list' >\n<li><a "
                             "class='symbol-name' href='quor-apple-api://load?topic_id=200&language=swift#201'>"));
  EXPECT_THAT(row, HasSubstr("<li><a href='quor-apple-api://load?request_key=ls/documentation/fixturekit/"
                             "drawing-widgets'>Drawing Widgets</a></li>"));
  // The previewed widget's Relationships section is left out.
  EXPECT_THAT(row, Not(HasSubstr("Relationships")));
}

}  // namespace
