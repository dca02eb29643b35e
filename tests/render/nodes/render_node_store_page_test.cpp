// Render-node pages of an Xcode 15 store with a docset index: the page
// comments, the breadcrumb made from the request key, the inheritance tree
// from the stored lists, redirects of tutorials and landing pages, refused
// index pages and the test-mode skip. The store helper is set up once per
// run, so each check runs in a fresh process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/FixtureDocset.h"
#include "fixtures/FixtureStore.h"
#include "fixtures/FreshProcess.h"
#include "fixtures/StoreEnvironment.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVCommandLineParser.h"
#include "foundation/QVString.h"
#include "render/classic/QVViewer.h"
#include "render/nodes/QVXcode12Viewer.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vantel::test;

namespace {

constexpr std::string_view kDoc = "doc://com.apple.documentation/documentation/kit/";

std::string inheritanceOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  json list = json::array();
  for (const auto& [path, title] : entries)
    list.push_back({{"identifier", std::string(kDoc) + path}, {"title", title}});
  return list.dump();
}

// A render-JSON page of the store.
json storePage(const std::string& url, const std::string& title, const std::string& language = "swift") {
  // The page starts as kind "symbol" with role heading "Class", which is the eyebrow that
  // titleBlock expects. References start as an empty object so that callers can add entries by
  // identifier.
  return {{"identifier", {{"url", url}, {"interfaceLanguage", language}}},
          {"kind", "symbol"},
          {"metadata", {{"title", title}, {"role", "symbol"}, {"roleHeading", "Class"}}},
          {"references", json::object()}};
}

// Stores the page under `key` as serialized JSON text.
StoreRecord record(const std::string& key, const json& page) { return unmappedRecord(key, page.dump()); }

// The store's pages and the docset index's rows.
std::vector<StoreRecord> storeRecords() {
  // Widget's only ancestor is A. The tree then continues through the docset rows, where A names B
  // and B names A again.
  json widget = storePage(std::string(kDoc) + "widget", "Widget");
  widget["references"][std::string(kDoc) + "a"] = {{"title", "A"}, {"url", "/documentation/kit/a"}};
  widget["relationshipsSections"] =
      json::array({{{"type", "inheritsFrom"}, {"title", "Inherits From"}, {"identifiers", {std::string(kDoc) + "a"}}}});

  // Gear inherits from C0, which is the head of the 70-row chain in indexRows, so its tree reaches
  // the depth cap.
  json gear = storePage(std::string(kDoc) + "widget/gear", "Gear");
  gear["references"][std::string(kDoc) + "c0"] = {{"title", "C0"}, {"url", "/documentation/kit/c0"}};
  gear["relationshipsSections"] = json::array(
      {{{"type", "inheritsFrom"}, {"title", "Inherits From"}, {"identifiers", {std::string(kDoc) + "c0"}}}});

  // A page of kind "overview" is expected to redirect to the same path on the vendor's site.
  json overview = storePage(std::string(kDoc) + "overview", "Meet Kit");
  overview["kind"] = "overview";
  // A root page whose identifier is outside com.apple.documentation is expected to give the
  // unknown-error page rather than a redirect.
  json elsewhere = storePage("doc://org.example.kit/documentation/kit/elsewhere", "Elsewhere");
  elsewhere["kind"] = "root";
  json tutorial = storePage("doc://com.apple.documentation/tutorials/present", "Present");
  tutorial["kind"] = "project";
  // A data-language page with no kind at all: it renders normally, and is skipped only in test
  // mode.
  json data = storePage(std::string(kDoc) + "data", "Payload", "data");
  data.erase("kind");
  // One Technologies page, stored below under the keys "as", "ac" and "aj".
  json index = storePage("doc://com.apple.documentation/documentation/technologies", "Technologies");

  // A page in both languages; in Objective-C it has its own title.
  json bilingual = storePage(std::string(kDoc) + "bilingual", "Bilingual");
  // Both variants point at the same path, so the two language links differ only in their language
  // parameter.
  bilingual["variants"] = json::array(
      {{{"traits", json::array({{{"interfaceLanguage", "swift"}}})}, {"paths", {"/documentation/kit/bilingual"}}},
       {{"traits", json::array({{{"interfaceLanguage", "occ"}}})}, {"paths", {"/documentation/kit/bilingual"}}}});
  // The Objective-C override patches the page's language and title. Reaching the page through the
  // occ link must show "KTBilingual".
  bilingual["variantOverrides"] = json::array(
      {{{"traits", json::array({{{"interfaceLanguage", "occ"}}})},
        {"patch", json::array({{{"op", "replace"}, {"path", "/identifier/interfaceLanguage"}, {"value", "occ"}},
                               {{"op", "replace"}, {"path", "/metadata/title"}, {"value", "KTBilingual"}}})}}});

  // Keys are the page path with an "ls/" prefix. The "a-->b" key checks that "-->" and ">" are
  // escaped in the HTML comments and titles. Nothing is stored under ".../missing", which gives
  // the 404 case.
  return {record("ls/documentation/kit/widget", widget),
          record("ls/documentation/kit/widget/gear", gear),
          record("ls/documentation/kit/overview", overview),
          record("ls/documentation/kit/elsewhere", elsewhere),
          record("ls/tutorials/present", tutorial),
          record("ls/documentation/kit/data", data),
          record("ls/documentation/kit/bilingual", bilingual),
          record("ls/documentation/kit/a-->b", storePage(std::string(kDoc) + "a-->b", "A-->B")),
          record("as", index),
          record("ac", index),
          record("aj", index)};
}

