// Symbol rows of classic pages: which symbols get a row, the entry type and
// the table-of-contents anchor the host reads, the name in its two forms,
// status marks, and the gate that gives a row its preview.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/ClassicFixture.h"
#include "foundation/QVRenderingError.h"
#include "render/classic/QVViewer.h"
#include "render/classic/QVViewerHelper.h"

namespace {

using nlohmann::json;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using vantel::test::ClassicFixture;

const std::string kDrawKey = "ls/documentation/fixturekit/widget/1000201-draw";

// The symbol entry of topic `id` in the lists of a fixture page.
json entryOf(std::string_view key, int id) {
  const json page = ClassicFixture::pageJSON(key);
  for (const char* list : {"c", "di"}) {
    if (!page.contains(list)) continue;
    for (const json& group : page[list]) {
      for (const json& symbol : group["s"]) {
        if (symbol["i"] == id) return symbol;
      }
    }
  }
  throw std::out_of_range("no such entry");
}

// The anchor name of a row: "//quor_ref_<id>/<entry type>/<name>/0".
std::string anchorName(const std::string& row) {
  const std::string marker = "<a class='quorAnchor' name='";
  const size_t start = row.find(marker);
  if (start == std::string::npos) return "";
  const size_t end = row.find('\'', start + marker.size());
  return row.substr(start + marker.size(), end - start - marker.size());
}

class ClassicSymbolRows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ClassicFixture::inProcess(); }
  void TearDown() override { QVViewer::cleanUp(); }

  // A renderer in the state a page leaves it in before its rows.
  QVViewer& page(const std::string& language, std::optional<std::string> type = std::nullopt) {
    viewer_.setCurrentLanguage(language);
    viewer_.setType(std::move(type));
    return viewer_;
  }

  std::optional<std::string> row(const json& symbol, std::string_view title = "", const std::string& language = "swift",
                                 std::optional<std::string> type = std::nullopt) {
    return helper().htmlForSymbol(symbol, title, page(language, std::move(type)));
  }

  static QVViewerHelper& helper() { return QVViewerHelper::sharedViewerHelper(); }

  QVViewer viewer_;
};

