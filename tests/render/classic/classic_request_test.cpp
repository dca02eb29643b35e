// Which page an internal URL names, and the walks over its page JSON, against
// the classic fixture store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/ClassicFixture.h"
#include "fixtures/QueryLog.h"
#include "foundation/QVRenderingError.h"
#include "render/classic/QVViewer.h"

namespace {

using nlohmann::json;
using vantel::test::ClassicFixture;

// Every URL the tests build is this prefix plus a query; `grab` appends the query unchanged, so
// any escaping must already be in the query.
constexpr std::string_view kLoad = "quor-apple-api://load?";
// Keys starting "ls/" are Swift pages and "lc/" Objective-C ones, as the language cases below
// show: kWidget and kWidgetOcc are the two language pages of topic 200.
const std::string kWidget = "ls/documentation/fixturekit/widget";
const std::string kWidgetOcc = "lc/documentation/fixturekit/widget";
const std::string kDraw = "ls/documentation/fixturekit/widget/1000201-draw";
const std::string kRegister = "lc/documentation/fixturekit/1000700-fkwidgetregister";
// Answered when nothing resolves a key: an empty query, an unknown topic id, or an empty
// request_key with topic 201.
const std::string kNoRequestKey = "Error: 404 Not Found. Request key does not exist in Xcode's database.";
const std::string kNoMetadata =
    "Error: 404 Not Found. Metadata does not exist in Xcode's database. Try to reinstall the Apple API Reference "
    "docset from Preferences > Downloads.";
// Answered for stored pages whose JSON is an array or a number; a stored string is answered as
// that string, markup included.
const std::string kUnknownMetadata = "Error: Unknown error while processing metadata.";

class ClassicRequest : public ::testing::Test {
 protected:
  // The in-process fixture store is set up once, before the suite's first test, and shared by
  // every test.
  static void SetUpTestSuite() { ClassicFixture::inProcess(); }

  // grabJSON of a fresh renderer for the query `query`.
  json grab(std::string_view query) {
    // grabJSON reads the URL given here, so it must be set before each grab.
    viewer_.setUrl(std::string(kLoad) + std::string(query));
    return viewer_.grabJSON();
  }

  // gtest builds a new fixture for each TEST_F, so each test starts with a new viewer, but the
  // cases inside one test share it.
  QVViewer viewer_;
};

TEST_F(ClassicRequest, ResolvesTheRequestKey) {
  struct Case {
    std::string query;
    // std::nullopt means no key was resolved at all, while an empty string means the empty
    // request_key itself was kept.
    std::optional<std::string> key;  // the resolved request key
  };
  const std::vector<Case> cases = {
      {"request_key=" + kWidget + "&language=swift", kWidget},
      {"request_key=" + kWidget, kWidget},
      // A Swift key asked for in Objective-C gives the Objective-C page of
      // its topic, or stays when the topic has none.
      {"request_key=" + kWidget + "&language=occ", kWidgetOcc},
      {"request_key=" + kDraw + "&language=occ", kDraw},
      {"request_key=" + kWidgetOcc + "&language=swift", kWidget},
      // By topic id, in the language asked for, else in the other one.
      {"topic_id=200&language=occ", kWidgetOcc},
      {"topic_id=200&language=swift", kWidget},
      {"topic_id=700&language=swift", kRegister},
      {"request_key=&topic_id=201", std::string()},
      // By USR, percent-escaped, only when neither key nor topic gave one.
      {"usr=c%3Aobjc%28cs%29FKWidget&language=swift", kWidget},
      {"usr=c:objc(cs)FKWidget", kWidget},
      {"topic_id=201&language=swift&usr=c%3Aobjc%28cs%29FKWidget", kDraw},
      {"topic_id=99999&language=swift&usr=c%3Aobjc%28cs%29FKWidget", kWidget},
      {"usr=c%3Aobjc%28cs%29Nothing", std::nullopt},
      {"", std::nullopt},
      // The first "key=" anywhere counts, and nothing but usr is decoded.
      {"topic_id=200&xlanguage=occ", kWidgetOcc},
      {"request_key=ls%2Fdocumentation%2Ffixturekit%2Fwidget", "ls%2Fdocumentation%2Ffixturekit%2Fwidget"},
  };
  // The viewer is reused, so a stale key would break a later nullopt case, such as the unknown USR
  // that follows a resolving one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    grab(c.query);
    EXPECT_EQ(viewer_.requestKey(), c.key);
  }
}

