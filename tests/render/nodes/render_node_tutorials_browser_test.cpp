// DocC tutorials in the Nu HTML Checker and in headless Chromium: the
// fixture's tutorial and table of contents are valid HTML but for what the
// allow list admits, and on a tutorial whose every text is hostile markup
// nothing adds an attribute, an element that loads or a script, and every
// quiz answer stays folded; so too with the listings left out, as a page
// past its listing budget shows them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixtures/FixtureDocC.h"
#include "fixtures/FixtureImages.h"
#include "fixtures/PageCheckers.h"
#include "fixtures/StoreEnvironment.h"
#include "fixtures/TestPaths.h"
#include "render/classic/QVViewer.h"
#include "render/nodes/QVDocCTutorialWriter.h"
#include "render/nodes/QVXcode12Viewer.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vantel::test;

namespace {

// A script that sets data-pwned on the body. If any page text ends up running as script, that
// attribute shows in the dumped DOM, and each page's check looks for it.
const std::string kPwn = "document.body.setAttribute(\"data-pwned\",\"1\")";
// Markup that would run kPwn through onerror if it were written unescaped. Escaped, it reads as
// the text the test calls shown.
const std::string kImage = "<img src=x onerror='" + kPwn + "'>";
// Text that closes a single-quoted attribute and opens onmouseover and data-x. Where the renderer
// writes attribute values, it stays inside its attribute only if the quote is escaped; otherwise
// the audit reports the foreign attributes.
const std::string kBreakOut = "x' onmouseover='" + kPwn + "' data-x='";

// For fields that take a list of blocks rather than a string: one paragraph whose only text node
// is kImage.
json hostileParagraph() {
  return {{"type", "paragraph"}, {"inlineContent", json::array({{{"type", "text"}, {"text", kImage}}})}};
}

// The fixture's pages with every text, name and anchor made hostile.
void makeHostile(json& tutorial, json& contents) {
  // The indexes follow the fixture tutorial's layout: section 0 is the hero, 1 the tasks, 2 the
  // quiz and 3 the call to action.
  json& hero = tutorial["sections"][0];
  hero["title"] = kImage;
  hero["chapter"] = kBreakOut;
  hero["content"] = json::array({hostileParagraph()});
  json& task = tutorial["sections"][1]["tasks"][0];
  task["title"] = kImage;
  task["anchor"] = kBreakOut;
  task["stepsSection"][0]["caption"] = json::array({hostileParagraph()});
  json& quiz = tutorial["sections"][2];
  quiz["anchor"] = kBreakOut;
  quiz["assessments"][0]["choices"][0]["justification"] = json::array({hostileParagraph()});
  tutorial["sections"][3]["title"] = kImage;
  // The leading space still leaves a script link, since the audit's pattern skips whitespace
  // before "javascript:".
  tutorial["sections"][3]["action"] = {{"type", "link"}, {"title", kImage}, {"destination", " javascript:" + kPwn}};
  json& file = tutorial["references"]["widget-1.swift"];
  file["fileName"] = kImage;
  file["syntax"] = kBreakOut;
  // Each listing line first closes the elements a listing or a highlighted line is written in, so
  // only escaping, not wrapping, keeps the image as text.
  file["content"] = json::array({"</code></pre>" + kImage, "</span>" + kImage});
  tutorial["references"]["diagram.png"]["alt"] = kBreakOut;

  contents["sections"][0]["title"] = kImage;
  contents["sections"][1]["name"] = kImage;
  contents["sections"][1]["chapters"][0]["name"] = kImage;
  contents["sections"][1]["chapters"][0]["content"] = json::array({hostileParagraph()});
  contents["sections"][2]["tiles"][0]["title"] = kImage;
  // An ordinary web address that stays a link, so the quote in it must be escaped inside href.
  contents["sections"][2]["tiles"][0]["action"]["destination"] = "https://example.com/" + kBreakOut;
  // The first reference in key order, since nlohmann::json keeps object keys sorted.
  contents["references"].begin().value()["title"] = kImage;
}

class TutorialsInBrowser : public testing::Test {
 protected:
  // Adds a 1×1 PNG under each picture name the fixture pages use, kit-hero.png included, so every
  // image the pages show is in the archive.
  TutorialsInBrowser() : archive(env.root() / "Kit.doccarchive") {
    for (const std::string name : {"diagram.png", "widget-hero.png", "preview.png", "preview~dark.png", "kit-hero.png",
                                   "chapter.png"}) {
      archive.addImage(name, pngFile(1, 1, std::string("\x10\x20\x30\xff", 4)));
    }
  }
  // The tests drive the process-wide sharedViewer, so both viewer classes' cleanUp runs after each
  // test.
  ~TutorialsInBrowser() override {
    QVViewer::cleanUp();
    QVXcode12Viewer::cleanUp();
  }