// Appends the decimal number, so ("c", 7) gives "c7". The prefix is taken by value, so the
// caller's string is left unchanged.
std::string numbered(std::string prefix, int number) {
  prefix += std::to_string(number);
  return prefix;
}

// Row fields in order: the name shown in crumbs and trees, the request key, the inheritance JSON
// or none, an empty optional, and a last field. The "Kit" row supplies the "Kit" crumb on every
// kit page. No store page exists for A, B or X; their ancestors come only from these rows.
std::vector<DocsetCacheRow> indexRows() {
  std::vector<DocsetCacheRow> rows = {
      {"Kit", "ls/documentation/kit", std::nullopt, std::nullopt, "KIT"},
      {"Widget <T>", "ls/documentation/kit/widget", std::nullopt, std::nullopt, "WIDGET"},
      // A and B name each other as ancestors.
      {"A", "ls/documentation/kit/a", inheritanceOf({{"b", "B"}}), std::nullopt, "A"},
      {"B", "ls/documentation/kit/b", inheritanceOf({{"a", "A"}}), std::nullopt, "B"},
      {"X", "ls/documentation/kit/x", inheritanceOf({{"y", "Y"}}), std::nullopt, "X"},
  };
  // Ten pages that each name all ten: more paths through them than any tree
  // shows.
  std::vector<std::pair<std::string, std::string>> all;
  // w0..w9 paired with W0..W9: the ten-entry list that each W row carries, each page's own entry
  // included.
  for (int i = 0; i < 10; ++i) all.emplace_back(numbered("w", i), numbered("W", i));
  // Every W page lists all ten, so each node of the tree has ten children. The expected result is
  // a tree cut off at 4,096 entries and 11 levels.
  for (int i = 0; i < 10; ++i) {
    rows.push_back({numbered("W", i), numbered("ls/documentation/kit/w", i), inheritanceOf(all), std::nullopt,
                    numbered("W", i)});
  }
  // A chain of ancestors deeper than any tree shows.
  for (int i = 0; i < 70; ++i) {
    rows.push_back({numbered("C", i), numbered("ls/documentation/kit/c", i),
                    inheritanceOf({{numbered("c", i + 1), numbered("C", i + 1)}}), std::nullopt, numbered("C", i)});
  }
  return rows;
}

// The error page as its message; any other page as it stands.
std::string shown(const std::string& page) {
  // The error page is recognized by its fixed opening, and only the text between the body tags is
  // kept. A "?" stands in when those tags are absent.
  if (page.starts_with("<html><head><title>Error</title>")) {
    return "error page: " + QVString::substringBetweenString(page, "<body>", "</body>").value_or("?");
  }
  return page;
}