// Each answer is either a JSON string (the error text) or the page object itself.
TEST_F(ClassicRequest, AnswersTheStoreOrOneOfItsTexts) {
  const std::vector<std::pair<std::string, json>> cases = {
      {"", kNoRequestKey},
      {"topic_id=99999&language=swift", kNoRequestKey},
      {"request_key=&topic_id=201", kNoRequestKey},
      {"request_key=ls/documentation/fixturekit/maponly&language=swift", kNoMetadata},
      {"request_key=x", kNoMetadata},
      {"request_key=ls/documentation/fixturekit/stringpage", "Error: The store could not <b>convert</b> this page."},
      {"request_key=ls/documentation/fixturekit/arraypage", kUnknownMetadata},
      {"request_key=ls/documentation/fixturekit/numberpage", kUnknownMetadata},
  };
  for (const auto& [query, answer] : cases) {
    SCOPED_TRACE(query);
    EXPECT_EQ(grab(query), answer);
  }
  // Topic id 200 under "i" is the same topic that topic_id=200 resolves to kWidget.
  const json page = grab("request_key=" + kWidget + "&language=swift");
  ASSERT_TRUE(page.is_object());
  EXPECT_EQ(page["i"], 200);
}

// Here the viewer throws QVRenderingError instead of answering with an error text.
TEST_F(ClassicRequest, AKeyTooShortForItsLanguageFails) {
  // The topic would resolve; the key is checked first.
  for (const char* query : {"request_key=x&language=swift", "request_key=&language=occ&topic_id=200"}) {
    SCOPED_TRACE(query);
    viewer_.setUrl(std::string(kLoad) + query);
    EXPECT_THROW(viewer_.grabJSON(), QVRenderingError);
  }
}

