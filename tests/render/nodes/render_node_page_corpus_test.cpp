// Every page of the DocC archives in the shared data folder, in Swift and,
// where the page has an Objective-C variant, in Objective-C, is written as a
// whole document with its title, its breadcrumb leads to pages of its
// archive, every declaration shows exactly the text of its tokens, the
// sidebar marks the page's language and links the other one to its file,
// and relationships the archive cannot resolve are shown unlinked. The view
// command shows one of them as the host asks for it.
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/CorpusData.h"
#include "fixtures/DocCCorpus.h"
#include "fixtures/ForkedRun.h"
#include "fixtures/StoreEnvironment.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVDictionary.h"
#include "foundation/QVHTML.h"
#include "foundation/QVJSON.h"
#include "foundation/QVOutput.h"
#include "foundation/QVString.h"
#include "render/QVPageRenderer.h"
#include "render/nodes/QVXcode12Viewer.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

using vantel::test::DocCPageView;
using vantel::test::doccBasePath;
using vantel::test::doccQueryValue;

std::string basePathOf(const fs::path& archive) { return doccBasePath(archive).string(); }

// An HTML document or fragment as a browser's parser reads it.
class ParsedHTML {
 public:
  explicit ParsedHTML(const std::string& html)
      : document_(htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                 HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET)) {}
  ~ParsedHTML() { xmlFreeDoc(document_); }
  ParsedHTML(const ParsedHTML&) = delete;
  ParsedHTML& operator=(const ParsedHTML&) = delete;

  // Every element named `name`, in document order.
  std::vector<xmlNodePtr> elements(const char* name) const {
    std::vector<xmlNodePtr> found;
    if (document_) collect(xmlDocGetRootElement(document_), name, found);
    return found;
  }
  static std::string attribute(xmlNodePtr node, const char* name) {
    xmlChar* value = xmlGetProp(node, BAD_CAST name);
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
  }
  // The text of an element, tags stripped and character references decoded.
  static std::string text(xmlNodePtr node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
  }

 private:
  static void collect(xmlNodePtr node, const char* name, std::vector<xmlNodePtr>& found) {
    for (; node; node = node->next) {
      if (node->type != XML_ELEMENT_NODE) continue;
      if (xmlStrcmp(node->name, BAD_CAST name) == 0) found.push_back(node);
      collect(node->children, name, found);
    }
  }
  htmlDocPtr document_;
};

