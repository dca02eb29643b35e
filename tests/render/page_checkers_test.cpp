// The page checkers the renderer tests use, proved on small hand-written
// pages: the Nu HTML Checker with the two allow lists, Chromium's DOM after the
// inlined prism.js ran, and scripts/screenshots in light and dark.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/PageCheckers.h"
#include "fixtures/TestPaths.h"

using namespace vantel::test;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// The head both renderers write: the inlined style sheets push the charset
// declaration past the first 1,024 bytes, and the host's platform meta
// follows. `style` stands in for the sheets.
std::string pageHead(const std::string& style, const std::string& bodyClass = "") {
  return "<!DOCTYPE html><html lang='en'><!--Online page at https://developer.apple.com/documentation/kit-->"
         "<head><title>Widget</title><style type='text/css'>" + style +
         "</style><meta charset='utf-8' /><meta id='quor_forced_page_platform' data-platform='quortoc2'>"
         "<meta name='viewport' content='width=device-width, initial-scale=1.0' /></head><body" + bodyClass + ">";
}

std::string filler() { return "/*" + std::string(1100, '-') + "*/"; }

std::vector<std::string> texts(const std::vector<NuMessage>& messages) {
  std::vector<std::string> result;
  for (const NuMessage& message : messages) result.push_back(message.message);
  return result;
}

struct AllowCase {
  std::string name;
  std::filesystem::path allowList;
  std::vector<std::string> pages;  // markup the renderer must keep
  std::vector<std::string> forced; // what the checker says about it, unfiltered
};

}  // namespace

// Each allow list clears the messages that the markup of its renderer forces,
// and nothing else: a page with one more fault still reports that fault, and
// only that.
TEST(NuChecker, AllowListsClearTheMarkupPagesMustKeep) {
  const std::string anchors = "<a name='quor_201'></a><a class='quorAnchor' name='//quor_ref_201/Method/reset/0'></a>";
  const std::string picker =
      "<ul><li><span aria-label='Swift: Current language' aria-disabled='true' data-language='swift'>Swift</span></li></ul>"
      "<a href='x' class='downloadsample'><span class='button' aria-label='Download sample code'>Download</span></a>";
  const std::vector<AllowCase> cases = {
      {"render-node", nuAllowList(),
       {pageHead(filler(), " class='quor_xcode12'") + anchors + picker +
        "<p><figure id='t1'><table><tbody><tr><td>a</td></tr></tbody></table></figure></p>"
        "<p><table><tbody><tr><td>b</td></tr></tbody></table></figure></p>"
        "<figure id='m'><picture><img class='centered-block quor-ignore-dark-mode' width='300.000000' "
        "height='200.000000' srcset='https://docs-assets.invalid/a.png 2x' alt='A'></picture></figure>"
        "<figure id='n'><picture><img class='centered-block quor-ignore-dark-mode'  decoding='async' "
        "loading='lazy' srcset='https://docs-assets.invalid/b.png' ></picture></figure>"
        "<div class='tabNavigator'><input type='radio' name='tabs1' id='tab1' checked='checked'>"
        "<div class='tab-content'><div class='tab-pane tab active' id='tab1'>x</div></div></div></body></html>"},
       {"Element “meta” is missing one or more of the following attributes",
        "A “charset” attribute on a “meta” element found after the first 1024 bytes.",
        "Element “a” is missing required attribute “href”.", "No “p” element in scope but a “p” end tag seen.",
        "Stray end tag “figure”.", "Bad value “300.000000” for attribute “width” on element “img”",
        "Duplicate ID “tab1”.", "The “aria-label” attribute must not be specified on any “span” element",
        "An “img” element must have an “alt” attribute"}},
      {"classic", nuAllowListClassic(),
       {pageHead(filler()) + anchors + picker +
            "<div class='symbol collection'><a class='symbol-name symbol-name-decorated ' href='x'>"
            "<span class='identifier'>Styles</span></a></code>"
            "<a class='symbol-name' href='x'><code><div class='quor-indent'>&nbsp;&nbsp;</div>Gadget</code></a></div>"
            "<section id='symbols'><figure id='i'><img src='data:,' alt=''></img></figure></section>"
            "<section id='symbols'><dl><dt><code>small</code></dt></dl></section></body></html>",
        "<html><head><title>Error</title></head><body>Error: Unknown error encountered while generating HTML."
        "</body></html>"},
       {"Element “meta” is missing one or more of the following attributes",
        "A “charset” attribute on a “meta” element found after the first 1024 bytes.",
        "Element “a” is missing required attribute “href”.", "Start tag seen without seeing a doctype first.",
        "Duplicate ID “symbols”.", "Element “div” not allowed as child of element “code”",
        "Stray end tag “code”.", "Stray end tag “img”.",
        "The “aria-label” attribute must not be specified on any “span” element",
        "Element “dl” is missing a required instance of child element “dd”."}},
  };
  for (const AllowCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::filesystem::path> pages;
    for (size_t i = 0; i < c.pages.size(); ++i) {
      pages.push_back(dir.path() / ("page" + std::to_string(i) + ".html"));
      writeFile(pages.back(), c.pages[i]);
    }
    writeFile(dir.path() / "nothing-allowed.txt", "# no entries\n");
    std::vector<std::string> unfiltered = texts(nuCheckerMessages(pages, dir.path() / "nothing-allowed.txt"));
    for (const std::string& text : c.forced) {
      EXPECT_THAT(unfiltered, testing::Contains(HasSubstr(text)));
    }

    std::filesystem::path faulty = dir.path() / "faulty.html";
    std::string faultyPage = c.pages[0];
    faultyPage.insert(faultyPage.rfind("</body>"), "<span><div>loose block</div></span>");
    writeFile(faulty, faultyPage);
    pages.push_back(faulty);
    std::vector<NuMessage> left = nuCheckerMessages(pages, c.allowList);
    ASSERT_EQ(left.size(), 1u) << testing::PrintToString(left);
    EXPECT_EQ(left[0].file, faulty.string());
    EXPECT_THAT(left[0].message, HasSubstr("Element “div” not allowed as child of element “span”"));
  }
}

