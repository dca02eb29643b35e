// Links of render-node pages: the internal URL forms of store and DocC
// pages, reference lookups and symbol links. The same-page tests compare
// with the shared renderer, so the shared renderer is the one under test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/FixtureDocC.h"
#include "fixtures/ForkedRun.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVOutput.h"
#include "foundation/QVRenderingError.h"
#include "foundation/QVString.h"
#include "render/classic/QVViewer.h"
#include "render/nodes/QVXcode12Viewer.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vantel::test;

namespace {

// The prefix every internal link shares; expected values are built from it.
constexpr std::string_view kLoad = "quor-apple-api://load?";

// The fixture works on the shared viewer. Clearing both renderers before the suite and after each
// test keeps page state from leaking between tests that reuse that one instance.
class RenderNodeLinks : public testing::Test {
 protected:
  RenderNodeLinks() : viewer(QVXcode12Viewer::sharedViewer()) {}
  ~RenderNodeLinks() override {
    QVViewer::cleanUp();
    QVXcode12Viewer::cleanUp();
  }
  static void SetUpTestSuite() {
    QVViewer::cleanUp();
    QVXcode12Viewer::cleanUp();
  }

  // With the DocC fields cleared and a key set, links are built in store form.
  void storePage(const std::string& key, const std::string& language) {
    viewer.setDocCFile(std::nullopt);
    viewer.setBasePath(std::nullopt);
    viewer.setRequestKey(key);
    viewer.setCurrentLanguage(language);
  }
  // The reverse of storePage: a base path and file, and no key, make links use the DocC form.
  void doccPage(const std::string& basePath, const std::string& file, const std::string& language) {
    viewer.setBasePath(basePath);
    viewer.setDocCFile(file);
    viewer.setRequestKey(std::nullopt);
    viewer.setCurrentLanguage(language);
  }