// Renders `urls` with the shared renderer in a fresh process whose Xcode 15
// store and docset index hold the pages above, and expects what each gave.
void expectPages(const std::vector<std::pair<std::string, bool>>& urls, const std::string& expected,
                 const std::function<std::string(QVXcode12Viewer&)>& more = nullptr) {
  // The lambda builds the whole installation and runs every request in a fresh process. Its
  // returned text is compared with `expected` as a single string.
  expectAnswerInFreshProcess(
      [&] {
        StoreEnvironment env;
        // Starts from the Xcode 15 defaults and reuses the first store's options. It drops topics,
        // images and the file image, adds the records above, and keeps only this store, named
        // "external".
        XcodeOptions options = XcodeOptions::xcode15();
        StoreOptions store = options.stores.front().second;
        store.topics = 0;
        store.images = 0;
        store.fileImage = false;
        store.extraRecords = storeRecords();
        options.stores = {{"external", store}};
        env.installXcode("Applications/Xcode.app", options);
        // The docset holds the index rows plus the resources inlined into each page. "s{}" and
        // "e{}" show up in head's style tag, and "prism" shows up in kEnd's script.
        DocsetLayout docset{env.root() / "Apple_API_Reference.docset"};
        writeDocsetIndex(docset.indexPath(), indexRows());
        writeFile(docset.documentsDir() / "Resources/style.css", "s{}");
        writeFile(docset.documentsDir() / "Resources/style_extras.css", "e{}");
        writeFile(docset.documentsDir() / "Resources/prism.js", "prism");
        // The parser's own path is set inside the docset layout before the shared helper is first
        // fetched and checked.
        QVCommandLineParser::sharedParser().setOwnPath(docset.programPath().string());
        QVXcodeHelper& helper = QVXcodeHelper::sharedXcodeHelper();
        helper.checkIfXcode12AtPath(helper.xcodePath());

        QVXcode12Viewer& viewer = QVXcode12Viewer::sharedViewer();
        // Gives the classic viewer the same shared node viewer that renders every request here.
        QVViewer::sharedClassicViewer().setXcode12Viewer(&viewer);
        std::string answers;
        // Each request gets the viewer's scheme prefix and its own test-mode flag. Its section
        // starts "== <url>", with " (testing)" added when the flag is set, followed by the shown
        // output.
        for (const auto& [url, testing] : urls) {
          viewer.setUrl("quor-apple-api://load?" + url);
          viewer.setIsTesting(testing);
          answers += "== " + url + (testing ? " (testing)" : "") + "\n" + shown(viewer.htmlOutput()) + "\n";
        }
        // Runs after the last URL, so the callback sees the viewer's state from that page. With an
        // empty URL list, the callback's text is the whole answer.
        if (more) answers += more(viewer);
        return answers;
      },
      expected);
}

// The page head puts the online and local addresses in HTML comments, then the title and the two
// inlined stylesheets.
std::string head(const std::string& online, const std::string& local, const std::string& title) {
  return "<!DOCTYPE html><html lang='en'><!--Online page at " + online + "--><!--Local page at " + local +
         "--><head><title>" + title +
         "</title><style type='text/css'>s{}e{}</style><meta charset='utf-8' /><meta "
         "id='quor_forced_page_platform' data-platform='quortoc2'><meta name='viewport' "
         "content='width=device-width, initial-scale=1.0' /></head><body class='quor_xcode12'>\n"
         "<div id='app'><div><main role='main' id='main' class='main' tabindex='0'>\n";
}

// A linked breadcrumb item that loads `key` by request key.
std::string crumb(const std::string& key, const std::string& name) {
  return "<li class='localnav-menu-item more'>\n<a href='quor-apple-api://load?request_key=" + key +
         "' class='localnav-menu-link'>" + name + "</a>\n</li>\n";
}

// The crumbs come first; the current page's title ends the list as an unlinked span.
std::string nav(const std::string& crumbs, const std::string& current) {
  return "<nav id='localnav' class='localnav' role='navigation'><div class='breadcrumb'>\n"
         "<ul class='localnav-menu-items' aria-label='Breadcrumb'>\n" +
         crumbs + "<li class='localnav-menu-item'><span class='localnav-menu-link current'>" + current +
         "</span></li>\n</ul>\n</div></nav>\n";
}

// The eyebrow is always "Class" here, because storePage sets that role heading.
std::string titleBlock(const std::string& title) {
  return "<h1 class='pagetitle'>\n<span class='eyebrow'>Class</span>\n<span class='pagetitle-name'>" + title +
         "</span>\n</h1>\n";
}