// Checks one page view; prints "problem: ..." for each fault and one line
// of figures.
void checkPage(const DocCPageView& view) {
  auto problem = [](const std::string& text) { QVOutput::printLine("problem: " + text); };
  QVXcode12Viewer& viewer = QVXcode12Viewer::sharedViewer();
  viewer.setUrl(vantel::test::doccViewURL(view));
  const std::string html = viewer.htmlOutput();
  if (!html.starts_with("<!DOCTYPE html><html lang='en'><head><title>")) {
    problem("no page: " + html.substr(0, 200));
    return;
  }
  if (!html.ends_with("</body></html>\n")) problem("no document end");

  const ParsedHTML page(html);
  const std::optional<std::string> title = QVDictionary::apple_title(viewer.json());
  const std::vector<xmlNodePtr> titles = page.elements("title");
  if (titles.size() != 1 || ParsedHTML::text(titles.front()) != title.value_or("")) {
    problem("title " + (titles.empty() ? std::string("(none)") : ParsedHTML::text(titles.front())));
  }

  // The breadcrumb leads to pages of the archive: a tutorial's crumbs to
  // its table of contents under data/tutorials.
  int crumbs = 0;
  for (xmlNodePtr link : page.elements("a")) {
    if (ParsedHTML::attribute(link, "class") != "localnav-menu-link") continue;
    ++crumbs;
    const std::string href = ParsedHTML::attribute(link, "href");
    const std::optional<std::string> file = QVPageURL::queryValue(href, "docc_file");
    if (!file || QVString::stringByReplacingPercentEscapes(QVPageURL::queryValue(href, "base_path").value_or("")) !=
                     basePathOf(view.archive)) {
      problem("crumb " + href);
    } else if (!fs::is_regular_file(view.archive / "data/documentation" /
                                    QVString::stringByReplacingPercentEscapes(*file))) {
      problem("crumb to no file " + href);
    }
  }

  // Each declaration shows its tokens' texts, none lost and none raw.
  int declarations = 0;
  const json* sections = QVJSON::find(viewer.json(), "primaryContentSections");
  for (const json& section : sections ? *sections : json::array()) {
    if (section.value("kind", "") != "declarations") continue;
    const ParsedHTML rendered(viewer.renderJSONToHTML(section));
    std::vector<std::string> shown;
    for (xmlNodePtr pre : rendered.elements("pre")) {
      for (xmlNodePtr child = pre->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, BAD_CAST "code") == 0) {
          shown.push_back(ParsedHTML::text(child));
        }
      }
    }
    const json& list = section.at("declarations");
    if (shown.size() != list.size()) problem("declarations shown: " + std::to_string(shown.size()));
    for (size_t i = 0; i < std::min(shown.size(), list.size()); ++i) {
      std::string tokens;
      for (const json& token : list[i].at("tokens")) tokens += token.value("text", "");
      if (shown[i] != tokens) problem("declaration \"" + shown[i] + "\" of tokens \"" + tokens + "\"");
      ++declarations;
    }
  }
  // The sidebar: the page's language marked, the other one linked to the
  // page's file in that language.
  int languageLinks = 0;
  for (xmlNodePtr item : page.elements("li")) {
    const std::string itemClass = ParsedHTML::attribute(item, "class");
    if (!itemClass.starts_with("topicsummary-section-item languages-list-item")) continue;
    const bool current = itemClass.ends_with(" current-language");
    for (xmlNodePtr child = item->children; child; child = child->next) {
      if (child->type != XML_ELEMENT_NODE) continue;
      const std::string code = ParsedHTML::attribute(child, "data-language");
      // The page's own language, which the view may not ask for: pages of
      // one language are shown in it.
      if (current != (code == viewer.currentLanguage())) problem("language item " + code + " marked " + itemClass);
      if (current) continue;
      const std::string href = ParsedHTML::attribute(child, "href");
      const std::optional<std::string> file = QVPageURL::queryValue(href, "docc_file");
      if (QVPageURL::queryValue(href, "language") != code || !file ||
          !fs::is_regular_file(view.archive / "data/documentation" / QVString::stringByReplacingPercentEscapes(*file))) {
        problem("language link " + href);
      }
      ++languageLinks;
    }
  }
  // Relationships, in the sidebar, the Relationships section and previews:
  // unresolvable references unlinked (counted in the sidebar), the others
  // linked to pages of the archive.
  int unlinked = 0;
  auto inSidebar = [](xmlNodePtr node) {
    for (; node; node = node->parent) {
      if (node->type == XML_ELEMENT_NODE && ParsedHTML::attribute(node, "class").starts_with("topicsummary column")) {
        return true;
      }
    }
    return false;
  };
  for (xmlNodePtr item : page.elements("li")) {
    if (ParsedHTML::attribute(item, "class") != "topicsummary-section-item overflow-visible") continue;
    xmlNodePtr child = item->children;
    while (child && child->type != XML_ELEMENT_NODE) child = child->next;
    if (child && xmlStrcmp(child->name, BAD_CAST "code") == 0) {
      if (inSidebar(item)) ++unlinked;
      continue;
    }
    const std::string href = child ? ParsedHTML::attribute(child, "href") : "";
    const std::optional<std::string> file = QVPageURL::queryValue(href, "docc_file");
    if (!file || !fs::is_regular_file(view.archive / "data/documentation" /
                                      QVString::stringByReplacingPercentEscapes(file->substr(0, file->find('#'))))) {
      problem("relationship link " + href);
    }
  }
  QVOutput::printLine("figures: " + std::to_string(crumbs) + " " + std::to_string(declarations) + " " +
                      std::to_string(languageLinks) + " " + std::to_string(view.language == "swift" ? unlinked : 0));
}