  QVXcode12Viewer& viewer;
};

// Entities are decoded once, then only "#" and "&" are escaped, as "%23" and "%26". Spaces, "?",
// "%" and non-ASCII pass through, and "&amp;lt;" becomes "&lt;" and then "%26lt;".
TEST_F(RenderNodeLinks, KeysEscapeOnlyTheirFragmentAndAmpersandMarks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ls/documentation/kit/a#b&c", "ls/documentation/kit/a%23b%26c"},
      {"ls/documentation/kit/a&amp;b", "ls/documentation/kit/a%26b"},
      {"ls/documentation/kit/&lt;(_:_:)", "ls/documentation/kit/<(_:_:)"},
      {"ls/documentation/kit/&gt;(_:_:)", "ls/documentation/kit/>(_:_:)"},
      {"ls/documentation/kit/&gt;&gt;=(_:_:)", "ls/documentation/kit/>>=(_:_:)"},
      // A key holding "&lt;" as text: decoded once, its "&" escaped.
      {"ls/documentation/kit/&amp;lt;(_:_:)", "ls/documentation/kit/%26lt;(_:_:)"},
      {"ls/documentation/kit/'...(_:)-2g346", "ls/documentation/kit/'...(_:)-2g346"},
      {"a b?c%20\u00E9", "a b?c%20\u00E9"},
      {"", ""},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(viewer.addPercentEscapesToRequestKey(key), expected) << key;
}

TEST_F(RenderNodeLinks, StoreLinksTakeTheKeyHeadOfTheirLanguage) {
  struct Case {
    std::string pageLanguage;
    std::string link;
    std::string expected;
  };
  const std::string uiview = "request_key=doc://com.apple.documentation/documentation/uikit/uiview";
  const std::vector<Case> cases = {
      {"swift", std::string(kLoad) + uiview, std::string(kLoad) + "request_key=ls/documentation/uikit/uiview"},
      {"swift", std::string(kLoad) + uiview + "&language=occ",
       std::string(kLoad) + "request_key=lc/documentation/uikit/uiview&language=occ"},
      {"occ", std::string(kLoad) + uiview, std::string(kLoad) + "request_key=lc/documentation/uikit/uiview"},
      {"occ", std::string(kLoad) + uiview + "&language=swift",
       std::string(kLoad) + "request_key=ls/documentation/uikit/uiview&language=swift"},
      {"swift", std::string(kLoad) + "request_key=ls/documentation/kit/other#x",
       std::string(kLoad) + "request_key=ls/documentation/kit/other#x"},
      // A place on the page being printed.
      {"swift", std::string(kLoad) + "request_key=ls/documentation/kit/page#x", "#x"},
      {"swift", std::string(kLoad) + "request_key=doc://com.apple.documentation/documentation/kit/page#Overview",
       "#Overview"},
  };
  // The page is reset each time, so every case starts from the same key and its own language.
  for (const Case& c : cases) {
    storePage("ls/documentation/kit/page", c.pageLanguage);
    EXPECT_EQ(viewer.adjustQuorLinkIfNeeded(c.link), c.expected) << c.link;
  }
  EXPECT_EQ(viewer.requestKeyFromIdentifier("doc://com.apple.documentation/documentation/swift/array"),
            "ls/documentation/swift/array");
  // An identifier for the page being shown, with a fragment, gives an empty key.
  EXPECT_EQ(viewer.requestKeyFromIdentifier("doc://com.apple.documentation/documentation/kit/page#topics"), "");
  // The identifier gains the "ls/" head of the swift page, and its "&" and "#" are escaped.
  EXPECT_EQ(viewer.hrefForIdentifier("documentation/kit/a&b#c"),
            std::string(kLoad) + "request_key=ls/documentation/kit/a%26b%23c");
}

// A request key's documentation path becomes a lower-cased file under docc_file with ".json"
// added. The base path has its "&" escaped and its apostrophe kept, and the page's language is
// used unless the link names one.
TEST_F(RenderNodeLinks, DocCLinksNameTheArchiveFileAndKeepTheirFragment) {
  const std::string base = "/data/A&B's/Kit.docset";
  const std::string escapedBase = "/data/A%26B's/Kit.docset";
  doccPage(base, "kit/thing.json", "swift");
  const std::string docc = std::string(kLoad) + "base_path=" + escapedBase + "&docc_file=";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"request_key=/documentation/MyKit/Thing", docc + "mykit/thing.json&language=swift"},
      {"request_key=doc://Kit/documentation/MyKit/Thing", docc + "mykit/thing.json&language=swift"},
      {"request_key=doc://Kit/documentation/MyKit/Thing&language=occ", docc + "mykit/thing.json&language=occ"},
      // The fragment keeps its case and follows the query.
      {"request_key=doc://Kit/documentation/MyKit/Thing#Some-Place",
       docc + "mykit/thing.json&language=swift#Some-Place"},
      {"request_key=doc://Kit/documentation/MyKit/Thing%23Some-Place",
       docc + "mykit/thing.json&language=swift#Some-Place"},
      // A place on the page being printed.
      {"request_key=doc://Kit/documentation/Kit/Thing#Discussion", "#Discussion"},
      {"request_key=/documentation/kit/thing%23Discussion", "#Discussion"},
      // Text in the key that merely reads like a parameter is no parameter.
      {"request_key=/documentation/kit/base_path=x", docc + "kit/base_path=x.json&language=swift"},
      {"request_key=/documentation/kit/language=x", docc + "kit/language=x.json&language=swift"},
      // Links already in DocC form keep their base path.
      {"base_path=%2Fother&docc_file=kit/thing.json#x", "#x"},
      {"base_path=%2Fother&request_key=/documentation/kit/x",
       std::string(kLoad) + "base_path=%2Fother&docc_file=kit/x.json&language=swift"},
  };
  // Every link is passed through adjustQuorLinkIfNeeded with the shared prefix.
  for (const auto& [query, expected] : cases) {
    EXPECT_EQ(viewer.adjustQuorLinkIfNeeded(std::string(kLoad) + query), expected) << query;
  }
  // Unlike adjustQuorLinkIfNeeded, hrefForIdentifier keeps the case of the path ("Kit/'...") and
  // only drops a lower-case "documentation/" head.
  EXPECT_EQ(viewer.hrefForIdentifier("documentation/Kit/'...(_:)-2g346"),
            docc + "Kit/'...(_:)-2g346.json&language=swift");
  // Entities are decoded, "&" becomes "%26", ">" stays, and the fragment moves after the query.
  EXPECT_EQ(viewer.hrefForIdentifier("documentation/kit/a&amp;b&gt;c#Place"),
            docc + "kit/a%26b>c.json&language=swift#Place");
  // With a capital "D" the head is not recognised, so the whole identifier becomes the file name.
  EXPECT_EQ(viewer.hrefForIdentifier("Documentation/kit/x"), docc + "Documentation/kit/x.json&language=swift");
}