// The checker itself passes over a missing file without a word.
TEST(NuChecker, MissingPageIsAnErrorNotAPass) {
  TempDir dir;
  EXPECT_THROW(nuCheckerMessages({dir.path() / "absent.html"}, nuAllowList()), std::runtime_error);
}

// The page as the program writes it (no byte order mark, the charset late, a
// remote image): Chromium reads it as UTF-8 and the inlined prism.js marks up
// the Swift and Objective-C listings.
TEST(Chromium, DumpDomShowsPrismTokensInListings) {
  TempDir dir;
  std::filesystem::path page = dir.path() / "article.html";
  writeFile(page, pageHead(filler()) +
                      "<p>“Quoted” café</p><img src='https://docs-assets.invalid/x.png' alt='x'>"
                      "<figure id='l1'><div class='code-listing'><pre class='code-source' data-language='swift'>"
                      "<code class='syntax-code-text language-swift'>let widget = Widget()</code></pre></div></figure>"
                      "<pre class='code-source' data-language='occ'><code class='syntax-code-text language-cfamily'>"
                      "@interface Widget : NSObject\n@end</code></pre>"
                      "<script type=\"text/javascript\">" + readFile(toolDir() / "Resources/prism.js") +
                      "</script></body></html>\n");
  std::string dom = chromiumDumpDom(page);
  EXPECT_THAT(dom, HasSubstr("<p>“Quoted” café</p>"));
  EXPECT_THAT(dom, HasSubstr("<code class=\"syntax-code-text language-swift\"><span class=\"token keyword\">let</span>"));
  EXPECT_THAT(dom, HasSubstr("<code class=\"syntax-code-text language-cfamily\"><span class=\"token keyword\">@interface</span>"));
}

// scripts/screenshots shoots 1280 by 2400 pixels; with --dark the browser
// prefers the dark scheme, which the style sheets answer.
TEST(Screenshots, LightAndDarkPicturesOfAPage) {
  TempDir dir;
  std::filesystem::path page = dir.path() / "widget.html";
  writeFile(page, pageHead(readFile(toolDir() / "Resources/style.css") +
                           readFile(toolDir() / "Resources/style_extras.css")) +
                      "<div id='app'><div><main role='main' id='main' class='main' tabindex='0'>"
                      "<h1 class='pagetitle'><span class='eyebrow'>Class</span><span class='pagetitle-name'>Widget"
                      "</span></h1></main></div></div></body></html>\n");
  std::filesystem::path shots = dir.path() / "shots";
  const std::string script = (sourceDir() / "scripts/screenshots").string();
  RunResult light = runProgram(script, {shots.string(), page.string()});
  ASSERT_EQ(light.status, 0) << light.err;
  RunResult dark = runProgram(script, {"--dark", shots.string(), page.string()});
  ASSERT_EQ(dark.status, 0) << dark.err;
  EXPECT_EQ(light.out, (shots / "widget.png").string() + "\n");
  EXPECT_EQ(dark.out, (shots / "widget-dark.png").string() + "\n");

  std::string lightPNG = readFile(shots / "widget.png");
  std::string darkPNG = readFile(shots / "widget-dark.png");
  for (const std::string* png : {&lightPNG, &darkPNG}) {
    ASSERT_GT(png->size(), 24u);
    EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
    // The IHDR chunk: width and height, big-endian.
    EXPECT_EQ(png->substr(16, 8), std::string("\0\0\x05\x00\0\0\x09\x60", 8));
  }
  EXPECT_NE(lightPNG, darkPNG);
}