TEST(RenderNodePageCorpus, EveryPageHasItsFrameCrumbsIntoItsArchiveAndWholeDeclarations) {
  const auto archives = vantel::test::corpusDocCArchives();
  if (!archives) return;
  vantel::test::StoreEnvironment env;

  std::vector<DocCPageView> views;
  for (const fs::path& archive : *archives) {
    for (DocCPageView& view : vantel::test::doccPageViews(archive)) views.push_back(std::move(view));
  }
  ASSERT_EQ(views.size(), 2426u + 364u);

  const vantel::test::ForkedWalk walk =
      vantel::test::walkForked(views.size(), [&](size_t i) { checkPage(views[i]); });
  ASSERT_FALSE(walk.crashedAt) << "status " << walk.crashStatus << " at " << views[*walk.crashedAt].doccFile;
  // The reviewed views that end with a data error, and only they, end the
  // run; the others give their figures.
  std::vector<size_t> listed;
  for (size_t i = 0; i < views.size(); ++i) {
    if (vantel::test::doccDataErrorLine(views[i])) listed.push_back(i);
  }
  EXPECT_EQ(listed.size(), vantel::test::doccDataErrorViewCount());
  EXPECT_EQ(walk.endedRun, listed);

  int crumbs = 0;
  int declarations = 0;
  int languageLinks = 0;
  int unlinked = 0;
  for (size_t i = 0; i < views.size(); ++i) {
    if (const std::optional<std::string> line = vantel::test::doccDataErrorLine(views[i])) {
      EXPECT_EQ(walk.output[i], *line + "\n") << views[i].name();
      continue;
    }
    std::istringstream lines(walk.output[i]);
    bool figures = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("figures: ")) {
        std::istringstream numbers(line.substr(9));
        int pageCrumbs = 0;
        int pageDeclarations = 0;
        int pageLanguageLinks = 0;
        int pageUnlinked = 0;
        numbers >> pageCrumbs >> pageDeclarations >> pageLanguageLinks >> pageUnlinked;
        crumbs += pageCrumbs;
        declarations += pageDeclarations;
        languageLinks += pageLanguageLinks;
        unlinked += pageUnlinked;
        figures = true;
      } else {
        ADD_FAILURE() << views[i].name() << ": " << line;
      }
    }
    EXPECT_TRUE(figures) << views[i].name();
  }
  // The listed views are left out: 9 crumbs and 9 declarations of them.
  EXPECT_EQ(crumbs, 5575 - 9);
  EXPECT_EQ(declarations, 2601 - 9);
  // Each page of both languages, in each, links the other.
  EXPECT_EQ(languageLinks, 2 * 292);
  // Every relationship the archives list without a page, once per page,
  // but for the 93 of the listed views.
  EXPECT_EQ(unlinked, 1133 - 93);
}

