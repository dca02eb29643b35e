// The node dispatcher and the prose nodes of render-node pages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "foundation/QVJSON.h"
#include "foundation/QVRenderingError.h"
#include "render/classic/QVViewer.h"
#include "render/nodes/QVXcode12Viewer.h"

using nlohmann::json;

namespace {

struct NodeCase {
  json node;
  std::optional<std::string> html;  // nullopt: the page is aborted
};

class RenderNodeNodes : public testing::Test {
 protected:
  // The constructor sets the document file, base path, language and an empty page JSON on the
  // shared viewer before each test, so references resolve against an empty object unless a test
  // calls setJson; the destructor's cleanUp calls run after every test.
  RenderNodeNodes() : viewer(QVXcode12Viewer::sharedViewer()) {
    viewer.setDocCFile("kit/page.json");
    viewer.setBasePath("/a/Kit.docset");
    viewer.setCurrentLanguage("swift");
    viewer.setJson(json::object());
  }
  ~RenderNodeNodes() override {
    // The classic renderer may hold the shared one: drop that first.
    QVViewer::cleanUp();
    QVXcode12Viewer::cleanUp();
  }

  // Uses EXPECT rather than ASSERT, so every case in the list is checked even after one fails, and
  // each failure prints the node's JSON dump to show which case it was.
  void expectAll(const std::vector<NodeCase>& cases) {
    for (const NodeCase& c : cases) {
      if (c.html) {
        EXPECT_EQ(viewer.renderJSONToHTML(c.node), *c.html) << c.node.dump();
      } else {
        EXPECT_THROW(viewer.renderJSONToHTML(c.node), QVRenderingError) << c.node.dump();
      }
    }
  }

