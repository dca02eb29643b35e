// Declarations, their syntax tokens and the API-detail nodes of render-node
// pages: parameters, properties, details, possible values, attributes,
// dictionary examples, code listings and REST endpoints.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "foundation/QVRenderingError.h"
#include "render/classic/QVViewer.h"
#include "render/nodes/QVXcode12Viewer.h"

using nlohmann::json;

namespace {

// A named node with the exact HTML it must render to. A nullopt html means renderJSONToHTML must
// throw a QVRenderingError.
struct NodeCase {
  std::string name;
  json node;
  std::optional<std::string> html;  // nullopt: the page is aborted
};

constexpr std::string_view kWidget = "doc://Kit/documentation/Kit/Widget";
// The href that the Widget reference renders to. Its url /documentation/kit/widget loses the
// /documentation/ prefix and gains .json, giving docc_file=kit/widget.json, after the fixture's
// base path and before the Swift language.
constexpr std::string_view kWidgetHref =
    "quor-apple-api://load?base_path=/a/Kit.docset&docc_file=kit/widget.json&language=swift";

// Sets up the shared viewer with a DocC file, base path, Swift and six references. Widget is a
// plain topic. Quoted has a quote and a backslash in its url, and Script is a javascript: link.
// Outside holds quotes and an entity, and Fragment holds character references after a "#".
// Untitled has no title.
class RenderNodeDeclarations : public testing::Test {
 protected:
  RenderNodeDeclarations() : viewer(QVXcode12Viewer::sharedViewer()) {
    viewer.setDocCFile("kit/page.json");
    viewer.setBasePath("/a/Kit.docset");
    viewer.setCurrentLanguage("swift");
    viewer.setJson(
        {{"references",
          {{std::string(kWidget),
            {{"type", "topic"}, {"kind", "symbol"}, {"title", "Widget"}, {"url", "/documentation/kit/widget"}}},
           {"doc://Kit/documentation/Kit/Quoted",
            {{"type", "topic"}, {"kind", "symbol"}, {"title", "Q"}, {"url", "/documentation/kit/it's\\"}}},
           {"doc://Kit/documentation/Kit/Script", {{"type", "link"}, {"title", "S"}, {"url", "javascript:alert(1)"}}},
           {"doc://Kit/documentation/Kit/Outside",
            {{"type", "link"}, {"title", "O"}, {"url", "https://example.com/?a=1&b=\"2\"&c=&lt;"}}},
           {"doc://Kit/documentation/Kit/Fragment",
            {{"type", "link"}, {"title", "F"}, {"url", "/documentation/kit/widget#&#39;);alert(1);//&#92"}}},
           {"doc://Kit/documentation/Kit/Untitled",
            {{"type", "topic"}, {"kind", "symbol"}, {"url", "/documentation/kit/untitled"}}}}}});
  }
  // The viewer is the shared instance and its page was set in the constructor, so each test ends
  // by calling cleanUp on both classes.
  ~RenderNodeDeclarations() override {
    QVViewer::cleanUp();
    QVXcode12Viewer::cleanUp();
  }

  // Each case is checked on its own, so a throwing case does not stop the later ones, and every
  // failure names its case.
  void expectAll(const std::vector<NodeCase>& cases) {
    for (const NodeCase& c : cases) {
      if (c.html) {
        EXPECT_EQ(viewer.renderJSONToHTML(c.node), *c.html) << c.name;
      } else {
        EXPECT_THROW(viewer.renderJSONToHTML(c.node), QVRenderingError) << c.name;
      }
    }
  }

