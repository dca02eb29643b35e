// The frame of render-node pages from DocC archives: the whole document with
// its head, breadcrumb and title block, the docset name of the archive, the
// breadcrumb's paths and names, the pages that only ever fail, and previews.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/FixtureDocC.h"
#include "fixtures/FreshProcess.h"
#include "fixtures/StoreEnvironment.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVString.h"
#include "render/classic/QVViewer.h"
#include "render/classic/QVViewerHelper.h"
#include "render/nodes/QVXcode12Viewer.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vantel::test;

namespace {

// The part of the head that follows the inlined style, and the body's opening down to the main
// element, shared by every whole page this fixture's archive gives.
constexpr std::string_view kHeadMeta =
    "<meta charset='utf-8' /><meta id='quor_forced_page_platform' data-platform='quortoc2'><meta name='viewport' "
    "content='width=device-width, initial-scale=1.0' /></head><body class='quor_xcode12'>\n"
    "<div id='app'><div><main role='main' id='main' class='main' tabindex='0'>\n";
constexpr std::string_view kPageEnd =
    "</main></div></div>\n<script type=\"text/javascript\">prism</script>\n</body></html>\n";

// A hierarchy of the given paths (identifiers, topmost first).
json hierarchy(const std::vector<std::vector<std::string>>& paths) {
  // Each path becomes one JSON array under "paths". An empty list gives {"paths": []}, and a list
  // holding one empty path gives {"paths": [[]]}; the breadcrumb cases tell these apart.
  json list = json::array();
  for (const std::vector<std::string>& path : paths) list.push_back(json(path));
  return {{"paths", list}};
}

// The whole-page failure that broken pages are compared against. Its style is the helper's minimal
// CSS, not the resources the fixture writes.
std::string unknownErrorPage() {
  return "<html><head><title>Error</title><style>" + std::string(QVViewerHelper::minimalCSS()) +
         "</style></head><body>Error: Unknown error encountered while generating HTML.</body></html>";
}

// A Kit archive spelled as some packagers spell it, with a docset named
// "Pkg : Kit" inside, and small page resources beside the program.
class DocCPage : public testing::Test {
 protected:
  // The archive folder is spelled "Kit.DocCArchive", and its docset's bundle name "Pkg : Kit"
  // gives the docset name "Pkg". The Widget page carries a reference to the Kit collection, so its
  // crumb to kit.json has a name.
  DocCPage() : archive(env.root() / "Kit.DocCArchive") {
    const fs::path resources = env.toolFolder() / "Resources";
    writeFile(resources / "style.css", "s{}");
    writeFile(resources / "style_extras.css", "e{}");
    writeFile(resources / "prism.js", "prism");
    archive.writeDocsetInfoPlist("Kit", "Pkg : Kit");

    json widget = symbolPage("Kit", "Kit/Widget", "Widget", "struct", "Structure");
    addReference(widget, topicReference("Kit", "Kit", "Kit", "collection"));
    archive.addPage("kit/widget.json", widget);
  }
  // Both shared viewers are reset, because a viewer keeps state across pages (see the type and
  // group flag below) that would otherwise leak from one test into the next.
  ~DocCPage() override {
    QVViewer::cleanUp();
    QVXcode12Viewer::cleanUp();
  }

  // Renders through the shared viewer, so whatever a test reads from sharedViewer() afterwards
  // belongs to this page.
  std::string render(const std::string& file, const std::string& language = "swift") {
    QVXcode12Viewer& viewer = QVXcode12Viewer::sharedViewer();
    viewer.setUrl(archive.viewURL(file, language));
    return viewer.htmlOutput();
  }
  // Writes the page into the archive under `file`, then renders that file in Swift.
  std::string render(const std::string& file, const json& page) {
    archive.addPage(file, page);
    return render(file);
  }

  // The breadcrumb of a page: from the nav element to its end.
  static std::string breadcrumbOf(const std::string& html) {
    // Yields "" when there is no nav element, which is how the cases say "no navigation at all".
    // The length runs through the 7 characters of "</nav>\n": a nav at offset 100 whose end tag
    // starts at 300 gives 207 characters.
    const size_t start = html.find("<nav ");
    if (start == std::string::npos) return "";
    return html.substr(start, html.find("</nav>\n", start) + 7 - start);
  }
  // "(none)" marks a page without a title element, so it cannot be mistaken for an empty title.
  static std::string titleOf(const std::string& html) {
    return QVString::substringBetweenString(html, "<title>", "</title>").value_or("(none)");
  }

