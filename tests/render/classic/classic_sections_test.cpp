// The sections below a classic page's columns: nested types, topics and
// default implementations (opened at their first row, with the anchors the
// host builds its table of contents from), relationships and See Also.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixtures/ClassicFixture.h"
#include "fixtures/ClassicGivenPage.h"
#include "fixtures/TestPaths.h"
#include "render/classic/QVViewer.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HasSubstr;
using testing::Not;
using vantel::test::ClassicFixture;
using vantel::test::content;
using vantel::test::count;
using vantel::test::kClassicGenericError;
using vantel::test::part;
using vantel::test::symbolPage;

// Request key of the widget fixture page. It is passed to render() and, as a URL, to
// ClassicFixture::keyURL.
const std::string kWidget = "ls/documentation/fixturekit/widget";

// A topic group of `symbols`.
json group(int id, const std::string& title, const std::vector<json>& symbols, const json& more = json::object()) {
  // Every group gets role "task", an id, a title and its symbols. Members in `more` are merged
  // afterwards.
  json g = {{"r", "task"}, {"i", id}, {"t", content(title)}, {"s", symbols}};
  // update() overwrites existing keys, so a caller can replace the role or id (for example {{"r",
  // nullptr}} gives a null role) or add an abstract "a".
  g.update(more);
  return g;
}

// Symbol entries with and without pages in the store.
const json kStyle = {{"i", 400}, {"k", "enum"}, {"n", "WidgetStyle"}};
// Topic 900 is the class that the relationships test expects to render as FixtureObject, so it has
// a page and gets a row.
const json kObject = {{"i", 900}, {"k", "cl"}, {"n", "FixtureObject"}};
// Topic 9999 has no page, so any list that holds only this entry produces no row and no section.
const json kPhantom = {{"i", 9999}, {"k", "cl"}, {"n", "Phantom"}};

// Tests run against given pages and fixture pages through the base fixture's given(), render() and
// given_ members.
class ClassicSections : public vantel::test::ClassicGivenPageTest {
 protected:
  // What a given page writes below its columns.
  std::string sections(const json& more) {
    // Renders a symbol page carrying the extra members in `more`, then keeps only what is written
    // after the two column divs close.
    const std::string html = given(symbolPage(more));
    const size_t columnEnd = html.find("</div>\n</div>\n<section");
    const size_t end = html.find("</main>");
    if (columnEnd == std::string::npos) return "";
    // The 14 skipped characters are "</div>\n</div>\n" (6 + 1 + 6 + 1), so the result starts at
    // the first "<section" and runs up to "</main>". A page that writes no section after its
    // columns has no such marker and yields "", which is how the tests assert that no section was
    // written.
    return html.substr(columnEnd + 14, end - columnEnd - 14);
  }
};

// Checks the nested-types section of the widget page exactly, then its pruning on given pages.
TEST_F(ClassicSections, NestedTypes) {
  const std::string widget = render(kWidget);
  // part() returns the text from the start marker through the end marker; the expected string ends
  // with that end marker.
  const std::string nested = part(widget, "<section id='nested-types'", "</section>\n</div></section>\n");
  EXPECT_EQ(nested,
            "<section id='nested-types' class='section alt-light'><div class='section-content'><a class='quorAnchor' "
            "name='//quor_ref/Section/Nested Types/1'></a><h2>Nested Types</h2>\n"
            "<section class='task' id='nested-types'><div class='task-section-heading row'><div class='column large-3 "
            "medium-3 small-12'></div><div class='column large-9 medium-9 small-12'><div class='task-symbols'>\n"
            "<div class='symbol enum'><code><a name='quor_400'></a><a class='quorAnchor' "
            "name='//quor_ref_400/Enum/WidgetStyle/0'></a><a class='symbol-name symbol-name-decorated ' "
            "href='quor-apple-api://load?request_key=ls/documentation/fixturekit/widgetstyle'><div><span "
            "class=\"decorator\">enum</span> <span class=\"identifier\">WidgetStyle</span></div></a></code></div>\n"
            "</div></div></div></section>\n"
            "</div></section>\n");
  // Its two elements share an id.
  EXPECT_EQ(count(widget, "id='nested-types'"), 2u);
  // Symbols without pages make no section.
  EXPECT_EQ(sections({{"nt", json::array({kPhantom})}}), "");
  // Of the three entries, the phantom has no page and is dropped, so two symbol divs remain.
  EXPECT_EQ(count(sections({{"nt", {kPhantom, kStyle, kObject}}}), "<div class='symbol "), 2u);
}

