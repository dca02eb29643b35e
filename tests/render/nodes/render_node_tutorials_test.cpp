// Tutorials of DocC archives: a tutorial and a table of contents under
// data/tutorials show their sections in order inside the page frame, links
// and crumbs of every identifier form reach their files ("../tutorials/..."),
// volume and chapter crumbs lead to the table of contents, links to a task
// name its anchor (a crumb-style link to the page itself is the anchor
// alone), quiz answers are folded, and hostile page
// data stays text. Store pages keep their links as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/FixtureDocC.h"
#include "fixtures/FixtureImages.h"
#include "fixtures/FolderOpens.h"
#include "fixtures/StoreEnvironment.h"
#include "fixtures/TestPaths.h"
#include "fixtures/TimeGrowth.h"
#include "foundation/QVCommandLineParser.h"
#include "foundation/QVHTML.h"
#include "foundation/QVString.h"
#include "foundation/QVStringCase.h"
#include "render/classic/QVViewer.h"
#include "render/nodes/QVDocCTutorialWriter.h"
#include "render/nodes/QVXcode12Viewer.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vantel::test;

namespace {

// The frame's closing markup. Its script body is the prism.js resource the fixture writes, so a
// page that ends this way was finished inside the full frame. Tests check this before their other
// expectations.
constexpr std::string_view kPageEnd =
    "</main></div></div>\n<script type=\"text/javascript\">prism</script>\n</body></html>\n";

// Pictures that differ in size or pixel bytes, so each one's embedded data URI differs and an
// expectation can tell which file a srcset shows.
const std::string kHeroPNG = pngFile(2, 1, std::string("\x01\x02\x03\xff\x04\x05\x06\xff", 8));
const std::string kLightPNG = pngFile(1, 1, std::string("\xee\xee\xee\xff", 4));
const std::string kDarkPNG = pngFile(1, 1, std::string("\x11\x11\x11\xff", 4));
const std::string kChapterPNG = pngFile(1, 2, std::string("\x40\x50\x60\xff\x70\x80\x90\xff", 8));

// The srcset value of an embedded PNG.
std::string embedded(const std::string& png) { return QVXcodeHelper::imageDataURIForPath("x.png", png).value(); }

// A paragraph block holding one text node.
json paragraph(const std::string& text) {
  return {{"type", "paragraph"}, {"inlineContent", json::array({{{"type", "text"}, {"text", text}}})}};
}

// The Kit archive with its two tutorial pages, the image they show, and a
// documentation page that links them in every form DocC writes.
class DocCTutorials : public testing::Test {
 protected:
  DocCTutorials() : archive(env.root() / "Kit.doccarchive") {
    // The frame reads its styles and script from the tool's Resources folder; kPageEnd shows
    // prism.js written inline.
    const fs::path resources = env.toolFolder() / "Resources";
    writeFile(resources / "style.css", "s{}");
    writeFile(resources / "style_extras.css", "e{}");
    writeFile(resources / "prism.js", "prism");
    // The default table of contents and tutorial. Tests that change a page add it again under the
    // same name, which replaces it.
    archive.addTutorial("table-of-contents.json", tutorialsTableOfContents("Kit"));
    archive.addTutorial("kit/build-a-widget.json", tutorialPage("Kit"));
    archive.addImage("diagram.png", pngFile(1, 1, std::string("\x10\x20\x30\xff", 4)));
    // Pictures the pages show; "kit-hero.png" is left absent.
    archive.addImage("widget-hero.png", kHeroPNG);
    archive.addImage("preview.png", kLightPNG);
    archive.addImage("preview~dark.png", kDarkPNG);
    archive.addImage("chapter.png", kChapterPNG);

    json kit = symbolPage("Kit", "Kit", "Kit", "module", "Framework");
    json contents = {{"type", "topic"},
                     {"kind", "overview"},
                     {"role", "overview"},
                     {"title", "Meet Kit"},
                     {"identifier", "doc://Kit/tutorials/Table-of-Contents"},
                     {"url", "/tutorials/table-of-contents"},
                     {"abstract", json::array()}};
    json tutorialLink = {{"type", "link"},
                         {"title", "Build a Widget"},
                         {"identifier", "/tutorials/kit/build-a-widget"},
                         {"url", "/tutorials/kit/build-a-widget"}};
    addReference(kit, contents);
    addReference(kit, tutorialLink);
    // The abstract's reference node names the link record, so it is written as a link to the
    // tutorial.
    kit["abstract"] = json::array({{{"type", "text"}, {"text", "Start with "}},
                                   {{"type", "reference"}, {"identifier", "/tutorials/kit/build-a-widget"},
                                    {"isActive", true}}});
    // The topic section lists the table of contents' identifier, which gives the topic row that
    // links it.
    kit["topicSections"] = json::array({{{"title", "Essentials"}, {"identifiers", {contents["identifier"]}}}});
    archive.addPage("kit.json", kit);
  }
  ~DocCTutorials() override {
    QVViewer::cleanUp();
    QVXcode12Viewer::cleanUp();
  }

  std::string render(const std::string& file) {
    // Each render goes through the shared viewer, so the page it loads stays current for calls
    // made after it, such as adjustQuorLinkIfNeeded.
    QVXcode12Viewer& viewer = QVXcode12Viewer::sharedViewer();
    viewer.setUrl(archive.viewURL(file));
    return viewer.htmlOutput();
  }

  // The link to a page of the archive as the renderer writes it.
  std::string link(const std::string& file) const {
    // Only the base path is percent-escaped; file is inserted as given, which the expected hrefs
    // match.
    return "quor-apple-api://load?base_path=" +
           QVString::stringByAddingPercentEscapes(archive.docsetPath().string()) + "&docc_file=" + file +
           "&language=swift";
  }

  // Every docc_file the page links, as a browser reads the attribute.
  static std::vector<std::string> linkedFiles(const std::string& html) {
    // Only single-quoted href values are collected, the quoting the renderer uses.
    static const std::regex href("href='([^']*)'");
    std::vector<std::string> files;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), href); it != std::sregex_iterator(); ++it) {
      // Entities are undone as a browser does for an attribute. Then the docc_file value is taken,
      // its fragment dropped, and only after that are percent escapes replaced, so an escaped '#'
      // inside a name is not taken for a fragment. Links without docc_file, such as web addresses,
      // are skipped.
      const std::string value = QVString::stringByUnescapingFromHTML((*it)[1].str());
      if (std::optional<std::string> file = QVPageURL::queryValue(value, "docc_file")) {
        files.push_back(QVString::stringByReplacingPercentEscapes(file->substr(0, file->find('#'))));
      }
    }
    return files;
  }

  // Texts in the order they must appear; the first one missing or out of
  // order is named.
  static void expectInOrder(const std::string& html, const std::vector<std::string>& parts) {
    // Each search starts where the previous match ended, so parts must appear in order without
    // overlapping. An ASSERT here ends only this helper on the first missing part; the calling
    // test goes on with its other checks.
    size_t at = 0;
    for (const std::string& part : parts) {
      const size_t found = html.find(part, at);
      ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << part << "\n" << html;
      at = found + part.size();
    }
  }

  // Declared before archive, whose initializer uses env.root().
  StoreEnvironment env;
  FixtureDocC archive;
};

