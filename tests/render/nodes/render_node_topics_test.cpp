// The sections after the main column of render-node pages from DocC
// archives: Topics with its rows and their anchors, the inline previews of
// members and groups (which rows get one, what a preview holds, groups
// that list each other or nest deeply), See Also, and what a failure in or
// around a preview does to the page.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/FixtureDocC.h"
#include "fixtures/ForkedRun.h"
#include "fixtures/StoreEnvironment.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVOutput.h"
#include "foundation/QVString.h"
#include "render/classic/QVViewer.h"
#include "render/classic/QVViewerHelper.h"
#include "render/nodes/QVXcode12Viewer.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vantel::test;

namespace {

// Small JSON builders: an inline text node, a paragraph holding one text node, and a declaration
// fragment of a given kind.
json text(const std::string& value) { return {{"type", "text"}, {"text", value}}; }
json paragraph(const std::string& value) { return {{"type", "paragraph"}, {"inlineContent", json::array({text(value)})}}; }
json fragment(const std::string& kind, const std::string& value) { return {{"kind", kind}, {"text", value}}; }

// The whole-page output that replaces a failed render. Tests compare it with ==, so any output
// from the linking page beyond this text fails the check.
std::string unknownErrorPage() {
  return "<html><head><title>Error</title><style>" + std::string(QVViewerHelper::minimalCSS()) +
         "</style></head><body>Error: Unknown error encountered while generating HTML.</body></html>";
}

// The block placed inside a preview when the previewed page fails. WhichRowsShowTheirPage expects
// it wrapped in the preview division for the broken page and expects it absent from ordinary
// previews.
constexpr std::string_view kInlineError =
    "<div class='section section-content row'><div class='topic-abstract'><p>Error: Unknown error encountered while "
    "generating HTML.</p></div></div>";

// The Kit archive with small page resources beside the program; pages are
// added by each test.
class Topics : public testing::Test {
 protected:
  // archive is built from env.root(), which depends on env being declared before archive: members
  // are initialized in declaration order.
  Topics() : archive(env.root() / "Kit.doccarchive") {
    // Each resource gets a few bytes of content, placed in the tool folder's Resources directory.
    const fs::path resources = env.toolFolder() / "Resources";
    writeFile(resources / "style.css", "s{}");
    writeFile(resources / "style_extras.css", "e{}");
    writeFile(resources / "prism.js", "prism");
  }
  // render goes through the shared viewers, so both are cleaned up after every test.
  ~Topics() override {
    QVViewer::cleanUp();
    QVXcode12Viewer::cleanUp();
  }

  // Points the shared viewer at the archive's view URL for the file and returns the page it
  // generates.
  std::string render(const std::string& file) {
    QVXcode12Viewer& viewer = QVXcode12Viewer::sharedViewer();
    viewer.setUrl(archive.viewURL(file));
    return viewer.htmlOutput();
  }
  // Adds the page first. Tests call this again with a changed page for the same file to re-render
  // it.
  std::string render(const std::string& file, const json& page) {
    archive.addPage(file, page);
    return render(file);
  }

  // The link a page of the archive is reached by.
  std::string link(const std::string& file) const { return archive.viewURL(file); }

  // From the Topics section to the end of the sections.
  static std::string sectionsOf(const std::string& html) {
    // Output starts at the Topics section, or at See Also when there is no Topics section. It is
    // empty when neither is present.
    const size_t start = html.find("<section id='symbols'");
    const size_t seeAlso = html.find("<section id='see-also'");
    const size_t from = start != std::string::npos ? start : seeAlso;
    if (from == std::string::npos) return "";
    // When "</main>" is missing, the length passed to substr exceeds the text and the rest is
    // taken.
    return html.substr(from, html.find("</main>", from) - from);
  }
  // The rows of a page's Topics section, previews included (a row may span
  // lines: its divisions are balanced).
  static std::vector<std::string> rowsOf(const std::string& html) {
    // Rows are collected only between a line "<div class='task-symbols'>" and a line starting
    // "</div>", and only while no row is open. A nested task-symbols line inside a preview is
    // therefore appended to the open row instead of starting new rows.
    std::vector<std::string> rows;
    const std::string sections = sectionsOf(html);
    // Counts the occurrences, searching again from one past each hit. "</div" never matches
    // "<div", because "<" is followed by "/" there.
    auto count = [](const std::string& text, std::string_view what) {
      size_t n = 0;
      for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
      return n;
    };
    bool inRows = false;
    std::string row;
    size_t at = 0;
    while (at < sections.size()) {
      const size_t end = sections.find('\n', at);
      const std::string line = sections.substr(at, end - at);
      // A final line without a newline makes end npos; at jumps to the size and the loop ends.
      at = end == std::string::npos ? sections.size() : end + 1;
      if (row.empty() && line == "<div class='task-symbols'>") {
        inRows = true;
      } else if (row.empty() && line.starts_with("</div>")) {
        inRows = false;
      } else if (inRows) {
        row += row.empty() ? line : "\n" + line;
        // A row closes once its division tags balance. A plain row has one "<div" and one "</div>"
        // on its single line and closes there. A preview row opens "<div class='symbol-preview'>"
        // and gathers lines until its last division closes.
        if (count(row, "<div") > 0 && count(row, "<div") == count(row, "</div>")) {
          rows.push_back(std::move(row));
          row.clear();
        }
      }
    }
    return rows;
  }