TEST_F(RenderNodeLinks, ReferencesAreFoundByIdentifierOrDocumentationPath) {
  viewer.setJson({{"references",
                   {{"doc://com.apple.documentation/documentation/swift/array", {{"title", "Array"}}},
                    {"link-123", {{"title", "Link"}}},
                    {"doc://com.apple.documentation/link-9", {{"title", "not by a link id"}}},
                    {"doc://com.apple.documentation/documentation/kit/broken", "not a record"}}}});
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"doc://com.apple.documentation/documentation/swift/array", "Array"},
      {"documentation/swift/array", "Array"},
      {"/documentation/swift/array", "Array"},
      {"link-123", "Link"},
      {"link-9", std::nullopt},
      {"doc://Kit/documentation/swift/array", std::nullopt},
      {"devLink-documentation/swift/array", std::nullopt},
      {"documentation/kit/broken", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [path, title] : cases) {
    const json* reference = viewer.referenceForPath(path);
    if (title) {
      ASSERT_NE(reference, nullptr) << path;
      EXPECT_EQ((*reference)["title"], *title);
    } else {
      EXPECT_EQ(reference, nullptr) << path;
    }
  }
  // A page whose JSON is no object has no references.
  viewer.setJson(json::array());
  EXPECT_EQ(viewer.referenceForPath("documentation/swift/array"), nullptr);
}

// A titleStyle of "symbol" or "title" decides first; a link is otherwise never monospaced.
// Otherwise kind "symbol" decides, and a missing or empty kind throws.
TEST_F(RenderNodeLinks, MonospacedTitles) {
  const std::vector<std::pair<json, std::optional<bool>>> cases = {
      {{{"titleStyle", "symbol"}, {"type", "link"}}, true},
      {{{"titleStyle", "title"}, {"kind", "symbol"}}, false},
      {{{"type", "link"}, {"kind", "symbol"}}, false},
      {{{"type", "topic"}, {"kind", "symbol"}}, true},
      {{{"type", "topic"}, {"kind", "article"}}, false},
      {{{"titleStyle", "other"}, {"kind", "symbol"}}, true},
      {{{"type", "topic"}}, std::nullopt},
      {{{"type", "topic"}, {"kind", ""}}, std::nullopt},
  };
  for (const auto& [reference, monospaced] : cases) {
    if (monospaced) {
      EXPECT_EQ(viewer.referenceShouldBeMonospaced(reference), *monospaced) << reference.dump();
    } else {
      EXPECT_THROW(viewer.referenceShouldBeMonospaced(reference), QVRenderingError) << reference.dump();
    }
  }
}

// Documentation URLs become DocC links in the page's language, occ here. Other URLs are
// HTML-escaped, scripting schemes become "#" whatever their case, leading controls or inner tabs
// and newlines, and a missing or empty url throws.
TEST_F(RenderNodeLinks, HrefsOfReferences) {
  doccPage("/a/Kit.docset", "kit/page.json", "occ");
  const std::string docc = std::string(kLoad) + "base_path=/a/Kit.docset&docc_file=";
  const std::vector<std::pair<json, std::optional<std::string>>> cases = {
      {{{"type", "topic"}, {"url", "/documentation/kit/thing"}}, docc + "kit/thing.json&language=occ"},
      {{{"type", "topic"}, {"url", "/documentation/kit/a&b"}}, docc + "kit/a%26b.json&language=occ"},
      {{{"type", "topic"}, {"url", "/documentation/kit/thing#Place"}}, docc + "kit/thing.json&language=occ#Place"},
      {{{"type", "link"}, {"url", "/documentation/kit/thing"}}, docc + "kit/thing.json&language=occ"},
      {{{"type", "link"}, {"url", "https://example.com/a?b=1&c=<2>"}}, "https://example.com/a?b=1&amp;c=&lt;2&gt;"},
      {{{"type", "link"}, {"url", "https://manage.example.com/#/applications/"}},
       "https://manage.example.com/#/applications/"},
      // Scripting schemes, spelled as browsers still read them.
      {{{"type", "link"}, {"url", "javascript:alert(1)"}}, "#"},
      {{{"type", "link"}, {"url", " \x01JavaScript:alert(1)"}}, "#"},
      {{{"type", "link"}, {"url", "java\tscr\nipt:alert(1)"}}, "#"},
      {{{"type", "link"}, {"url", "DATA:text/html,<script>"}}, "#"},
      {{{"type", "link"}, {"url", "vbscript:msgbox"}}, "#"},
      {{{"type", "link"}, {"url", "javascripts:alert(1)"}}, "javascripts:alert(1)"},
      {{{"type", "link"}, {"url", "/relative/data:x"}}, "/relative/data:x"},
      // A referenced page needs its url.
      {{{"type", "topic"}}, std::nullopt},
      {{{"type", "link"}, {"url", ""}}, std::nullopt},
  };
  for (const auto& [reference, href] : cases) {
    if (href) {
      EXPECT_EQ(viewer.hrefForReference(reference), *href) << reference.dump();
    } else {
      EXPECT_THROW(viewer.hrefForReference(reference), QVRenderingError) << reference.dump();
    }
  }
}