TEST_F(DocCTutorials, ATutorialShowsEverySectionInOrderInsideThePageFrame) {
  const std::string html = render("../tutorials/kit/build-a-widget.json");
  const std::string contents = link("../tutorials/table-of-contents.json");
  // The page's title element holds the tutorial's title.
  ASSERT_TRUE(html.starts_with("<!DOCTYPE html><html lang='en'><head><title>Build a Widget</title>")) << html;
  EXPECT_TRUE(html.ends_with(kPageEnd)) << html;
  expectInOrder(
      html,
      {// The crumbs: the table of contents, no "$volume", and the chapter,
       // which lives in the table of contents.
       "<ul class='localnav-menu-items' aria-label='Breadcrumb'>\n<li class='localnav-menu-item more'>\n<a href='" +
           contents + "' class='localnav-menu-link'>Meet Kit</a>\n</li>\n<li class='localnav-menu-item more'>\n<a href='" +
           contents +
           "' class='localnav-menu-link'>Getting Started</a>\n</li>\n<li class='localnav-menu-item'><span "
           "class='localnav-menu-link current'>Build a Widget</span></li>\n</ul>\n</div></nav>\n",
       // The hero is the title block.
       "<div class='section section-content row'>\n<div class='primarycontent column large-12 medium-12 "
       "small-12'>\n<h1 class='pagetitle'><span class='eyebrow'>Getting Started</span><span "
       "class='pagetitle-name'>Build a Widget</span></h1><div class='topic-abstract'><div class='abstract "
       "formatted-content'><p><span class='text'>Make your first widget.</span></p><p class='tutorial-time'>Estimated "
       "time: 15 min</p></div></div><div class='tutorial-hero-media'><figure id='widget-hero.png'><picture><img "
       "class='centered-block quor-ignore-dark-mode'  srcset='" +
           embedded(kHeroPNG) + "' alt='A widget on a desk'></picture></figure></div>\n",
       // The task: heading with its anchor, content with its image, steps.
       "<section class='tutorial-task'><h2 id='Make-a-widget'>Make a widget</h2><div class='tutorial-content "
       "tutorial-content-media'><p><span class='text'>Widgets hold a name.</span></p><figure id='diagram.png'>",
       "data:image/png;base64,", "alt='A widget'", "</figure></div>",
       // The step shows the image again under an id of its own, marks
       // the line it changed, and ends with its runtime preview.
       "<ol class='tutorial-steps'><li class='tutorial-step'><p><span class='text'>Declare the "
       "widget.</span></p><figure id='diagram.png-2'>",
       "</figure><div class='tutorial-step-caption'><p><span class='text'>A widget has a name.</span></p></div>"
       "<div class='tutorial-code'><p class='tutorial-code-file'><code>Widget.swift</code></p><figure><div "
       "class='code-listing'><pre class='code-source has-line-marks' data-language='swift'><span "
       "class='code-line-marks' aria-hidden='true'><span class='code-line'></span><span class='code-line "
       "highlighted'></span></span><code class='syntax-code-text language-swift'>struct Widget {\n  var name = "
       "\"w\"\n}</code></pre></div></figure></div><div class='tutorial-step-preview'><figure "
       "id='preview.png'><picture><img class='centered-block quor-ignore-dark-mode'  srcset='" +
           embedded(kLightPNG) + "' alt='The widget running'></picture></figure></div></li></ol>",
       // A block between steps stands outside the list; numbering goes on.
       "<p><span class='text'>Then try it.</span></p><ol class='tutorial-steps' start='2'><li "
       "class='tutorial-step'><p><span class='text'>Run the app.</span></p></li></ol></section>\n",
       // The quiz: answers folded.
       "<section class='tutorial-assessments'><h2 id='Check-Your-Understanding'>Check Your Understanding</h2><ol "
       "class='tutorial-questions'><li class='tutorial-question'><p><span class='text'>What does a widget "
       "hold?</span></p><ul class='tutorial-choices'><li class='tutorial-choice'><p><span class='text'>A "
       "name.</span></p><details><summary>Answer</summary><p class='tutorial-choice-correct'>Correct</p><p><span "
       "class='text'>Widgets are named.</span></p></details></li><li class='tutorial-choice'><p><span class='text'>A "
       "colour.</span></p><details><summary>Answer</summary><p class='tutorial-choice-incorrect'>Incorrect</p><p><span "
       "class='text'>Colours come later.</span></p></details></li></ul></li></ol></section>\n",
       // The call to action.
       "<section class='tutorial-call-to-action'><p class='eyebrow'>Tutorial</p><h2>Explore Kit</h2><p><span "
       "class='text'>See all the "
       "tutorials.</span></p><p class='tutorial-action'><a class='symbol-name ' href='" +
           contents + "'>Back to the tutorials</a></p></section>\n",
       "</div>\n</div>\n</main>"});
  // The frame's own title block and main column are not written as well.
  EXPECT_EQ(html.find("<h1 "), html.rfind("<h1 ")) << html;
  // The frame's text for a page without overview is not written. No bare script element appears
  // either, since the frame's own script carries a type attribute.
  EXPECT_EQ(html.find("No overview available."), std::string::npos);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
}

TEST_F(DocCTutorials, ATableOfContentsShowsItsHeroVolumesAndResources) {
  const std::string html = render("../tutorials/table-of-contents.json");
  // The "Get started" action and the chapter's entry both link the tutorial.
  const std::string tutorial = link("../tutorials/kit/build-a-widget.json");
  ASSERT_TRUE(html.ends_with(kPageEnd)) << html;
  // No crumbs: the table of contents is the top.
  EXPECT_EQ(html.find("<nav "), std::string::npos);
  // The absent hero picture keeps its figure id but loads lazily from a web address instead of
  // being embedded. chapter.png, which is in the archive, is embedded.
  expectInOrder(
      html,
      {"<h1 class='pagetitle'><span class='pagetitle-name'>Meet Kit</span></h1><div class='topic-abstract'><div "
       "class='abstract formatted-content'><p><span class='text'>Learn Kit step by step.</span></p><p "
       "class='tutorial-action'><a class='symbol-name ' href='" +
           tutorial +
           "'>Get started</a></p></div></div>"
           // The hero's picture is not in the archive: shown as any absent
           // image is.
           "<div class='tutorial-hero-media'><figure id='kit-hero.png'><picture><img class='centered-block "
           "quor-ignore-dark-mode'  decoding='async' loading='lazy' "
           "srcset='https://docs-assets.developer.apple.com/images/kit-hero.png' alt='Kit'></picture></figure></div>\n",
       // The chapter's picture beside its text, the tutorial's time beside
       // its title.
       "<section class='tutorial-volume'><h2>Basics</h2><p><span class='text'>The first things to "
       "know.</span></p><div class='tutorial-chapter tutorial-chapter-media'><div class='tutorial-chapter-image'><figure "
       "id='chapter.png'><picture><img class='centered-block quor-ignore-dark-mode'  srcset='" +
           embedded(kChapterPNG) +
           "' alt='A first widget'></picture></figure></div><div class='tutorial-chapter-body'><h3>Getting "
           "Started</h3><p><span class='text'>Make your first widget.</span></p><div class='links-block'><div "
           "class='link-block topic-link-block'><a class='symbol-name ' href='" +
           tutorial +
           "'>Build a Widget</a><span class='tutorial-time'>15min</span><div><p><span class='text'>Your first "
           "widget.</span></p></div></div></div></div></div></section>\n",
       "<section class='tutorial-resources'><h2>Resources</h2><p><span class='text'>More about "
       "Kit.</span></p><div class='tutorial-tile'><h3>Documentation</h3><p><span class='text'>Every type of "
       "Kit.</span></p><p class='tutorial-action'><a href='https://example.com/kit'>Read the "
       "documentation</a></p></div></section>\n"});
}