  // A Widget structure page whose Topics section lists `identifiers` in one
  // section titled "Members".
  static json widgetListing(const std::vector<json>& references, const std::string& roleHeading = "Structure") {
    json page = symbolPage("Kit", "Kit/Widget", "Widget", "struct", roleHeading);
    json identifiers = json::array();
    for (const json& reference : references) {
      addReference(page, reference);
      // The section lists the identifiers in the order of `references`, and the rows follow that
      // order.
      identifiers.push_back(reference.at("identifier"));
    }
    page["topicSections"] = json::array({{{"title", "Members"}, {"identifiers", identifiers}}});
    return page;
  }

  StoreEnvironment env;
  FixtureDocC archive;
};

// ---- sections and rows ----

TEST_F(Topics, SectionsRowsAndAnchorsAsTheHostReadsThem) {
  // Rows of articles, which are never previewed.
  json alpha = topicReference("Kit", "Kit/Alpha", "Alpha & Omega", "article");
  // The abstract's angle brackets come out escaped as "&lt;one&gt;" in the expected alphaRow.
  alpha["abstract"] = json::array({text("First <one>.")});
  const json beta = topicReference("Kit", "Kit/Beta", "Beta", "article");
  json page = symbolPage("Kit", "Kit/Widget", "Widget", "struct", "Structure");
  addReference(page, alpha);
  addReference(page, beta);
  page["topicSections"] = json::array({
      // Untitled, with a discussion.
      {{"identifiers", {alpha["identifier"]}}, {"discussion", json::array({paragraph("About these.")})}},
      // Nothing resolves: no head is written.
      {{"title", "Missing"}, {"identifiers", {doccIdentifier("Kit", "Kit/Nowhere")}}},
      // The host reads the title in the anchor name; the heading shows it
      // as text. The section's own anchor keeps its quote inside the name.
      {{"title", "Views & Controls <T>"},
       {"anchor", "it's"},
       {"abstract", json::array({text("Shown.")})},
       {"discussion", json::array({paragraph("Not shown.")})},
       {"identifiers", {doccIdentifier("Kit", "Kit/Nowhere"), beta["identifier"], alpha["identifier"]}}},
  });
  // Default implementations follow the page's own sections.
  page["defaultImplementationsSections"] = json::array({{{"title", "Defaults"}, {"identifiers", {beta["identifier"]}}}});

  // The title is HTML-escaped before percent-encoding: "Alpha & Omega" becomes "Alpha &amp; Omega"
  // and then "Alpha%20%26amp%3B%20Omega". An article has no fragments, so the entry type is
  // "Section", and row anchors end in /0.
  const std::string alphaRow = "<a class='quorAnchor' name='//quor_ref/Section/Alpha%20%26amp%3B%20Omega/0'></a>"
                               "<a class='symbol-name ' href='" +
                               link("kit/alpha.json") +
                               "'>Alpha &amp; Omega</a><div class='abstract symbol-abstract symbol-data "
                               "formatted-content'><span class='text'>First &lt;one&gt;.</span></div>\n";
  // A reference without an abstract still gets an empty abstract division.
  const std::string betaRow = "<a class='quorAnchor' name='//quor_ref/Section/Beta/0'></a><a class='symbol-name ' href='" +
                              link("kit/beta.json") +
                              "'>Beta</a><div class='abstract symbol-abstract symbol-data formatted-content'></div>\n";
  // Section anchors end in /1 and are named by the section title, or by "Topics" for the untitled
  // first section.
  auto head = [](const std::string& anchor) {
    return "<!-- Quor Task Symbols --><section class='task'><hr aria-hidden='true'><div class='task-section-heading "
           "row'><div class='column large-3 medium-3 small-12'><a class='quorAnchor' name='" +
           anchor + "'></a>\n";
  };
  const std::string middle = "</div><div class='column large-9 medium-9 small-12'>\n";
  const std::string rowsOpen = "<div class='task-symbols'>\n";
  const std::string sectionEnd = "</div></div></div></section>\n";
  // The "Missing" section leaves no trace, and its unresolved Nowhere identifier is skipped inside
  // the third section. The third section shows its abstract but not its discussion. The untitled
  // section has no h3 and prints its discussion as a paragraph before its rows. In the section
  // heading, "&" stays raw while "<T>" is escaped, whereas the anchor percent-encodes both.
  EXPECT_EQ(sectionsOf(render("kit/widget.json", page)),
            "<section id='symbols' class='section alt-light'><div class='section-content'>\n<h2>Topics</h2>\n" +
                head("//quor_ref/Section/Topics/1") + middle + "<p><span class='text'>About these.</span></p>\n" + rowsOpen + alphaRow +
                sectionEnd + head("//quor_ref/Section/Views%20%26%20Controls%20%3CT%3E/1") +
                "<a name='it&#39;s'></a>\n<h3 class='task-title'>Views & Controls &lt;T&gt;</h3>\n" + middle +
                "<span class='text'>Shown.</span>\n" + rowsOpen + betaRow + alphaRow + sectionEnd +
                head("//quor_ref/Section/Defaults/1") + "<h3 class='task-title'>Defaults</h3>\n" + middle + rowsOpen +
                betaRow + sectionEnd + "</div></section>\n");

  // Default implementations alone are the Topics; a page where nothing
  // resolves has no Topics section.
  page.erase("topicSections");
  std::string html = render("kit/widget.json", page);
  // Only the Defaults section's single beta row remains.
  EXPECT_EQ(rowsOf(html).size(), 1u) << html;
  EXPECT_NE(html.find("name='//quor_ref/Section/Defaults/1'"), std::string::npos) << html;
  // One section whose only identifier does not resolve, and one section with no identifiers at
  // all.
  page["defaultImplementationsSections"] = json::array(
      {{{"title", "Defaults"}, {"identifiers", {doccIdentifier("Kit", "Kit/Nowhere")}}}, {{"title", "Empty"}}});
  html = render("kit/widget.json", page);
  EXPECT_EQ(html.find("<section"), std::string::npos) << html;
}

TEST_F(Topics, TheEntryTypeOfARowAnchorIsTheKindItsFragmentsBeginWith) {
  struct Case {
    // Cases covered: "func" gives Function, a padded " static " followed by "var" gives Variable,
    // "case" gives Constant, "init" gives Constructor, and "macro" gives Macro.
    std::optional<json> fragments;  // nullopt: none
    std::string entryType;
  };
  const std::vector<Case> cases = {
      {json::array({fragment("keyword", "func"), fragment("text", " "), fragment("identifier", "make()")}), "Function"},
      // After "static", the word that follows it, across fragments.
      {json::array({fragment("keyword", "static"), fragment("text", " "), fragment("keyword", "func"),
                    fragment("text", " "), fragment("identifier", "make()")}),
       "Function"},
      {json::array({fragment("keyword", " static "), fragment("keyword", "var"), fragment("text", " x")}), "Variable"},
      {json::array({fragment("keyword", "case"), fragment("text", " up")}), "Constant"},
      {json::array({fragment("keyword", "init"), fragment("text", "()")}), "Constructor"},
      // Words nobody maps, no text and no fragments give "Section".
      {json::array({fragment("keyword", "macro"), fragment("text", " m")}), "Macro"},
      {json::array({fragment("keyword", "somethingelse")}), "Section"},
      {json::array({{{"kind", "text"}}}), "Section"},
      {json::array(), "Section"},
      {std::nullopt, "Section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragments ? c.fragments->dump() : "no fragments");
    // An article reference: its row is never previewed.
    json reference = topicReference("Kit", "Kit/Make", "make()", "article");
    if (c.fragments) reference["fragments"] = *c.fragments;
    // The anchor name is the row anchor "//quor_ref/" followed by the entry type and the
    // percent-encoded title, for example "make%28%29" for "make()".
    const std::vector<std::string> rows = rowsOf(render("kit/widget.json", widgetListing({reference})));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].starts_with("<a class='quorAnchor' name='//quor_ref/" + c.entryType + "/make%28%29/0'></a>"))
        << rows[0];
  }
}