  // The crumb URL as the viewer writes it: the docset path percent-escaped as base_path, the file
  // left as given, and the language fixed to Swift.
  std::string link(const std::string& file) const {
    return "quor-apple-api://load?base_path=" + QVString::stringByAddingPercentEscapes(archive.docsetPath().string()) +
           "&docc_file=" + file + "&language=swift";
  }

  // env must be declared before archive, because members are built in declaration order and the
  // archive's initializer reads env.root().
  StoreEnvironment env;
  FixtureDocC archive;
};

// The head title adds the docset name in parentheses, while the first crumb shows the bundle name
// rebuilt as "Pkg : Kit".
TEST_F(DocCPage, IsWrittenWholeWithTheDocsetNameOfItsArchive) {
  const std::string page = render("kit/widget.json");
  EXPECT_EQ(page,
            "<!DOCTYPE html><html lang='en'><head><title>Widget (Pkg)</title><style type='text/css'>s{}e{}"
            "</style>" +
                std::string(kHeadMeta) +
                "<nav id='localnav' class='localnav' role='navigation'><div class='breadcrumb'>\n"
                "<ul class='localnav-menu-items' aria-label='Breadcrumb'>\n"
                "<li class='localnav-menu-item more'>\n"
                "<a href='" +
                link("kit.json") +
                "' class='localnav-menu-link'>Pkg : Kit</a>\n"
                "</li>\n"
                "<li class='localnav-menu-item'><span class='localnav-menu-link current'>Widget</span></li>\n"
                "</ul>\n"
                "</div></nav>\n"
                "<h1 class='pagetitle'>\n"
                "<span class='eyebrow'>Structure</span>\n"
                "<span class='pagetitle-name'>Widget</span>\n"
                "</h1>\n"
                // The row: the sidebar with the page's language and framework,
                // and the main column, which has nothing to show.
                "<div class='section section-content row'>\n"
                "<div class='topicsummary column large-3 medium-3 small-12 large-push-9 medium-push-9 "
                "small-push-0'>\n"
                "<div class='topicsummary-section languages'><p class='topicsummary-section-label'>Language</p><ul "
                "class='topicsummary-section-list'>\n"
                "<li class='topicsummary-section-item languages-list-item current-language'><span aria-label='Swift: "
                "Current language' aria-disabled='true' data-language='swift'>Swift</span></li>\n"
                "</ul></div>\n"
                "<div class='topicsummary-section platforms'><p class='topicsummary-section-label'>Framework</p><ul "
                "class='topicsummary-section-list'>\n"
                "<li class='topicsummary-section-item'><span>Kit</span></li>\n"
                "</ul></div>\n"
                "</div>\n"
                "<div class='primarycontent column large-9 medium-9 small-12 large-pull-3 medium-pull-3 "
                "small-pull-0'>\n"
                "<div class='topic-abstract'><div class='abstract formatted-content'>\n"
                "<p class='no-overview'>No overview available.</p>\n"
                "</div></div>\n"
                "</div>\n"
                "</div>\n" +
                std::string(kPageEnd));
  // type() reports the page's role heading, which is also the eyebrow.
  EXPECT_EQ(QVXcode12Viewer::sharedViewer().type(), "Structure");
  EXPECT_EQ(QVXcode12Viewer::sharedViewer().currentLanguage(), "swift");
}

// The name is cut at the first colon and trimmed. "  Kit Tools\t:Kit: more" gives "Kit Tools".
// Everything after that colon is dropped, and the crumb joins the name with the Kit reference's
// title as "Kit Tools : Kit". Entities in the property list are decoded and escaped again on
// output.
TEST_F(DocCPage, TheDocsetNameIsTheBundleNameBeforeItsFirstColon) {
  struct Case {
    std::optional<std::string> infoPlist;  // nullopt: no file
    std::string title;                     // of the head
    std::string firstCrumb;
  };
  // Puts `value` right after the CFBundleName key, so non-string values can be tried too.
  auto plist = [](const std::string& value) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>CFBundleName</key>" + value +
           "</dict></plist>";
  };
  const std::vector<Case> cases = {
      {plist("<string>Pkg : Kit</string>"), "Widget (Pkg)", "Pkg : Kit"},
      {plist("<string>  Kit Tools\t:Kit: more</string>"), "Widget (Kit Tools)", "Kit Tools : Kit"},
      {plist("<string>&lt;b&gt; &amp; Co: Kit</string>"), "Widget (&lt;b&gt; &amp; Co)", "&lt;b&gt; &amp; Co : Kit"},
      // The name is written as it stands: its curly quotes stay.
      {plist("<string>\u201CQ\u201D Co: Kit</string>"), "Widget (\u201CQ\u201D Co)", "\u201CQ\u201D Co : Kit"},
      // No colon, nothing before it, not a text, not a property list, no file.
      {plist("<string>Kit</string>"), "Widget", "Kit"},
      {plist("<string> : Kit</string>"), "Widget", "Kit"},
      {plist("<integer>7</integer>"), "Widget", "Kit"},
      {"CFBundleName = Pkg : Kit", "Widget", "Kit"},
      {std::nullopt, "Widget", "Kit"},
  };
  // The Info.plist inside the docset that the archive names.
  const fs::path infoPlist = archive.docsetPath() / "Contents/Info.plist";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.infoPlist.value_or("no Info.plist"));
    // Removed before every case, so the nullopt case really has no file; a file left from an
    // earlier case would give it a name.
    fs::remove(infoPlist);
    if (c.infoPlist) writeFile(infoPlist, *c.infoPlist);
    const std::string page = render("kit/widget.json");
    EXPECT_EQ(titleOf(page), c.title);
    EXPECT_NE(page.find("class='localnav-menu-link'>" + c.firstCrumb + "</a>"), std::string::npos) << page;
  }

  // The archive's folder is found in the case its path spells; an archive
  // whose folder has no ".doccarchive" has no docset name.
  FixtureDocC plain(env.root() / "Plain");
  // This archive's folder "Plain" has no ".doccarchive" in its name, so its bundle name "Pkg :
  // Plain" is never used and the title has no suffix.
  plain.writeDocsetInfoPlist("Plain", "Pkg : Plain");
  plain.addPage("kit/widget.json", symbolPage("Kit", "Kit/Widget", "Widget", "struct", "Structure"));
  QVXcode12Viewer& viewer = QVXcode12Viewer::sharedViewer();
  viewer.setUrl(plain.viewURL("kit/widget.json", "swift", "Plain"));
  EXPECT_EQ(titleOf(viewer.htmlOutput()), "Widget");
}