  // This is a reference to the shared instance and not a copy, so every call in a test goes to the
  // viewer that the constructor configured.
  QVXcode12Viewer& viewer;
};

// Builds the smallest text run, {"type":"text","text":value}, which most cases use as their leaf.
json text(const std::string& value) { return {{"type", "text"}, {"text", value}}; }

// A top-level array renders its elements one after another, and an empty object renders nothing.
// "kind" is used only when "type" is absent: type "text" with kind "strong" gives a plain span and
// no strong. With no type and both inlineContent and content present, only inlineContent is
// written, so "i" appears and "c" does not.
TEST_F(RenderNodeNodes, DispatchByTypeThenKindThenContent) {
  expectAll({
      {json::array(), ""},
      {json::array({text("a"), text("b")}), "<span class='text'>a</span><span class='text'>b</span>"},
      {json::object(), ""},
      {{{"kind", "text"}, {"text", "k"}}, "<span class='text'>k</span>"},
      {{{"type", "text"}, {"kind", "strong"}, {"text", "t"}}, "<span class='text'>t</span>"},
      // Containers without a type stand for their content.
      {{{"inlineContent", json::array({text("i")})}, {"content", json::array({text("c")})}},
       "<span class='text'>i</span>"},
      {{{"content", json::array({text("c")})}}, "<span class='text'>c</span>"},
      {{{"content", {{"inlineContent", json::array({text("nested")})}}}}, "<span class='text'>nested</span>"},
      // Names outside the list, and the REST sections on it, write nothing.
      {{{"type", "unknownNode"}, {"inlineContent", json::array({text("x")})}}, ""},
      {{{"type", "Text"}, {"text", "x"}}, ""},
      {{{"type", 7}, {"text", "x"}}, ""},
      {{{"type", "restBody"}, {"content", json::array({text("x")})}}, ""},
      {{{"type", "restResponses"}, {"items", json::array()}}, ""},
      {{{"kind", "endpointExample"}}, ""},
      {{{"kind", "restParameters"}, {"items", json::array()}}, ""},
  });
}

// Each of the 13 names is tried once as "type" and once as "kind". The node also carries
// inlineContent and text, so any fallback to content rendering would show "x"; the empty result
// shows there is none.
TEST_F(RenderNodeNodes, NamesOfThePublicSchemaThatAreNotListedWriteNothing) {
  for (const char* name : {"small", "strikethrough", "italic", "columns", "step", "hero", "tasks", "assessments",
                           "volume", "contentAndMedia", "callToAction", "strikeout", "string"}) {
    const json node = {{"type", name}, {"inlineContent", json::array({text("x")})}, {"text", "x"}};
    EXPECT_EQ(viewer.renderJSONToHTML(node), "") << name;
    const json token = {{"kind", name}, {"text", "x"}};
    EXPECT_EQ(viewer.renderJSONToHTML(token), "") << name;
  }
}

TEST_F(RenderNodeNodes, OnlyObjectsAndArraysAreNodes) {
  // A nullptr argument renders as empty, while a json null value (json()) is in the list below
  // that throws, either on its own or as an array element.
  EXPECT_EQ(viewer.renderJSONToHTML(nullptr), "");
  for (const json& notANode : {json("text"), json(""), json(), json(3), json(true), json::array({text("a"), json()}),
                               json::array({json("a")})}) {
    EXPECT_THROW(viewer.renderJSONToHTML(notANode), QVRenderingError) << notANode.dump();
  }
  // An absent member renders nothing; a null one is no node.
  expectAll({
      {{{"type", "paragraph"}}, "<p></p>"},
      {{{"type", "paragraph"}, {"inlineContent", nullptr}}, std::nullopt},
      {{{"type", "paragraph"}, {"inlineContent", "text"}}, std::nullopt},
      {{{"inlineContent", nullptr}}, std::nullopt},
      {{{"type", "unorderedList"}}, "<ul></ul>"},
      {{{"type", "unorderedList"}, {"items", nullptr}}, std::nullopt},
      {{{"type", "unorderedList"}, {"items", json::array({"item"})}}, std::nullopt},
      {{{"type", "unorderedList"}, {"items", {{"content", json::array()}}}}, std::nullopt},
  });
}

// Text is escaped for element content: '<' becomes &lt; and '&' becomes &amp;, while ASCII single
// quotes stay as they are. A numeric text of 5 prints as "5". An empty or missing text writes
// nothing at all, not even an empty span, while a null or array text aborts. emphasis and newTerm
// both map to em; strong and inlineHead both map to strong.
TEST_F(RenderNodeNodes, TextRuns) {
  expectAll({
      {text("a<b"), "<span class='text'>a&lt;b</span>"},
      {text("\u201Cq\u201D & 'a'"), "<span class='text'>\"q\u201D &amp; 'a'</span>"},
      {text(""), ""},
      {{{"type", "text"}}, ""},
      {{{"type", "text"}, {"text", 5}}, "<span class='text'>5</span>"},
      {{{"type", "text"}, {"text", nullptr}}, std::nullopt},
      {{{"type", "text"}, {"text", json::array()}}, std::nullopt},
      {{{"type", "codeVoice"}, {"code", "a<b>"}}, "<code class='code-voice'>a&lt;b&gt;</code>"},
      {{{"type", "codeVoice"}, {"code", ""}}, ""},
      {{{"type", "codeVoice"}}, ""},
      {{{"type", "emphasis"}, {"inlineContent", json::array({text("e")})}}, "<em><span class='text'>e</span></em>"},
      {{{"type", "newTerm"}, {"inlineContent", json::array({text("n")})}}, "<em><span class='text'>n</span></em>"},
      {{{"type", "strong"}, {"inlineContent", json::array({text("s")})}},
       "<strong><span class='text'>s</span></strong>"},
      {{{"type", "inlineHead"}, {"inlineContent", json::array({text("h")})}},
       "<strong><span class='text'>h</span></strong>"},
      {{{"type", "paragraph"}, {"inlineContent", json::array({text("p")})}}, "<p><span class='text'>p</span></p>"},
      {{{"type", "content"}, {"content", json::array({text("c")})}}, "<span class='text'>c</span>"},
  });
}

// Levels can be an int, a numeric string ("3"), a float truncated toward zero (2.9 gives h2) or
// true (h1). There is no upper bound, so 9 gives h9, while 0, absent, null or "two" abort. The
// "two" case has neither anchor nor text and still throws, so the level is checked before a
// missing anchor or text turns the heading into empty output. Single quotes in the anchor become
// &#39; so they cannot end the id attribute.
TEST_F(RenderNodeNodes, HeadingsNeedALevelAndShowOnlyWithAnchorAndText) {
  expectAll({
      {{{"type", "heading"}, {"level", 2}, {"anchor", "x"}, {"text", "Overview"}}, "<h2 id='x'>Overview</h2>"},
      {{{"type", "heading"}, {"level", "3"}, {"anchor", "a<b"}, {"text", "A & B"}}, "<h3 id='a&lt;b'>A &amp; B</h3>"},
      {{{"type", "heading"}, {"level", 2.9}, {"anchor", "x"}, {"text", "T"}}, "<h2 id='x'>T</h2>"},
      {{{"type", "heading"}, {"level", 9}, {"anchor", "x"}, {"text", "T"}}, "<h9 id='x'>T</h9>"},
      {{{"type", "heading"}, {"level", true}, {"anchor", "x"}, {"text", "T"}}, "<h1 id='x'>T</h1>"},
      {{{"type", "heading"}, {"level", 2}, {"anchor", "x' onclick='y"}, {"text", "T"}},
       "<h2 id='x&#39; onclick=&#39;y'>T</h2>"},
      {{{"type", "heading"}, {"level", 2}, {"text", "Overview"}}, ""},
      {{{"type", "heading"}, {"level", 2}, {"anchor", ""}, {"text", "Overview"}}, ""},
      {{{"type", "heading"}, {"level", 2}, {"anchor", "x"}}, ""},
      {{{"type", "heading"}, {"level", 0}, {"anchor", "x"}, {"text", "T"}}, std::nullopt},
      {{{"type", "heading"}, {"anchor", "x"}, {"text", "T"}}, std::nullopt},
      {{{"type", "heading"}, {"level", "two"}}, std::nullopt},
      {{{"type", "heading"}, {"level", nullptr}, {"anchor", "x"}, {"text", "T"}}, std::nullopt},
  });
}

// The destination is escaped into a single-quoted href, with & becoming &amp; and ' becoming
// &#39;. A javascript: destination with leading spaces and mixed case, or a data: URL, becomes
// '#'. The aside label capitalises each word and lowercases the rest ("WARNING" becomes "Warning",
// "tip of the day" becomes "Tip Of The Day"), while the class keeps the raw style. A name, even an
// empty one, replaces the label. A missing destination, title or style aborts.
TEST_F(RenderNodeNodes, LinksAndAsides) {
  expectAll({
      {{{"type", "link"}, {"destination", "https://example.com/?a=1&b=2"}, {"title", "<Example>"}},
       "<a href='https://example.com/?a=1&amp;b=2'>&lt;Example&gt;</a>"},
      {{{"type", "link"}, {"destination", "https://example.com/it's"}, {"title", "x"}},
       "<a href='https://example.com/it&#39;s'>x</a>"},
      {{{"type", "link"}, {"destination", "  JavaScript:alert(document.cookie)"}, {"title", "x"}}, "<a href='#'>x</a>"},
      {{{"type", "link"}, {"destination", "data:text/html;base64,PHNjcmlwdD4="}, {"title", "x"}}, "<a href='#'>x</a>"},
      {{{"type", "link"}, {"title", "x"}}, std::nullopt},
      {{{"type", "link"}, {"destination", "https://example.com"}}, std::nullopt},
      {{{"type", "aside"}, {"style", "note"}, {"content", json::array({text("n")})}},
       "<aside class='aside aside-note'><p class='aside-name'>Note</p><span class='text'>n</span></aside>"},
      {{{"type", "aside"}, {"style", "WARNING"}},
       "<aside class='aside aside-WARNING'><p class='aside-name'>Warning</p></aside>"},
      {{{"type", "aside"}, {"style", "tip of the day"}},
       "<aside class='aside aside-tip of the day'><p class='aside-name'>Tip Of The Day</p></aside>"},
      {{{"type", "aside"}, {"style", "note"}, {"name", "Custom <b>&</b>"}},
       "<aside class='aside aside-note'><p class='aside-name'>Custom &lt;b&gt;&amp;&lt;/b&gt;</p></aside>"},
      {{{"type", "aside"}, {"style", "note"}, {"name", ""}},
       "<aside class='aside aside-note'><p class='aside-name'></p></aside>"},
      {{{"type", "aside"}, {"style", "x' onmouseover='y"}},
       "<aside class='aside aside-x&#39; onmouseover=&#39;y'><p class='aside-name'>X' Onmouseover='y</p></aside>"},
      {{{"type", "aside"}, {"content", json::array()}}, std::nullopt},
  });
}

TEST_F(RenderNodeNodes, Lists) {
  // Two items are used, the second with an empty content array, to show that it still yields an
  // empty li.
  const json items = json::array({{{"content", json::array({text("one")})}}, {{"content", json::array()}}});
  // The start value is accepted as an int, as a whole float (2.0 gives '2') or as a string. A
  // string is escaped but not checked as a number, so a quote in it becomes &#39;, and only a null
  // start aborts. A termList item with neither term nor definition still writes an empty dt and
  // dd.
  expectAll({
      {{{"type", "unorderedList"}, {"items", items}}, "<ul><li><span class='text'>one</span></li><li></li></ul>"},
      {{{"type", "orderedList"}, {"items", items}}, "<ol><li><span class='text'>one</span></li><li></li></ol>"},
      {{{"type", "orderedList"}, {"start", 3}, {"items", json::array()}}, "<ol start='3'></ol>"},
      {{{"type", "orderedList"}, {"start", 2.0}}, "<ol start='2'></ol>"},
      {{{"type", "orderedList"}, {"start", "4"}}, "<ol start='4'></ol>"},
      {{{"type", "orderedList"}, {"start", "1' reversed='"}}, "<ol start='1&#39; reversed=&#39;'></ol>"},
      {{{"type", "orderedList"}, {"start", nullptr}}, std::nullopt},
      {{{"type", "termList"},
        {"items", json::array({{{"term", {{"inlineContent", json::array({text("Term")})}}},
                                {"definition",
                                 {{"content", json::array({{{"type", "paragraph"},
                                                            {"inlineContent", json::array({text("Def")})}}})}}}}})}},
       "<dl class='terms'><dt class='term'><span class='text'>Term</span></dt><dd class='definition'><p><span "
       "class='text'>Def</span></p></dd></dl>"},
      {{{"type", "termList"}, {"items", json::array({json::object()})}},
       "<dl class='terms'><dt class='term'></dt><dd class='definition'></dd></dl>"},
  });
}

TEST_F(RenderNodeNodes, ReferencesActiveAndInactive) {
  const std::string widgetId = "doc://Kit/documentation/Kit/Widget";
  // Replaces the empty page JSON with four references: a symbol, an article, a symbol with an
  // empty title and a symbol with no url. This lets each branch of reference rendering be reached.
  viewer.setJson(
      {{"references",
        {{widgetId,
          {{"type", "topic"}, {"kind", "symbol"}, {"title", "Widget<T>"}, {"url", "/documentation/kit/widget"}}},
         {"doc://Kit/documentation/Kit/Guide",
          {{"type", "topic"}, {"kind", "article"}, {"title", "Guide"}, {"url", "/documentation/kit/guide"}}},
         {"doc://Kit/documentation/Kit/Untitled",
          {{"type", "topic"}, {"kind", "symbol"}, {"title", ""}, {"url", "/documentation/kit/untitled"}}},
         {"doc://Kit/documentation/Kit/Unlinked", {{"type", "topic"}, {"kind", "symbol"}, {"title", "U"}}}}}});
  // The expected link is built from the fixture's base path and language, plus the reference url
  // turned into a file name: "/documentation/kit/widget" becomes docc_file=kit/widget.json.
  const std::string href = "quor-apple-api://load?base_path=/a/Kit.docset&docc_file=kit/widget.json&language=swift";
  // The lambda leaves isActive out when it is given a discarded json, and adds overridingTitle
  // only when one is passed.
  auto reference = [](const std::string& id, json isActive, std::optional<std::string> overridingTitle = std::nullopt) {
    json node = {{"type", "reference"}, {"identifier", id}};
    if (!isActive.is_discarded()) node["isActive"] = isActive;
    if (overridingTitle) node["overridingTitle"] = *overridingTitle;
    return node;
  };
  // A discarded value serves as the marker for "no isActive member", because null is itself a case
  // that must abort.
  const json absent(json::value_t::discarded);
  // Symbol references become links only when isActive is truthy (true or "YES"). false, absent or
  // 0 gives code-voice text instead. An empty overridingTitle falls back to the reference title. A
  // missing reference or a missing identifier writes nothing, whereas an active link whose
  // reference lacks a title or url aborts.
  expectAll({
      {reference(widgetId, true), "<a class='symbol-name ' href='" + href + "'><code>Widget&lt;T&gt;</code></a>"},
      {reference(widgetId, "YES", "<b>Mine</b>"),
       "<a class='symbol-name ' href='" + href + "'><code>&lt;b&gt;Mine&lt;/b&gt;</code></a>"},
      {reference(widgetId, false), "<code class='code-voice'>Widget&lt;T&gt;</code>"},
      {reference(widgetId, absent, "Mine & yours"), "<code class='code-voice'>Mine &amp; yours</code>"},
      {reference(widgetId, 0, ""), "<code class='code-voice'>Widget&lt;T&gt;</code>"},
      // Plain references show the title, whatever overrides it.
      {reference("doc://Kit/documentation/Kit/Guide", false, "Other"), "Guide"},
      {reference("doc://Kit/documentation/Kit/Untitled", false), ""},
      {reference("doc://Kit/documentation/Kit/Missing", true), ""},
      {{{"type", "reference"}}, ""},
      // A link needs the title and the url of its reference.
      {reference("doc://Kit/documentation/Kit/Untitled", true), std::nullopt},
      {reference("doc://Kit/documentation/Kit/Unlinked", true), std::nullopt},
      {reference(widgetId, nullptr), std::nullopt},
  });
}

// A page nested as deeply as a page can be parsed: 253 emphasis runs, each an
// object and an array, under the page, its section list, the section and its
// content.
std::string deepPage(int runs, std::string_view innermost) {
  // Opens four levels before the runs: the page object, the primaryContentSections array, the
  // section object and its content array.
  std::string page = R"({"primaryContentSections":[{"kind":"content","content":[)";
  // Each run adds two levels, an object and its inlineContent array. Run i sits at depths 5+2i and
  // 6+2i, so the 253rd run (i=252) reaches depth 510.
  for (int i = 0; i < runs; ++i) page += R"({"type":"emphasis","inlineContent":[)";
  page += innermost;
  // The runs are closed in reverse with "]}", and the next line then closes the content array, the
  // section, the section list and the page.
  for (int i = 0; i < runs; ++i) page += "]}";
  page += "]}]}";
  return page;
}

TEST_F(RenderNodeNodes, TheDeepestParsablePageRendersAndDeeperTreesAbort) {
  // The empty strong adds an object at depth 511 and its inlineContent array at depth 512, the
  // deepest level of this page.
  const std::string innermost = R"({"type":"text","text":"deep"},{"type":"strong","inlineContent":[]})";
  const std::optional<json> page = QVJSON::parse(deepPage(253, innermost));
  ASSERT_TRUE(page.has_value());
  // One more level would not parse.
  ASSERT_FALSE(QVJSON::parse(deepPage(253, R"({"type":"strong","inlineContent":[[]]})")).has_value());
  std::string expected;
  for (int i = 0; i < 253; ++i) expected += "<em>";
  expected += "<span class='text'>deep</span><strong></strong>";
  for (int i = 0; i < 253; ++i) expected += "</em>";
  // Only the sections array is rendered, and the section adds no markup of its own: the output is
  // 253 em pairs around the text span and the empty strong.
  EXPECT_EQ(viewer.renderJSONToHTML((*page)["primaryContentSections"]), expected);

  // Trees made in code have no such bound: past the renderer's depth the
  // page is aborted instead of the stack overflowing.
  json node = text("bottom");
  // The tree is built from the bottom up. Moving the previous node into the new array avoids
  // copying the whole growing subtree on each of the 20000 passes.
  for (int i = 0; i < 20000; ++i) {
    node = json{{"type", "strong"}, {"inlineContent", json::array({std::move(node)})}};
  }
  EXPECT_THROW(viewer.renderJSONToHTML(node), QVRenderingError);
  // The renderer is usable afterwards.
  EXPECT_EQ(viewer.renderJSONToHTML(text("after")), "<span class='text'>after</span>");
}

}  // namespace
