// Structure and media nodes in real HTML readers: page data written into
// their attributes (alt texts, anchors, figure ids, image and video
// addresses, tab titles) stays data in headless Chromium, and the markup of
// every node passes the Nu HTML Checker with the render-node allow list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "fixtures/FixtureDocC.h"
#include "fixtures/FixtureStore.h"
#include "fixtures/PageCheckers.h"
#include "fixtures/StoreEnvironment.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVCommandLineParser.h"
#include "render/classic/QVViewer.h"
#include "render/nodes/QVXcode12Viewer.h"

using nlohmann::json;
using namespace vantel::test;

namespace {

// Script text that, if it ever ran, would set data-pwned on the body; the first test looks for
// that attribute to tell whether any page data was executed.
const std::string kPwn = "document.body.setAttribute(\"data-pwned\",\"1\")";

// Builders for the smallest node shapes the renderer reads: a text run, a paragraph holding one
// text run, and a table cell, which is an array of block nodes (here one paragraph).
json text(const std::string& value) { return {{"type", "text"}, {"text", value}}; }
json paragraph(const std::string& value) { return {{"type", "paragraph"}, {"inlineContent", json::array({text(value)})}}; }
json cell(const std::string& value) { return json::array({paragraph(value)}); }

// Fixture with one renderer pointed at a single archive page; each test fills the page's
// references, renders a node array and checks the page written from it.
class RenderNodeMediaInBrowser : public testing::Test {
 protected:
  // The viewer is the shared instance, so base path, page file and language set here carry over
  // between tests; the destructor calls both cleanUp functions after each test.
  RenderNodeMediaInBrowser() : viewer(QVXcode12Viewer::sharedViewer()) {
    archive.addImage("figure.png", tinyPNG());
    viewer.setDocCFile("kit/page.json");
    viewer.setBasePath(archive.docsetPath().string());
    viewer.setCurrentLanguage("swift");
  }
  ~RenderNodeMediaInBrowser() override {
    QVViewer::cleanUp();
    QVXcode12Viewer::cleanUp();
  }

  // Wraps a rendered body in a complete document with doctype, lang, charset and title, so the
  // checker reports only the fragment's own markup; tail goes after the body and holds the audit
  // script, which must run after the content is parsed.
  std::filesystem::path writePage(const std::string& body, const std::string& tail = "") {
    const std::filesystem::path page = dir.path() / "page.html";
    writeFile(page, "<!DOCTYPE html><html lang='en'><head><meta charset='utf-8'><title>t</title></head><body>" + body +
                        tail + "</body></html>\n");
    return page;
  }

  StoreEnvironment environment;
  TempDir dir;
  // Declared after dir because its path is built from dir.path(); members are built in declaration
  // order, not in the order of the constructor's list.
  FixtureDocC archive{dir.path() / "Kit.doccarchive"};
  QVXcode12Viewer& viewer;
};

TEST_F(RenderNodeMediaInBrowser, PageDataCannotAddAttributesOrScripts) {
  // attack closes a single-quoted attribute and adds autofocus with an onfocus handler, which
  // would run kPwn with no user action; doubleAttack does the same for double-quoted attributes,
  // and markup tries to add a whole element.
  const std::string attack = "x' autofocus tabindex='0' onfocus='" + kPwn + "' data-x='";
  const std::string doubleAttack = "x\" onerror=\"" + kPwn + "\" data-y=\"";
  const std::string markup = "<img src=x onerror='" + kPwn + "'>";
  // The strings go into a reference key, alt texts, and the variant URLs of a local image, a
  // remote image and a video, so every attribute filled from a reference receives them.
  viewer.setJson(
      {{"references",
        {{"media-" + attack,
          {{"type", "image"},
           {"alt", attack},
           {"variants", json::array({{{"url", "/images/figure.png"}, {"traits", json::array({"1x"})}}})}}},
         {"remote",
          {{"type", "image"},
           {"alt", doubleAttack},
           {"variants", json::array({{{"url", "/images/" + attack + ".png"}, {"traits", json::array({"2x"})}}})}}},
         {"video",
          {{"type", "video"},
           {"poster", "poster"},
           {"variants", json::array({{{"url", "https://v.invalid/" + attack + doubleAttack + ".mp4"}}})}}},
         {"poster",
          {{"type", "image"}, {"variants", json::array({{{"url", "https://v.invalid/" + attack + doubleAttack}}})}}}}}});
  // The nodes carry the same strings into anchors, titles, abstracts, a table cell, a tab title
  // and superscript text; the table with no rows reaches the anchor path with no cells at all.
  const json nodes = json::array({
      {{"type", "image"}, {"identifier", "media-" + attack}, {"metadata", {{"anchor", attack}}}},
      {{"type", "image"},
       {"identifier", "remote"},
       {"metadata", {{"anchor", doubleAttack}, {"title", markup}, {"abstract", json::array({text(markup)})}}}},
      {{"type", "video"}, {"identifier", "video"}, {"metadata", {{"abstract", json::array({text(markup)})}}}},
      {{"type", "table"},
       {"header", "row"},
       {"rows", json::array({json::array({cell(markup)})})},
       {"metadata", {{"anchor", attack}, {"title", markup}, {"abstract", json::array({text("t")})}}}},
      {{"type", "table"}, {"rows", json::array()}, {"metadata", {{"anchor", doubleAttack}}}},
      {{"type", "tabNavigator"},
       {"tabs", json::array({{{"title", markup}, {"content", json::array({paragraph(markup)})}}})}},
      {{"type", "superscript"}, {"inlineContent", json::array({text(markup)})}},
  });
  const std::string body = viewer.renderJSONToHTML(nodes);

  // After the content, a script of ours lists what must not be there.
  const std::string audit = R"(<script>
    const allowed = ['class', 'id', 'name', 'style', 'srcset', 'alt', 'width', 'height', 'decoding', 'loading',
                     'controls', 'playsinline', 'poster', 'src', 'type', 'checked', 'for', 'href', 'lang', 'charset'];
    const found = [];
    for (const element of document.querySelectorAll('*')) {
      for (const attribute of element.attributes) {
        if (!allowed.includes(attribute.name)) found.push(element.tagName + '@' + attribute.name);
      }
    }
    found.push(document.scripts.length + ' scripts', document.images.length + ' images',
               document.querySelectorAll('video').length + ' videos');
    document.body.setAttribute('data-audit', found.join(' / '));
  </script>)";
  // Chromium runs the audit script after the content; its findings end up in data-audit on the
  // body, and the dumped DOM is searched as plain text.
  const std::string dom = chromiumDumpDom(writePage(body, audit));
  // The found list starts empty, so any attribute outside the allow list would appear before the
  // counts and break this exact match; the one script is the audit itself, two images come from
  // the two image nodes, and one video from the video node.
  EXPECT_NE(dom.find("<body data-audit=\"1 scripts / 2 images / 1 videos\">"), std::string::npos) << dom;
  // The alt value comes through whole with its double quotes serialized as &quot;, so the single
  // quotes stayed inside the attribute and never ended it.
  EXPECT_EQ(dom.find(" data-pwned=\""), std::string::npos) << dom;
  // The values are there, whole, as the attributes' text.
  EXPECT_NE(dom.find(" alt=\"x' autofocus tabindex='0' onfocus='document.body.setAttribute(&quot;data-pwned&quot;,"
                     "&quot;1&quot;)' data-x='\""),
            std::string::npos)
      << dom;
}