TEST_F(DocCPage, AnInfoPlistWithANulInATextGivesNoNameAndThePageShows) {
  // The property list library ends the process on such a text once it is
  // read: checked in a run of its own.
  std::string info =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>CFBundleName</key>"
      "<string>Pkg : Kit</string></dict></plist>";
  // A NUL byte goes in right after the "P", splitting the bundle name's text inside the property
  // list.
  info.insert(info.find("Pkg") + 1, 1, '\0');
  writeFile(archive.docsetPath() / "Contents/Info.plist", info);
  // Runs in a fresh process and compares the returned string. "Widget whole" means the page had no
  // docset name and still reached its document end.
  expectAnswerInFreshProcess(
      [&] {
        const std::string page = render("kit/widget.json");
        return titleOf(page) + (page.ends_with(kPageEnd) ? " whole" : " cut");
      },
      "Widget whole");
}

// Only the title block changes the opening curly quote, into a straight one. The crumb keeps both
// curly quotes, gets the "Pkg : " prefix and escapes its ampersand.
TEST_F(DocCPage, CrumbNamesKeepTheirCurlyQuotesAndTheTitleLosesItsOpeningOne) {
  json page = symbolPage("Kit", "Kit/Widget/Gear", "\u201CGear\u201D", "struct", "Structure");
  addReference(page, topicReference("Kit", "Kit/Widget", "\u201CWidget\u201D & Co"));
  // A single path holding only Widget, so Widget is the first crumb and carries the prefix.
  page["hierarchy"] = hierarchy({{doccIdentifier("Kit", "Kit/Widget")}});
  const std::string html = render("kit/widget/gear.json", page);
  EXPECT_NE(html.find("class='localnav-menu-link'>Pkg : \u201CWidget\u201D &amp; Co</a>"), std::string::npos) << html;
  EXPECT_NE(html.find("<span class='pagetitle-name'>\"Gear\u201D</span>"), std::string::npos) << html;
}