// ---- previews ----

TEST_F(Topics, WhichRowsShowTheirPage) {
  // The pages rows may lead to.
  json method = symbolPage("Kit", "Kit/Widget/spin()", "spin()", "method", "Instance Method");
  setDeclaration(method, "func spin()");
  archive.addPage("kit/widget/spin().json", method);
  archive.addPage("kit/gear.json", symbolPage("Kit", "Kit/Gear", "Gear", "class", "Class"));
  json group = articlePage("Kit", "Kit/Essentials", "Essentials");
  // The role "collectionGroup" makes the page a group, which WhichRowsShowTheirPage expects to be
  // previewed.
  group["metadata"]["role"] = "collectionGroup";
  group["metadata"]["roleHeading"] = "API Collection";
  archive.addPage("kit/essentials.json", group);
  // The page's title "Deprecated Symbols" is what the deprecated reference below points to.
  archive.addPage("kit/old.json", articlePage("Kit", "Kit/Old", "Deprecated Symbols"));
  archive.addPage("kit/profile.json", symbolPage("Kit", "Kit/Profile", "Profile", "dict", "Device Management Profile"));
  json bare = symbolPage("Kit", "Kit/Bare", "Bare", "var", "Property");
  // Without roleHeading and symbolKind, a row leading here stays plain.
  bare["metadata"].erase("roleHeading");
  bare["metadata"].erase("symbolKind");
  archive.addPage("kit/bare.json", bare);
  json broken = symbolPage("Kit", "Kit/Broken", "Broken", "var", "Property");
  // A page whose identifier lacks its interface language fails when previewed, which gives the
  // kErrorBox case.
  broken["identifier"].erase("interfaceLanguage");
  archive.addPage("kit/broken.json", broken);

  // kPlain is a row anchor and abstract with no preview. kPreview is a preview anchor and a
  // preview without the inline error. kAnchorOnly is a preview anchor but an abstract instead of a
  // preview. kErrorBox is a preview holding kInlineError.
  enum Shown { kPlain, kPreview, kAnchorOnly, kErrorBox };
  struct Case {
    std::string name;
    json reference;
    Shown shown;
    std::string roleHeading = "Structure";  // of the linking page
  };
  auto symbolNamed = [](const std::string& path, const std::string& title, const std::string& role = "symbol") {
    return topicReference("Kit", path, title, role);
  };
  // Though its role is "article", which otherwise gives a plain row, this reference is expected to
  // be previewed. Its title is padded with blanks and a newline.
  json deprecated = topicReference("Kit", "Kit/Old", "  depracated symbols\n", "article");
  json container = symbolNamed("Kit/Widget/spin()", "spin()");
  // A "containerSymbol" role still previews, while a symbol role with kind "article" (below) gives
  // a plain row.
  container["role"] = "containerSymbol";
  json articleKind = symbolNamed("Kit/Widget/spin()", "spin()");
  articleKind["kind"] = "article";
  // A row that leads back to the linking page itself is plain.
  json self = symbolNamed("Kit/Widget", "Widget");
  const std::vector<Case> cases = {
      {"a member", symbolNamed("Kit/Widget/spin()", "spin()"), kPreview},
      {"a member on a framework page", symbolNamed("Kit/Widget/spin()", "spin()"), kPlain, "Framework"},
      {"a member on a sample page", symbolNamed("Kit/Widget/spin()", "spin()"), kPlain, "Sample"},
      {"a member on a section page", symbolNamed("Kit/Widget/spin()", "spin()"), kPlain, "Section"},
      {"a container symbol role", container, kPreview},
      {"a symbol role of another kind", articleKind, kPlain},
      {"an article", symbolNamed("Kit/Widget/spin()", "spin()", "article"), kPlain},
      {"a group", symbolNamed("Kit/Essentials", "Essentials", "collectionGroup"), kPreview},
      {"deprecated symbols", deprecated, kPreview},
      {"a class", symbolNamed("Kit/Gear", "Gear"), kAnchorOnly},
      {"a device management profile", symbolNamed("Kit/Profile", "Profile"), kPlain},
      {"a page without role heading or kind", symbolNamed("Kit/Bare", "Bare"), kPlain},
      {"no page", symbolNamed("Kit/Nowhere", "Nowhere"), kPlain},
      {"the page itself", self, kPlain},
      {"a page that fails", symbolNamed("Kit/Broken", "Broken"), kErrorBox},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case renders the Widget page anew with one reference. Exactly one row means any
    // preview's nested content stayed inside that row.
    const std::string html = render("kit/widget.json", widgetListing({c.reference}, c.roleHeading));
    const std::vector<std::string> rows = rowsOf(html);
    ASSERT_EQ(rows.size(), 1u) << html;
    const std::string& row = rows[0];
    const bool preview = row.find("<div class='symbol-preview'>") != std::string::npos;
    // The character after "quor_ref" tells a preview anchor ("_") from a plain row anchor ("/").
    const bool previewAnchor = row.starts_with("<a class='quorAnchor' name='//quor_ref_");
    const bool rowAnchor = row.starts_with("<a class='quorAnchor' name='//quor_ref/");
    const bool abstract = row.find("<div class='abstract symbol-abstract") != std::string::npos;
    switch (c.shown) {
      case kPlain:
        EXPECT_TRUE(rowAnchor && abstract && !preview) << row;
        break;
      case kPreview:
        EXPECT_TRUE(previewAnchor && preview && row.find(kInlineError) == std::string::npos) << row;
        break;
      case kAnchorOnly:
        // The refused preview's anchor stands in for the row's.
        EXPECT_TRUE(previewAnchor && abstract && !preview) << row;
        break;
      case kErrorBox:
        EXPECT_NE(row.find("<div class='symbol-preview'>" + std::string(kInlineError) + "</div>"), std::string::npos)
            << row;
        break;
    }
  }
}