TEST(RenderNodePageCorpus, AClassOfBothLanguagesLinksEachToTheOther) {
  const auto found = vantel::test::corpusData("docc/floatingpanel");
  if (!found) return;
  const fs::path archive = *found;
  vantel::test::StoreEnvironment env;
  const std::string basePath = doccQueryValue(basePathOf(archive));
  auto link = [&](const std::string& language) {
    return "quor-apple-api://load?base_path=" + basePath +
           "&docc_file=floatingpanel/floatingpanelcontroller.json&language=" + language;
  };
  const std::string swiftCurrent =
      "<li class='topicsummary-section-item languages-list-item current-language'><span aria-label='Swift: Current "
      "language' aria-disabled='true' data-language='swift'>Swift</span></li>\n";
  const std::string occCurrent =
      "<li class='topicsummary-section-item languages-list-item current-language'><span aria-label='Objective-C: "
      "Current language' aria-disabled='true' data-language='occ'>Objective-C</span></li>\n";
  const std::string swiftLinked = "<li class='topicsummary-section-item languages-list-item'><a href='" + link("swift") +
                                  "' data-language='swift'>Swift</a></li>\n";
  const std::string occLinked = "<li class='topicsummary-section-item languages-list-item'><a href='" + link("occ") +
                                "' data-language='occ'>Objective-C</a></li>\n";
  QVXcode12Viewer& viewer = QVXcode12Viewer::sharedViewer();
  for (const auto& [language, items] : {std::pair<std::string, std::string>{"swift", swiftCurrent + occLinked},
                                        {"occ", swiftLinked + occCurrent}}) {
    SCOPED_TRACE(language);
    viewer.setUrl(link(language));
    const std::string html = viewer.htmlOutput();
    EXPECT_NE(html.find("<div class='topicsummary-section languages'><p class='topicsummary-section-label'>Language</p>"
                        "<ul class='topicsummary-section-list'>\n" +
                        items + "</ul></div>\n"),
              std::string::npos)
        << html;
    // The class's sidebar: its framework, and what it inherits from and
    // conforms to, none of which the archive documents.
    EXPECT_NE(html.find("<li class='topicsummary-section-item'><span>FloatingPanel</span></li>"), std::string::npos);
    EXPECT_NE(html.find("<p class='topicsummary-section-label'>Inherits From</p><ul class='topicsummary-section-list'>\n"
                        "<li class='topicsummary-section-item overflow-visible'><code><span "
                        "class='quor-indent'></span>UIViewController</code></li>\n"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<p><span class='text'>A container view controller to display a panel to present contents in "
                        "parallel as a user wants.</span></p>\n</div></div>\n"),
              std::string::npos)
        << html;
  }
  EXPECT_TRUE(fs::is_regular_file(archive / "data/documentation/floatingpanel/floatingpanelcontroller.json"));
  QVXcode12Viewer::cleanUp();
}

TEST(RenderNodePageCorpus, TheViewCommandShowsHeadCrumbsAndTitleOfARealPage) {
  const auto found = vantel::test::corpusData("docc/floatingpanel");
  if (!found) return;
  const fs::path archive = *found;
  vantel::test::TempDir home;
  // Only the parent of base_path counts: no docset X.docset is there.
  const std::string basePath = doccQueryValue((archive / "X.docset").string());
  const vantel::test::RunResult run = vantel::test::runTool(
      {"--view", "--url",
       "quor-apple-api://load?base_path=" + basePath +
           "&docc_file=floatingpanel/floatingpanelcontroller.json&language=swift"},
      {"HOME=" + home.path().string(), "DEVELOPER_DIR"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.starts_with("<!DOCTYPE html><html lang='en'><head><title>FloatingPanelController</title><style "
                                  "type='text/css'>"))
      << run.out.substr(0, 300);
  EXPECT_NE(run.out.find("<meta id='quor_forced_page_platform' data-platform='quortoc2'>"), std::string::npos);
  EXPECT_NE(run.out.find("<body class='quor_xcode12'>\n<div id='app'><div><main role='main' id='main' class='main' "
                         "tabindex='0'>\n<nav id='localnav' class='localnav' role='navigation'><div class='breadcrumb'>\n"
                         "<ul class='localnav-menu-items' aria-label='Breadcrumb'>\n<li class='localnav-menu-item more'>\n"
                         "<a href='quor-apple-api://load?base_path=" +
                         basePath +
                         "&docc_file=floatingpanel.json&language=swift' class='localnav-menu-link'>FloatingPanel</a>\n"
                         "</li>\n<li class='localnav-menu-item'><span class='localnav-menu-link "
                         "current'>FloatingPanelController</span></li>\n</ul>\n</div></nav>\n<h1 class='pagetitle'>\n"
                         "<span class='eyebrow'>Class</span>\n<span class='pagetitle-name'>FloatingPanelController</span>"
                         "\n</h1>\n"),
            std::string::npos)
      << run.out;
  // The page's last line, and the line end of the message that prints it.
  EXPECT_TRUE(run.out.ends_with("</script>\n</body></html>\n\n"));
}

}  // namespace