// Topic groups: a heading with an anchor, an optional abstract, then the rows, with rowless groups
// dropped.
TEST_F(ClassicSections, TopicsOpenAtTheirFirstRow) {
  const std::string kit = render("ls/documentation/fixturekit");
  // The end marker closes both the last task section and the outer section, so all groups are
  // included.
  const std::string topics = part(kit, "<section id='symbols'", "</div></section>\n</div></section>\n");
  // The group's abstract, then its rows; the phantom class has no row.
  EXPECT_THAT(topics,
              testing::StartsWith(
                  "<section id='symbols' class='section alt-light'><div class='section-content'><h2>Topics</h2>\n"
                  "<section class='task' id='1001'><hr aria-hidden='true'><div class='task-section-heading "
                  "row'><div class='column large-3 medium-3 small-12'><a class='quorAnchor' "
                  "name='//quor_ref/Section/Classes/1'></a><h3 class='task-title'>Classes</h3></div><div "
                  "class='column large-9 medium-9 small-12'>\n<div class='task-content'><div class=\"abstract "
                  "formatted-content\"><p>The types a window is built from.</p></div></div>\n<div "
                  "class='task-symbols'>\n<div class='symbol cl'>"));
  // The phantom class has no page, so its name must not appear anywhere in the topics.
  EXPECT_THAT(topics, Not(HasSubstr("Phantom")));
  // The fixture kit page writes three task groups here.
  EXPECT_EQ(count(topics, "<section class='task'"), 3u);
  // A title with an entity keeps it in its heading; the anchor names the text.
  EXPECT_THAT(topics, HasSubstr("<a class='quorAnchor' name='//quor_ref/Section/Drawing%20%26%20Layout/1'></a><h3 "
                                "class='task-title'>Drawing &amp; Layout</h3>"));

  // Groups without rows write nothing; without any row there is no section.
  const std::string one =
      sections({{"c", {group(1, "Empty", {kPhantom}), group(2, "Full", {kStyle}, {{"a", content("")}})}}});
  // The first group holds only the phantom, so it is dropped entirely, heading included.
  EXPECT_THAT(one, Not(HasSubstr("Empty")));
  // An empty abstract writes no task-content div: the heading column is followed directly by the
  // symbols div.
  EXPECT_THAT(one, HasSubstr("<h3 class='task-title'>Full</h3></div><div class='column large-9 medium-9 "
                             "small-12'>\n<div class='task-symbols'>"));
  // One group without pages and one with no symbols: nothing follows the columns, so sections()
  // returns "".
  EXPECT_EQ(sections({{"c", {group(1, "Empty", {kPhantom}), group(2, "None", {})}}}), "");

  // A title keeps its character references in its heading; its text names
  // the anchor, the table of contents and the rows.
  given_.setIsDumping(true);
  // Dumping is on for this render only, so that tocEntries() records the group header.
  const std::string generic = sections({{"c", json::array({group(7, "Array&lt;T&gt; Methods", {kStyle})})}});
  // Switched back off so that the remaining given pages in this test render without recording.
  given_.setIsDumping(false);
  EXPECT_THAT(generic, HasSubstr("<a class='quorAnchor' name='//quor_ref/Section/Array%3CT%3E%20Methods/1'></a><h3 "
                                 "class='task-title'>Array&lt;T&gt; Methods</h3>"));
  // The table of contents takes the decoded title, while the anchor above percent-encodes "<" and
  // ">" as %3C and %3E.
  EXPECT_EQ(given_.tocEntries()[0]["name"], "Array<T> Methods");

  // Group ids stay in their attributes.
  EXPECT_THAT(sections({{"c", json::array({group(1, "T", {kStyle}, {{"i", "1' x='"}})})}}),
              HasSubstr("<section class='task' id='1&#39; x=&#39;'>"));
  // Each page must fail as a whole: an unknown role, a null role, a collection group among default
  // implementations, a null id, and a group without a title "t".
  const std::vector<json> bad = {
      {{"c", json::array({group(1, "T", {kPhantom}, {{"r", "symbols"}})})}},
      {{"c", json::array({group(1, "T", {kStyle}, {{"r", nullptr}})})}},
      {{"di", json::array({group(1, "T", {}, {{"r", "collection"}})})}},
      {{"c", json::array({group(1, "T", {kStyle}, {{"i", nullptr}})})}},
      {{"c", {{{"r", "task"}, {"i", 1}, {"s", json::array({kStyle})}}}}},
  };
  // The dumped JSON tells which of the bad pages failed to produce the error page.
  for (const json& more : bad) EXPECT_EQ(given(symbolPage(more)), kClassicGenericError) << more.dump();
}