TEST_F(Topics, APreviewIsItsAnchorTheLinkAndThePageInPreviewMode) {
  json method = symbolPage("Kit", "Kit/Widget/spin(by:)", "spin(by:)", "method", "Instance Method");
  // The anchor below encodes "spin(by turns: T) -> Int": the attribute, "func" and the generic
  // clause "<T>" are dropped from the declaration.
  setDeclaration(method, "@discardableResult func spin<T>(by turns: T) -> Int");
  method["abstract"] = json::array({text("Spins.")});
  // The platforms become an Availability section inside the preview.
  method["metadata"]["platforms"] = json::array({{{"name", "iOS"}, {"introducedAt", "15.0"}}});
  json inner = topicReference("Kit", "Kit/Widget/spin(by:)/turns", "turns");
  addReference(method, inner);
  // Topics, See Also and relationships sections each list the inner reference, so the preview
  // shows how each kind of section is printed in preview mode.
  method["topicSections"] = json::array({{{"title", "Parameters"}, {"identifiers", {inner["identifier"]}}}});
  method["seeAlsoSections"] =
      json::array({{{"title", "Related"}, {"identifiers", {inner["identifier"]}}, {"anchor", "related"}}});
  method["relationshipsSections"] =
      json::array({{{"type", "conformsTo"}, {"title", "Conforms To"}, {"identifiers", {inner["identifier"]}}}});
  archive.addPage("kit/widget/spin(by:).json", method);

  json reference = topicReference("Kit", "Kit/Widget/spin(by:)", "spin(by:)");
  // A required reference gets the "Required" label between its link and its preview.
  reference["required"] = true;
  const std::vector<std::string> rows = rowsOf(render("kit/widget.json", widgetListing({reference})));
  ASSERT_GE(rows.size(), 1u);
  // The anchor names the page by its file and its shortened declaration;
  // inside the preview no anchors, no headings of sections, no links to
  // previews of its own rows.
  const std::string expectedStart =
      "<a class='quorAnchor' name='//quor_ref_spin(by:)/Method/spin%28by%20turns%3A%20T%29%20%2D%3E%20Int/0'></a>"
      "<a class='symbol-name ' href='" +
      link("kit/widget/spin(by:).json") +
      "'><code>spin(by:)</code></a><span class='violator violator-inline violator-required symbol-violator "
      "symbol-data-inline'>Required</span><div class='symbol-preview'>";
  EXPECT_TRUE(rows[0].starts_with(expectedStart)) << rows[0];
  // The page in preview mode: the row without sidebar, the sections
  // without their h2 headings, anchors or previews of its own rows, and
  // where the page is available.
  const std::string turns = link("kit/widget/spin(by:)/turns.json");
  // Inside the preview, only Availability keeps its h2. See Also keeps its own "<a
  // name='related'>" anchor. The inner Topics row is a plain link with no anchor and no preview.
  EXPECT_EQ(rows[0].substr(expectedStart.size()),
            "<div class='section section-content row'>\n"
            "<div class='primarycontent column large-9 medium-9 small-12 large-pull-3 medium-pull-3 small-pull-0'>\n"
            "<div class='topic-abstract'><div class='abstract formatted-content'>\n"
            "<p><span class='text'>Spins.</span></p>\n"
            "</div></div>\n"
            "<section id='declarations' class='section'><h2>Declaration</h2><div class='declaration code-listing'><pre "
            "class='code-source' data-language='swift'><code><span class='text'>@discardableResult func spin&lt;T&gt;(by "
            "turns: T) -&gt; Int</span></code></pre></div></section>\n"
            "</div>\n"
            "</div>\n"
            "<section id='symbols' class='section alt-light'><div class='section-content'>\n"
            "<!-- Quor Task Symbols --><section class='task'><hr aria-hidden='true'><div class='task-section-heading "
            "row'><div class='column large-3 medium-3 small-12'>\n"
            "<h3 class='task-title'>Parameters</h3>\n"
            "</div><div class='column large-9 medium-9 small-12'>\n"
            "<div class='task-symbols'>\n"
            "<a class='symbol-name ' href='" +
                turns +
                "'><code>turns</code></a><div class='abstract symbol-abstract symbol-data formatted-content'></div>\n"
                "</div></div></div></section>\n"
                "</div></section>\n"
                "<section id='relationships' class='section alt-light'><div class='section-content'>\n"
                "<section class='task'><hr aria-hidden='true'><div class='task-section-heading row'><div class='column "
                "large-3 medium-3 small-12'><h3 class='task-title'>Conforms To</h3></div><div class='column large-9 "
                "medium-9 small-12'><div class='task-relationships'><ul class='task-relationships-list'>\n"
                "<li class='topicsummary-section-item overflow-visible'><a class='symbol-name' href='" +
                turns +
                "'><code><span class='quor-indent'></span>turns</code></a></li>\n"
                "</ul></div></div></div></section>\n"
                "</div></section>\n"
                "<section id='availability' class='section'><div class='section-content'><h2>Availability</h2>\n"
                "<ul class='topicsummary-section-list preview-availability-list'><li class='topicsummary-section-item' "
                "title='Available in iOS 15.0 and later'><span>iOS 15.0+</span></li></ul>\n"
                "</div></section>\n"
                "<section id='see-also' class='section alt-light'><div class='section-content'>\n"
                "<a name='related'></a>\n"
                "<section class='task'><hr aria-hidden='true'><div class='task-section-heading row'><div class='column "
                "large-3 medium-3 small-12'><h3 class='task-title'>Related</h3></div><div class='column large-9 medium-9 "
                "small-12'>\n"
                "<div class='task-relationships'><ul class='task-relationships-list'>\n"
                "<li><a class='symbol-name ' href='" +
                turns +
                "'><code>turns</code></a></li>\n"
                "</ul></div>\n"
                "</div></div></section>\n"
                "</div></section>\n"
                "</div>");
}