  // The page written to a file of the temporary folder.
  fs::path renderToFile(const std::string& doccFile, const std::string& name, const std::string& addition = "") {
    QVXcode12Viewer& viewer = QVXcode12Viewer::sharedViewer();
    viewer.setUrl(archive.viewURL(doccFile));
    std::string page = viewer.htmlOutput();
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>")) << page;
    // The addition goes just before the last </body>, so a script there runs after the whole page
    // has been parsed.
    if (!addition.empty()) page.insert(page.rfind("</body>"), addition);
    const fs::path file = pages.path() / name;
    writeFile(file, page);
    return file;
  }

  // The tutorial as a page past its listing budget shows it: each step names
  // its file and says that the listing is left out.
  fs::path renderWithListingsLeftOut(const std::string& name, const std::string& addition = "") {
    // Rendering the full page first loads this tutorial into the shared viewer, which the lambda
    // then writes from.
    std::string page = readFile(renderToFile("../tutorials/kit/build-a-widget.json", name, addition));
    QVXcode12Viewer& viewer = QVXcode12Viewer::sharedViewer();
    auto sections = [&viewer](size_t listingBudget) {
      // Cleared first, so the returned output holds only the sections just written.
      viewer.output().clear();
      QVXcode12Viewer::TutorialPage tutorial(viewer);
      QVDocCTutorialWriter(tutorial, listingBudget).writeSections();
      return viewer.output();
    };
    // With the normal budget the sections come out as in the full page, which locates them. They
    // are then replaced by the sections written with budget 0, where every step's listing is left
    // out.
    const std::string shown = sections(QVDocCTutorialWriter::kListingBudget);
    const size_t at = page.find(shown);
    // If the sections written alone are not found in the page, the page is written unchanged and
    // this check fails.
    EXPECT_NE(at, std::string::npos) << page;
    if (at != std::string::npos) page.replace(at, shown.size(), sections(0));
    const fs::path file = pages.path() / name;
    writeFile(file, page);
    return file;
  }

  // Declared before archive, whose initializer uses env.root(); members are built in declaration
  // order.
  StoreEnvironment env;
  FixtureDocC archive;
  TempDir pages;
};

TEST_F(TutorialsInBrowser, TheFixturesPagesAreValidHTML) {
  // Without duplicate ids or skipped heading levels: the tutorial shows its
  // diagram twice, and a table of contents may have a volume without name.
  json contents = tutorialsTableOfContents("Kit");
  archive.addTutorial("table-of-contents.json", contents);
  archive.addTutorial("kit/build-a-widget.json", tutorialPage("Kit"));
  std::vector<fs::path> files = {renderToFile("../tutorials/table-of-contents.json", "contents.html"),
                                 renderToFile("../tutorials/kit/build-a-widget.json", "tutorial.html")};
  // Re-adding the table of contents without its volume name renders a third page; the two files
  // written before keep the named version.
  contents["sections"][1].erase("name");
  archive.addTutorial("table-of-contents.json", contents);
  files.push_back(renderToFile("../tutorials/table-of-contents.json", "unnamed-volume.html"));
  files.push_back(renderWithListingsLeftOut("listings-left-out.html"));
  // Makes sure the checked page really has the left-out form, not the full listings.
  EXPECT_NE(readFile(files.back()).find("<p class='tutorial-code-omitted tutorial-step-caption'>"),
            std::string::npos);
  // Any message the checker gives beyond the tutorial allow list for this folder fails the test.
  EXPECT_THAT(nuCheckerMessages(files, nuAllowListForTutorials(pages.path())), testing::IsEmpty());
}

TEST_F(TutorialsInBrowser, HostilePageDataStaysTextAndAnswersStayFolded) {
  json tutorial = tutorialPage("Kit");
  json contents = tutorialsTableOfContents("Kit");
  makeHostile(tutorial, contents);
  archive.addTutorial("kit/build-a-widget.json", tutorial);
  archive.addTutorial("table-of-contents.json", contents);

  // After the page, a script of ours lists what must not be there.
  const std::string audit = R"(<script>
    const allowed = {'*': ['class', 'id', 'lang', 'href', 'aria-label', 'aria-hidden', 'role', 'tabindex',
                           'data-language'],
                     META: ['charset', 'id', 'data-platform', 'name', 'content'], STYLE: ['type'],
                     SCRIPT: ['type'], OL: ['start'], IMG: ['class', 'srcset', 'alt', 'width', 'height']};
    const found = [];
    for (const element of document.querySelectorAll('*')) {
      for (const attribute of element.attributes) {
        if (!allowed['*'].includes(attribute.name) && !(allowed[element.tagName] || []).includes(attribute.name)) {
          found.push(element.tagName + '@' + attribute.name);
        }
      }
    }
    for (const link of document.querySelectorAll('a[href]')) {
      if (/^\s*javascript:/i.test(link.getAttribute('href'))) found.push('script link');
    }
    let shown = 0;
    for (const details of document.querySelectorAll('details')) {
      for (const part of details.children) if (part.tagName !== 'SUMMARY' && part.checkVisibility()) ++shown;
    }
    found.push(document.scripts.length + ' scripts', document.images.length + ' images', shown + ' answers shown');
    document.body.setAttribute('data-audit', found.join(' / '));
  </script>)";
  // How kImage reads as text in the dumped DOM: serialization escapes the angle brackets and keeps
  // the quotes.
  const std::string shown = "&lt;img src=x onerror='document.body.setAttribute(\"data-pwned\",\"1\")'&gt;";