// The row of a page without content: the sidebar with `sidebar` (its
// sections) and the main column's note.
std::string row(const std::string& sidebar) {
  // The sidebar column comes first and holds `sidebar`. The main column carries only the
  // no-overview note, so row("") is a page with an empty sidebar.
  return "<div class='section section-content row'>\n"
         "<div class='topicsummary column large-3 medium-3 small-12 large-push-9 medium-push-9 small-push-0'>\n" +
         sidebar +
         "</div>\n"
         "<div class='primarycontent column large-9 medium-9 small-12 large-pull-3 medium-pull-3 small-pull-0'>\n"
         "<div class='topic-abstract'><div class='abstract formatted-content'>\n"
         "<p class='no-overview'>No overview available.</p>\n"
         "</div></div>\n</div>\n</div>\n";
}

// The items of an "Inherits From" list of (key, level, title).
std::string inheritsFromItems(const std::vector<std::tuple<std::string, int, std::string>>& items) {
  // Each level adds two &nbsp; inside the indent span: level 2 gives four, and level 0 gives an
  // empty span.
  std::string list;
  for (const auto& [key, level, title] : items) {
    list += "<li class='topicsummary-section-item overflow-visible'><a class='symbol-name' "
            "href='quor-apple-api://load?request_key=" +
            key + "'><code><span class='quor-indent'>";
    for (int i = 0; i < level; ++i) list += "&nbsp;&nbsp;";
    list += "</span>" + title + "</code></a></li>";
  }
  return list;
}

// An "Inherits From" section of the sidebar with items of (key, level, title).
std::string inheritsFrom(const std::vector<std::tuple<std::string, int, std::string>>& items) {
  // The sidebar copy of the list. inheritsFromSection repeats the same items after the main
  // column.
  return "<div class='topicsummary-section'><p class='topicsummary-section-label'>Inherits From</p><ul "
         "class='topicsummary-section-list'>\n" +
         inheritsFromItems(items) + "\n</ul></div>\n";
}

// The Relationships section after the main column with the same list.
std::string inheritsFromSection(const std::vector<std::tuple<std::string, int, std::string>>& items) {
  // The Relationships section that follows the row. It is built from the same items, so both
  // copies must agree.
  return "<section id='relationships' class='section alt-light'><div class='section-content'>\n<h2>Relationships</h2>\n"
         "<section class='task'><hr aria-hidden='true'><div class='task-section-heading row'><div class='column "
         "large-3 medium-3 small-12'><h3 class='task-title'>Inherits From</h3></div><div class='column large-9 "
         "medium-9 small-12'><div class='task-relationships'><ul class='task-relationships-list'>\n" +
         inheritsFromItems(items) + "\n</ul></div></div></div></section>\n</div></section>\n";
}

// A names B names A: the tree stops where A comes again.
const std::vector<std::tuple<std::string, int, std::string>> kWidgetAncestors = {
    {"ls/documentation/kit/a", 0, "A"}, {"ls/documentation/kit/b", 1, "B"}, {"ls/documentation/kit/a", 2, "A"}};
// Widget's sidebar and Relationships section, shared by two tests.
const std::string kWidgetRow = row(inheritsFrom(kWidgetAncestors)) + inheritsFromSection(kWidgetAncestors);

// The page end, with prism's script inlined.
constexpr std::string_view kEnd =
    "</main></div></div>\n<script type=\"text/javascript\">prism</script>\n</body></html>\n";

// Redirects with a zero-second refresh to `target`, which appears verbatim inside the quoted URL.
std::string redirect(const std::string& target) {
  return "<html><head><title>Redirecting to online page...</title><meta http-equiv='refresh' content=\"0;URL='" +
         target + "'\" /></head><body></body></html>\n";
}