// Default implementations reuse the topics markup under their own heading, with group id 3002.
TEST_F(ClassicSections, DefaultImplementations) {
  // The protocol page holds both topics and default implementations, which the count of the shared
  // id below relies on.
  const std::string drawing = render("ls/documentation/fixturekit/widgetdrawing");
  EXPECT_THAT(drawing,
              HasSubstr("<section id='symbols' class='section alt-light'><div class='section-content'><h2>Default "
                        "Implementations</h2>\n<section class='task' id='3002'><hr aria-hidden='true'><div "
                        "class='task-section-heading row'><div class='column large-3 medium-3 small-12'><a "
                        "class='quorAnchor' name='//quor_ref/Section/WidgetDrawing%20Implementations/1'></a><h3 "
                        "class='task-title'>WidgetDrawing Implementations</h3></div><div class='column large-9 "
                        "medium-9 small-12'><div class='task-symbols'>\n<div class='symbol instm'>"));
  // Topics and default implementations share their id.
  EXPECT_EQ(count(drawing, "<section id='symbols'"), 2u);
  // Groups of default implementations show no abstract.
  EXPECT_THAT(sections({{"di", json::array({group(1, "T", {kStyle}, {{"a", content("<a><p>Hidden.</p></a>")}})})}}),
              Not(HasSubstr("Hidden")));
}

// Uses a standalone QVViewer rather than the fixture, so the table of contents it records holds
// only this page's entries.
TEST_F(ClassicSections, TableOfContentsHeadersPrecedeTheirFirstRows) {
  QVViewer viewer;
  // Dumping makes the viewer record table-of-contents entries and makes its links name .html
  // files, as checked at the end.
  viewer.setIsDumping(true);
  viewer.setUrl(ClassicFixture::keyURL(kWidget));
  const std::string html = viewer.htmlOutput();
  // Headers are written as "[name]" and rows as "entryType name", so the order of the whole list
  // can be compared as a single vector.
  std::vector<std::string> seen;
  for (const json& record : viewer.tocEntries()) {
    // An entry without "isHeader" counts as a row.
    seen.push_back(record.value("isHeader", false)
                       ? "[" + record["name"].get<std::string>() + "]"
                       : record["entryType"].get<std::string>() + " " + record["name"].get<std::string>());
  }
  // (A Swift display name keeps the blank after its keyword.)
  EXPECT_EQ(seen, (std::vector<std::string>{"[Nested Types]", "Enum  WidgetStyle", "[Creating a Widget]",
                                            "Method init(frame:)", "[Drawing]", "Method  draw(in:)", "Method - reset()",
                                            "Method layoutSubwidgets()", "[Properties]", "Property cornerRadius"}));
  // The path is the anchor name percent-encoded once more: "/" becomes %2F and "_" becomes %5F.
  EXPECT_EQ(viewer.tocEntries()[0], (json{{"name", "Nested Types"},
                                          {"path", "%2F%2Fquor%5Fref%2FSection%2FNested%20Types%2F1"},
                                          {"entryType", "Section"},
                                          {"isHeader", true}}));
  // For this title the anchor's %20 is itself encoded, giving %2520 ("%" becomes %25).
  EXPECT_EQ(viewer.tocEntries()[2]["path"], "%2F%2Fquor%5Fref%2FSection%2FCreating%2520a%2520Widget%2F1");
  // The sections' links name files, as every link of a dumped page does.
  EXPECT_THAT(html,
              HasSubstr("<li><a class='symbol-name' href='ls/documentation/fixturekit/fixtureobject.html'><code>"));
  // A member link names its parent's file and adds the member id 201 as the fragment.
  EXPECT_THAT(html, HasSubstr("<li><a class='symbol-name' href='ls/documentation/fixturekit/widget.html#201'><code>"));
}