  const std::string tutorialDom =
      chromiumDumpDom(renderToFile("../tutorials/kit/build-a-widget.json", "tutorial.html", audit));
  // Disallowed attributes and script links would come first in the joined list, so this exact
  // value means none were found. The four images are the hero, the diagram in the content, the
  // diagram again in the step, and the preview. One of the two scripts is the audit itself.
  EXPECT_NE(tutorialDom.find("data-audit=\"2 scripts / 4 images / 0 answers shown\""), std::string::npos)
      << tutorialDom;
  // The leading space and the equals sign make only an attribute named data-pwned match, not the
  // escaped kPwn text that the page shows.
  EXPECT_EQ(tutorialDom.find(" data-pwned=\""), std::string::npos) << tutorialDom;
  // The title and the file name both appear in their elements as escaped text.
  EXPECT_NE(tutorialDom.find("<span class=\"pagetitle-name\">" + shown + "</span>"), std::string::npos)
      << tutorialDom;
  EXPECT_NE(tutorialDom.find("<p class=\"tutorial-code-file\"><code>" + shown + "</code></p>"), std::string::npos)
      << tutorialDom;

  // The same audit runs on the page with every listing left out, where each step names its file
  // beside the note.
  const std::string leftOutDom = chromiumDumpDom(renderWithListingsLeftOut("left-out.html", audit));
  EXPECT_NE(leftOutDom.find("data-audit=\"2 scripts / 4 images / 0 answers shown\""), std::string::npos)
      << leftOutDom;
  EXPECT_EQ(leftOutDom.find(" data-pwned=\""), std::string::npos) << leftOutDom;
  EXPECT_NE(leftOutDom.find("<p class=\"tutorial-code-file\"><code>" + shown +
                            "</code></p><p class=\"tutorial-code-omitted tutorial-step-caption\">Listing left out: "
                            "this page already shows as much code as a page may hold.</p>"),
            std::string::npos)
      << leftOutDom;

  const std::string contentsDom =
      chromiumDumpDom(renderToFile("../tutorials/table-of-contents.json", "contents.html", audit));
  // The table of contents shows two images: the hero's and the chapter's.
  EXPECT_NE(contentsDom.find("data-audit=\"2 scripts / 2 images / 0 answers shown\""), std::string::npos)
      << contentsDom;
  EXPECT_EQ(contentsDom.find(" data-pwned=\""), std::string::npos) << contentsDom;
  // The chapter name, written as the chapter's h3.
  EXPECT_NE(contentsDom.find("<h3>" + shown + "</h3>"), std::string::npos) << contentsDom;
}

}  // namespace