TEST_F(DocCPage, BreadcrumbPathsNamesAndThePrefix) {
  const std::string kit = doccIdentifier("Kit", "Kit");
  const std::string widget = doccIdentifier("Kit", "Kit/Widget");
  const std::string other = doccIdentifier("Kit", "Other");
  const std::string missing = doccIdentifier("Kit", "Kit/Missing");
  auto crumb = [&](const std::string& file, const std::string& name) {
    return "<li class='localnav-menu-item more'>\n<a href='" + link(file) + "' class='localnav-menu-link'>" + name +
           "</a>\n</li>\n";
  };
  const std::string open = "<nav id='localnav' class='localnav' role='navigation'><div class='breadcrumb'>\n";
  const std::string list = "<ul class='localnav-menu-items' aria-label='Breadcrumb'>\n";
  // The page's own escaped name closes every list, so each written path produces its own list
  // ending in the current item.
  const std::string current =
      "<li class='localnav-menu-item'><span class='localnav-menu-link current'>Gear &lt;T&gt;</span></li>\n</ul>\n";
  const std::string close = "</div></nav>\n";

  struct Case {
    std::string name;
    std::optional<json> hierarchy;  // nullopt: none
    std::string breadcrumb;         // "" for no navigation at all
  };
  // In "same first identifier", {kit, widget} shares its first identifier with {kit} and gives no
  // list of its own, so two lists remain: Kit and Other. "Kit/Missing" has no reference, so it has
  // no name.
  const std::vector<Case> cases = {
      {"one path", hierarchy({{kit, widget}}),
       open + list + crumb("kit.json", "Pkg : Kit") + crumb("kit/widget.json", "Widget &amp; Co") + current + close},
      // Paths that begin with the same identifier give one list.
      {"same first identifier", hierarchy({{kit}, {kit, widget}, {other}}),
       open + list + crumb("kit.json", "Pkg : Kit") + current + list + crumb("other.json", "Other") + current + close},
      // A nameless crumb is left out; the prefix goes to the first one written.
      {"nameless first", hierarchy({{missing, widget}}),
       open + list + crumb("kit/widget.json", "Pkg : Widget &amp; Co") + current + close},
      {"nameless only", hierarchy({{missing}}), open + list + current + close},
      // A DocC page has no request key to build paths from.
      {"module page", hierarchy({{}}), ""},
      {"no paths", hierarchy({}), ""},
      {"no paths key", json::object(), ""},
      {"no hierarchy", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The page is rebuilt for each case with references for Kit, Widget and Other only, which
    // leaves Missing nameless.
    json page = symbolPage("Kit", "Kit/Widget/Gear", "Gear <T>", "struct", "Structure");
    addReference(page, topicReference("Kit", "Kit", "Kit", "collection"));
    addReference(page, topicReference("Kit", "Kit/Widget", "Widget & Co"));
    addReference(page, topicReference("Kit", "Other", "Other"));
    // nullopt takes the hierarchy key away entirely, which is a different case from an empty
    // object without "paths".
    if (c.hierarchy) {
      page["hierarchy"] = *c.hierarchy;
    } else {
      page.erase("hierarchy");
    }
    const std::string html = render("kit/widget/gear.json", page);
    EXPECT_EQ(breadcrumbOf(html), c.breadcrumb);
    EXPECT_NE(html.find("<span class='pagetitle-name'>Gear &lt;T&gt;</span>"), std::string::npos) << html;
    // The title and title block do not depend on the breadcrumb: they are escaped and carry the
    // docset name in every case.
    EXPECT_EQ(titleOf(html), "Gear &lt;T&gt; (Pkg)");
  }

  // Paths and identifiers of another shape fail the page.
  for (const json& paths : {json("x"), json::array({"x"}), json::array({json::array({kit, 7})}),
                            json::array({json::array({kit}), nullptr})}) {
    // The shapes are: a string instead of an array, a path that is a string, an identifier that is
    // a number, and a null path. Each one fails the whole page.
    json page = symbolPage("Kit", "Kit/Widget/Gear", "Gear", "struct", "Structure");
    page["hierarchy"] = {{"paths", paths}};
    EXPECT_TRUE(render("kit/widget/gear.json", page) == unknownErrorPage()) << paths.dump();
  }
}

// This shared viewer is read after each render, so the checks below see what an earlier page left
// behind.
TEST_F(DocCPage, TheTitleBlockAndWhatOutlivesAPage) {
  QVXcode12Viewer& viewer = QVXcode12Viewer::sharedViewer();
  json group = articlePage("Kit", "Kit/Essentials", "Essentials");
  // The collectionGroup role sets isCollectionGroup(), and the role heading becomes both the
  // eyebrow and type().
  group["metadata"]["role"] = "collectionGroup";
  group["metadata"]["roleHeading"] = "API Collection";
  std::string html = render("kit/essentials.json", group);
  EXPECT_NE(html.find("<h1 class='pagetitle'>\n<span class='eyebrow'>API Collection</span>\n"
                      "<span class='pagetitle-name'>Essentials</span>\n</h1>\n"),
            std::string::npos)
      << html;
  EXPECT_EQ(viewer.type(), "API Collection");
  EXPECT_TRUE(viewer.isCollectionGroup());

  // A page without role heading has no eyebrow; the type and the group flag
  // of the page before stay.
  for (const std::optional<json>& heading :
       {std::optional<json>(), std::optional<json>(""), std::optional<json>(nullptr)}) {
    // Three variants are tried: no role heading at all, an empty one, and a null one. The key is
    // erased first so that only the missing case stays missing.
    json page = symbolPage("Kit", "Kit/Widget", "Widget", "struct", "Structure");
    page["metadata"].erase("roleHeading");
    if (heading) page["metadata"]["roleHeading"] = *heading;
    html = render("kit/widget.json", page);
    EXPECT_NE(html.find("<h1 class='pagetitle'>\n<span class='pagetitle-name'>Widget</span>\n</h1>\n"),
              std::string::npos)
        << html;
    // These values are still the ones from the API Collection page: a page with no heading leaves
    // the viewer's type and group flag as they were.
    EXPECT_EQ(viewer.type(), "API Collection");
    EXPECT_TRUE(viewer.isCollectionGroup());
  }
}

TEST_F(DocCPage, TutorialAndLandingPagesOfArchivesAreShownNotRedirected) {
  json overview = articlePage("Kit", "Kit/Overview", "Meet Kit");
  overview["kind"] = "overview";
  overview["metadata"]["role"] = "overview";
  // Tutorial files live beside data/documentation, so they are reached through "../tutorials/"
  // from the documentation folder.
  archive.addTutorial("kit/meet-kit.json", overview);
  json project = articlePage("Kit", "Kit/Build", "Build a Widget");
  project["kind"] = "project";
  project["metadata"]["role"] = "project";
  archive.addTutorial("kit/build.json", project);
  // An overview page and a project page, each rendered as a whole document under its own title.
  for (const auto& [file, title] : {std::pair<std::string, std::string>{"../tutorials/kit/meet-kit.json", "Meet Kit"},
                                    {"../tutorials/kit/build.json", "Build a Widget"}}) {
    const std::string html = render(file);
    // Tutorial pages also get the docset name in their head title.
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html><html lang='en'><head><title>" + title + " (Pkg)</title>")) << html;
    EXPECT_TRUE(html.ends_with(kPageEnd)) << html;
  }
}

// Three pages that fail: one without interfaceLanguage, one whose title is only white space, and
// one whose role heading is an array.
TEST_F(DocCPage, PagesWithoutLanguageOrTitleAndPreviews) {
  json noLanguage = symbolPage("Kit", "Kit/Widget", "Widget", "struct", "Structure");
  noLanguage["identifier"].erase("interfaceLanguage");
  json noTitle = symbolPage("Kit", "Kit/Widget", "Widget", "struct", "Structure");
  noTitle["metadata"]["title"] = " \n";
  json numberHeading = symbolPage("Kit", "Kit/Widget", "Widget", "struct", "Structure");
  numberHeading["metadata"]["roleHeading"] = json::array();
  for (const json& page : {noLanguage, noTitle, numberHeading}) {
    EXPECT_TRUE(render("kit/broken.json", page) == unknownErrorPage()) << page.dump();
  }
  // The loop left the array-heading page in that file; it is replaced with the page without a
  // language, which the preview below then fails on.
  archive.addPage("kit/broken.json", noLanguage);

  // A preview instance writes no head, breadcrumb, title block, sidebar or
  // document end, and fails with the inline fragment.
  QVXcode12Viewer preview;
  // Preview mode is set before the URL, on a private viewer separate from the shared one.
  preview.setIsPreviewing(true);
  preview.setUrl(archive.viewURL("kit/widget.json"));
  // A preview keeps only the main column inside the row: the sidebar is gone along with the frame.
  EXPECT_EQ(preview.htmlOutput(),
            "<div class='section section-content row'>\n"
            "<div class='primarycontent column large-9 medium-9 small-12 large-pull-3 medium-pull-3 small-pull-0'>\n"
            "<div class='topic-abstract'><div class='abstract formatted-content'>\n"
            "<p class='no-overview'>No overview available.</p>\n"
            "</div></div>\n</div>\n</div>\n");
  // A preview reports no type, even though the Widget page has the role heading "Structure".
  EXPECT_EQ(preview.type(), std::nullopt);
  preview.setUrl(archive.viewURL("kit/broken.json"));
  // A failing preview gives this inline fragment, not the whole error page.
  EXPECT_EQ(preview.htmlOutput(),
            "<div class='section section-content row'><div class='topic-abstract'><p>Error: Unknown error "
            "encountered while generating HTML.</p></div></div>");
}

TEST_F(DocCPage, InheritanceIsSortedAndReplacesTheInheritsFromSections) {
  json page = symbolPage("Kit", "Kit/Widget", "Widget", "class", "Class");
  const std::string base = doccIdentifier("Kit", "Kit/Base");
  // Sorted without regard to case: "anchor" before "Base".
  const std::string root = doccIdentifier("Kit", "Kit/Anchor");
  addReference(page, topicReference("Kit", "Kit/Base", "Base"));
  addReference(page, topicReference("Kit", "Kit/Anchor", "anchor"));
  // The three sections are: conformsTo, which is left as it is; inheritsFrom; and a second
  // inheritsFrom titled "Also". Between them Base is listed three times.
  page["relationshipsSections"] = json::array({
      {{"type", "conformsTo"}, {"title", "Conforms To"}, {"identifiers", {base}}},
      {{"type", "inheritsFrom"}, {"title", "Inherits From"}, {"identifiers", {base, root}}},
      {{"type", "inheritsFrom"}, {"title", "Also"}, {"identifiers", {base}}},
  });
  render("kit/widget.json", page);
  QVXcode12Viewer& viewer = QVXcode12Viewer::sharedViewer();
  // The inheritance list holds each ancestor once, at indent level 0, ordered case-insensitively:
  // "anchor" before "Base".
  EXPECT_EQ(viewer.inheritances(), json::parse(R"([
      {"identifier": ")" + root + R"(", "title": "anchor", "indentLevel": 0},
      {"identifier": ")" + base + R"(", "title": "Base", "indentLevel": 0}])"));
  // viewer.json() returns the page as rewritten. Every inheritsFrom section, whatever its title,
  // gets the sorted identifiers plus parallel titles and indent levels.
  const json& sections = viewer.json()["relationshipsSections"];
  EXPECT_EQ(sections[0]["identifiers"], json({base}));
  EXPECT_FALSE(sections[0].contains("titles"));
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(sections[i]["identifiers"], json({root, base}));
    EXPECT_EQ(sections[i]["titles"], json({"anchor", "Base"}));
    EXPECT_EQ(sections[i]["indentLevels"], json({0, 0}));
  }

  // An ancestor without a reference has no title to list: the page fails.
  page["relationshipsSections"][1]["identifiers"].push_back(doccIdentifier("Kit", "Kit/Unknown"));
  // The added ancestor has no topic reference, so there is no title for it and the whole page
  // fails.
  EXPECT_TRUE(render("kit/widget.json", page) == unknownErrorPage());
}

}  // namespace