TEST_F(ClassicSymbolRows, EntryTypes) {
  struct Case {
    std::optional<std::string> kind;
    std::string title;  // of the list
    std::string language;
    std::optional<std::string> pageType;
    std::optional<std::string> type;  // none: the page fails
  };
  const std::vector<Case> cases = {
      // A Swift static member is typed by the page it is on.
      {"structdata", "Styles", "swift", "Enumeration", "Constant"},
      {"structdata", "Styles", "swift", "Structure", "Property"},
      {"structdata", "Styles", "swift", "Generic Structure", "Property"},
      {"structdata", "Styles", "swift", "Protocol", "Constant"},
      {"structdata", "Styles", "swift", std::nullopt, "Constant"},
      {"structdata", "Styles", "swift", "Instance Method", std::nullopt},
      {"structdata", "Styles", "occ", "Instance Method", "Constant"},
      // Kinds the registry does not know, or knows otherwise.
      {"pseudo", "Anything", "swift", std::nullopt, "Function"},
      {"unionp", "Anything", "swift", std::nullopt, "Property"},
      {"intfopfunc", "Anything", "swift", std::nullopt, "Operator"},
      {"intftdef", "Anything", "swift", std::nullopt, "Type"},
      // The registry's own kinds come before the list title.
      {"instm", "Constants", "swift", std::nullopt, "Method"},
      {"clconst", "Anything", "swift", std::nullopt, "Constant"},
      {"cl", "Opaque Types", "swift", std::nullopt, "Class"},
      // Then the list title.
      {std::nullopt, "Constants", "swift", std::nullopt, "Constant"},
      // ("op" has a display name but no registry row.)
      {"op", "Global Variables", "swift", std::nullopt, "Constant"},
      {"op", "Opaque Types", "swift", std::nullopt, "Type"},
      {"op", "Methods", "swift", std::nullopt, std::nullopt},
      {std::nullopt, "Methods", "swift", std::nullopt, "Method"},
      {"uid", "Classes", "swift", std::nullopt, "Class"},
      {"group", "Instance Methods", "swift", std::nullopt, "Method"},
      {std::nullopt, "Public Types", "swift", std::nullopt, "Type"},
      {std::nullopt, "Getting Started", "swift", std::nullopt, "Section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind.value_or("(no kind)") + " in " + c.title + " on " + c.pageType.value_or("(none)"));
    // The widget has a page in both languages.
    json symbol = {{"i", 200}, {"r", "symbol"}, {"n", "name"}};
    if (c.kind) symbol["k"] = *c.kind;
    if (c.type) {
      const std::optional<std::string> html = row(symbol, c.title, c.language, c.pageType);
      ASSERT_TRUE(html);
      EXPECT_EQ(anchorName(*html), "//quor_ref_200/" + *c.type + "/name/0");
    } else {
      EXPECT_THROW(row(symbol, c.title, c.language, c.pageType), QVRenderingError);
    }
  }
}

TEST_F(ClassicSymbolRows, NamesAndAnchors) {
  const std::string widget = "ls/documentation/fixturekit/widget";
  const std::string kit = "ls/documentation/fixturekit";
  struct Case {
    json symbol;
    std::string title;
    std::string anchor;
    std::string nameMarkup;  // from the link's end to the next piece
  };
  const std::vector<Case> cases = {
      // The display name, without the Swift keyword before it.
      {entryOf(widget, 201), "Drawing", "//quor_ref_201/Method/draw%28in%3A%29/0",
       "<div><span class=\"decorator\">func</span> <span class=\"identifier\">draw</span>(<code "
       "class=\"display_name_code_text\" role=\"text\">in</code>:)</div></a></code>"},
      // No display name: a decorator tells instance methods.
      {entryOf(widget, 205), "Drawing", "//quor_ref_205/Method/%2D%20reset%28%29/0",
       "<span class='decorator'>-&nbsp;</span><span class='identifier'>reset()</span></a></code>"},
      // The title's text stands in for a display name.
      {entryOf(widget, 206), "Drawing", "//quor_ref_206/Method/layoutSubwidgets%28%29/0",
       "layoutSubwidgets()</a></code>"},
      // Section rows open no code element; without a display name they close
      // one all the same, after the collection icon.
      {entryOf(kit, 500), "Articles", "//quor_ref_500/Section/Drawing%20Widgets/0",
       "<svg class='svg-icon symbol-name-icon'"},
      {entryOf(kit, 600), "Articles", "//quor_ref_600/Section/Building%20a%20Widget%20Gallery/0",
       "Building a Widget Gallery</a>"},
      {{{"i", 201}, {"k", "clm"}, {"t", "make()"}},
       "",
       "//quor_ref_201/Method/%2B%20make%28%29/0",
       "<span class='decorator'>+&nbsp;</span><span class='identifier'>make()</span></a></code>"},
      {{{"i", 201}, {"k", "cldata"}, {"t", "shared"}},
       "",
       "//quor_ref_201/Property/%28class%29%20shared/0",
       "<span class='decorator'>(class)&nbsp;</span><span class='identifier'>shared</span></a></code>"},
      // References in the plain name are decoded before it is encoded.
      {{{"i", 201}, {"k", "func"}, {"t", "  a &amp; b\n"}},
       "",
       "//quor_ref_201/Function/a%20%26%20b/0",
       "<span class='identifier'>  a &amp; b\n</span></a></code>"},
      {{{"i", "201"}, {"k", "instm"}, {"n", "<n>caf\u00E9<i>\u00FC</i></n>"}},
       "",
       "//quor_ref_201/Method/caf\u00E9\u00FC/0",
       "<div>caf\u00E9<span class=\"identifier\">\u00FC</span></div></a></code>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol.dump());
    const std::optional<std::string> html = row(c.symbol, c.title);
    ASSERT_TRUE(html);
    EXPECT_EQ(anchorName(*html), c.anchor);
    const size_t link = html->find("'>", html->find("href='"));
    EXPECT_EQ(html->substr(link + 2, c.nameMarkup.size()), c.nameMarkup);
    // A row is one line (unless its page data holds line breaks); the
    // preview it carries is a page's column, written line by line.
    if (c.symbol.dump().find("\\n") == std::string::npos) {
      EXPECT_EQ(html->substr(0, html->find("<div class='symbol-preview'>")).find('\n'), std::string::npos);
    }
  }
  // On an Objective-C page the display name is the name as it stands.
  EXPECT_EQ(anchorName(row({{"i", 200}, {"k", "instm"}, {"n", "<n><d>-</d> <i>draw</i></n>"}}, "", "occ").value()),
            "//quor_ref_200/Method/%2D%20draw/0");
  EXPECT_EQ(anchorName(row({{"i", 201}, {"k", "instm"}, {"n", "<n><d>func</d> <i>draw</i></n>"}}, "", "swift").value()),
            "//quor_ref_201/Method/draw/0");
}

TEST_F(ClassicSymbolRows, WholeRows) {
  const std::string widget = "ls/documentation/fixturekit/widget";
  // A type: no preview, its abstract instead.
  EXPECT_EQ(
      row(entryOf("ls/documentation/fixturekit", 200), "Classes"),
      "<div class='symbol cl'><code><a name='quor_200'></a><a class='quorAnchor' "
      "name='//quor_ref_200/Class/Widget/0'></a><a class='symbol-name symbol-name-decorated ' "
      "href='quor-apple-api://load?request_key=ls/documentation/fixturekit/widget'><div><span "
      "class=\"decorator\">class</span> <span class=\"identifier\">Widget</span></div></a></code><div class='abstract "
      "symbol-abstract symbol-data formatted-content'><div class=\"abstract formatted-content\"><p>A rectangular "
      "area that draws itself.</p></div></div></div>");
  // A member: the preview of its page in place of the abstract, and its
  // marks; every availability entry is beta here.
  EXPECT_EQ(
      row(entryOf(widget, 205), "Drawing"),
      "<div class='symbol instm'><code><a name='quor_205'></a><a class='quorAnchor' "
      "name='//quor_ref_205/Method/%2D%20reset%28%29/0'></a><a class='symbol-name symbol-name-decorated "
      "symbol-beta' href='quor-apple-api://load?request_key=ls/documentation/fixturekit/widget/1000205-reset'><span "
      "class='decorator'>-&nbsp;</span><span class='identifier'>reset()</span></a></code><span class='violator "
      "violator-inline violator-beta symbol-violator symbol-data-inline'>Beta</span><div "
      "class='symbol-preview'><div class='section section-content row'>\n"
      "<div class='primarycontent column large-9 medium-9 small-12 large-pull-3 medium-pull-3 small-pull-0'>\n"
      "<div class='topic-abstract'>\n"
      "<div class=\"abstract formatted-content\"><p>Forgets what the widget drew.</p></div>\n"
      "</div>\n"
      "<hr class='topic-abstract-rule' aria-hidden='true'>\n"
      "<section id='declarations' class='section'><h2>Declaration</h2>\n"
      "<div class='declaration code-listing'><pre class=\"code-source\" data-language=\"swift\"><code "
      "class=\"syntax-code-text language-swift\"><span class=\"syntax-keyword\">func</span> <span "
      "class=\"syntax-identifier\">reset</span>()</code></pre></div>\n"
      "</section>\n"
      "<section id='availability' class='section'><h2>Availability</h2><ul class='topicsummary-section-list'>\n"
      "<li class='topicsummary-section-item' title='Available in iOS 13.0 and later'><span>iOS 13.0+</span></li>\n"
      "<li class='topicsummary-section-item' title='Available in macOS 10.15 and later'><span>macOS "
      "10.15+</span></li>\n"
      "</ul></section>\n"
      "</div>\n"
      "</div>\n"
      "</div></div>");
  // Deprecated wins over beta; a required member with a default
  // implementation says both.
  const std::string layout = *row(entryOf(widget, 206), "Drawing");
  EXPECT_THAT(layout, HasSubstr("symbol-name-decorated symbol-deprecated'"));
  EXPECT_THAT(layout, HasSubstr("violator-deprecated symbol-violator symbol-data-inline'>Deprecated</span>"));
  EXPECT_THAT(layout, Not(HasSubstr(">Beta<")));
  const std::string required = *row(entryOf("ls/documentation/fixturekit/widgetdrawing", 301), "Drawing");
  EXPECT_THAT(required, HasSubstr(">Required</span><span class='violator violator-inline violator-required "
                                  "symbol-violator symbol-data-inline'>Default Implementation Provided</span>"));
  EXPECT_THAT(*row(entryOf(widget, 203), "Creating a Widget"),
              AllOf(HasSubstr(">Required</span>"), Not(HasSubstr("Default Implementation"))));
  // An empty availability list marks nothing.
  json unmarked = entryOf(widget, 205);
  unmarked["y"] = json::array();
  EXPECT_THAT(*row(unmarked, "Drawing"), HasSubstr("symbol-name-decorated ' href="));
}

TEST_F(ClassicSymbolRows, OnlySymbolsWithPagesGetRows) {
  // No page for the topic or the USR.
  EXPECT_EQ(row(entryOf("ls/documentation/fixturekit", 9999), "Classes"), std::nullopt);
  EXPECT_EQ(row({{"i", 201}, {"r", "repoPage"}, {"n", "x"}}), std::nullopt);
  EXPECT_EQ(row({{"n", "x"}, {"k", "cl"}}), std::nullopt);
  // A topic without a page in the language is found by its USR.
  const std::optional<std::string> byUSR =
      row({{"i", 12345}, {"u", "c:objc(cs)FKWidget(im)drawInRect:"}, {"k", "instm"}, {"n", "draw"}});
  ASSERT_TRUE(byUSR);
  EXPECT_THAT(*byUSR, HasSubstr("href='quor-apple-api://load?request_key=" + kDrawKey + "'"));

  const json topic = 201;
  EXPECT_EQ(helper().requestKeyForTopicID(&topic, "swift", nullptr), kDrawKey);
  const json text = "201";
  EXPECT_EQ(helper().requestKeyForTopicID(&text, "occ", nullptr), std::nullopt);
  const json usr = "c:@F@FKWidgetRegister";
  EXPECT_EQ(helper().requestKeyForTopicID(&text, "occ", &usr), "lc/documentation/fixturekit/1000700-fkwidgetregister");
  EXPECT_EQ(helper().requestKeyForTopicID(nullptr, "swift", nullptr), std::nullopt);
}

TEST_F(ClassicSymbolRows, RowsThatFail) {
  const std::vector<std::pair<json, std::string>> symbols = {
      // Decorated names exist only for the kinds that have them.
      {{{"i", 201}, {"k", "instsub"}, {"t", "subscript"}}, "swift"},
      {{{"i", 201}, {"k", "structdata"}, {"t", "standard"}}, "swift"},
      {{{"i", 200}, {"k", "structdata"}, {"t", "standard"}}, "occ"},
      // No title to show.
      {{{"i", 201}, {"k", "instm"}}, "swift"},
      // A name that encodes to nothing.
      {{{"i", 201}, {"k", "instm"}, {"n", "<n><d>func</d></n>"}}, "swift"},
      {{{"i", 201}, {"k", "func"}, {"t", " \n"}}, "swift"},
      // Markup the display names do not know.
      {{{"i", 201}, {"k", "instm"}, {"n", "<n><b>x</b></n>"}}, "swift"},
      {{{"i", 201}, {"k", 7}, {"n", "x"}}, "swift"},
  };
  for (const auto& [symbol, language] : symbols) {
    EXPECT_THROW(row(symbol, "Methods", language), QVRenderingError) << symbol.dump();
  }
}

TEST_F(ClassicSymbolRows, ValuesCannotLeaveTheirAttributes) {
  // Without a kind the row's class is its role.
  const std::string html = row({{"i", 201}, {"r", "x' onmouseover='y"}, {"n", "a"}}, "Constants").value();
  EXPECT_THAT(html, HasSubstr("<div class='symbol x&#39; onmouseover=&#39;y'>"));
  EXPECT_THAT(html, HasSubstr("<a name='quor_201'></a><a class='quorAnchor' name='//quor_ref_201/Constant/a/0'>"));
}

TEST_F(ClassicSymbolRows, TableOfContentsRecordsWhileDumping) {
  QVViewer& viewer = page("swift");
  const json symbol = entryOf("ls/documentation/fixturekit/widget", 205);
  helper().htmlForSymbol(symbol, "Drawing", viewer);
  EXPECT_EQ(viewer.tocEntries(), json::array());
  for (int mode = 0; mode < 2; ++mode) {
    viewer.tocEntries() = json::array();
    viewer.setIsDumping(mode == 0);
    viewer.setIsIOS(mode == 1);
    const std::string html = *helper().htmlForSymbol(symbol, "Drawing", viewer);
    EXPECT_EQ(viewer.tocEntries(),
              json::array({{{"name", "- reset()"},
                            {"path", "%2F%2Fquor%5Fref%5F205%2FMethod%2F%252D%2520reset%2528%2529%2F0"},
                            {"entryType", "Method"}}}));
    // Dumped pages link to files.
    if (viewer.isDumping()) {
      EXPECT_THAT(html, HasSubstr("href='ls/documentation/fixturekit/widget/1000205-reset.html'"));
    }
  }
}

TEST_F(ClassicSymbolRows, PreviewGate) {
  struct Case {
    std::optional<json> kind;
    std::optional<bool> shows;  // none: the page fails
  };
  const std::vector<Case> cases = {
      {json("instm"), true},
      {json("structdata"), true},
      {json("intfp"), true},
      {json("econst"), true},
      {json("cl"), false},
      {json("intf"), false},
      {json("cat"), false},
      {json("struct"), false},
      {json("enum"), false},
      {json("tdef"), false},
      {std::nullopt, false},
      {json("uid"), false},
      {json("group"), false},
      {json("pseudo"), false},
      {json("schema"), false},
      {json("subschema"), false},
      // Request and dictionary kinds have display names, so they show one.
      {json("httpGet"), true},
      {json("dict"), true},
      {json("zzz"), std::nullopt},
      {json(3), std::nullopt},
  };
  for (const Case& c : cases) {
    json symbol = {{"i", 201}};
    if (c.kind) symbol["k"] = *c.kind;
    SCOPED_TRACE(symbol.dump());
    if (c.shows) {
      EXPECT_EQ(helper().shouldShowPreviewForSymbol(symbol), *c.shows);
    } else {
      EXPECT_THROW(helper().shouldShowPreviewForSymbol(symbol), QVRenderingError);
    }
  }
}

}  // namespace