TEST_F(DocCTutorials, DocumentationPagesLinkTutorialsInEveryFormToTheirFiles) {
  const std::string html = render("kit.json");
  ASSERT_TRUE(html.ends_with(kPageEnd)) << html;
  // A reference node to a link record "/tutorials/...", and a topic row of
  // a topic record "doc://Kit/tutorials/...".
  EXPECT_NE(html.find("<a class='symbol-name ' href='" + link("../tutorials/kit/build-a-widget.json") +
                      "'>Build a Widget</a>"),
            std::string::npos)
      << html;
  // The table of contents' topic row.
  EXPECT_NE(html.find("href='" + link("../tutorials/table-of-contents.json") + "'>"), std::string::npos) << html;

  // Each identifier form, with and without a fragment, from this page.
  QVXcode12Viewer& viewer = QVXcode12Viewer::sharedViewer();
  // Links as DocC pages write them, with the identifier as request_key; adjustQuorLinkIfNeeded
  // turns them into docc_file links.
  const std::string prefix = "quor-apple-api://load?request_key=";
  // Case and identifier form do not matter: "Kit/Build-a-Widget" and "kit/build-a-widget" reach
  // the same lowercase file. "$volume", the chapter, and a part below the chapter have no file of
  // their own, so they lead to the table of contents. No part of "Gone/Away" exists, so that
  // identifier's own lowercased path is used.
  for (const auto& [identifier, file] : std::vector<std::pair<std::string, std::string>>{
           {"doc://Kit/tutorials/Kit/Build-a-Widget", "../tutorials/kit/build-a-widget.json"},
           {"/tutorials/kit/build-a-widget", "../tutorials/kit/build-a-widget.json"},
           {"tutorials/Kit/Build-a-Widget", "../tutorials/kit/build-a-widget.json"},
           {"doc://Kit/tutorials/Table-of-Contents/$volume", "../tutorials/table-of-contents.json"},
           {"doc://Kit/tutorials/Table-of-Contents/Getting-Started", "../tutorials/table-of-contents.json"},
           {"doc://Kit/tutorials/Table-of-Contents/Getting-Started/Deeper", "../tutorials/table-of-contents.json"},
           // Nothing of it is there: the page the identifier stands for.
           {"doc://Kit/tutorials/Gone/Away", "../tutorials/gone/away.json"},
       }) {
    SCOPED_TRACE(identifier);
    EXPECT_EQ(viewer.adjustQuorLinkIfNeeded(prefix + identifier), link(file));
    // The escaped fragment "%23Make-a-widget" comes back as "#Make-a-widget" after the file.
    EXPECT_EQ(viewer.adjustQuorLinkIfNeeded(prefix + identifier + "%23Make-a-widget"), link(file) + "#Make-a-widget");
  }
  // An identifier with no scheme and no leading slash, fragment included, gives the same href.
  EXPECT_EQ(viewer.hrefForIdentifier("tutorials/kit/build-a-widget#Make-a-widget"),
            link("../tutorials/kit/build-a-widget.json") + "#Make-a-widget");
  // Documentation identifiers that merely hold "tutorials" are no tutorials.
  EXPECT_EQ(viewer.adjustQuorLinkIfNeeded(prefix + "doc://Kit/documentation/Kit/tutorials/Guide"),
            link("kit/tutorials/guide.json"));
  EXPECT_EQ(viewer.docCTutorialPath("doc://Kit/documentation/tutorials/x"), std::nullopt);
  // A module named "tutorials" keeps its pages in the documentation folder.
  EXPECT_EQ(viewer.hrefForIdentifier("documentation/tutorials/guide"), link("tutorials/guide.json"));
  // Nothing after "tutorials/" names no tutorial.
  EXPECT_EQ(viewer.docCTutorialPath("doc://Kit/tutorials/"), std::nullopt);
  // A path no file can have is not walked up part by part.
  std::string deep;
  // 50,000 parts of "A/", or 100,000 characters. The expected result is the identifier's path
  // lowercased, with no ".json" added.
  for (int i = 0; i < 50000; ++i) deep += "A/";
  EXPECT_EQ(viewer.docCTutorialPath("tutorials/" + deep + "B"), "../tutorials/" + QVString::lowercaseString(deep) + "b");
  // Only the plural "tutorials" prefix is recognized.
  EXPECT_EQ(viewer.docCTutorialPath("tutorial/x"), std::nullopt);
}

TEST_F(DocCTutorials, ALinkToATaskOfThePageItselfNamesItsAnchor) {
  json page = tutorialPage("Kit");
  page["sections"][3]["action"]["identifier"] = "doc://Kit/tutorials/Kit/Build-a-Widget#Make-a-widget";
  page["references"]["doc://Kit/tutorials/Kit/Build-a-Widget#Make-a-widget"] = {
      {"type", "section"},
      {"kind", "section"},
      {"title", "Make a widget"},
      {"identifier", "doc://Kit/tutorials/Kit/Build-a-Widget#Make-a-widget"},
      {"url", "/tutorials/kit/build-a-widget#Make-a-widget"}};
  archive.addTutorial("kit/build-a-widget.json", page);
  const std::string html = render("../tutorials/kit/build-a-widget.json");
  // On the page, the action link still names the file, with the anchor after it.
  EXPECT_NE(html.find("<a class='symbol-name ' href='" + link("../tutorials/kit/build-a-widget.json") +
                      "#Make-a-widget'>Back to the tutorials</a>"),
            std::string::npos)
      << html;
  // The render above left this tutorial as the viewer's page, so the request-key link to its own
  // task becomes the anchor alone.
  EXPECT_EQ(QVXcode12Viewer::sharedViewer().adjustQuorLinkIfNeeded(
                "quor-apple-api://load?request_key=doc://Kit/tutorials/Kit/Build-a-Widget%23Make-a-widget"),
            "#Make-a-widget");
}