// Relationships: inheritance with indented levels, conformances, constraints and adopters, plus
// escaping and failures.
TEST_F(ClassicSections, Relationships) {
  const std::string widget = render(kWidget);
  // Each inheritance level adds two &nbsp; inside quor-indent: FixtureObject has none and
  // FixtureRoot has two.
  EXPECT_EQ(
      part(widget, "<section id='relationships'", "</section>\n</div></section>\n"),
      "<section id='relationships' class='section alt-light'><div class='section-content'><h2>Relationships</h2>\n"
      "<section class='task'><hr aria-hidden='true'><div class='task-section-heading row'><div class='column "
      "large-3 medium-3 small-12'><h3 class='task-title'>Inherits From</h3></div><div class='column large-9 "
      "medium-9 small-12'><div class='task-relationships'><ul class='task-relationships-list'>\n"
      "<li><a class='symbol-name' href='quor-apple-api://load?topic_id=900&language=swift'><code><div "
      "class='quor-indent'></div>FixtureObject</code></a></li>\n"
      "<li><a class='symbol-name' href='quor-apple-api://load?topic_id=901&language=swift'><code><div "
      "class='quor-indent'>&nbsp;&nbsp;</div>FixtureRoot</code></a></li>\n"
      "</ul></div></div></div></section>\n"
      "<section class='task'><hr aria-hidden='true'><div class='task-section-heading row'><div class='column "
      "large-3 medium-3 small-12'><h3 class='task-title'>Conforms To</h3></div><div class='column large-9 "
      "medium-9 small-12'><div class='task-relationships'><ul class='task-relationships-list' >\n"
      "<li><a class='symbol-name' href='quor-apple-api://load?topic_id=8890&language=swift'><code>Equatable"
      "</code></a></li>\n"
      "<li><a class='symbol-name' href='quor-apple-api://load?topic_id=300&language=swift'><code>WidgetDrawing"
      "</code></a></li>\n"
      "</ul></div></div></div></section>\n"
      "</div></section>\n");

  // Constraints first; a list of one has no bullet; adopters without pages
  // are gone.
  const std::string drawing = part(render("ls/documentation/fixturekit/widgetdrawing"), "<section id='relationships'",
                                   "</section>\n</div></section>\n");
  // Each constraint is its own list item, in the order the page stores them.
  EXPECT_THAT(drawing, HasSubstr("<h3 class='task-title'>Generic Constraints</h3></div><div class='column large-9 "
                                 "medium-9 small-12'><div class='task-content'><ul class='generic-constraints'>\n"
                                 "<li class='generic-constraint'><code>Self : Widget</code></li>\n"
                                 "<li class='generic-constraint'><code>Element : Collection</code></li>\n"
                                 "<li class='generic-constraint'><code>Element.Index == Int</code></li>\n"
                                 "</ul></div></div></div></section>\n"));
  // Adopted By holds a single entry, so its list sets list-style-type:none.
  EXPECT_THAT(drawing,
              HasSubstr("<h3 class='task-title'>Adopted By</h3></div><div class='column large-9 medium-9 "
                        "small-12'><div class='task-relationships'><ul class='task-relationships-list' "
                        "style='list-style-type:none'>\n<li><a class='symbol-name' "
                        "href='quor-apple-api://load?topic_id=200&language=swift'><code>Widget</code></a></li>"));
  // Generic constraints must come before the adopters.
  EXPECT_LT(drawing.find("Generic Constraints"), drawing.find("Adopted By"));

  // Names and constraints open no markup; ids stay in their attributes.
  const std::string names = sections(
      {{"co", {{{"i", "1'"}, {"nm", "<b>B</b>"}}}}, {"Generic_Constraints", {"T : <rt>A</rt> < B", "x <y> < z"}}});
  // The "'" in the id becomes &#39; so the href cannot end early. In the name only "<" is escaped.
  EXPECT_THAT(names,
              HasSubstr("href='quor-apple-api://load?topic_id=1&#39;&language=swift'><code>&lt;b>B&lt;/b></code>"));
  // The <rt> tags are stripped and their text "A" is kept, while the bare "<" becomes &lt;.
  EXPECT_THAT(names, HasSubstr("<code>T : A &lt; B</code>"));
  // "<y>" is removed as a tag, leaving two blanks between "x" and "&lt; z".
  EXPECT_THAT(names, HasSubstr("<code>x  &lt; z</code>"));
  // An empty conformance list plus an adopter without a page leave no relationships section at
  // all.
  EXPECT_EQ(sections({{"co", json::array()}, {"ab", {{{"i", 8888}, {"nm", "Gone"}}}}}), "");
  // A conformance without a name, and a constraint that is only a tag, make the page fail.
  for (const json& more : {json{{"co", {{{"i", 1}}}}}, json{{"Generic_Constraints", {"<T>"}}}}) {
    EXPECT_EQ(given(symbolPage(more)), kClassicGenericError) << more.dump();
  }
}