TEST_F(Topics, APreviewAnchorKeepsTheQuotesOfItsFileNameInsideTheName) {
  json op = symbolPage("Kit", "Kit/Widget/'...(_:)", "...(_:)", "op", "Operator");
  // The anchor drops "static func " and keeps the rest, with each "." percent-encoded as %2E. The
  // entry type "Operator" comes from the role heading.
  setDeclaration(op, "static func ... <T>(maximum: Self) -> PartialRangeThrough<Self>");
  archive.addPage("kit/widget/'...(_:).json", op);
  const std::vector<std::string> rows =
      rowsOf(render("kit/widget.json", widgetListing({topicReference("Kit", "Kit/Widget/'...(_:)", "...(_:)")})));
  ASSERT_EQ(rows.size(), 1u);
  // Operators keep their angle brackets; "&lt;" is undone before encoding.
  EXPECT_TRUE(rows[0].starts_with(
      "<a class='quorAnchor' name='//quor_ref_&#39;...(_:)/Operator/%2E%2E%2E%20%3CT%3E%28maximum%3A%20Self%29%20%2D%3E%20"
      "PartialRangeThrough%3CSelf%3E/0'></a>"))
      << rows[0];
}

TEST_F(Topics, GroupsListingEachOtherOrNestingDeeplyEndInPlainRows) {
  // Each listed path also becomes a reference titled by the path without "Kit/", for example "B"
  // for "Kit/B".
  auto groupPage = [](const std::string& path, const std::string& title, const std::vector<std::string>& lists) {
    json page = articlePage("Kit", path, title);
    page["metadata"]["role"] = "collectionGroup";
    page["metadata"]["roleHeading"] = "API Collection";
    json identifiers = json::array();
    for (const std::string& listed : lists) {
      addReference(page, topicReference("Kit", listed, listed.substr(4), "collectionGroup"));
      identifiers.push_back(doccIdentifier("Kit", listed));
    }
    page["topicSections"] = json::array({{{"title", "More"}, {"identifiers", identifiers}}});
    return page;
  };
  // A and B list each other; A also lists itself.
  archive.addPage("kit/a.json", groupPage("Kit/A", "A", {"Kit/B", "Kit/A"}));
  archive.addPage("kit/b.json", groupPage("Kit/B", "B", {"Kit/A"}));
  std::string html = render("kit/a.json");
  // The page is finished despite the cycle.
  ASSERT_TRUE(html.ends_with("</body></html>\n")) << html;
  std::vector<std::string> rows = rowsOf(html);
  // B is shown in A; in B's preview, A (already shown above it) is a plain
  // row; A's row of itself is plain.
  ASSERT_EQ(rows.size(), 1u + 1u) << html;
  EXPECT_TRUE(rows[0].starts_with("<a class='quorAnchor' name='//quor_ref_b/Section/B/0'></a>")) << rows[0];
  EXPECT_EQ(rows[0].find("//quor_ref_a/"), std::string::npos) << rows[0];
  // B's preview contains its own task-symbols block, so its listed rows are printed inside it.
  EXPECT_NE(rows[0].find("<div class='task-symbols'>"), std::string::npos) << rows[0];
  EXPECT_TRUE(rows[1].starts_with("<a class='quorAnchor' name='//quor_ref/Section/A/0'></a>")) << rows[1];
  // The same page printed from B.
  rows = rowsOf(render("kit/b.json"));
  ASSERT_FALSE(rows.empty());
  EXPECT_TRUE(rows[0].starts_with("<a class='quorAnchor' name='//quor_ref_a/Section/A/0'></a>")) << rows[0];

  // G1 lists G2 lists ... G6: three levels of previews, then plain rows.
  for (int i = 1; i <= 6; ++i) {
    const std::string path = "Kit/G" + std::to_string(i);
    archive.addPage("kit/g" + std::to_string(i) + ".json",
                    groupPage(path, "G" + std::to_string(i),
                              i < 6 ? std::vector<std::string>{"Kit/G" + std::to_string(i + 1)} : std::vector<std::string>{}));
  }
  html = render("kit/g1.json");
  for (const char* shown : {"//quor_ref_g2/", "//quor_ref_g3/", "//quor_ref_g4/"}) {
    EXPECT_NE(html.find(shown), std::string::npos) << shown;
  }
  // G2, G3 and G4 are previewed nested in each other. G5 appears only as a plain link inside G4's
  // preview, and because G5 is never expanded, G6 is never linked.
  EXPECT_EQ(html.find("//quor_ref_g5/"), std::string::npos);
  EXPECT_NE(html.find("<a class='symbol-name ' href='" + link("kit/g5.json") + "'><code>G5</code></a>"), std::string::npos);
  EXPECT_EQ(html.find(link("kit/g6.json")), std::string::npos);
}

