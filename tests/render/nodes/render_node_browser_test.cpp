// Page data written into markup stays data when a browser reads the page:
// hostile texts, anchors, styles, list starts, link destinations and link
// paths, rendered by the node handlers and loaded in headless Chromium.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "fixtures/PageCheckers.h"
#include "fixtures/TestPaths.h"
#include "render/classic/QVViewer.h"
#include "render/nodes/QVXcode12Viewer.h"

using nlohmann::json;
using namespace vantel::test;

namespace {

// Marks the body when it runs; nothing on the page may run it.
const std::string kPwn = "document.body.setAttribute(\"data-pwned\",\"1\")";

// Wraps a string as an inline text node, the slot that the renderer must write as escaped text.
json text(const std::string& value) { return {{"type", "text"}, {"text", value}}; }

// The shared viewer renders hostile references and nodes, and the Site link is added on its own.
// The result is framed by a real page whose last script audits the DOM that Chromium built. Each
// check reads that DOM, so only what a browser actually parses counts.
TEST(RenderNodeInBrowser, PageDataCannotAddMarkupAttributesOrScripts) {
  // The viewer is the shared instance, so cleanUp is called on both classes once the rendering is
  // done, before the browser part starts.
  QVXcode12Viewer& viewer = QVXcode12Viewer::sharedViewer();
  // The base path holds both a single and a double quote, so every href that carries it must keep
  // them from closing its attribute.
  viewer.setBasePath("/a/It's \"Kit\".docset");
  viewer.setDocCFile("kit/page.json");
  viewer.setCurrentLanguage("swift");
  // Inside a single-quoted attribute this text would close the value and add autofocus, tabindex
  // and onfocus, which run without any click. The trailing data-x=' takes up the renderer's own
  // closing quote.
  const std::string attack = "x' autofocus tabindex='0' onfocus='" + kPwn + "' data-x='";
  // The Widget topic has a markup title and a url that holds both quote styles. The Site link's
  // url splits the scheme with a tab and a newline, which URL parsing removes, so "java\nscript:"
  // is read as a scripting scheme.
  viewer.setJson({{"references",
                   {{"doc://Kit/documentation/Kit/Widget",
                     {{"type", "topic"},
                      {"kind", "symbol"},
                      {"title", "<img src=x onerror='" + kPwn + "'>"},
                      {"url", "/documentation/kit/" + attack + "\" onmouseover=\"" + kPwn}}},
                    {"doc://Kit/documentation/Kit/Site",
                     {{"type", "link"}, {"title", "Site"}, {"url", "\tjava\nscript:" + kPwn}}}}}});
  // Each node puts hostile data into a different slot: inline text, a link destination with a
  // leading space and a mixed-case scheme, a quoted destination, a reference with and without an
  // overriding title, code voice, a heading anchor, an aside style and name, and an ordered list
  // start.
  const json nodes = json::array({
      {{"type", "paragraph"},
       {"inlineContent",
        json::array({text("<script>" + kPwn + "</script>"),
                     {{"type", "link"}, {"destination", " JavaScript:" + kPwn}, {"title", "link"}},
                     {{"type", "link"}, {"destination", attack}, {"title", "quote"}},
                     {{"type", "reference"},
                      {"identifier", "doc://Kit/documentation/Kit/Widget"},
                      {"isActive", true},
                      {"overridingTitle", "<img src=x onerror='" + kPwn + "'>"}},
                     {{"type", "reference"}, {"identifier", "doc://Kit/documentation/Kit/Widget"}, {"isActive", true}},
                     {{"type", "codeVoice"}, {"code", "<img src=x onerror='" + kPwn + "'>"}}})}},
      {{"type", "heading"}, {"level", 2}, {"anchor", attack}, {"text", "Heading"}},
      {{"type", "aside"},
       {"style", attack},
       {"name", "<img src=x onerror='" + kPwn + "'>"},
       {"content", json::array({text("aside")})}},
      {{"type", "orderedList"}, {"start", "1' reversed='reversed' onclick='" + kPwn}, {"items", json::array()}},
  });
  std::string body = viewer.renderJSONToHTML(nodes);
  const json& site = viewer.json()["references"]["doc://Kit/documentation/Kit/Site"];
  // No node above points to the Site reference, so its link is rendered directly from the
  // reference found in the page's references.
  body += viewer.htmlLinkForReference(site, true, false, false, std::nullopt);
  QVViewer::cleanUp();
  QVXcode12Viewer::cleanUp();

  // After the page's content, a script of ours lists what must not be there.
  const std::string audit = R"(<script>
    const found = [];
    for (const element of document.querySelectorAll('*')) {
      for (const attribute of element.attributes) {
        if (!['class', 'href', 'id', 'start', 'lang', 'charset'].includes(attribute.name)) {
          found.push(element.tagName + '@' + attribute.name);
        }
      }
    }
    for (const link of document.querySelectorAll('a')) {
      if (/^[\s\x00-\x20]*(javascript|data|vbscript):/i.test(link.getAttribute('href').replace(/[\t\n\r]/g, ''))) {
        found.push('script link ' + link.textContent);
      }
    }
    found.push(document.scripts.length + ' scripts', document.images.length + ' images');
    document.body.setAttribute('data-audit', found.join(' / '));
  </script>)";
  TempDir dir;
  const std::filesystem::path page = dir.path() / "page.html";
  writeFile(page, "<!DOCTYPE html><html lang='en'><head><meta charset='utf-8'><title>t</title></head><body>" + body +
                      audit + "</body></html>\n");
  // The page is loaded in headless Chromium, and the DOM is read after the scripts have run, so
  // the audit result is part of it.
  const std::string dom = chromiumDumpDom(page);
  // On a clean page the audit finds no foreign attribute and no scripting link, so data-audit
  // holds only the counts. The one script is the audit itself, and there are no images. Any
  // finding would come before the counts and break this exact match.
  EXPECT_NE(dom.find("<body data-audit=\"1 scripts / 0 images\">"), std::string::npos) << dom;
  // The texts that would have marked the body are there, as text.
  EXPECT_EQ(dom.find(" data-pwned=\""), std::string::npos) << dom;
  // The aside name is present and escaped inside its paragraph, so it was written as text rather
  // than dropped.
  EXPECT_NE(dom.find("<p class=\"aside-name\">&lt;img src=x onerror='document.body.setAttribute(\"data-pwned\",\"1\")'"
                     "&gt;</p>"),
            std::string::npos)
      << dom;
}

}  // namespace