// A topic of kind symbol, so its title is shown monospaced.
json reference(const std::string& title, const std::string& url) {
  return {{"type", "topic"}, {"kind", "symbol"}, {"title", title}, {"url", url}};
}

TEST_F(RenderNodeLinks, SymbolLinks) {
  storePage("ls/documentation/kit/page", "swift");
  json array = reference("Array<Element>", "/documentation/swift/array");
  // The title is escaped and wrapped in code.
  EXPECT_EQ(viewer.htmlLinkForReference(array, false, false, false, std::nullopt),
            "<a class='symbol-name ' href='quor-apple-api://load?request_key=ls/documentation/swift/array'>"
            "<code>Array&lt;Element&gt;</code></a>");
  // Here the given HTML replaces the title unescaped, and the second flag adds
  // "symbol-deprecated".
  EXPECT_EQ(viewer.htmlLinkForReference(array, true, true, false, "<i>shown</i>"),
            "<a class='symbol-name symbol-deprecated' href='quor-apple-api://load?request_key=ls/documentation/swift/"
            "array'><i>shown</i></a>");
  array["fragments"] = json::array({{{"kind", "text"}, {"text", "struct A<B>"}}});
  // With fragments present these flags render them as spans, and the empty text passed is not
  // shown.
  EXPECT_EQ(viewer.htmlLinkForReference(array, true, false, true, ""),
            "<a class='symbol-name ' href='quor-apple-api://load?request_key=ls/documentation/swift/array'>"
            "<span class='text'>struct A&lt;B&gt;</span></a>");
  // The title is needed even when it is not shown.
  EXPECT_THROW(viewer.htmlLinkForReference(reference("", "/documentation/a"), true, false, false, "text"),
               QVRenderingError);

  // Quotes from page data cannot leave the attribute.
  doccPage("/a/It's \"Kit\".docset", "kit/page.json", "swift");
  // In the base path the apostrophe becomes "&#39;", the quote "%22" and the space "%20". In the
  // file, the quote becomes "&quot;".
  EXPECT_EQ(
      viewer.htmlLinkForReference(reference("Op", "/documentation/kit/'...(_:)\"x"), true, false, false, std::nullopt),
      "<a class='symbol-name ' href='quor-apple-api://load?base_path=/a/It&#39;s%20%22Kit%22.docset&"
      "docc_file=kit/&#39;...(_:)&quot;x.json&language=swift'>Op</a>");
}

// Each truthy flag (true, 1, "YES", 3) adds its badge after the link in a fixed order: deprecated,
// beta, required, then default implementations.
TEST_F(RenderNodeLinks, ViolatorsFollowTheLinkInTheirOrder) {
  storePage("ls/documentation/kit/page", "swift");
  json all = reference("Old", "/documentation/kit/old");
  all["deprecated"] = true;
  all["beta"] = 1;
  all["required"] = "YES";
  all["defaultImplementations"] = 3;
  EXPECT_EQ(viewer.htmlLinkWithViolatorsForReference(all),
            "<a class='symbol-name symbol-deprecated' href='quor-apple-api://load?request_key=ls/documentation/kit/"
            "old'><code>Old</code></a>"
            "<span class='violator violator-inline violator-deprecated symbol-violator symbol-data-inline'>Deprecated"
            "</span><span class='violator violator-inline violator-beta symbol-violator symbol-data-inline'>Beta</span>"
            "<span class='violator violator-inline violator-required symbol-violator symbol-data-inline'>Required"
            "</span><span class='violator violator-inline violator-required symbol-violator symbol-data-inline'>"
            "Default Implementation Provided</span>");
  // False, 0 and "no" add no badge; the fragments render inside code.
  json none = reference("New", "/documentation/kit/new");
  none["deprecated"] = false;
  none["beta"] = 0;
  none["required"] = "no";
  none["fragments"] = json::array({{{"kind", "text"}, {"text", "func new()"}}});
  EXPECT_EQ(viewer.htmlLinkWithViolatorsForReference(none),
            "<a class='symbol-name ' href='quor-apple-api://load?request_key=ls/documentation/kit/new'><code><span "
            "class='text'>func new()</span></code></a>");
  // A null beta is not read as false; it throws.
  none["beta"] = nullptr;
  EXPECT_THROW(viewer.htmlLinkWithViolatorsForReference(none), QVRenderingError);
}