TEST_F(Topics, ADeprecatedSymbolsGroupMarksTheSectionsOfItsPreview) {
  json old = articlePage("Kit", "Kit/Deprecated_Symbols", "Gone");
  json member = topicReference("Kit", "Kit/Widget/turn()", "turn()", "article");
  addReference(old, member);
  // "Methods" gains " (Deprecated)", while "Deprecated Methods" already contains the word and
  // keeps its title. The third section is untitled.
  old["topicSections"] = json::array({{{"title", "Methods"}, {"identifiers", {member["identifier"]}}},
                                      {{"title", "Deprecated Methods"}, {"identifiers", {member["identifier"]}}},
                                      {{"identifiers", {member["identifier"]}}}});
  archive.addPage("kit/deprecated_symbols.json", old);
  // Named by its url, not by its title.
  const std::string html =
      render("kit/widget.json", widgetListing({topicReference("Kit", "Kit/Deprecated_Symbols", "Gone", "collectionGroup")}));
  const std::string preview = html.substr(html.find("<div class='symbol-preview'>"));
  EXPECT_NE(preview.find("<h3 class='task-title'>Methods (Deprecated)</h3>"), std::string::npos) << preview;
  EXPECT_NE(preview.find("<h3 class='task-title'>Deprecated Methods</h3>"), std::string::npos) << preview;
  // The suffix is added only once.
  EXPECT_EQ(preview.find("Methods (Deprecated) (Deprecated)"), std::string::npos) << preview;
}