TEST_F(DocCTutorials, EveryLinkOfTheArchivesPagesNamesAFileOfIt) {
  // Counts links into the tutorials folder over all three pages.
  size_t tutorialLinks = 0;
  for (const std::string file : {"kit.json", "../tutorials/table-of-contents.json", "../tutorials/kit/build-a-widget.json"}) {
    SCOPED_TRACE(file);
    const std::string html = render(file);
    ASSERT_TRUE(html.ends_with(kPageEnd)) << html;
    const std::vector<std::string> files = linkedFiles(html);
    EXPECT_FALSE(files.empty());
    for (const std::string& linked : files) {
      // Every docc_file, tutorial paths included, is relative to the documentation folder, so
      // "../tutorials/..." resolves into the tutorials folder beside it.
      EXPECT_TRUE(fs::is_regular_file(archive.documentationDir() / linked)) << linked;
      // A bool adds 0 or 1.
      tutorialLinks += linked.starts_with("../tutorials/");
    }
  }
  // Seven, from the expectations above: the module page's abstract link and topic row (2), the
  // table of contents' "Get started" action and chapter entry (2), and the tutorial's two crumbs
  // and call to action (3).
  EXPECT_EQ(tutorialLinks, 7u);
}

TEST_F(DocCTutorials, SectionsAndPagesOfOtherShapesStillGiveAPage) {
  // Sections of unknown kinds write nothing; a tutorial without a hero gets
  // the frame's title block; optional parts may be missing or null.
  json page = tutorialPage("Kit");
  // Dropping the hero shifts the indexes: the tasks become section 0 and the quiz section 1.
  page["sections"].erase(0);
  // Appended last, after the call to action; its "Body." must not show.
  page["sections"].push_back({{"kind", "somethingNew"}, {"content", json::array({paragraph("Body.")})}});
  json& task = page["sections"][0]["tasks"][0];
  // Without an anchor, the task's heading gets no id.
  task.erase("anchor");
  task["contentSection"].push_back({{"kind", "fullWidth"}, {"content", nullptr}});
  // A step with null content and caption, and a code name that has no reference, writes an empty
  // list item.
  task["stepsSection"].push_back({{"type", "step"}, {"content", nullptr}, {"caption", nullptr}, {"code", "missing"}});
  page["sections"][1]["assessments"][0]["choices"][0].erase("justification");
  page["sections"][1].erase("anchor");
  archive.addTutorial("kit/build-a-widget.json", page);
  const std::string html = render("../tutorials/kit/build-a-widget.json");
  ASSERT_TRUE(html.ends_with(kPageEnd)) << html;
  // The frame's own title block, with its newlines, takes the missing hero's place.
  EXPECT_NE(html.find("<h1 class='pagetitle'>\n<span class='pagetitle-name'>Build a Widget</span>\n</h1>\n"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<section class='tutorial-task'><h2>Make a widget</h2>"), std::string::npos) << html;
  EXPECT_NE(html.find("<ol class='tutorial-steps' start='2'><li class='tutorial-step'><p><span class='text'>Run the "
                      "app.</span></p></li><li class='tutorial-step'></li></ol>"),
            std::string::npos)
      << html;
  // The quiz without an anchor gets a plain heading.
  EXPECT_NE(html.find("<h2>Check Your Understanding</h2>"), std::string::npos) << html;
  EXPECT_EQ(html.find("Body."), std::string::npos) << html;

  // Sections that are no list, or a task without title, fail the page as
  // any page data of the wrong shape does.
  json noList = tutorialPage("Kit");
  // A string where the section list belongs.
  noList["sections"] = "sections";
  archive.addTutorial("kit/build-a-widget.json", noList);
  EXPECT_NE(render("../tutorials/kit/build-a-widget.json").find("Error: Unknown error encountered"), std::string::npos);

  // Kind "project" under data/documentation is shown the same way; a store
  // page of that kind still goes to the vendor's site (not tested here).
  archive.addPage("kit/project.json", tutorialPage("Kit"));
  // A page of that kind in the documentation folder is written with the tutorial layout.
  EXPECT_NE(render("kit/project.json").find("<section class='tutorial-task'>"), std::string::npos);
}

TEST_F(DocCTutorials, HostilePageDataStaysText) {
  // Markup for text fields, and a quote-closing string for values written into attributes.
  const std::string markup = "<img src=x onerror=alert(1)>";
  const std::string breakOut = "x' onmouseover='alert(1)' data-x='";
  json page = tutorialPage("Kit");
  json& hero = page["sections"][0];
  hero["title"] = markup;
  hero["chapter"] = markup;
  // A string where the time's number belongs, with markup after it; the page is still expected to
  // show "15 min".
  hero["estimatedTimeInMinutes"] = "15<b>";
  json& task = page["sections"][1]["tasks"][0];
  task["title"] = markup;
  task["anchor"] = breakOut;
  page["references"]["widget-1.swift"]["fileName"] = markup;
  page["references"]["widget-1.swift"]["syntax"] = breakOut;
  // One listing line that closes the listing's elements and opens a script.
  page["references"]["widget-1.swift"]["content"] = json::array({"</code></pre><script>alert(1)</script>"});
  page["sections"][2]["anchor"] = breakOut;
  page["sections"][3]["title"] = markup;
  // A script destination; the link is expected to come out as href='#'.
  page["sections"][3]["action"] = {{"type", "link"}, {"title", markup}, {"destination", "javascript:alert(1)"}};
  archive.addTutorial("kit/build-a-widget.json", page);
  json contents = tutorialsTableOfContents("Kit");
  contents["sections"][1]["name"] = markup;
  contents["sections"][1]["chapters"][0]["name"] = markup;
  contents["sections"][2]["tiles"][0]["title"] = markup;
  // A tile destination that closes its attribute.
  contents["sections"][2]["tiles"][0]["action"]["destination"] = breakOut;
  archive.addTutorial("table-of-contents.json", contents);

  for (const std::string file : {"../tutorials/kit/build-a-widget.json", "../tutorials/table-of-contents.json"}) {
    SCOPED_TRACE(file);
    const std::string html = render(file);
    ASSERT_TRUE(html.ends_with(kPageEnd)) << html;
    // Checked in both pages: no raw image or script element, no quoted event value, and no script
    // scheme anywhere.
    EXPECT_EQ(html.find("<img src=x"), std::string::npos) << html;
    EXPECT_EQ(html.find("<script>"), std::string::npos) << html;
    // "='alert(1)'" only matches an attribute value that the break-out string opened.
    EXPECT_EQ(html.find("='alert(1)'"), std::string::npos) << html;
    EXPECT_EQ(html.find("javascript:"), std::string::npos) << html;
  }
  const std::string html = render("../tutorials/kit/build-a-widget.json");
  EXPECT_NE(html.find("<span class='eyebrow'>&lt;img src=x onerror=alert(1)&gt;</span>"), std::string::npos) << html;
  EXPECT_NE(html.find("Estimated time: 15 min"), std::string::npos) << html;
  // Single quotes inside the id come out as &#39;, so the value cannot leave its attribute.
  EXPECT_NE(html.find("<h2 id='x&#39; onmouseover=&#39;alert(1)&#39; data-x=&#39;'>&lt;img"), std::string::npos)
      << html;
  EXPECT_NE(html.find("<p class='tutorial-code-file'><code>&lt;img src=x onerror=alert(1)&gt;</code></p>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("&lt;/code&gt;&lt;/pre&gt;&lt;script&gt;"), std::string::npos) << html;
  // The script link is written with href '#', and its title is escaped.
  EXPECT_NE(html.find("<p class='tutorial-action'><a href='#'>&lt;img"), std::string::npos) << html;
}

// What the data gives beside the text, one change of the fixture's pages at
// a time: the parts each case must show, and those it must not.
TEST_F(DocCTutorials, PicturesMarksTimesAndEyebrowsFollowTheirData) {
  // Each case gives the page to change (tutorial or table of contents), the change itself, the
  // parts that must show, those that must not, and whether the page renders dark.
  struct Case {
    std::string name;
    bool tableOfContents;
    std::function<void(json& page)> change;
    std::vector<std::string> shown;
    std::vector<std::string> absent;
    bool dark = false;
  };
  // The start of every listing. The cases append whether the pre element carries has-line-marks.
  const std::string listingStart = "<div class='code-listing'><pre class='code-source";
  // Makes a change that replaces the listing file's highlights with one {"line": x} record for
  // each value given.
  auto highlights = [](std::vector<json> lines) {
    return [lines](json& page) {
      json marks = json::array();
      for (const json& line : lines) marks.push_back({{"line", line}});
      page["references"]["widget-1.swift"]["highlights"] = marks;
    };
  };
  const std::vector<Case> cases = {
      {"the dark preview on dark pages", false, [](json&) {},
       {"<div class='tutorial-step-preview'><figure id='preview.png'><picture><img class='centered-block "
        "quor-ignore-dark-mode'  srcset='" + embedded(kDarkPNG) + "'"},
       {embedded(kLightPNG)}, true},
      {"a preview without reference", false,
       [](json& page) { page["sections"][1]["tasks"][0]["stepsSection"][0]["runtimePreview"] = "gone.png"; },
       {"</figure></div></li></ol>"}, {"tutorial-step-preview"}},
      {"marks of several lines, past the end or no number", false,
       highlights({1, 3, 9, "2", nullptr}),
       {listingStart + " has-line-marks' data-language='swift'><span class='code-line-marks' aria-hidden='true'><span "
                       "class='code-line highlighted'></span><span class='code-line'></span><span class='code-line "
                       "highlighted'></span></span><code class='syntax-code-text language-swift'>struct Widget {"},
       {}},
      {"no marks", false, highlights({}),
       {listingStart + "' data-language='swift'><code class='syntax-code-text language-swift'>struct Widget {"},
       {"code-line"}},
      {"marks of lines the file does not have", false, highlights({0, 4, -1}),
       {listingStart + "' data-language='swift'><code "}, {"code-line"}},
      {"no eyebrow", false, [](json& page) { page["sections"][3].erase("featuredEyebrow"); },
       {"<section class='tutorial-call-to-action'><h2>Explore Kit</h2>"}, {"class='eyebrow'>Tutorial"}},
      {"an abstract of blocks stands as it is", false,
       [](json& page) {
         // An abstract made of blocks is written block by block, not wrapped in another paragraph.
         page["sections"][3]["abstract"] = json::array({paragraph("Go on."), {{"type", "codeListing"},
                                                                              {"syntax", "swift"},
                                                                              {"code", json::array({"go()"})}}});
       },
       {"<h2>Explore Kit</h2><p><span class='text'>Go on.</span></p><figure><div class='code-listing'>"}, {"<p><p>"}},
      {"an abstract of inline content is a paragraph, whatever its text", false,
       [](json& page) {
         // Inline content is wrapped in one paragraph. The code voice whose text is "<p>" is
         // escaped and does not change that.
         page["sections"][3]["abstract"] = json::array({{{"type", "codeVoice"}, {"code", "<p>"}}});
       },
       {"<h2>Explore Kit</h2><p><code class='code-voice'>&lt;p&gt;</code></p>"}, {}},
      {"a hero without picture", false, [](json& page) { page["sections"][0].erase("image"); },
       {"</div></div>\n<section class='tutorial-task'>"}, {"tutorial-hero-media", "widget-hero.png"}},
      {"a volume without name heads its chapters h2", true,
       [](json& page) { page["sections"][1].erase("name"); },
       {"<section class='tutorial-volume'><p><span class='text'>The first things to know.</span></p>",
        "<div class='tutorial-chapter-body'><h2>Getting Started</h2>"},
       {"<h3>Getting Started"}},
      {"a chapter without picture", true,
       [](json& page) { page["sections"][1]["chapters"][0]["image"] = nullptr; },
       {"know.</span></p><div class='tutorial-chapter'><h3>Getting Started</h3>"}, {"tutorial-chapter-media"}},
      {"a tutorial without time", true,
       [](json& page) { page["references"]["doc://Kit/tutorials/Kit/Build-a-Widget"].erase("estimatedTime"); },
       {"'>Build a Widget</a><div><p>"}, {"tutorial-time"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the fixture's page; the page of the other kind keeps its default.
    json page = c.tableOfContents ? tutorialsTableOfContents("Kit") : tutorialPage("Kit");
    c.change(page);
    archive.addTutorial(c.tableOfContents ? "table-of-contents.json" : "kit/build-a-widget.json", page);
    // Dark mode is a setting of the shared parser, set here for this render only.
    QVCommandLineParser::sharedParser().setIsDark(c.dark);
    const std::string html =
        render(c.tableOfContents ? "../tutorials/table-of-contents.json" : "../tutorials/kit/build-a-widget.json");
    // Reset before the assertion below, which would end the test and otherwise leave dark mode set
    // for later cases and tests.
    QVCommandLineParser::sharedParser().setIsDark(false);
    ASSERT_TRUE(html.ends_with(kPageEnd)) << html;
    for (const std::string& part : c.shown) EXPECT_NE(html.find(part), std::string::npos) << part << "\n" << html;
    for (const std::string& part : c.absent) EXPECT_EQ(html.find(part), std::string::npos) << part << "\n" << html;
  }
}

TEST_F(DocCTutorials, AnImageShownAgainGetsAnIdOfItsOwn) {
  // The diagram four times (content, step, preview, and a step that names
  // it again), and an image whose own name is what a repeat would get.
  json page = tutorialPage("Kit");
  json& steps = page["sections"][1]["tasks"][0]["stepsSection"];
  // Step 0's preview becomes the diagram, its third use on the page.
  steps[0]["runtimePreview"] = "diagram.png";
  // steps[2] is the "Run the app" step, after the block between steps. It now shows an image whose
  // own name is "diagram.png-3".
  steps[2]["media"] = "diagram.png-3";
  // A last step shows the diagram once more.
  steps.push_back({{"type", "step"}, {"content", json::array()}, {"caption", json::array()}, {"media", "diagram.png"}});
  page["references"]["diagram.png-3"] = page["references"]["diagram.png"];
  page["references"]["diagram.png-3"]["identifier"] = "diagram.png-3";
  archive.addTutorial("kit/build-a-widget.json", page);
  const std::string html = render("../tutorials/kit/build-a-widget.json");
  static const std::regex id("<figure id='([^']*)'");
  std::vector<std::string> ids;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), id); it != std::sregex_iterator(); ++it) {
    ids.push_back((*it)[1].str());
  }
  // In document order after the hero, the diagram's uses get diagram.png, -2 and -3. The image
  // named "diagram.png-3" then finds its name taken and gets "-3-2", and the diagram's next use
  // goes on to -4.
  EXPECT_THAT(ids, testing::ElementsAre("widget-hero.png", "diagram.png", "diagram.png-2", "diagram.png-3",
                                        "diagram.png-3-2", "diagram.png-4"));
  // The next page starts afresh.
  EXPECT_NE(render("../tutorials/kit/build-a-widget.json").find("<figure id='diagram.png'>"), std::string::npos);
}

TEST_F(DocCTutorials, PastTheListingBudgetAStepNamesItsFileInsteadOfRepeatingIt) {
  // The fixture's file, named by three steps, then a small file, a file
  // without code, a file without name, and the first file again.
  const std::string listing =
      "<figure><div class='code-listing'><pre class='code-source has-line-marks' data-language='swift'><span "
      "class='code-line-marks' aria-hidden='true'><span class='code-line'></span><span class='code-line "
      "highlighted'></span></span><code class='syntax-code-text language-swift'>struct Widget {\n  var name = "
      "\"w\"\n}</code></pre></div></figure>";
  // The small file's listing: one line, no marks.
  const std::string tiny =
      "<figure><div class='code-listing'><pre class='code-source' data-language='swift'><code "
      "class='syntax-code-text language-swift'>x</code></pre></div></figure>";
  // The note written in place of a listing.
  const std::string leftOut =
      "<p class='tutorial-code-omitted tutorial-step-caption'>Listing left out: this page already shows as much code "
      "as a page may hold.</p>";
  // A step with nothing but a code file.
  auto step = [](const std::string& code) {
    return json{{"type", "step"}, {"content", json::array()}, {"caption", json::array()}, {"code", code}};
  };
  json page = tutorialPage("Kit");
  // Seven steps: the fixture file three times, the small file, a file with no lines, a file with
  // no name, and the fixture file again.
  page["sections"][1]["tasks"][0]["stepsSection"] =
      json::array({step("widget-1.swift"), step("widget-1.swift"), step("widget-1.swift"), step("tiny.swift"),
                   step("empty.swift"), step("nameless.swift"), step("widget-1.swift")});
  page["references"]["tiny.swift"] = {
      {"type", "file"}, {"identifier", "tiny.swift"}, {"fileName", "Tiny.swift"}, {"content", json::array({"x"})}};
  // A file with no lines; per the expectation below, its step is an empty list item.
  page["references"]["empty.swift"] = {
      {"type", "file"}, {"identifier", "empty.swift"}, {"fileName", "Empty.swift"}, {"content", json::array()}};
  // No fileName, so the step shows its listing or note without a file line.
  page["references"]["nameless.swift"] = {
      {"type", "file"}, {"identifier", "nameless.swift"}, {"content", json::array({"x"})}};
  archive.addTutorial("kit/build-a-widget.json", page);

  // The list item a code step writes: its file-name line, if any, then the listing or the note.
  auto code = [](const std::string& name, const std::string& shown) {
    return "<li class='tutorial-step'><div class='tutorial-code'>" +
           (name.empty() ? "" : "<p class='tutorial-code-file'><code>" + name + "</code></p>") + shown + "</div></li>";
  };
  struct Case {
    size_t budget;
    size_t shownListings;  // of the first file; the small file is shown with all three
  };
  // Up to and past a budget that takes two listings exactly.
  for (const Case c : {Case{3 * listing.size() + 2 * tiny.size(), 3}, Case{2 * listing.size() + listing.size() / 2, 2},
                       Case{2 * listing.size(), 2}, Case{2 * listing.size() - 1, 1}, Case{0, 0}}) {
    SCOPED_TRACE(c.budget);
    QVXcode12Viewer& viewer = QVXcode12Viewer::sharedViewer();
    // The page is loaded and written as the view writes it, then its
    // sections again with the budget of the case.
    ASSERT_TRUE(render("../tutorials/kit/build-a-widget.json").ends_with(kPageEnd));
    viewer.output().clear();
    {
      // The block ends the page wrapper and the writer before the output is read.
      QVXcode12Viewer::TutorialPage tutorial(viewer);
      QVDocCTutorialWriter(tutorial, c.budget).writeSections();
    }
    std::string steps = "<ol class='tutorial-steps'>";
    // The first three steps show the fixture file's listing while the case's count lasts, then the
    // note.
    for (size_t i = 0; i < 3; ++i) steps += code("Widget.swift", i < c.shownListings ? listing : leftOut);
    // The small and nameless files show their listings only when all three larger ones fit. The
    // empty file's step is an empty item, and the last step's listing is always left out.
    const bool all = c.shownListings == 3;
    steps += code("Tiny.swift", all ? tiny : leftOut) + "<li class='tutorial-step'></li>" +
             code("", all ? tiny : leftOut) + code("Widget.swift", leftOut) + "</ol>";
    EXPECT_NE(viewer.output().find(steps), std::string::npos) << steps << "\n" << viewer.output();
  }
  // The view itself has the full budget.
  EXPECT_EQ(render("../tutorials/kit/build-a-widget.json").find("tutorial-code-omitted"), std::string::npos);
}

TEST_F(DocCTutorials, ARepeatedLargeListingStaysWithinThePagesBudget) {
  // A file of 16,384 lines with its last line marked (a listing of about
  // 1.5 MB), named by 80 steps: some 120 MB of listings without a budget.
  json page = tutorialPage("Kit");
  json lines = json::array();
  // 16,384 lines; each "<w>" is escaped in the listing, which lengthens every line.
  for (size_t i = 0; i < 16384; ++i) lines.push_back("let value" + std::to_string(i) + " = Widget(name: \"<w>\")");
  json& file = page["references"]["widget-1.swift"];
  file["content"] = lines;
  file["highlights"] = json::array({{{"line", lines.size()}}});
  constexpr size_t kSteps = 80;
  json steps = json::array();
  for (size_t i = 0; i < kSteps; ++i) {
    steps.push_back({{"type", "step"}, {"content", json::array()}, {"caption", json::array()}, {"code", "widget-1.swift"}});
  }
  page["sections"][1]["tasks"][0]["stepsSection"] = steps;
  archive.addTutorial("kit/build-a-widget.json", page);

  const std::string html = render("../tutorials/kit/build-a-widget.json");
  ASSERT_TRUE(html.ends_with(kPageEnd)) << html.substr(0, 2000);
  const size_t start = html.find("<figure><div class='code-listing'>");
  ASSERT_NE(start, std::string::npos);
  // One listing, through the end of its figure; 9 is the length of "</figure>".
  const std::string listing = html.substr(start, html.find("</figure>", start) + 9 - start);
  // The number of whole listings that fit in the budget. The check below makes sure the budget
  // runs out before the 80th step.
  const size_t shown = QVDocCTutorialWriter::kListingBudget / listing.size();
  ASSERT_LT(shown, kSteps);
  auto count = [&html](const std::string& text) {
    size_t found = 0;
    for (size_t at = html.find(text); at != std::string::npos; at = html.find(text, at + text.size())) ++found;
    return found;
  };
  EXPECT_EQ(count(listing), shown);
  // Every other step names its file and gives the note.
  EXPECT_EQ(count("<p class='tutorial-code-file'><code>Widget.swift</code></p><p class='tutorial-code-omitted "
                  "tutorial-step-caption'>"),
            kSteps - shown);
  // The page stays within the budget plus 1 MiB of room for the rest of the page.
  EXPECT_LT(html.size(), QVDocCTutorialWriter::kListingBudget + (size_t(1) << 20));
}

// The writer needs nothing of the renderer but its page: here a stand-in
// that writes each listing as "<listing>" and counts them.
class StandInPage final : public QVDocCTutorialWriter::Page {
 public:
  // Keeps its own copy of the page JSON, which json() and reference() read.
  explicit StandInPage(nlohmann::json page) : page_(std::move(page)) {}
  const nlohmann::json& json() const override { return page_; }
  bool isPreviewing() const override { return false; }
  // Each line ends with a newline, one per appendLine call.
  void appendLine(std::string_view html) override {
    output += html;
    output += '\n';
  }
  // The title block is written as a bare h1 line.
  void writeTitleBlock() override { output += "<h1>\n"; }
  // Only a string identifier is looked up. A missing, null or non-string identifier, or a key the
  // references lack, gives nullptr.
  const nlohmann::json* reference(const nlohmann::json* identifier) const override {
    const auto found = identifier && identifier->is_string() ? page_["references"].find(identifier->get<std::string>())
                                                             : page_["references"].end();
    return found == page_["references"].end() ? nullptr : &*found;
  }
  // Takes the value to be a string; nlohmann's get throws type_error for any other type.
  std::string requiredText(const nlohmann::json* value) override { return value->get<std::string>(); }
  // A missing or non-string value gives "".
  std::string optionalText(const nlohmann::json* value) override {
    return value && value->is_string() ? value->get<std::string>() : "";
  }
  // Writes nothing, so steps add no content or caption text to the output.
  void appendNodes(const nlohmann::json*, std::string&) override {}
  // Each listing is the 9-character "<listing>", and every call is counted, whether or not the
  // writer keeps the result.
  void appendCodeListing(const nlohmann::json&, const std::set<int64_t>&, std::string& out) override {
    ++listingsMade;
    out += "<listing>";
  }

  // Everything appendLine received, with its newlines.
  std::string output;
  size_t listingsMade = 0;

 private:
  nlohmann::json page_;
};

TEST(TutorialWriter, PastTheBudgetAFileIsListedOnceHoweverManyStepsNameIt) {
  // 10,000 steps naming one file that has no lines.
  constexpr size_t kSteps = 10000;
  json steps = json::array();
  for (size_t i = 0; i < kSteps; ++i) steps.push_back({{"type", "step"}, {"code", "file"}});
  StandInPage page({{"kind", "project"},
                    {"sections", json::array({{{"kind", "tasks"},
                                               {"tasks", json::array({{{"title", "Task"}, {"stepsSection", steps}}})}}})},
                    {"references", {{"file", {{"type", "file"}, {"fileName", "F.swift"}}}}}});
  // A budget of 27 characters: exactly three "<listing>".
  QVDocCTutorialWriter(page, 3 * std::string_view("<listing>").size()).writeSections();
  auto count = [&page](std::string_view text) {
    size_t found = 0;
    for (size_t at = page.output.find(text); at != std::string::npos; at = page.output.find(text, at + 1)) ++found;
    return found;
  };
  // Three steps show the listing, and the other 9,997 show the note.
  EXPECT_EQ(count("<code>F.swift</code></p><listing></div>"), 3u);
  EXPECT_EQ(count("<code>F.swift</code></p><p class='tutorial-code-omitted tutorial-step-caption'>"),
            kSteps - 3);
  // The three shown, and the one that did not fit.
  EXPECT_EQ(page.listingsMade, 4u);
}

TEST_F(DocCTutorials, AnImageShownManyTimesIsNumberedInTimeLinearInItsUses) {
  // A repeat that tries every number from 2 up costs n * n / 2 tries for
  // n uses of one name; a long name makes each try dear.
  const std::string name = std::string(200, 'd') + ".png";
  // A tutorial whose steps show the long-named image uses times, besides the fixture's own
  // pictures.
  const auto pageShowingItTimes = [&](size_t uses) {
    json page = tutorialPage("Kit");
    page["references"][name] = page["references"]["diagram.png"];
    page["references"][name]["identifier"] = name;
    json& steps = page["sections"][1]["tasks"][0]["stepsSection"];
    for (size_t i = 0; i < uses; ++i) {
      steps.push_back({{"type", "step"}, {"content", json::array()}, {"caption", json::array()}, {"media", name}});
    }
    return page;
  };
  // 200 uses, and 1,600 for the large page: eight times as many.
  constexpr size_t kUses = 200;
  archive.addTutorial("kit/small.json", pageShowingItTimes(kUses));
  archive.addTutorial("kit/large.json", pageShowingItTimes(8 * kUses));
  const std::string large = render("../tutorials/kit/large.json");
  ASSERT_TRUE(large.ends_with(kPageEnd)) << large.substr(0, 2000);
  // The first use has the plain name, so the 1,600th use is numbered 1600.
  EXPECT_NE(large.find("<figure id='" + name + "-" + std::to_string(8 * kUses) + "'>"), std::string::npos);
  // Times the large render against the small one. Numbering that is quadratic in its uses would
  // grow about 64-fold for eight times the uses; linear numbering grows about eightfold.
  const TimeGrowth growth = timeGrowth([&] { render("../tutorials/kit/small.json"); },
                                       [&] { render("../tutorials/kit/large.json"); });
  EXPECT_LT(growth.ratio(), kMostGrowthAtEightTimes) << growth;
}

TEST_F(DocCTutorials, OneListingOfTheTutorialsServesTheRunItsPagesAndTheirPreviews) {
  // A structure whose Topics show three methods as previews, each page
  // linking the tutorial.
  json widget = symbolPage("Kit", "Kit/Widget", "Widget", "struct", "Structure");
  // The link record each method page carries for its abstract's reference.
  const json tutorialLink = {{"type", "link"},
                             {"title", "Build a Widget"},
                             {"identifier", "/tutorials/kit/build-a-widget"},
                             {"url", "/tutorials/kit/build-a-widget"}};
  json identifiers = json::array();
  for (const std::string name : {"spin()", "stop()", "turn()"}) {
    json method = symbolPage("Kit", "Kit/Widget/" + name, name, "method", "Instance Method");
    addReference(method, tutorialLink);
    // Each method's abstract is a single reference to the tutorial.
    method["abstract"] = json::array(
        {{{"type", "reference"}, {"identifier", "/tutorials/kit/build-a-widget"}, {"isActive", true}}});
    archive.addPage("kit/widget/" + name + ".json", method);
    // The structure page lists the method by a topic reference, which shows the method as a
    // preview on that page.
    const json reference = topicReference("Kit", "Kit/Widget/" + name, name);
    addReference(widget, reference);
    identifiers.push_back(reference["identifier"]);
  }
  widget["topicSections"] = json::array({{{"title", "Members"}, {"identifiers", identifiers}}});
  archive.addPage("kit/widget.json", widget);

  // Counts directory listings of the tutorials folder from here on.
  FolderOpens opens(archive.tutorialsDir());
  const std::string html = render("kit/widget.json");
  const std::vector<std::string> files = linkedFiles(html);
  // Each of the three previews carries its method's tutorial link.
  EXPECT_EQ(std::count(files.begin(), files.end(), "../tutorials/kit/build-a-widget.json"), 3) << html;
  // Resolving the links of the page and its three previews lists the tutorials folder once.
  EXPECT_EQ(opens.take().listings, 1u);
  // More pages of the archive in the same run list nothing again.
  for (const std::string file : {"kit.json", "../tutorials/table-of-contents.json", "../tutorials/kit/build-a-widget.json",
                                 "kit/widget.json"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(render(file).ends_with(kPageEnd));
    // take() gives the count since the previous take, so each page must add none.
    EXPECT_EQ(opens.take().listings, 0u);
  }
}

TEST_F(DocCTutorials, WithoutABasePathNoFolderOfTheWorkingDirectoryIsLookedAt) {
  // A working directory that holds data/tutorials/kit.json, a file that a lookup relative to it
  // would find.
  TempDir elsewhere;
  writeFile(elsewhere.path() / "data/tutorials/kit.json", "{}");
  const fs::path before = fs::current_path();
  fs::current_path(elsewhere.path());
  // A fresh viewer, not the shared one, with no base path set.
  QVXcode12Viewer viewer;
  const std::optional<std::string> path = viewer.docCTutorialPath("tutorials/Kit/Deeper");
  // An empty base path is checked the same way.
  viewer.setBasePath("");
  const std::optional<std::string> emptyBase = viewer.docCTutorialPath("tutorials/Kit/Deeper");
  // The working directory is restored before the checks.
  fs::current_path(before);
  // Both results are the identifier's own path lowercased, not the kit.json that a lookup in the
  // working directory would reach.
  EXPECT_EQ(path, "../tutorials/kit/deeper");
  EXPECT_EQ(emptyBase, "../tutorials/kit/deeper");
}

TEST_F(DocCTutorials, DeepLinksOfATableOfContentsTakeTimeLinearInTheirDepth) {
  // Links whose identifiers have many parts, none of them a file but their
  // first part's table of contents. Looking a link up part by part, asking
  // the file system for a path of its own length at every part, takes time
  // growing with the square of its depth (500 links of 2,000 parts took
  // over 9 minutes in the sanitizer build).
  constexpr size_t kLinks = 5;
  constexpr size_t kParts = 200;
  // Adds links to the chapter's tutorials. Each is an identifier under Table-of-Contents with "P/"
  // repeated and its index last, and each gets a project reference.
  const auto contentsWithLinksOf = [](size_t parts, size_t links) {
    json contents = tutorialsTableOfContents("Kit");
    json& tutorials = contents["sections"][1]["chapters"][0]["tutorials"];
    std::string deep;
    for (size_t i = 0; i < parts; ++i) deep += "P/";
    for (size_t i = 0; i < links; ++i) {
      const std::string identifier = "doc://Kit/tutorials/Table-of-Contents/" + deep + std::to_string(i);
      tutorials.push_back(identifier);
      contents["references"][identifier] = {{"type", "topic"}, {"kind", "project"}, {"role", "project"},
                                            {"title", "T"}, {"identifier", identifier},
                                            {"url", "/tutorials/table-of-contents/" + deep + std::to_string(i)}};
    }
    return contents;
  };
  archive.addTutorial("shallow.json", contentsWithLinksOf(kParts, kLinks));
  archive.addTutorial("deep.json", contentsWithLinksOf(8 * kParts, kLinks));
  const std::string html = render("../tutorials/deep.json");
  ASSERT_TRUE(html.ends_with(kPageEnd)) << html.substr(0, 2000);
  // Each deep link leads to the table of contents.
  const std::vector<std::string> files = linkedFiles(html);
  // Each link walks back to its first part, the table of contents.
  EXPECT_EQ(std::count(files.begin(), files.end(), "../tutorials/table-of-contents.json"), kLinks) << html;
  const TimeGrowth growth =
      timeGrowth([&] { render("../tutorials/shallow.json"); }, [&] { render("../tutorials/deep.json"); });
  // Eight times the depth must cost less than the growth bound.
  ASSERT_LT(growth.ratio(), kMostGrowthAtEightTimes) << growth;

  // So a hostile page stays quick: 500 links of 2,000 parts each (shorter
  // than any path the system refuses).
  archive.addTutorial("deepest.json", contentsWithLinksOf(2000, 500));
  // Wall time of one render of 500 links, each with a path of about 4,000 characters.
  const auto start = std::chrono::steady_clock::now();
  const std::string deepest = render("../tutorials/deepest.json");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::vector<std::string> deepestFiles = linkedFiles(deepest);
  EXPECT_EQ(std::count(deepestFiles.begin(), deepestFiles.end(), "../tutorials/table-of-contents.json"), 500);
  EXPECT_LT(seconds, 15.0);
}

// A store page's links to tutorials are the store's: the online badge stays
// theirs, and no "../tutorials/" file is named.
TEST(StoreTutorialLinks, StayRequestKeys) {
  // A viewer with no archive, as a store page is shown.
  QVXcode12Viewer viewer;
  viewer.setCurrentLanguage("swift");
  // Without an archive, both the link and the href keep the request key unchanged.
  EXPECT_EQ(viewer.adjustQuorLinkIfNeeded("quor-apple-api://load?request_key=tutorials/swiftui/creating"),
            "quor-apple-api://load?request_key=tutorials/swiftui/creating");
  EXPECT_EQ(viewer.hrefForIdentifier("tutorials/swiftui/creating"),
            "quor-apple-api://load?request_key=tutorials/swiftui/creating");
}

}  // namespace