// Crumbs come from the request key's prefixes that have docset rows. Widget gets only Kit. Gear
// gets Kit and Widget, with "Widget <T>" escaped as text.
TEST(StorePage, IsWrittenWholeWithCrumbsFromItsRequestKey) {
  const std::string widget = head("https://developer.apple.com/documentation/kit/widget",
                                  "doc://com.apple.documentation/documentation/kit/widget?language=swift", "Widget") +
                             nav(crumb("ls/documentation/kit", "Kit"), "Widget") + titleBlock("Widget") +
                             kWidgetRow + std::string(kEnd);
  // A chain of ancestors deeper than the tree shows: the first 64, linked
  // by their identifiers under the titles the docset index gives them.
  std::vector<std::tuple<std::string, int, std::string>> chain;
  // Level i holds C_i, so the deepest entry shown is C63 at level 63.
  for (int i = 0; i < 64; ++i) chain.emplace_back(numbered("ls/documentation/kit/c", i), i, numbered("C", i));
  // Names from the docset index are shown as text; "<" and ">" of the page's
  // address cannot end its comments.
  const std::string gear =
      head("https://developer.apple.com/documentation/kit/widget/gear",
           "doc://com.apple.documentation/documentation/kit/widget/gear?language=swift", "Gear") +
      nav(crumb("ls/documentation/kit", "Kit") + crumb("ls/documentation/kit/widget", "Widget &lt;T&gt;"), "Gear") +
      titleBlock("Gear") + row(inheritsFrom(chain)) + inheritsFromSection(chain) + std::string(kEnd);
  // No docset row exists for a-->b, so the only crumb is Kit and the sidebar is empty. ">" appears
  // as %3E in the addresses and as &gt; in the titles.
  const std::string arrows =
      head("https://developer.apple.com/documentation/kit/a--%3Eb",
           "doc://com.apple.documentation/documentation/kit/a--%3Eb?language=swift", "A--&gt;B") +
      nav(crumb("ls/documentation/kit", "Kit"), "A--&gt;B") + titleBlock("A--&gt;B") + row("") + std::string(kEnd);
  // All three pages are rendered in one process, in this order.
  expectPages({{"request_key=ls/documentation/kit/widget&language=swift", false},
               {"request_key=ls/documentation/kit/widget/gear&language=swift", false},
               {"request_key=ls/documentation/kit/a-->b&language=swift", false}},
              "== request_key=ls/documentation/kit/widget&language=swift\n" + widget + "\n" +
                  "== request_key=ls/documentation/kit/widget/gear&language=swift\n" + gear + "\n" +
                  "== request_key=ls/documentation/kit/a-->b&language=swift\n" + arrows + "\n");
}

TEST(StorePage, RedirectsRefusalsAndTheTestModeSkip) {
  // The message shown for the root page outside the vendor's documentation.
  const std::string unknown = "error page: Error: Unknown error encountered while generating HTML.\n";
  // The message shown both for key "as" and for the index_page request.
  const std::string refused = "error page: Error: Index pages are not supported in Quor yet.\n";
  // A data page rendered in full when test mode is off.
  const std::string data = head("https://developer.apple.com/documentation/kit/data",
                                "doc://com.apple.documentation/documentation/kit/data?language=swift", "Payload") +
                           nav(crumb("ls/documentation/kit", "Kit"), "Payload") + titleBlock("Payload") + row("") +
                           std::string(kEnd);
  // The "aj" page has no breadcrumb nav at all, and its local address is the bare key.
  const std::string aj = head("https://developer.apple.com/documentation/technologies",
                              "doc://com.apple.documentation/aj", "Technologies") +
                         titleBlock("Technologies") + row("") + std::string(kEnd);
  // The expected "tutorials/it&#39;s" shows that the apostrophe is escaped in the redirect target.
  // The testing data page yields an empty body between its heading and the next one.
  expectPages(
      {
          // Tutorials go to the vendor's site, found or not, without the
          // key's language prefix (and not without the "ls/" inside
          // "tutorials/").
          {"request_key=ls/tutorials/x&language=swift", false},
          {"request_key=lc/tutorials/it's", false},
          {"request_key=tutorials/y", false},
          {"request_key=ls/tutorials/present&language=swift", false},
          // So do landing pages; one without a place there fails.
          {"request_key=ls/documentation/kit/overview&language=swift", false},
          {"request_key=ls/documentation/kit/elsewhere&language=swift", false},
          // Index pages "as" and "ac" are refused, "aj" is not.
          {"request_key=as&language=swift", false},
          {"index_page=1&language=occ", false},
          {"request_key=aj&language=swift", false},
          // Data pages are skipped in test mode only; a page without kind
          // is never redirected.
          {"request_key=ls/documentation/kit/data", true},
          {"request_key=ls/documentation/kit/data", false},
          {"request_key=ls/documentation/kit/missing", false},
      },
      "== request_key=ls/tutorials/x&language=swift\n" + redirect("https://developer.apple.com/tutorials/x") +
          "== request_key=lc/tutorials/it's\n" + redirect("https://developer.apple.com/tutorials/it&#39;s") +
          "== request_key=tutorials/y\n" + redirect("https://developer.apple.com/tutorials/y") +
          "== request_key=ls/tutorials/present&language=swift\n" +
          redirect("https://developer.apple.com/tutorials/present") +
          "== request_key=ls/documentation/kit/overview&language=swift\n" +
          redirect("https://developer.apple.com/documentation/kit/overview") +
          "== request_key=ls/documentation/kit/elsewhere&language=swift\n" + unknown +
          "== request_key=as&language=swift\n" + refused + "== index_page=1&language=occ\n" + refused +
          "== request_key=aj&language=swift\n" + aj + "\n" + "== request_key=ls/documentation/kit/data (testing)\n\n" +
          "== request_key=ls/documentation/kit/data\n" + data + "\n" + "== request_key=ls/documentation/kit/missing\n" +
          "error page: <div class='container' style='margin-top:20px'><h3>Error: 404 Not Found</h3><p>Metadata does "
          "not exist in Xcode's database. Try to reinstall the Apple API Reference docset from Preferences > "
          "Downloads.</p></div><script>var link = document.getElementById('swiftlink'); link.href = "
          "window.location.href.replace('lc/', 'ls/').replace('language=occ', 'language=swift');</script>\n");
}