// Parameter names and values match in any case, and the rewritten URL is lower case; only index
// page 1 with language occ gives "ac", other pages give "as" in Swift. In the fourth case the
// language before index_page is not taken, and in the last "index_page=1" inside another value
// still counts.
TEST_F(ClassicRequest, IndexPagesAreWrappedAndTheURLRewritten) {
  struct Case {
    std::string query;
    std::string url;
    std::string language;
  };
  const std::vector<Case> cases = {
      {"index_page=1&language=occ", "quor-apple-api://load?request_key=ac&language=occ", "occ"},
      {"INDEX_PAGE=1&LANGUAGE=OCC", "quor-apple-api://load?request_key=ac&language=occ", "occ"},
      {"index_page=10", "quor-apple-api://load?request_key=as&language=swift", "swift"},
      {"language=occ&index_page=1", "quor-apple-api://load?request_key=as&language=swift", "swift"},
      {"request_key=ls/documentation/fixturekit&x=index_page=1", "quor-apple-api://load?request_key=as&language=swift",
       "swift"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const json page = grab(c.query);
    EXPECT_EQ(viewer_.url(), c.url);
    EXPECT_EQ(page["l"], c.language);
    // The index page's own JSON is wrapped under "Index_Page" of the answered page.
    EXPECT_EQ(page["Index_Page"], ClassicFixture::pageJSON(c.language == "occ" ? "ac" : "as"));
  }
  EXPECT_EQ(grab("request_key=aj")["l"], "javascript");
}

TEST_F(ClassicRequest, GenericConstraintsAreGatheredInOrder) {
  // The three constraints must appear in this order; the widget page has none, so the key is
  // absent rather than an empty list.
  EXPECT_EQ(grab("request_key=ls/documentation/fixturekit/widgetdrawing")["Generic_Constraints"],
            json({"Self : <rt>Widget</rt>", "Element : Collection<Int>", "Element.Index == Int"}));
  EXPECT_FALSE(grab("request_key=" + kWidget).contains("Generic_Constraints"));
}

TEST_F(ClassicRequest, ReferencesComeFromEveryMapAndTheFirstOneWins) {
  grab("request_key=" + kWidget);
  // "o" comes before "sa" in the key order: its record of 201 has no "cd".
  EXPECT_EQ(viewer_.references()["201"], json({{"r", "symbol"}, {"t", {{"x", "draw(in:)"}}}}));
  EXPECT_TRUE(viewer_.references().contains("widget-diagram"));
  EXPECT_TRUE(viewer_.references().contains("2202"));
  // Each page starts afresh.
  grab("request_key=ls/documentation/fixturekit/drawing-widgets");
  EXPECT_FALSE(viewer_.references().contains("widget-diagram"));
  EXPECT_EQ(viewer_.references()["600"]["r"], "sampleCode");

  // populateReferencesFromJSON adds to the current map and keeps the first value of a key, so the
  // map is cleared first. In this input "1" keeps "first" over the later "later", the "f" array is
  // searched inside for maps, and record "4" is kept whole while its inner "5" is collected as
  // well.
  viewer_.references() = json::object();
  viewer_.populateReferencesFromJSON(json::parse(R"([
    [{"f": {"1": "first", "2": "two"}}],
    {"a": {"f": {"1": "later"}}, "f": ["not a map", {"f": {"3": "inside an array"}}]},
    {"z": {"f": {"4": {"f": {"5": "in a record"}}}}}
  ])"));
  EXPECT_EQ(viewer_.references(), json::parse(R"({"1": "first", "2": "two", "3": "inside an array",
                                                   "4": {"f": {"5": "in a record"}}, "5": "in a record"})"));
}

TEST_F(ClassicRequest, PrunesSeeAlsoAndAdoptedByEntriesWithoutPages) {
  // On the framework landing page only 500 survives in See Also.
  viewer_.setJson(grab("request_key=ls/documentation/fixturekit"));
  viewer_.removeInvalidSeeAlsoIDs();
  EXPECT_EQ(viewer_.json()["sa"]["is"], json({500}));

  // 777 is a pseudoSymbol record without a page and goes at both of its places; 201 goes because
  // its container 9999 has no page, while 4 stays through its container 200.
  viewer_.setJson(json::parse(R"({"sa": {"is": [777, 500, 777, 201, 9, "300", 4], "f": {
      "777": {"r": "pseudoSymbol"}, "500": {"r": "article"}, "201": {"r": "containerSymbol", "cd": 9999},
      "300": {"r": "collectionGroup"}, "4": {"r": "symbol", "cd": 200}}},
    "ab": [{"i": 8888, "nm": "x"}, {"i": 200, "nm": "Widget"}, {"i": 8888, "nm": "x"}, {"nm": "no id"},
           {"i": "300", "nm": "WidgetDrawing"}]})"));
  viewer_.removeInvalidSeeAlsoIDs();
  // Adopted-by entries go when their id has no page (both 8888 entries) or when they have no id;
  // the string id "300" is still found.
  viewer_.removeInvalidAdoptedBys();
  // Symbol references count by their container when they have one; ids
  // without a record, or of other roles, stay.
  EXPECT_EQ(viewer_.json()["sa"]["is"], json::parse(R"([500, 9, "300", 4])"));
  EXPECT_EQ(viewer_.json()["ab"], json::parse(R"([{"i": 200, "nm": "Widget"}, {"i": "300", "nm": "WidgetDrawing"}])"));

  // Pages without those lists are left alone.
  viewer_.setJson(json::parse(R"({"sa": {"x": "<seeAlso/>"}, "ab": "not a list"})"));
  // A copy taken before pruning, so that any change at all shows.
  const json before = viewer_.json();
  viewer_.removeInvalidSeeAlsoIDs();
  viewer_.removeInvalidAdoptedBys();
  EXPECT_EQ(viewer_.json(), before);
}

TEST_F(ClassicRequest, ARequestAskedAgainCostsNoQuery) {
  const std::vector<std::string> queries = {
      "request_key=" + kWidget + "&language=occ",
      "request_key=" + kDraw + "&language=occ",
      "request_key=" + kWidgetOcc + "&language=swift",
      "topic_id=700&language=swift",
      "usr=c%3Aobjc%28cs%29FKWidget",
      "topic_id=99999&language=swift",
      "request_key=ls/documentation/fixturekit/maponly",
      "request_key=ls/documentation/fixturekit",
      "index_page=1",
  };
  // Each pass grabs every query and prunes its page, touching every path that may reach the
  // databases, including not-found answers such as topic 99999 and the map-only key.
  auto pass = [&] {
    for (const std::string& query : queries) {
      viewer_.setJson(grab(query));
      viewer_.removeInvalidSeeAlsoIDs();
      viewer_.removeInvalidAdoptedBys();
    }
  };
  // The first pass runs before the log starts, so it may fill the caches.
  pass();
  QVXcodeHelper& store = QVXcodeHelper::sharedXcodeHelper();
  vantel::test::QueryLog log;
  log.watch(store.cacheDB());
  log.watch(store.mapDB());
  log.watch(store.docsetDB());
  pass();
  log.stop(store.cacheDB());
  log.stop(store.mapDB());
  log.stop(store.docsetDB());
  // No statement on any of the three databases means every second answer came from memory.
  EXPECT_EQ(log.statements(), std::vector<std::string>());
}

}  // namespace