// See Also: fixed fixture output, pruning, one case per record role, failures, and the empty case.
TEST_F(ClassicSections, SeeAlso) {
  // The archive link is kept as given here because the fixture home holds no local copy of the
  // guide; the bridge test below adds one.
  EXPECT_EQ(part(render(kWidget), "<section id='see-also'", "</section></div></section>\n"),
            "<section id='see-also' class='section alt-light'><div class='section-content'><h2>See Also</h2><section "
            "class='task'><hr aria-hidden='true'><div class='task-section-heading row'><div class='column large-3 "
            "medium-3 small-12'><h3 class='task-title'>Related Documentation</h3></div><div class='column large-9 "
            "medium-9 small-12'>\n"
            "<div class='task-relationships'><ul class='task-relationships-list' >\n"
            "<li><a class='symbol-name' href='quor-apple-api://load?topic_id=200&language=swift#201'><code>draw(in:)"
            "</code></a></li>\n"
            "<li><a href='https://developer.apple.com/library/archive/redirect/xcode/content/1189/documentation/"
            "FixtureKit/Conceptual/WidgetGuide/Introduction.html#//apple_ref/doc/uid/TP40000001'>Widget Programming "
            "Guide</a></li>\n"
            "<li><a href='quor-apple-api://load?request_key=ls/documentation/fixturekit/drawing-widgets'>Drawing "
            "Widgets</a></li>\n"
            "</ul></div>\n"
            "</div></div></section></div></section>\n");
  // Pruned down to one entry, which has no bullet; prose alone otherwise.
  EXPECT_THAT(render("ls/documentation/fixturekit"),
              HasSubstr("<ul class='task-relationships-list' style='list-style-type:none'>\n<li><a "
                        "href='quor-apple-api://load?topic_id=500&language=swift'>Drawing Widgets</a></li>\n</ul>"));
  // A See Also made only of prose renders as formatted content instead of a list.
  EXPECT_THAT(render("ls/documentation/fixturekit/drawing-widgets"),
              HasSubstr("Related Documentation</h3></div><div class='column large-9 medium-9 small-12'>\n<div "
                        "class='task-content'><div class=\"formatted-content\"><p>Next, read <a "
                        "href=\"quor-apple-api://load?topic_id=600&amp;language=swift\">Building a Widget "
                        "Gallery</a>.</p></div></div>\n</div></div></section></div></section>"));

  // Builds a See Also from a map of id to record. Keys become the "is" ids, so {"901": rec} gives
  // is [901], and the list markup is returned.
  const auto items = [&](const json& records) {
    json ids = json::array();
    for (const auto& [id, record] : records.items()) ids.push_back(std::stoi(id));
    return part(sections({{"sa", {{"is", ids}, {"f", records}}}}), "<ul", "</ul>");
  };
  // Pairs a record with the single list item it must produce.
  struct Case {
    json record;
    std::string item;
  };
  // Covers the roles dictionarySymbol, containerSymbol, task, link, article and sampleCode, each
  // under topic 901.
  const std::vector<Case> cases = {
      {{{"r", "dictionarySymbol"}, {"t", content("Info")}},
       "<li><a class='symbol-name' "
       "href='quor-apple-api://load?topic_id=901&language=swift'><code>Info</code></a></li>"},
      {{{"r", "containerSymbol"}, {"t", content("Member")}, {"cd", "200"}},
       "<li><a class='symbol-name' href='quor-apple-api://load?topic_id=200&language=swift#901'><code>Member</code></a>"
       "</li>"},
      {{{"r", "task"}, {"t", content("Task")}, {"cd", 100}},
       "<li><a href='quor-apple-api://load?topic_id=100&language=swift#901'>Task</a></li>"},
      {{{"r", "link"}, {"t", content("Site")}, {"ur", "https://example.com/it's \"here\""}},
       "<li><a href='https://example.com/it&#39;s &quot;here&quot;'>Site</a></li>"},
      // A page beside this one, by name; one the store does not know is
      // named without a link.
      {{{"r", "article"}, {"t", content("Sibling")}, {"ur", "widget"}},
       "<li><a href='quor-apple-api://load?request_key=ls/documentation/fixturekit/widget'>Sibling</a></li>"},
      {{{"r", "sampleCode"}, {"t", content("Gone")}, {"ur", "nothing-here"}}, "<li>Gone</li>"},
  };
  // Each case has one record, so its list always carries list-style-type:none.
  for (const Case& c : cases) {
    EXPECT_EQ(items(json{{"901", c.record}}),
              "<ul class='task-relationships-list' style='list-style-type:none'>\n" + c.item + "\n</ul>")
        << c.record.dump();
  }

  // Pages that must fail: an id without a record, a media role, an article path that climbs out of
  // its directory, and a record without a title.
  const std::vector<json> bad = {
      // An id without a record, though pruning keeps it.
      {{"sa", {{"is", {901}}, {"f", json::object()}}}},
      {{"sa", {{"is", {901}}, {"f", {{"901", {{"r", "media"}, {"t", content("M")}}}}}}}},
      {{"sa", {{"is", {901}}, {"f", {{"901", {{"r", "article"}, {"t", content("A")}, {"ur", "../widget"}}}}}}}},
      {{"sa", {{"is", {901}}, {"f", {{"901", {{"r", "article"}, {"ur", "https://example.com/"}}}}}}}},
  };
  // Each bad page must render as the generic error page, and the dump names the failing one.
  for (const json& more : bad) EXPECT_EQ(given(symbolPage(more)), kClassicGenericError) << more.dump();
  // An empty id list leaves no See Also section.
  EXPECT_EQ(sections({{"sa", {{"is", json::array()}}}}), "");
}