// Hrefs are built for an archive whose folder name holds an apostrophe, "&", "#" and spaces.
// Loading each one must give an object page, so escaping and unescaping agree.
TEST_F(RenderNodeLinks, DocCLinksLeadToTheirFiles) {
  // Archive folders whose names hold the characters links are made of.
  TempDir temp;
  FixtureDocC archive(temp.path() / "It's A&B #1.doccarchive");
  archive.addPage("kit/thing.json", symbolPage("Kit", "Kit/Thing", "Thing", "struct", "Structure"));
  archive.addPage("kit/'...(_:)-2g346.json", symbolPage("Kit", "Kit/Op", "Op", "op", "Operator"));
  doccPage(archive.docsetPath().string(), "kit/page.json", "swift");
  for (const std::string url :
       {"/documentation/kit/thing", "/documentation/kit/'...(_:)-2g346", "/documentation/kit/thing#Place"}) {
    const std::string href = viewer.hrefForReference(reference("T", url));
    // A separate viewer loads the link, leaving the shared one's page state as it was.
    QVXcode12Viewer linked;
    linked.setUrl(QVString::substringToString(href, "#"));
    EXPECT_TRUE(linked.grabJSON().is_object()) << href;
  }
}

TEST_F(RenderNodeLinks, LinksOfTheSharedMessageSet) {
  storePage("ls/documentation/kit/page", "swift");
  // With a key, the link is a request_key link with "&" escaped, and no language is added for
  // swift.
  EXPECT_EQ(viewer.makeQuorLink("1", std::nullopt, "ls/documentation/kit/a&b", "swift", std::nullopt),
            std::string(kLoad) + "request_key=ls/documentation/kit/a%26b");
  // With a second id, the topic is that id and the first becomes the fragment. Without one, the
  // first is the topic and the last argument is the fragment.
  EXPECT_EQ(viewer.makeQuorLink("1", "2", std::nullopt, "occ", "h"), std::string(kLoad) + "topic_id=2&language=occ#1");
  EXPECT_EQ(viewer.makeQuorLink("1", std::nullopt, std::nullopt, "occ", "h"),
            std::string(kLoad) + "topic_id=1&language=occ#h");
  EXPECT_EQ(viewer.makeQuorLink("1", std::nullopt, std::nullopt, "swift", std::nullopt),
            std::string(kLoad) + "topic_id=1&language=swift");

  // An empty URL stays empty, and a non-Apple URL is returned unchanged.
  EXPECT_EQ(viewer.tryToMakeOnlineURLLocal(std::nullopt, true), std::nullopt);
  EXPECT_EQ(viewer.tryToMakeOnlineURLLocal("https://example.com/redirect/x", true), "https://example.com/redirect/x");
  // An Apple redirect address with the second argument false throws.
  EXPECT_THROW(viewer.tryToMakeOnlineURLLocal("https://developer.apple.com/Redirect/x", false), QVRenderingError);
  // Without the file in the local documentation the address stays.
  const std::string redirect = "HTTPS://DEVELOPER.APPLE.COM/redirect/content/1189/nowhere/index.html#frag";
  EXPECT_EQ(viewer.tryToMakeOnlineURLLocal(redirect, true), redirect);
  // With the file there, the link leads to it (through the host's bridge).
  TempDir home;
  // The local copy of the documentation is looked up under HOME. The child sets HOME, so the test
  // process keeps its own value.
  const std::string folder = home.path().string() +
                             "/Library/Developer/Shared/Documentation/DocSets/com.apple.adc.documentation.docset/"
                             "Contents/Resources/Documents";
  writeFile(folder + "/nowhere/index.html", "<html></html>");
  const ForkedRun run = runForked([&] {
    setenv("HOME", home.path().c_str(), 1);
    QVOutput::printLine(viewer.tryToMakeOnlineURLLocal(redirect, false).value_or("(none)"));
    QVOutput::printLine(viewer.tryToMakeOnlineURLLocal(redirect, true).value_or("(none)"));
  });
  // With false, the answer is the file URL with its fragment; with true, it is "#" followed by an
  // onclick handing that URL to the host.
  EXPECT_EQ(run.out, "file://" + folder + "/nowhere/index.html#frag\n#' onclick='window.quor.jsGoToURL_(\"file://" +
                         folder + "/nowhere/index.html#frag\"); return false;\n");
}

}  // namespace