TEST_F(Topics, FailuresAroundAPreviewEndTheLinkingPage) {
  json method = symbolPage("Kit", "Kit/Widget/spin()", "spin()", "method", "Instance Method");
  archive.addPage("kit/widget/spin().json", method);
  // A symbol reference without a title, a symbol reference without a url, and an article with an
  // empty title. Each replaces the whole linking page with the error page instead of an inline
  // error box.
  json untitled = topicReference("Kit", "Kit/Widget/spin()", "spin()");
  untitled.erase("title");
  json unaddressed = topicReference("Kit", "Kit/Widget/spin()", "spin()");
  unaddressed.erase("url");
  json article = topicReference("Kit", "Kit/Alpha", "Alpha", "article");
  json untitledArticle = article;
  untitledArticle["title"] = "";
  for (const json& reference : {untitled, unaddressed, untitledArticle}) {
    EXPECT_TRUE(render("kit/widget.json", widgetListing({reference})) == unknownErrorPage()) << reference.dump();
  }
  // Identifiers and sections of another shape.
  json page = widgetListing({article});
  // A number among the identifiers, and below, a string among the sections, each make the whole
  // page fail.
  page["topicSections"][0]["identifiers"].push_back(7);
  EXPECT_TRUE(render("kit/widget.json", page) == unknownErrorPage());
  page = widgetListing({article});
  page["topicSections"].push_back("x");
  EXPECT_TRUE(render("kit/widget.json", page) == unknownErrorPage());
}