// Checks the tree stored on the viewer after rendering Widget, then calls
// fullInheritanceStartingWith directly on three starts.
TEST(StorePage, InheritanceFollowsTheStoredListsToAFiniteTree) {
  // Prints one line per entry, indented by its indentLevel in spaces, so levels 0, 1, 2 become
  // "A", " B", "  A".
  auto summary = [](QVXcode12Viewer& viewer) {
    std::string text;
    for (const json& entry : viewer.inheritances()) {
      text += std::string(entry.at("indentLevel").get<int64_t>(), ' ') + entry.at("title").get<std::string>() + "\n";
    }
    return text;
  };
  expectPages(
      {{"request_key=ls/documentation/kit/widget&language=swift", false}},
      "== request_key=ls/documentation/kit/widget&language=swift\n" +
          head("https://developer.apple.com/documentation/kit/widget",
               "doc://com.apple.documentation/documentation/kit/widget?language=swift", "Widget") +
          nav(crumb("ls/documentation/kit", "Kit"), "Widget") + titleBlock("Widget") + kWidgetRow + std::string(kEnd) +
          "\n" +
          // A names B names A: A is not expanded again.
          "A\n B\n  A\n"
          "identifiers: 3, titles [\"A\",\"B\",\"A\"], levels [0,1,2]\n"
          // Entries sorted by title without regard to case, each followed by
          // its own ancestors.
          "a\n Y\nB\n"
          // A chain of 71 stops after 64 levels.
          "64 entries, the last C63 at level 63\n"
          // Ten pages naming each other: each path through them ends at the
          // first page it names again, and the tree at 4,096 entries.
          "4096 entries, 11 levels deep, no repeated page expanded\n",
      [&](QVXcode12Viewer& viewer) {
        std::string text = summary(viewer);
        // The page's first relationship section carries the flattened tree as parallel arrays, one
        // slot per entry: three identifiers, titles A, B, A and levels 0, 1, 2.
        const json& section = viewer.json()["relationshipsSections"][0];
        text += "identifiers: " + std::to_string(section["identifiers"].size()) + ", titles " +
                section["titles"].dump() + ", levels " + section["indentLevels"].dump() + "\n";

        // B2 has no docset row, so it stays bare. X (titled "a") gets Y from its row. The expected
        // "a" before "B" shows the sort ignores case.
        viewer.setInheritances(viewer.fullInheritanceStartingWith(json::parse(R"([{"identifier": ")" +
                                                                              std::string(kDoc) + R"(b2", "title": "B"},
                            {"identifier": ")" + std::string(kDoc) + R"(x", "title": "a"}])"),
                                                                  0));
        text += summary(viewer);

        // Starting from C0, the 71-link chain is cut at 64 entries, the last being C63 at level
        // 63.
        const json chain = viewer.fullInheritanceStartingWith(
            json::parse(R"([{"identifier": ")" + std::string(kDoc) + R"(c0", "title": "C0"}])"), 0);
        text += std::to_string(chain.size()) + " entries, the last " + chain.back()["title"].get<std::string>() +
                " at level " + chain.back()["indentLevel"].dump() + "\n";

        // Starting from W0 in the ten-way graph.
        const json wide = viewer.fullInheritanceStartingWith(
            json::parse(R"([{"identifier": ")" + std::string(kDoc) + R"(w0", "title": "W0"}])"), 0);
        int64_t deepest = 0;
        bool expanded = false;
        std::vector<std::string> path;
        // `path` keeps the titles of the current entry's ancestors, trimmed to its level. For
        // example, at level 2 `path` is [W0, Wk]. A title already in `path` counts as repeated,
        // and the flag is set if the next entry is deeper, meaning it was expanded.
        for (size_t i = 0; i < wide.size(); ++i) {
          const int64_t level = wide[i]["indentLevel"].get<int64_t>();
          deepest = std::max(deepest, level);
          path.resize(static_cast<size_t>(level));
          const bool repeated = std::find(path.begin(), path.end(), wide[i]["title"]) != path.end();
          if (repeated && i + 1 < wide.size() && wide[i + 1]["indentLevel"].get<int64_t>() > level) expanded = true;
          path.push_back(wide[i]["title"].get<std::string>());
        }
        // Levels are zero-based, so a deepest level of 10 reports 11 levels.
        text += std::to_string(wide.size()) + " entries, " + std::to_string(deepest + 1) + " levels deep, " +
                (expanded ? "a repeated page expanded" : "no repeated page expanded") + "\n";
        return text;
      });
}