TEST_F(RenderNodeMediaInBrowser, EveryNodePassesTheChecker) {
  // The tab counters are static; fixing their start values keeps the ids the tab navigator writes
  // the same whatever ran before.
  QVXcode12Viewer::setLastTabGroupID(0);
  QVXcode12Viewer::setLastTabID(1);
  // References hold a sized light 1x image, a 2x image, a video whose poster names that image, and
  // a topic that the links and mentions nodes resolve by its doc URL.
  viewer.setJson(
      {{"references",
        {{"figure",
          {{"type", "image"},
           {"alt", "A figure"},
           {"variants", json::array({{{"url", "/images/figure.png"},
                                      {"traits", json::array({"1x", "light"})},
                                      {"size", {{"width", 300}, {"height", 200}}}}})}}},
         {"remote",
          {{"type", "image"}, {"variants", json::array({{{"url", "/images/remote.png"}, {"traits", json::array({"2x"})}}})}}},
         {"video",
          {{"type", "video"},
           {"poster", "remote"},
           {"variants", json::array({{{"url", "https://v.invalid/intro.mp4"}}})}}},
         {"doc://Kit/documentation/Kit/Guide",
          {{"type", "topic"},
           {"kind", "article"},
           {"title", "Guide"},
           {"url", "/documentation/kit/guide"},
           {"abstract", json::array({text("Read me.")})}}}}}});
  // Each structure and media node type appears once, plus a table with a header of both and
  // extended cell data, and inline superscript and subscript inside a paragraph; the mentions node
  // is keyed by kind rather than type.
  const json nodes = json::array({
      {{"type", "table"},
       {"header", "both"},
       {"rows", json::array({json::array({cell("a"), cell("b")}), json::array({cell("c"), cell("d")})})},
       {"extendedData", {{"1_1", {{"colspan", 1}, {"rowspan", 1}}}}},
       {"metadata", {{"anchor", "sizes"}, {"title", "Sizes"}, {"abstract", json::array({text("All of them.")})}}}},
      {{"type", "table"}, {"header", "row"}, {"rows", json::array({json::array({cell("h")}), json::array({cell("v")})})}},
      {{"type", "row"},
       {"numberOfColumns", 2},
       {"columns", json::array({{{"size", 1}, {"content", json::array({paragraph("one")})}},
                                {{"size", 1}, {"content", json::array({paragraph("two")})}}})}},
      {{"type", "tabNavigator"},
       {"tabs", json::array({{{"title", "Swift"}, {"content", json::array({paragraph("S")})}},
                             {{"title", "Objective-C"}, {"content", json::array({paragraph("O")})}}})}},
      {{"type", "links"}, {"items", json::array({"doc://Kit/documentation/Kit/Guide"})}},
      {{"kind", "mentions"}, {"mentions", json::array({"doc://Kit/documentation/Kit/Guide"})}},
      {{"type", "image"},
       {"identifier", "figure"},
       {"metadata", {{"anchor", "fig"}, {"title", "Figure"}, {"abstract", json::array({text("Parts.")})}}}},
      {{"type", "image"}, {"identifier", "remote"}},
      {{"type", "video"}, {"identifier", "video"}, {"metadata", {{"abstract", json::array({text("Watch.")})}}}},
      {{"type", "thematicBreak"}},
      {{"type", "paragraph"},
       {"inlineContent", json::array({text("x"), {{"type", "superscript"}, {"inlineContent", json::array({text("2")})}},
                                      {{"type", "subscript"}, {"inlineContent", json::array({text("i")})}}})}},
  });
  const std::string body = viewer.renderJSONToHTML(nodes);
  // Every checker message must be covered by the render-node allow list; on failure the rendered
  // body is printed to show the offending markup.
  EXPECT_THAT(nuCheckerMessages({writePage(body)}, nuAllowList()), testing::IsEmpty()) << body;
}

}  // namespace