TEST_F(Topics, SeeAlsoListsTheReferencedPagesOfEachSection) {
  const json alpha = topicReference("Kit", "Kit/Alpha", "Alpha", "article");
  const json gear = topicReference("Kit", "Kit/Gear", "Gear");
  json page = symbolPage("Kit", "Kit/Widget", "Widget", "struct", "Structure");
  addReference(page, alpha);
  addReference(page, gear);
  page["seeAlsoSections"] = json::array({
      {{"title", "Nothing"}, {"identifiers", {doccIdentifier("Kit", "Kit/Nowhere")}}},
      {{"title", "Related <Kit>"},
       {"anchor", "it's"},
       {"discussion", json::array({paragraph("Read on.")})},
       {"identifiers", {alpha["identifier"], doccIdentifier("Kit", "Kit/Nowhere"), gear["identifier"]}}},
  });
  // The "Nothing" section, whose only identifier does not resolve, is left out, and Nowhere is
  // skipped in the second section. Unlike a titled Topics section, the discussion is printed here.
  // The article is a plain link, while the symbol's title is wrapped in <code>. The anchor "it's"
  // is written as it&#39;s.
  EXPECT_EQ(sectionsOf(render("kit/widget.json", page)),
            "<section id='see-also' class='section alt-light'><div class='section-content'>\n<h2>See Also</h2>\n"
            "<a name='it&#39;s'></a>\n<section class='task'><hr aria-hidden='true'><div class='task-section-heading "
            "row'><div class='column large-3 medium-3 small-12'><h3 class='task-title'>Related &lt;Kit&gt;</h3></div>"
            "<div class='column large-9 medium-9 small-12'>\n<p><span class='text'>Read on.</span></p>\n<div class='task-relationships'><ul "
            "class='task-relationships-list'>\n<li><a class='symbol-name ' href='" +
                link("kit/alpha.json") + "'>Alpha</a></li>\n<li><a class='symbol-name ' href='" + link("kit/gear.json") +
                "'><code>Gear</code></a></li>\n</ul></div>\n</div></div></section>\n</div></section>\n");

  // A section that lists something needs a title.
  page["seeAlsoSections"][1].erase("title");
  // The whole page is replaced by the error page.
  EXPECT_TRUE(render("kit/widget.json", page) == unknownErrorPage());
}

// ---- data errors reached through previews ----

TEST_F(Topics, DataErrorsOfAPreviewedPageEndTheRun) {
  // Each case changes a method page that the Widget page previews. It then checks the start of the
  // forked run's output and its exit status.
  struct Case {
    std::string name;
    std::function<void(json&)> change;  // of the previewed page
    std::string out;
    int status;
  };
  const std::vector<Case> cases = {
      // An initializer declared with its access level keeps a blank before
      // its parameters, a shape the shortening refuses.
      {"public initializer",
       [](json& page) {
         page["metadata"]["roleHeading"] = "Initializer";
         setDeclaration(page, "public init()");
       },
       "Error: Encountered entry with unknown declaration.\n", 1},
      {"remove operation",
       [](json& page) {
         // A swift variant override whose only patch uses the "remove" operation.
         page["variantOverrides"] = json::array(
             {{{"traits", json::array({{{"interfaceLanguage", "swift"}}})},
               {"patch", json::array({{{"op", "remove"}, {"path", "/metadata/title"}}})}}});
       },
       "Error: Encountered unknown patch operation.\n", 1},
      // A back-deployed declaration on one line only prints its diagnostic
      // before the page.
      {"back-deployed on one line",
       [](json& page) { setDeclaration(page, "@backDeployed(before: iOS 17) func spin()"); }, "HMM\n<!DOCTYPE html>",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json method = symbolPage("Kit", "Kit/Widget/spin()", "spin()", "method", "Instance Method");
    setDeclaration(method, "func spin()");
    c.change(method);
    archive.addPage("kit/widget/spin().json", method);
    // Both pages are re-added for each case, replacing those of the case before.
    archive.addPage("kit/widget.json", widgetListing({topicReference("Kit", "Kit/Widget/spin()", "spin()")}));
    // The render runs in a forked child, so a run that ends with status 1 leaves the test process
    // running. Its printed output and status are captured.
    const ForkedRun run = runForked([&] {
      QVXcode12Viewer& viewer = QVXcode12Viewer::sharedViewer();
      viewer.setUrl(archive.viewURL("kit/widget.json"));
      QVOutput::printLine(viewer.htmlOutput());
    });
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(run.out.starts_with(c.out)) << run.out.substr(0, 300);
    // For a failing run, the output must be exactly the error line, with no page printed after it.
    if (c.status == 1) {
      EXPECT_EQ(run.out, c.out);
    }
  }
}

}  // namespace