// Starts in Swift and follows the other-language link twice: to the Objective-C page, then back
// again.
TEST(StorePage, TheOtherLanguageIsLinkedToThePageInThatLanguage) {
  // Follows the link of the sidebar's other language and tells what each
  // page lists.
  auto languagesOf = [](const std::string& html) {
    // Takes the language list from after its sidebar label up to the list's end. "(none)" is used
    // when the page has no such section.
    return QVString::substringBetweenString(html, "<p class='topicsummary-section-label'>Language</p>", "</ul></div>")
        .value_or("(none)");
  };
  // No URLs are given; the callback does all the loading itself.
  expectPages(
      {},
      "Bilingual: <ul class='topicsummary-section-list'>\n"
      "<li class='topicsummary-section-item languages-list-item current-language'><span aria-label='Swift: Current "
      "language' aria-disabled='true' data-language='swift'>Swift</span></li>\n"
      "<li class='topicsummary-section-item languages-list-item'><a "
      "href='quor-apple-api://load?request_key=/documentation/kit/bilingual&language=occ' "
      "data-language='occ'>Objective-C</a></li>\n\n"
      "KTBilingual: <ul class='topicsummary-section-list'>\n"
      "<li class='topicsummary-section-item languages-list-item'><a "
      "href='quor-apple-api://load?request_key=/documentation/kit/bilingual&language=swift' "
      "data-language='swift'>Swift</a></li>\n"
      "<li class='topicsummary-section-item languages-list-item current-language'><span aria-label='Objective-C: "
      "Current language' aria-disabled='true' data-language='occ'>Objective-C</span></li>\n\n"
      "Bilingual\n",
      [&](QVXcode12Viewer& viewer) {
        std::string text;
        std::string url = "quor-apple-api://load?request_key=ls/documentation/kit/bilingual&language=swift";
        // Passes 0 and 1 record title and languages and then follow a link. Pass 2 records only
        // the title before breaking, so the text ends "Bilingual\n".
        for (int i = 0; i < 3; ++i) {
          viewer.setUrl(url);
          const std::string html = viewer.htmlOutput();
          text += QVString::substringBetweenString(html, "<span class='pagetitle-name'>", "</span>").value_or("?");
          if (i == 2) break;
          const std::string languages = languagesOf(html);
          text += ": " + languages + "\n";
          // The current language is a span, not a link, so the first href is the other language's
          // link. Its key is the bare path without "ls/", and it is loaded as given.
          url = QVString::substringBetweenString(languages, "<a href='", "'").value_or("?");
        }
        return text + "\n";
      });
}

}  // namespace
