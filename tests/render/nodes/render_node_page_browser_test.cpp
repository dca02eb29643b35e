// Whole render-node pages in the Nu HTML Checker and in headless Chromium:
// a plain page is valid HTML but for what the allow list admits, and on a
// page full of hostile page data the names in the head, the breadcrumb and
// the title, the sidebar's SDKs, languages, framework and relationships, the
// abstract and the sample download, declaration tokens, platform captions,
// the buttons of other declarations, code listing anchors and syntaxes, and
// the texts of API details stay text: nothing adds an attribute or a script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "fixtures/FixtureDocC.h"
#include "fixtures/PageCheckers.h"
#include "fixtures/StoreEnvironment.h"
#include "fixtures/TestPaths.h"
#include "render/classic/QVViewer.h"
#include "render/nodes/QVXcode12Viewer.h"

using nlohmann::json;
using namespace vantel::test;

namespace {

// Marks the body when it runs; nothing on the page may run it.
const std::string kPwn = "document.body.setAttribute(\"data-pwned\",\"1\")";
// An img tag whose onerror would run kPwn if it ever became a real element; the audit's image
// count would also reveal it.
const std::string kImage = "<img src=x onerror='" + kPwn + "'>";
// Closes a single-quoted attribute, adds onmouseover and then opens data-x so the quotes stay
// balanced. Unescaped inside any single-quoted attribute, it would yield onmouseover and data-x
// attributes for the audit to find.
const std::string kBreakOut = "x' onmouseover='" + kPwn + "' data-x='";

json token(const std::string& kind, const std::string& text) { return {{"kind", kind}, {"text", text}}; }

// A page whose every name is markup, with API details of the same kind.
json hostilePage() {
  // Starts from the fixture's symbol page for Kit/Widget with kImage in two of its text arguments,
  // then adds a module reference named kImage and a plain reference, Linked, for a declaration
  // token to point at.
  json page = symbolPage("Kit", "Kit/Widget", kImage, "struct", kImage);
  json module = topicReference("Kit", "Kit", kImage, "collection");
  addReference(page, module);
  json linked = topicReference("Kit", "Kit/Linked", "Linked");
  addReference(page, linked);
  // The four URLs try to leave a single-quoted JavaScript string, leave it through a
  // backslash-escaped quote, leave a double-quoted attribute, or use a javascript: scheme behind a
  // leading space.
  for (const std::string& url :
       {"https://example.com/');" + kPwn + ";('", "https://example.com/\\');" + kPwn + ";//",
        "https://example.com/\" onmouseover=\"" + kPwn, " javascript:" + kPwn}) {
    // Each identifier is "link-" followed by the reference count at the moment it is added. The
    // "link-2" and "link-5" used below therefore depend on how many references exist beforehand.
    addReference(page, {{"type", "link"},
                        {"title", "Link"},
                        {"identifier", "link-" + std::to_string(page["references"].size())},
                        {"url", url}});
  }
  // One other declaration is made for each link reference, found by its "link-" prefix, so that
  // each link URL ends up behind a declaration button.
  json others = json::array();
  for (const auto& [identifier, reference] : page["references"].items()) {
    if (identifier.starts_with("link-")) {
      others.push_back({{"identifier", identifier}, {"tokens", json::array({token("identifier", "other")})}});
    }
  }
  // The tokens cover a script tag as a keyword, a bare '<' in an identifier, kImage as a
  // parameter, a type identifier that links to Linked and kBreakOut as an attribute.
  const json tokens = json::array({token("keyword", "<script>" + kPwn + "</script>"), token("text", " "),
                                   token("identifier", "..<"), token("externalParam", kImage),
                                   {{"kind", "typeIdentifier"}, {"text", kImage}, {"identifier", linked["identifier"]}},
                                   {{"kind", "attribute"}, {"text", kBreakOut}}});
  // One paragraph holding kImage as text, reused as content, abstract and discussion throughout
  // the page.
  const json content = json::array({{{"type", "paragraph"}, {"inlineContent", json::array({{{"type", "text"}, {"text", kImage}}})}}});
  // The sidebar and the top of the main column.
  page["metadata"]["platforms"] = json::array({{{"name", kBreakOut}, {"introducedAt", kImage}, {"beta", true}},
                                               {{"name", kImage}, {"introducedAt", kBreakOut}, {"deprecatedAt", kImage}},
                                               {{"name", kBreakOut}}});
  page["metadata"]["modules"] = json::array({{{"name", kImage}}});
  page["metadata"]["required"] = true;
  // An occ variant whose path carries both payloads, so the sidebar's language entry gets them
  // too.
  page["variants"].push_back({{"traits", json::array({{{"interfaceLanguage", "occ"}}})},
                              {"paths", {"/documentation/kit/" + kBreakOut + kImage}}});
  // An unresolvable reference titled kImage, listed first among the conformsTo identifiers below.
  page["references"]["unresolvable"] = {{"type", "unresolvable"}, {"title", kImage}, {"identifier", "unresolvable"}};
  // conformsTo mixes unresolvable, linked and link identifiers. inheritedBy gives raw identifiers,
  // titles and an indent level of 1, and that level shows as the quor-indent span the test looks
  // for.
  page["relationshipsSections"] = json::array(
      {{{"type", "conformsTo"}, {"title", kImage}, {"identifiers", {"unresolvable", linked["identifier"], "link-2", "link-5"}}},
       {{"type", "inheritedBy"},
        {"title", kBreakOut},
        {"identifiers", {"documentation/kit/" + kBreakOut}},
        {"titles", {kImage}},
        {"indentLevels", {1}}}});
  page["abstract"] = json::array({{{"type", "text"}, {"text", kImage}}});
  page["deprecationSummary"] = json::array({{{"type", "text"}, {"text", kImage}}});
  // A javascript: identifier with an encoded newline. The test expects the download link to become
  // '#' while the title stays as text.
  page["sampleCodeDownload"] = {{"action", {{"identifier", "javascript://x%0A" + kPwn}, {"overridingTitle", kImage}}}};
  // One section of each kind, with kImage in every name and title. allowedValues mixes a string
  // with the number 1, and the code listing puts kBreakOut in both syntax and anchor.
  page["primaryContentSections"] = json::array({
      {{"kind", "declarations"},
       {"declarations",
        json::array({{{"languages", {kBreakOut}}, {"platforms", {kImage, "iOS"}}, {"tokens", tokens},
                      {"otherDeclarations", {{"declarations", others}}}},
                     {{"languages", {"swift"}}, {"platforms", {kImage}}, {"tokens", tokens}}})}},
      {{"kind", "parameters"},
       {"parameters", json::array({{{"name", kImage}, {"content", content}}, {{"text", kImage}}})}},
      {{"kind", "properties"},
       {"title", kImage},
       {"items", json::array({{{"name", kImage},
                                {"type", json::array({token("text", kImage)})},
                                {"content", content},
                                {"attributes", json::array({{{"kind", "allowedValues"}, {"values", {kImage, 1}}},
                                                            {{"kind", "default"}, {"value", kImage}}})}}})}},
      {{"kind", "details"},
       {"title", kImage},
       {"details", {{"name", kImage}, {"value", json::array({{{"baseType", kImage}}, {{"baseType", kBreakOut}}})}}}},
      {{"kind", "attributes"},
       {"title", kImage},
       {"attributes", json::array({{{"kind", "allowedValues"}, {"values", {kImage}}}, {{"kind", "x"}, {"value", kImage}}})}},
      {{"kind", "possibleValues"}, {"values", json::array({{{"name", kImage}, {"content", content}}})}},
      {{"type", "dictionaryExample"}, {"example", {{"content", json::array({{{"code", {kImage}}}})}}}},
      {{"type", "codeListing"},
       {"syntax", kBreakOut},
       {"code", {"let tag = \"" + kImage + "\""}},
       {"metadata", {{"anchor", kBreakOut}, {"title", kImage}, {"abstract", content}}}},
  });
  // The sections after the main column: a topic row of a member whose page
  // is previewed (hostilePreviewedPage), a row of an article, See Also.
  json member = {{"type", "topic"},
                 {"kind", "symbol"},
                 {"role", "symbol"},
                 {"title", kImage},
                 {"identifier", "doc://Kit/documentation/Kit/member"},
                 {"url", "/documentation/kit/widget/" + kBreakOut},
                 {"abstract", content}};
  // The member's url ends in kBreakOut, which matches the file the test stores
  // hostilePreviewedPage under, so that the Topics row can find and preview that page.
  addReference(page, member);
  json article = topicReference("Kit", "Kit/Article", kImage, "article");
  article["abstract"] = content;
  addReference(page, article);
  // The kBreakOut anchor is what the test later expects to find whole inside an a element's name
  // attribute.
  page["topicSections"] = json::array({{{"title", kImage},
                                        {"anchor", kBreakOut},
                                        {"abstract", content},
                                        {"identifiers", {member["identifier"], article["identifier"]}}}});
  page["seeAlsoSections"] = json::array({{{"title", kImage},
                                          {"anchor", kBreakOut},
                                          {"discussion", content},
                                          {"identifiers", {article["identifier"], "link-5"}}}});
  return page;
}

// The member page the hostile page's Topics row previews, stored under a
// name that breaks out of a quoted attribute.
json hostilePreviewedPage() {
  // Gives the previewed member its own payloads: kImage as title, platform name and abstract, and
  // kBreakOut as the introduced version. The test looks for these in the preview's Availability
  // text.
  json page = symbolPage("Kit", "Kit/Widget/member", kImage, "method", "Instance Method");
  page["metadata"]["platforms"] = json::array({{{"name", kImage}, {"introducedAt", kBreakOut}}});
  page["abstract"] = json::array({{{"type", "text"}, {"text", kImage}}});
  return page;
}

// A plain page that exercises the same parts as the hostile page with ordinary values, so that the
// HTML checker judges the same markup paths in valid form.
TEST(RenderNodePageInBrowser, APlainPageIsValidHTML) {
  StoreEnvironment env;
  FixtureDocC archive(env.root() / "Kit.doccarchive");
  archive.writeDocsetInfoPlist("Kit", "Pkg : Kit");
  // The Kit module and the Widget reference give the breadcrumb and the type identifier token
  // something to resolve.
  json page = symbolPage("Kit", "Kit/Widget/Gear", "Gear", "struct", "Structure");
  addReference(page, topicReference("Kit", "Kit", "Kit", "collection"));
  addReference(page, topicReference("Kit", "Kit/Widget", "Widget"));
  page["hierarchy"]["paths"].push_back(json::array({doccIdentifier("Kit", "Kit")}));
  page["metadata"]["platforms"] = json::array({{{"name", "macOS"}, {"introducedAt", "10.15"}},
                                               {{"name", "iOS"}, {"introducedAt", "13.0"}, {"beta", true}},
                                               {{"name", "tvOS"}, {"introducedAt", "13.0"}, {"deprecatedAt", "15.0"}},
                                               {{"name", "Linux"}}});
  page["metadata"]["required"] = true;
  page["variants"].push_back(
      {{"traits", json::array({{{"interfaceLanguage", "occ"}}})}, {"paths", {"/documentation/kit/widget/gear"}}});
  // An unresolvable Sendable conformance sits beside a resolvable one, so both kinds of
  // relationship row appear.
  page["references"]["doc://Kit/s8SendableP"] = {{"type", "unresolvable"}, {"title", "Sendable"}};
  page["relationshipsSections"] = json::array(
      {{{"type", "conformsTo"},
        {"title", "Conforms To"},
        {"identifiers", {doccIdentifier("Kit", "Kit/Widget"), "doc://Kit/s8SendableP"}}}});
  page["abstract"] = json::array({{{"type", "text"}, {"text", "A gear."}}});
  page["deprecationSummary"] = json::array({{{"type", "paragraph"}, {"inlineContent", json::array({{{"type", "text"}, {"text", "Old."}}})}}});
  page["sampleCodeDownload"] = {{"action", {{"identifier", "zips/gear.zip"}, {"overridingTitle", "Get"}}}};
  const json paragraph = {{"type", "paragraph"}, {"inlineContent", json::array({{{"type", "text"}, {"text", "A"}}})}};
  page["primaryContentSections"] = json::array({
      {{"kind", "declarations"},
       {"declarations",
        json::array({{{"languages", {"swift"}},
                      {"platforms", {"iOS"}},
                      {"tokens", json::array({token("keyword", "func"), token("text", " "),
                                              token("identifier", "spin"), token("text", "("),
                                              token("externalParam", "by"), token("text", " "),
                                              token("internalParam", "turns"), token("text", ": "),
                                              {{"kind", "typeIdentifier"},
                                               {"text", "Widget"},
                                               {"identifier", doccIdentifier("Kit", "Kit/Widget")}},
                                              token("text", ")")})}}})}},
      {{"kind", "parameters"}, {"parameters", json::array({{{"name", "turns"}, {"content", json::array({paragraph})}}})}},
      {{"kind", "properties"},
       {"title", "Properties"},
       {"items", json::array({{{"name", "size"},
                                {"type", json::array({token("text", "integer")})},
                                {"required", true},
                                {"content", json::array({paragraph})},
                                {"attributes", json::array({{{"kind", "minimum"}, {"value", 1}}})}}})}},
      {{"kind", "details"}, {"title", "Details"}, {"details", {{"name", "k"}, {"value", json::array({{{"baseType", "string"}}})}}}},
      {{"kind", "possibleValues"}, {"values", json::array({{{"name", "on"}, {"content", json::array({paragraph})}}})}},
      {{"kind", "attributes"}, {"title", "Attributes"}, {"attributes", json::array({{{"kind", "default"}, {"value", "0"}}})}},
      {{"type", "dictionaryExample"}, {"example", {{"content", json::array({{{"code", {"<dict/>"}}}})}}}},
      {{"type", "codeListing"},
       {"syntax", "swift"},
       {"code", {"gear.spin(by: 2)"}},
       {"metadata", {{"anchor", "spin"}, {"title", "Spinning"}, {"abstract", json::array({{{"type", "text"}, {"text", "Once."}}})}}}},
  });
  // The first declaration's other declaration has a page: a button.
  page["primaryContentSections"][0]["declarations"][0]["otherDeclarations"] = {
      {"declarations", json::array({{{"identifier", doccIdentifier("Kit", "Kit/Widget")},
                                     {"tokens", json::array({token("keyword", "func"), token("text", " spin()")})}}})}};
  // Topics with a member's preview and an article's row, See Also.
  json spin = topicReference("Kit", "Kit/Widget/Gear/spin()", "spin()");
  spin["fragments"] = json::array({token("keyword", "func"), token("text", " "), token("identifier", "spin()")});
  addReference(page, spin);
  const json article = topicReference("Kit", "Kit/Gears", "About Gears", "article");
  addReference(page, article);
  page["topicSections"] = json::array({{{"title", "Spinning"},
                                        {"anchor", "Spinning"},
                                        {"identifiers", {spin["identifier"], article["identifier"]}}}});
  page["seeAlsoSections"] = json::array({{{"title", "Related"}, {"identifiers", {article["identifier"]}}}});
  // The member is stored as its own page under the spin() path so that the Topics row can preview
  // it.
  json member = symbolPage("Kit", "Kit/Widget/Gear/spin()", "spin()", "method", "Instance Method");
  setDeclaration(member, "func spin()");
  member["metadata"]["platforms"] = json::array({{{"name", "iOS"}, {"introducedAt", "13.0"}}});
  member["abstract"] = json::array({{{"type", "text"}, {"text", "Spins."}}});
  archive.addPage("kit/widget/gear/spin().json", member);
  archive.addPage("kit/widget/gear.json", page);

  QVXcode12Viewer& viewer = QVXcode12Viewer::sharedViewer();
  viewer.setUrl(archive.viewURL("kit/widget/gear.json"));
  const std::string html = viewer.htmlOutput();
  // These assertions make sure the preview and the declaration button were really rendered;
  // otherwise the checker would pass a page that lacks them.
  ASSERT_NE(html.find("<div class='symbol-preview'>"), std::string::npos) << html;
  ASSERT_NE(html.find("<button class='other-declaration-button'"), std::string::npos) << html;
  // Cleans up in the same order as the node-test fixture, with the classic renderer first.
  QVViewer::cleanUp();
  QVXcode12Viewer::cleanUp();
  TempDir dir;
  const std::filesystem::path file = dir.path() / "page.html";
  writeFile(file, html);
  // An empty message list means the checker reported nothing beyond what nuAllowList admits.
  EXPECT_THAT(nuCheckerMessages({file}, nuAllowList()), testing::IsEmpty()) << html;
}

TEST(RenderNodePageInBrowser, PageDataStaysTextInEveryPartOfThePage) {
  StoreEnvironment env;
  FixtureDocC archive(env.root() / "Kit.doccarchive");
  // The docset name carries kImage, and the test expects it in the title after the page name and
  // in the breadcrumb as "shown : shown".
  archive.writeDocsetInfoPlist("Kit", kImage + " : Kit");
  archive.addPage("kit/widget.json", hostilePage());
  // The preview page is stored under a file name that contains kBreakOut, so its anchor and lookup
  // handle a quoted name.
  archive.addPage("kit/widget/" + kBreakOut + ".json", hostilePreviewedPage());

  QVXcode12Viewer& viewer = QVXcode12Viewer::sharedViewer();
  viewer.setUrl(archive.viewURL("kit/widget.json"));
  std::string page = viewer.htmlOutput();
  // Checks that a full document was produced before it is written out and loaded in the browser.
  ASSERT_TRUE(page.starts_with("<!DOCTYPE html>")) << page;
  QVViewer::cleanUp();
  QVXcode12Viewer::cleanUp();

  TempDir dir;
  const std::filesystem::path file = dir.path() / "page.html";
  // After the page, a script of ours lists what must not be there.
  const std::string audit = R"(<script>
    const allowed = {'*': ['class', 'id', 'lang', 'href', 'data-language', 'aria-label', 'role', 'tabindex'],
                     META: ['charset', 'id', 'data-platform', 'name', 'content'], STYLE: ['type'],
                     SCRIPT: ['type'], BUTTON: ['type', 'onclick'], STRONG: ['style'], LI: ['title'],
                     SPAN: ['aria-disabled'], HR: ['aria-hidden'], A: ['name']};
    const found = [];
    for (const element of document.querySelectorAll('*')) {
      for (const attribute of element.attributes) {
        if (!allowed['*'].includes(attribute.name) && !(allowed[element.tagName] || []).includes(attribute.name)) {
          found.push(element.tagName + '@' + attribute.name);
        }
      }
    }
    // A button's click only ever sets the location to one string.
    for (const button of document.querySelectorAll('button')) {
      if (!/^location\.href='(?:[^'\\]|\\x[0-9a-f]{2})*'$/.test(button.getAttribute('onclick'))) {
        found.push('onclick ' + button.getAttribute('onclick'));
      }
    }
    found.push(document.scripts.length + ' scripts', document.images.length + ' images',
               document.querySelectorAll('button').length + ' buttons');
    document.body.setAttribute('data-audit', found.join(' / '));
  </script>)";
  // Inserting before the last </body> makes the audit run after the whole page body has been
  // parsed.
  page.insert(page.rfind("</body>"), audit);
  writeFile(file, page);
  const std::string dom = chromiumDumpDom(file);
  // document.scripts includes the audit script itself, so the count of 2 leaves one script from
  // the page. Zero images means no kImage became an element.
  EXPECT_NE(dom.find("data-audit=\"2 scripts / 0 images / 4 buttons\""), std::string::npos) << dom;
  // data-pwned is absent only if kPwn never ran.
  EXPECT_EQ(dom.find(" data-pwned=\""), std::string::npos) << dom;
  // The names are there, as text: in the title, the breadcrumb with the
  // docset name, the title block and the details.
  const std::string shown = "&lt;img src=x onerror='document.body.setAttribute(\"data-pwned\",\"1\")'&gt;";
  EXPECT_NE(dom.find("<title>" + shown + " (" + shown + ")</title>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("class=\"localnav-menu-link\">" + shown + " : " + shown + "</a>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<span class=\"pagetitle-name\">" + shown + "</span>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<strong>Type:</strong> <code>" + shown + "</code>"), std::string::npos) << dom;
  // In the sidebar, the title attributes of SDKs hold the names whole.
  std::string quotedPwn = kPwn;
  for (size_t at = quotedPwn.find('"'); at != std::string::npos; at = quotedPwn.find('"', at)) {
    quotedPwn.replace(at, 1, "&quot;");
  }
  // The whole kBreakOut string sits inside the title value, so its quotes did not end the
  // attribute.
  EXPECT_NE(dom.find("title=\"Available in x' onmouseover='" + quotedPwn + "' data-x=' "), std::string::npos) << dom;
  EXPECT_NE(dom.find("<span>x' onmouseover='" + kPwn + "' data-x='</span>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<p class=\"topicsummary-section-label\">Framework</p><ul class=\"topicsummary-section-list\">\n"
                     "<li class=\"topicsummary-section-item\"><span>" +
                         shown + "</span></li>"),
            std::string::npos)
      << dom;
  EXPECT_NE(dom.find("<code><span class=\"quor-indent\"></span>" + shown + "</code>"), std::string::npos) << dom;
  // Topics and See Also: titles are text, anchors hold the names whole.
  EXPECT_NE(dom.find("<h3 class=\"task-title\">" + shown + "</h3>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<a name=\"x' onmouseover='" + quotedPwn + "' data-x='\"></a>"), std::string::npos) << dom;
  // In section anchors the title is percent-encoded: '<' becomes %3C, a space %20, '=' %3D and '''
  // %27.
  EXPECT_NE(dom.find("<a class=\"quorAnchor\" name=\"//quor_ref/Section/%3Cimg%20src%3Dx%20onerror%3D%27"), std::string::npos)
      << dom;
  // The member's row is its preview: its anchor names its file, quote and
  // all; its availability is text.
  EXPECT_NE(dom.find("<a class=\"quorAnchor\" name=\"//quor_ref_x'%20onmouseover='document.body.setAttribute(%22data-"
                     "pwned%22,%221%22)'%20data-x='/Method/"),
            std::string::npos)
      << dom;
  // The member's preview shows an Availability heading. The next line expects its platform name
  // and version to appear as text inside one span.
  EXPECT_NE(dom.find("<h2>Availability</h2>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<span>" + shown + " x' onmouseover='" + kPwn + "' data-x='+</span>"), std::string::npos) << dom;
  // The sample download leads nowhere and says what its page says.
  EXPECT_NE(dom.find("<a href=\"#\" class=\"downloadsample\"><span class=\"button\" aria-label=\"Download sample "
                     "code\">" +
                         shown + "</span></a>"),
            std::string::npos)
      << dom;
}

}  // namespace