  // A reference to the shared viewer, which the fixture does not own.
  QVXcode12Viewer& viewer;
};

json token(const std::string& kind, const json& text) { return {{"kind", kind}, {"text", text}}; }
json text(const std::string& value) { return {{"type", "text"}, {"text", value}}; }

// The wrapper a declaration writes around its tokens. data-language is the declaration's language,
// for example occ for the second declaration of the "two" case.
std::string listing(const std::string& tokens, const std::string& language = "swift") {
  return "<div class='declaration code-listing'><pre class='code-source' data-language='" + language + "'><code>" +
         tokens + "</code></pre></div>";
}

// Each token kind maps to a span class. externalParam, internalParam and genericParameter share
// syntax-param-name, while label and text keep their own names. Numbers are written as their
// value. An empty, missing or null text gives an empty span, and an array throws.
TEST_F(RenderNodeDeclarations, SyntaxTokensShowTheirTextAsText) {
  expectAll({
      {"keyword", token("keyword", "func"), "<span class='syntax-keyword'>func</span>"},
      {"number", token("number", 42), "<span class='syntax-number'>42</span>"},
      {"identifier", token("identifier", "..<"), "<span class='syntax-identifier'>..&lt;</span>"},
      {"label", token("label", "a&b"), "<span class='label'>a&amp;b</span>"},
      {"method", token("method", "GET"), "<span class='syntax-method'>GET</span>"},
      {"path", token("path", "/v1/{id}"), "<span class='syntax-path'>/v1/{id}</span>"},
      {"baseURL", token("baseURL", "https://x"), "<span class='syntax-baseURL'>https://x</span>"},
      {"externalParam", token("externalParam", "with"), "<span class='syntax-param-name'>with</span>"},
      {"internalParam", token("internalParam", "<"), "<span class='syntax-param-name'>&lt;</span>"},
      {"genericParameter", token("genericParameter", "T"), "<span class='syntax-param-name'>T</span>"},
      {"text token", token("text", " -> "), "<span class='text'> -&gt; </span>"},
      // An empty or missing text stays empty.
      {"empty", token("identifier", ""), "<span class='syntax-identifier'></span>"},
      {"missing", {{"kind", "keyword"}}, "<span class='syntax-keyword'></span>"},
      {"null", token("keyword", nullptr), "<span class='syntax-keyword'></span>"},
      {"not a text", token("keyword", json::array()), std::nullopt},
  });
}

// A typeIdentifier or attribute token whose identifier resolves becomes a link to that page inside
// its span. The token's own text is escaped, or the reference's title is used when the token has
// none. An unknown identifier or no identifier leaves a plain span. A resolved reference with no
// title throws.
TEST_F(RenderNodeDeclarations, TypedTokensLinkWithTheirOwnText) {
  const std::string link = "<a class='symbol-name ' href='" + std::string(kWidgetHref) + "'><code>";
  expectAll({
      {"type with reference",
       {{"kind", "typeIdentifier"}, {"text", "Widget<T>"}, {"identifier", kWidget}},
       "<span class='syntax-type'>" + link + "Widget&lt;T&gt;</code></a></span>"},
      {"attribute with reference",
       {{"kind", "attribute"}, {"text", "@Widget"}, {"identifier", kWidget}},
       "<span class='syntax-attribute'>" + link + "@Widget</code></a></span>"},
      // Without a text of its own the link shows the reference's title.
      {"no text",
       {{"kind", "typeIdentifier"}, {"identifier", kWidget}},
       "<span class='syntax-type'>" + link + "Widget</code></a></span>"},
      {"no reference",
       {{"kind", "typeIdentifier"}, {"text", "Missing<T>"}, {"identifier", "doc://Kit/x"}},
       "<span class='syntax-type'>Missing&lt;T&gt;</span>"},
      {"no identifier", token("attribute", "@MainActor"), "<span class='syntax-attribute'>@MainActor</span>"},
      {"empty", token("typeIdentifier", ""), "<span class='syntax-type'></span>"},
      // A link needs a title.
      {"untitled reference",
       {{"kind", "typeIdentifier"}, {"identifier", "doc://Kit/documentation/Kit/Untitled"}},
       std::nullopt},
  });
}

// One declaration gets the singular heading and no caption. Several get the plural heading, with
// each one captioned by its platforms joined with ", " and escaped. The language goes into
// data-language escaped, with quotes as &#39;. An empty or missing list renders nothing, a
// non-list throws, and missing or empty languages throw. A lone declaration node is captioned only
// when hasMultiple is set.
TEST_F(RenderNodeDeclarations, DeclarationsWithHeadingCaptionAndConstraints) {
  const json tokens = json::array({token("keyword", "struct"), token("text", " "), token("identifier", "Widget")});
  const std::string code =
      "<span class='syntax-keyword'>struct</span><span class='text'> </span><span "
      "class='syntax-identifier'>Widget</span>";
  const json one = {{"languages", {"swift"}}, {"platforms", {"iOS", "macOS"}}, {"tokens", tokens}};
  const json other = {{"languages", {"occ"}}, {"platforms", {"Mac <Catalyst>"}}, {"tokens", tokens}};
  auto declarations = [](const json& list) { return json{{"kind", "declarations"}, {"declarations", list}}; };
  expectAll({
      {"one", declarations(json::array({one})),
       "<section id='declarations' class='section'><h2>Declaration</h2>" + listing(code) + "</section>"},
      {"two", declarations(json::array({one, other})),
       "<section id='declarations' class='section'><h2>Declarations</h2><strong class='caption-title'>iOS, "
       "macOS</strong>" +
           listing(code) + "<strong class='caption-title'>Mac &lt;Catalyst&gt;</strong>" + listing(code, "occ") +
           "</section>"},
      // Nothing to declare: no section at all.
      {"empty", declarations(json::array()), ""},
      {"none", {{"kind", "declarations"}}, ""},
      {"not a list", declarations("x"), std::nullopt},
      // The language names the code; a declaration needs one.
      {"quoted language", declarations(json::array({{{"languages", {"x' onclick='y"}}, {"tokens", json::array()}}})),
       "<section id='declarations' class='section'><h2>Declaration</h2>" + listing("", "x&#39; onclick=&#39;y") +
           "</section>"},
      {"no languages", declarations(json::array({{{"tokens", tokens}}})), std::nullopt},
      {"empty languages", declarations(json::array({{{"languages", json::array()}, {"tokens", tokens}}})),
       std::nullopt},
      {"declaration alone", {{"type", "declaration"}, {"languages", {"swift"}}, {"platforms", {"iOS"}}}, listing("")},
      {"declaration with several",
       {{"type", "declaration"}, {"languages", {"swift"}}, {"platforms", {"iOS"}}, {"hasMultiple", true}},
       "<strong class='caption-title'>iOS</strong>" + listing("")},
  });

  // The page's conformance follows the declarations.
  viewer.json()["metadata"]["conformance"] = {
      {"availabilityPrefix", json::array({text("Available when")})},
      {"conformancePrefix", json::array({text("Conforms when")})},
      {"constraints", json::array({{{"type", "codeVoice"}, {"code", "T"}}, text(" is Equatable.")})}};
  // With conformance metadata, the section ends with a constraints div after the listing. It holds
  // the availability prefix, a space, then the constraints. The conformance prefix is not written.
  EXPECT_EQ(viewer.renderJSONToHTML(declarations(json::array({one}))),
            "<section id='declarations' class='section'><h2>Declaration</h2>" + listing(code) +
                "<div class='conditional-constraints content'><span class='text'>Available when</span> <code "
                "class='code-voice'>T</code><span class='text'> is Equatable.</span></div></section>");
  // An empty declaration list still renders nothing, even with conformance metadata on the page.
  EXPECT_EQ(viewer.renderJSONToHTML(declarations(json::array())), "");
}

TEST_F(RenderNodeDeclarations, OtherDeclarationsAreButtonsToTheirPagesInTheMainLanguage) {
  auto withOthers = [](const json& others) {
    return json{{"type", "declaration"},
                {"languages", {"swift"}},
                {"tokens", json::array({token("identifier", "a")})},
                {"otherDeclarations", {{"declarations", others}}}};
  };
  auto other = [](const std::string& identifier, const std::string& name) {
    return json{{"identifier", identifier}, {"tokens", json::array({token("identifier", name)})}};
  };
  // The main declaration is followed by the heading only when other declarations exist, as the
  // "none" case shows.
  const std::string main = listing("<span class='syntax-identifier'>a</span>") + "<br><h4>Other Declarations</h4>";
  // The href sits in a single-quoted JavaScript string, inside a double-quoted onclick attribute.
  auto button = [](const std::string& href, const std::string& name) {
    return "<button class='other-declaration-button' onclick=\"location.href='" + href + "'\" type='button'>" +
           listing("<span class='syntax-identifier'>" + name + "</span>") + "</button>";
  };
  // The script reads the attribute decoded: every "&" is the script's own
  // escape, so a character reference in page data stays text.
  const std::string widget =
      "quor-apple-api://load?base_path=/a/Kit.docset\\x26docc_file=kit/widget.json\\x26language=swift";
  // A resolved declaration becomes a button and an unresolved one a plain listing. In the hrefs, &
  // becomes \x26, ' becomes \x27, a backslash becomes \x5c and " becomes &quot;. After the browser
  // decodes the attribute, only the script's own escapes are left. For example, "&lt;" in the
  // Outside url arrives as \x26lt; and stays the four characters. A javascript: link gets "#".
  expectAll({
      {"linked", withOthers(json::array({other(std::string(kWidget), "b")})), main + button(widget, "b")},
      {"unlinked", withOthers(json::array({other("doc://Kit/nowhere", "c")})),
       main + listing("<span class='syntax-identifier'>c</span>")},
      // The href is a JavaScript string inside a double-quoted attribute.
      {"quote and backslash", withOthers(json::array({other("doc://Kit/documentation/Kit/Quoted", "d")})),
       main + button("quor-apple-api://load?base_path=/a/Kit.docset\\x26docc_file=kit/it\\x27s\\x5c.json"
                     "\\x26language=swift",
                     "d")},
      // An outside address holds what renderText escaped as the characters
      // themselves, undone once.
      {"double quotes", withOthers(json::array({other("doc://Kit/documentation/Kit/Outside", "e")})),
       main + button("https://example.com/?a=1\\x26b=&quot;2&quot;\\x26c=\\x26lt;", "e")},
      {"references in a fragment", withOthers(json::array({other("doc://Kit/documentation/Kit/Fragment", "g")})),
       main + button(widget + "#\\x26#39;);alert(1);//\\x26#92", "g")},
      {"scripting link", withOthers(json::array({other("doc://Kit/documentation/Kit/Script", "f")})),
       main + button("#", "f")},
      {"none", withOthers(json::array()), listing("<span class='syntax-identifier'>a</span>")},
  });
}

// A parameters section lists each name, escaped in code, with its content in a discussion div. A
// missing list gives an empty dl. A parameter node writes its text, which wins over a name. With
// neither it writes nothing, and an empty name with content throws. A REST endpoint's section id
// here is its title in lower case, and its listing has no data-language. A missing title throws.
TEST_F(RenderNodeDeclarations, ParametersAndRestEndpoints) {
  const json content = json::array({{{"type", "paragraph"}, {"inlineContent", json::array({text("The count.")})}}});
  expectAll({
      {"parameters",
       {{"kind", "parameters"},
        {"parameters",
         json::array({{{"name", "count<T>"}, {"content", content}}, {{"name", "x"}, {"content", json::array()}}})}},
       "<section id='parameters' class='section'><h2>Parameters</h2><dl class='params'><dt><code "
       "class='param-name'>count&lt;T&gt;</code></dt><dd><div class='discussion formatted-content'><p><span "
       "class='text'>The count.</span></p></div></dd><dt><code class='param-name'>x</code></dt><dd><div "
       "class='discussion formatted-content'></div></dd></dl></section>"},
      {"no parameters",
       {{"kind", "parameters"}},
       "<section id='parameters' class='section'><h2>Parameters</h2><dl class='params'></dl></section>"},
      {"parameter text", {{"type", "parameter"}, {"text", "a<b"}}, "<span class='syntax-param-name'>a&lt;b</span>"},
      {"parameter text without content",
       {{"type", "parameter"}, {"name", "n"}, {"text", "t"}},
       "<span class='syntax-param-name'>t</span>"},
      {"parameter nothing", {{"type", "parameter"}}, ""},
      {"nameless with content", {{"type", "parameter"}, {"name", ""}, {"content", content}}, std::nullopt},
      {"endpoint",
       {{"type", "restEndpoint"},
        {"title", "URL"},
        {"tokens", json::array({token("method", "GET"), token("text", " "), token("baseURL", "https://api.x"),
                                token("path", "/v1/<id>")})}},
       "<section id='url' class='section'><h2>URL</h2><div class='declaration code-listing'><pre "
       "class='code-source'><code><span class='syntax-method'>GET</span><span class='text'> </span><span "
       "class='syntax-baseURL'>https://api.x</span><span class='syntax-path'>/v1/&lt;id&gt;</span></code></pre>"
       "</div></section>"},
      {"untitled endpoint", {{"type", "restEndpoint"}, {"tokens", json::array()}}, std::nullopt},
  });
}

// A property item writes its escaped name and type tokens, then a content div. That div holds the
// Deprecated and Required badges before the content. After it comes one metadata div for each
// attribute. An untitled section, a nameless item or a default with no value throws.
TEST_F(RenderNodeDeclarations, PropertiesWithEveryKindOfAttribute) {
  const json item = {
      {"name", "size<T>"},
      {"type", json::array({token("text", "integer")})},
      {"deprecated", true},
      {"required", true},
      {"content", json::array({text("The size.")})},
      {"attributes",
       json::array({
           {{"kind", "allowedValues"}, {"values", json::array({1, "two", "<3>", ""})}},
           {{"kind", "allowedTypes"}, {"values", json::array({json::array({token("text", "string")}), json::array()})}},
           {{"kind", "default"}, {"value", "a&b"}},
           {{"kind", "minimum"}, {"value", 0}},
           {{"kind", "maximum"}, {"value", "9"}},
           {{"kind", "minimumLength"}, {"value", "1"}},
       })},
  };
  auto attribute = [](const std::string& text) {
    return "<div class='property-metadata parameter-attributes'>" + text + "</div>";
  };
  // Allowed values are joined with ", " and end with ".", and an empty value keeps its empty code
  // element. minimumLength has no label here and leaves an empty metadata div.
  const std::string written =
      "<section id='properties'><h2>Properties</h2><div><div class='param'><div class='param-symbol'><div "
      "class='property-name'><code>size&lt;T&gt;</code></div><div class='property-metadata property-type'><code><span "
      "class='text'>integer</span></code></div></div><div class='param-content'><div class='content'><span "
      "class='violator violator-inline violator-deprecated'>Deprecated</span><strong "
      "style='float:left'>(Required)&nbsp;</strong><span class='text'>The size.</span></div>" +
      attribute("Possible values: <code>1</code>, <code>two</code>, <code>&lt;3&gt;</code>, <code></code>.") +
      attribute("Type: <code><span class='text'>string</span></code>, <code></code>.") +
      attribute("Default: <code>a&amp;b</code>") + attribute("Minimum: <code>0</code>") +
      attribute("Maximum: <code>9</code>") + attribute("") + "</div></div></div></section>";
  expectAll({
      {"properties", {{"kind", "properties"}, {"title", "Properties"}, {"items", json::array({item})}}, written},
      {"plain item",
       {{"kind", "properties"}, {"title", "P"}, {"items", json::array({{{"name", "n"}}})}},
       "<section id='properties'><h2>P</h2><div><div class='param'><div class='param-symbol'><div "
       "class='property-name'><code>n</code></div><div class='property-metadata property-type'><code></code></div>"
       "</div><div class='param-content'><div class='content'></div></div></div></div></section>"},
      {"untitled", {{"kind", "properties"}, {"items", json::array()}}, std::nullopt},
      {"nameless item",
       {{"kind", "properties"}, {"title", "P"}, {"items", json::array({json::object()})}},
       std::nullopt},
      {"default without value",
       {{"kind", "properties"},
        {"title", "P"},
        {"items", json::array({{{"name", "n"}, {"attributes", json::array({{{"kind", "default"}}})}}})}},
       std::nullopt},
  });
}

// All attributes share one paragraph, and each line ends with <br>. Unlike properties, another
// kind with a value is labelled Default, and a kind or value that is missing or empty writes
// nothing. A default with no value or a missing title throws.
TEST_F(RenderNodeDeclarations, AttributesSectionsLabelEveryKindLikeProperties) {
  auto attributes = [](const json& list) {
    return json{{"kind", "attributes"}, {"title", "Attributes"}, {"attributes", list}};
  };
  auto section = [](const std::string& body) {
    return "<section id='attributes' class='section'><h2>Attributes</h2><p>" + body + "</p></section>";
  };
  expectAll({
      {"default", attributes(json::array({{{"kind", "default"}, {"value", "<none>"}}})),
       section("Default: <code>&lt;none&gt;</code><br>")},
      {"allowed values", attributes(json::array({{{"kind", "allowedValues"}, {"values", {"a", "b"}}}})),
       section("Possible values: <code>a</code>, <code>b</code>.<br>")},
      {"allowed types",
       attributes(
           json::array({{{"kind", "allowedTypes"}, {"values", json::array({json::array({token("text", "int")})})}}})),
       section("Type: <code><span class='text'>int</span></code>.<br>")},
      {"minimum and maximum",
       attributes(json::array({{{"kind", "minimum"}, {"value", 1}}, {{"kind", "maximum"}, {"value", 2.5}}})),
       section("Minimum: <code>1</code><br>Maximum: <code>2.5</code><br>")},
      // Other kinds show their value as the default, or nothing.
      {"other kind with value", attributes(json::array({{{"kind", "minimumLength"}, {"value", "3"}}})),
       section("Default: <code>3</code><br>")},
      {"other kind without value",
       attributes(json::array({{{"kind", "pattern"}}, {{"value", ""}}, {{"value", nullptr}}})), section("")},
      {"no attributes", attributes(json::array()), section("")},
      {"default without value", attributes(json::array({{{"kind", "default"}}})), std::nullopt},
      {"untitled", {{"kind", "attributes"}, {"attributes", json::array()}}, std::nullopt},
  });
}

// The optional name becomes a Key line. Two types are joined with " or ", and three with ", " then
// " or ". arrayMode prefixes "array of". An empty list leaves an empty Type line, and an empty
// name or a missing title throws. possibleValues always uses the heading Possible Values, whatever
// its title, and a nameless value throws.
TEST_F(RenderNodeDeclarations, DetailsAndPossibleValues) {
  auto details = [](const json& value, const json& name = nullptr) {
    json node = {{"kind", "details"}, {"title", "Details"}, {"details", {{"value", value}}}};
    if (!name.is_null()) node["details"]["name"] = name;
    return node;
  };
  auto section = [](const std::string& body) {
    return "<section id='details' class='section'><h2>Details</h2>" + body + "</section>";
  };
  const json a = {{"baseType", "A"}};
  const json b = {{"baseType", "B<T>"}, {"arrayMode", true}};
  const json c = {{"baseType", "C"}};
  expectAll({
      {"one", details(json::array({a})), section("<div class='detail'><strong>Type:</strong> <code>A</code></div>")},
      {"two", details(json::array({a, b})),
       section("<div class='detail'><strong>Type:</strong> <code>A</code> or array of <code>B&lt;T&gt;</code></div>")},
      {"three with key", details(json::array({a, b, c}), "key&"),
       section("<div class='detail'><strong>Key:</strong> <code>key&amp;</code></div><div class='detail'><strong>"
               "Type:</strong> <code>A</code>, array of <code>B&lt;T&gt;</code> or <code>C</code></div>")},
      {"none", details(json::array()), section("<div class='detail'><strong>Type:</strong> </div>")},
      {"empty key", details(json::array({a}), ""), std::nullopt},
      {"untitled", {{"kind", "details"}, {"details", json::object()}}, std::nullopt},
      {"possible values",
       {{"kind", "possibleValues"},
        {"title", "Not shown"},
        {"values", json::array({{{"name", "on<>"}, {"content", json::array({text("On.")})}}, {{"name", "off"}}})}},
       "<section id='possibleValues' class='section'><h2>Possible Values</h2><dl class='params'><dt><code "
       "class='param-name'>on&lt;&gt;</code></dt><dd><div class='discussion formatted-content'><span "
       "class='text'>On.</span></div></dd><dt><code class='param-name'>off</code></dt><dd><div class='discussion "
       "formatted-content'></div></dd></dl></section>"},
      {"nameless value", {{"kind", "possibleValues"}, {"values", json::array({json::object()})}}, std::nullopt},
  });
}

// Each block becomes one pre, and each line is escaped and followed by a newline. Here U+201C
// stays curly, unlike with renderText. An empty code list gives an empty pre. No blocks or no
// example renders nothing, and a line that is not a string throws.
TEST_F(RenderNodeDeclarations, DictionaryExamplesShowTheirCodeVerbatim) {
  auto example = [](const json& blocks) {
    return json{{"type", "dictionaryExample"}, {"example", {{"content", blocks}}}};
  };
  expectAll({
      {"one block", example(json::array({{{"code", {"a < b & c", "\u201Cd\u201D"}}, {"collapsible", true}}})),
       "<pre>a &lt; b &amp; c\n\u201Cd\u201D\n</pre>"},
      {"two blocks", example(json::array({{{"code", {"x"}}}, {{"code", json::array()}}})), "<pre>x\n</pre><pre></pre>"},
      {"no blocks", example(json::array()), ""},
      {"no example", {{"type", "dictionaryExample"}}, ""},
      {"a line that is no text", example(json::array({{{"code", {1}}}})), std::nullopt},
  });
}

TEST_F(RenderNodeDeclarations, CodeListingsByTheirSyntax) {
  // A discarded value marks the syntax as absent, so the key is left out, while null keeps the key
  // with a null value.
  auto codeListing = [](const json& syntax, const json& code = json::array({"let a = b < c"})) {
    json node = {{"type", "codeListing"}, {"code", code}};
    if (!syntax.is_discarded()) node["syntax"] = syntax;
    return node;
  };
  auto figure = [](const std::string& language, const std::string& languageClass,
                   const std::string& code = "let a = b &lt; c") {
    return "<figure><div class='code-listing'><pre class='code-source' data-language='" + language +
           "'><code class='syntax-code-text language-" + languageClass + "'>" + code + "</code></pre></div></figure>";
  };
  const json absent(json::value_t::discarded);
  // Syntax names map to a language. Any syntax holding swift, except swiftui, gives swift.
  // Objective-C, OBJ-C and metal give objc, zsh gives shell, C++ gives cpp, plist gives xml and
  // JSON gives json. Unknown names are kept, escaped. Lines are joined with "\n". One empty line
  // or none renders nothing, while two empty lines give one "\n". A non-string syntax throws.
  expectAll({
      {"swift", codeListing("swift"), figure("swift", "swift")},
      {"swift example", codeListing("Swift Example"), figure("swift", "swift")},
      {"objective-c", codeListing("Objective-C"), figure("objc", "objc")},
      {"obj-c", codeListing("OBJ-C"), figure("objc", "objc")},
      {"metal", codeListing("metal"), figure("objc", "objc")},
      {"zsh", codeListing("zsh"), figure("shell", "shell")},
      {"c++", codeListing("C++"), figure("cpp", "cpp")},
      {"plist", codeListing("plist"), figure("xml", "xml")},
      {"json", codeListing("JSON"), figure("json", "json")},
      {"swiftui", codeListing("swiftui"), figure("swiftui", "swiftui")},
      // Without a syntax the page's language; Objective-C as C.
      {"null", codeListing(nullptr), figure("swift", "swift")},
      {"absent", codeListing(absent), figure("swift", "swift")},
      {"quoted", codeListing("x' onclick='y"), figure("x&#39; onclick=&#39;y", "x&#39; onclick=&#39;y")},
      {"lines", codeListing("swift", {"a", "", "b"}), figure("swift", "swift", "a\n\nb")},
      {"blank lines", codeListing("swift", {"", ""}), figure("swift", "swift", "\n")},
      {"empty line", codeListing("swift", {""}), ""},
      {"no lines", codeListing("swift", json::array()), ""},
      {"no code", {{"type", "codeListing"}, {"syntax", "swift"}}, ""},
      {"syntax not a text", codeListing(7), std::nullopt},
  });

  // With occ as the page's language, a missing syntax gives data-language occ with the cfamily
  // class.
  viewer.setCurrentLanguage("occ");
  EXPECT_EQ(viewer.renderJSONToHTML(codeListing(nullptr)), figure("occ", "cfamily"));

  // An anchor names the figure; a caption needs a title and an abstract.
  json anchored = codeListing("swift");
  // The anchor becomes the escaped id of the figure, and a title with an abstract adds a
  // figcaption before the code.
  anchored["metadata"] = {{"anchor", "step-1'"}, {"title", "Step <1>"}, {"abstract", json::array({text("Make it.")})}};
  EXPECT_EQ(viewer.renderJSONToHTML(anchored),
            "<figure id='step-1&#39;'><figcaption><strong class='caption-title'>Step &lt;1&gt;</strong><div "
            "class='caption-content'><div class='abstract formatted-content'><p><span class='text'>Make "
            "it.</span></p></div></div></figcaption><div class='code-listing'><pre class='code-source' "
            "data-language='swift'><code class='syntax-code-text language-swift'>let a = b &lt; c</code></pre></div>"
            "</figure>");
  // An empty anchor adds no id, and a title without an abstract adds no caption.
  anchored["metadata"] = {{"anchor", ""}, {"title", "Step"}};
  EXPECT_EQ(viewer.renderJSONToHTML(anchored), figure("swift", "swift"));
  // An empty title throws, even with an empty abstract.
  anchored["metadata"] = {{"title", ""}, {"abstract", json::array()}};
  EXPECT_THROW(viewer.renderJSONToHTML(anchored), QVRenderingError);
}

// Values written as they stand (tokens, names, titles that override) are only
// kept from opening markup: their curly quotes stay. Values escaped as text
// have their opening curly quote straightened.
TEST_F(RenderNodeDeclarations, CurlyQuotesStayInValuesWrittenAsTheyStand) {
  const std::string link = "<a class='symbol-name ' href='" + std::string(kWidgetHref) + "'><code>";
  const std::string quoted = "\u201Cq\u201D <&>";
  const std::string kept = "\u201Cq\u201D &lt;&amp;&gt;";
  // For example, “q” <&> is written as “q” &lt;&amp;&gt; when kept, but as "q” &lt;&amp;&gt; when
  // straightened. Only the opening quote changes, and the markup characters are escaped either
  // way.
  const std::string straightened = "\"q\u201D &lt;&amp;&gt;";
  // The same typeIdentifier keeps its quotes when it links but is straightened when it does not.
  // The list start is written as given, since it holds no markup character.
  expectAll({
      {"keyword", token("keyword", quoted), "<span class='syntax-keyword'>" + kept + "</span>"},
      {"identifier", token("identifier", quoted), "<span class='syntax-identifier'>" + kept + "</span>"},
      {"parameter", token("internalParam", quoted), "<span class='syntax-param-name'>" + kept + "</span>"},
      {"linked type",
       {{"kind", "typeIdentifier"}, {"text", quoted}, {"identifier", kWidget}},
       "<span class='syntax-type'>" + link + kept + "</code></a></span>"},
      {"unlinked type", token("typeIdentifier", quoted), "<span class='syntax-type'>" + straightened + "</span>"},
      {"text token", token("text", quoted), "<span class='text'>" + straightened + "</span>"},
      {"aside name",
       {{"type", "aside"}, {"style", "note"}, {"name", quoted}},
       "<aside class='aside aside-note'><p class='aside-name'>" + kept + "</p></aside>"},
      {"overriding title",
       {{"type", "reference"}, {"identifier", kWidget}, {"isActive", true}, {"overridingTitle", quoted}},
       link + kept + "</code></a>"},
      {"list start",
       {{"type", "orderedList"}, {"start", "\u201C3"}, {"items", json::array()}},
       "<ol start='\u201C3'></ol>"},
  });
  // Code listing lines are straightened, unlike dictionary example lines, which keep U+201C.
  const std::string code =
      viewer.renderJSONToHTML({{"type", "codeListing"}, {"syntax", "swift"}, {"code", json::array({quoted})}});
  EXPECT_NE(code.find(">" + straightened + "</code>"), std::string::npos) << code;
}

}  // namespace