// A link into the archive whose local copy exists in the docset opens that file through the page's
// script bridge.
TEST_F(ClassicSections, SeeAlsoOpensTheLocalCopyThroughTheBridge) {
  // The Documents folder of the docset inside the fixture's home, where the local copies are
  // looked up.
  const fs::path documents = ClassicFixture::inProcess().home() /
                             "Library/Developer/Shared/Documentation/DocSets/com.apple.adc.documentation.docset/"
                             "Contents/Resources/Documents";
  // The apostrophe in the file name checks that the file URL is percent-encoded.
  vantel::test::writeFile(documents / "documentation/Guide's.html", "<html></html>");
  const std::string html = sections({{"sa",
                                      {{"is", {901}},
                                       {"f",
                                        {{"901",
                                          {{"r", "link"},
                                           {"t", content("Guide")},
                                           {"ur",
                                            "https://developer.apple.com/library/archive/redirect/xcode/content/"
                                            "1189/documentation/Guide's.html#x"}}}}}}}});
  // Three parent_path() steps climb from Documents through Resources and Contents to the .docset
  // folder. The whole folder is removed once the page is rendered, so later tests do not see it.
  fs::remove_all(documents.parent_path().parent_path().parent_path());
  // The link's href is '#'; the file URL goes to window.quor.jsGoToURL_ with "'" encoded as %27
  // and the fragment #x kept.
  EXPECT_THAT(html, HasSubstr("<li><a href='#' onclick='window.quor.jsGoToURL_(\"file://" + documents.string() +
                              "/documentation/Guide%27s.html#x\"); return false;'>Guide</a></li>"));
}

}  // namespace
