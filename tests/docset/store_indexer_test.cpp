// The store docset: the generate command run end to end on Xcode fixtures
// (its lines, gates, rows and failures), and the pieces of its walk: the
// canonical request key, the progress line and the parent fix-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "docset/QVIndexer.h"
#include "docstore/QVXcodeHelper.h"
#include "fixtures/ForkedRun.h"
#include "fixtures/FreshProcess.h"
#include "fixtures/GenerateRun.h"
#include "fixtures/LocalHttpServer.h"
#include "fixtures/StoreEnvironment.h"
#include "fixtures/StopAtStep.h"
#include "fixtures/TreeSnapshot.h"
#include "foundation/QVCommandLineParser.h"
#include "foundation/QVDatabase.h"
#include "foundation/QVPlist.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vantel::test;

namespace {

const std::string kPreparing = "Label: Preparing...";
const std::string kDone = "Progress: 100.0%. Label: Indexing...";
const std::string kWriteFailed = "Error: Couldn't write docset. Check disk space and try again.";

// A finished docset of an earlier run, which a failed run must leave alone.
void makeOldDocset(const fs::path& docset) {
  writeFile(docset / "Contents/Info.plist", "old info");
  writeFile(docset / "Contents/Resources/docSet.dsidx", "old index");
  writeFile(docset / "Contents/Resources/Documents/Vantel", "old program");
}

// An Xcode 11 store (short-key pages in the refs layout, LZFSE) of `topics`
// topics in both languages.
XcodeOptions xcode11Store(size_t topics) {
  XcodeOptions options = XcodeOptions::xcode11();
  options.stores[0].second.topics = topics;
  return options;
}

// An Xcode 15 store holding only `pages` (render JSON, brotli).
XcodeOptions xcode15Store(std::vector<StoreRecord> pages) {
  XcodeOptions options = XcodeOptions::xcode15();
  StoreOptions& store = options.stores[0].second;
  store.topics = 0;
  store.images = 0;
  store.fileImage = false;
  store.extraRecords = std::move(pages);
  return options;
}

// One render JSON page of the store under `key`. `url` is the part after
// "doc://com.apple.documentation/documentation/".
struct Page {
  std::string key, url, language, title, kind;
  std::optional<std::pair<std::string, std::string>> parent = std::nullopt;  // url part, title
  std::string declaration = "";  // Objective-C declaration text
};

StoreRecord record(const Page& page) {
  const std::string prefix = "doc://com.apple.documentation/documentation/";
  json body = {{"identifier", {{"url", prefix + page.url}, {"interfaceLanguage", page.language}}},
               {"kind", "symbol"},
               {"metadata", {{"title", page.title}, {"symbolKind", page.kind}}}};
  if (page.parent) {
    const std::string parentURL = prefix + page.parent->first;
    body["hierarchy"] = {{"paths", json::array({json::array({parentURL})})}};
    body["references"] = json::object({{parentURL, {{"title", page.parent->second}}}});
  }
  if (!page.declaration.empty()) {
    json token = {{"kind", "text"}, {"text", page.declaration}};
    json declaration = {{"tokens", json::array({token})}};
    json section = {{"kind", "declarations"}, {"declarations", json::array({declaration})}};
    body["primaryContentSections"] = json::array({section});
  }
  StoreRecord stored;
  stored.key = page.key;
  stored.bytes = body.dump();
  stored.topicId = std::to_string(std::hash<std::string>()(page.key) % 1000000);
  stored.referencePath = page.url;
  stored.sourceLanguage = page.language == "swift" ? "0" : "1";
  stored.language = page.language;
  stored.canonicalKey = (page.language == "swift" ? "ls/documentation/" : "lc/documentation/") + page.url;
  stored.title = page.title;
  return stored;
}

StoreRecord rawRecord(const std::string& key, const std::string& bytes) {
  StoreRecord stored;
  stored.key = key;
  stored.bytes = bytes;
  stored.topicId = "1";
  stored.referencePath = key;
  stored.sourceLanguage = "0";
  return stored;
}

std::string entryPath(const std::string& canonicalKey, const std::string& language, const std::string& menu,
                      const std::string& name) {
  return "quor-apple-api://load?request_key=" + canonicalKey + "#<quor_entry_language=" + language +
         "><quor_entry_menuDescription=" + menu + "><quor_entry_name=" + name + ">";
}

}  // namespace

// ---- pieces of the walk ----

TEST(StoreIndexerPieces, CanonicalRequestKeyFromTheIdentifier) {
  struct Case {
    json page;
    std::string expected;
  } cases[] = {
      {{{"identifier", {{"url", "doc://com.apple.documentation/documentation/uikit/uiview"}, {"interfaceLanguage", "swift"}}}},
       "ls/documentation/uikit/uiview"},
      {{{"identifier", {{"url", "doc://com.apple.documentation/documentation/uikit/uiview"}, {"interfaceLanguage", "occ"}}}},
       "lc/documentation/uikit/uiview"},
      // Another language, or none: no prefix.
      {{{"identifier", {{"url", "doc://com.apple.documentation/documentation/js"}, {"interfaceLanguage", "data"}}}},
       "documentation/js"},
      {{{"identifier", {{"url", "doc://com.apple.documentation/documentation/js"}}}}, "documentation/js"},
      // Every occurrence goes; other bundles keep their form.
      {{{"identifier", {{"url", "doc://com.apple.documentation/doc://com.apple.documentation/x"}, {"interfaceLanguage", "swift"}}}},
       "ls/x"},
      {{{"identifier", {{"url", "doc://auth0.Auth0/documentation/Auth0/Auth0"}, {"interfaceLanguage", "swift"}}}},
       "ls/doc://auth0.Auth0/documentation/Auth0/Auth0"},
      // No usable URL: the store key.
      {{{"identifier", {{"url", ""}, {"interfaceLanguage", "swift"}}}}, "STOREKEY"},
      {{{"identifier", {{"url", 12}, {"interfaceLanguage", "swift"}}}}, "STOREKEY"},
      {{{"identifier", "doc://com.apple.documentation/documentation/x"}}, "STOREKEY"},
      {{{"t", {{"x", "Title"}}}}, "STOREKEY"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QVIndexer::canonicalRequestKey(c.page, "STOREKEY"), c.expected) << c.page.dump();
  }
}

TEST(StoreIndexerPieces, ProgressLinesPrintSixDecimals) {
  EXPECT_EQ(QVIndexer::progressLine(2000, 4000), "Progress: 50.000000%. Label: Indexing...");
  EXPECT_EQ(QVIndexer::progressLine(4000, 4000), "Progress: 100.000000%. Label: Indexing...");
  EXPECT_EQ(QVIndexer::progressLine(2000, 30000), "Progress: 6.666667%. Label: Indexing...");
}

TEST(StoreIndexerPieces, ParentPlaceholderFixUp) {
  const std::map<std::string, std::string> names = {
      {"ls/documentation/kit/widget", "Widget"},
      {"lc/documentation/appkit/nsview", "NSView"},
      {"ls/documentation/kit/gadget-swift.struct", "Gadget"},
      {"ls/documentation/kit/storekey", "Stored"},
      {"ls/documentation/kit/untitled", ""},
      {"ls/documentation/kit/a b", "A & B"},
  };
  const std::map<std::string, std::string> aliases = {{"ls/documentation/kit/aliased", "ls/documentation/kit/storekey"}};
  std::vector<std::string> aliasesAsked;
  QVIndexer::TitleSources sources;
  sources.title = [&](const std::string& key) -> std::optional<std::string> {
    auto found = names.find(key);
    return found == names.end() ? std::nullopt : std::optional(found->second);
  };
  sources.alias = [&](const std::string& key) -> std::optional<std::string> {
    aliasesAsked.push_back(key);
    auto found = aliases.find(key);
    return found == aliases.end() ? std::nullopt : std::optional(found->second);
  };

  auto placeholder = [](const std::string& key) { return "%7Bname_for_requestKey:" + key + "request_key%7D"; };
  const std::string base = "quor-apple-api://load?request_key=ls/documentation/kit/x#<quor_entry_language=swift>";
  auto menuPath = [&](const std::string& menu) {
    return base + "<quor_entry_menuDescription=" + menu + ".x><quor_entry_name=x>";
  };
  struct Case {
    std::string path;
    std::optional<std::string> expected;
  } cases[] = {
      {menuPath(placeholder("ls/documentation/kit/widget")), menuPath("Widget")},
      // Known only through its other language's key.
      {menuPath(placeholder("ls/documentation/appkit/nsview")), menuPath("NSView")},
      {menuPath(placeholder("LS/documentation/appkit/nsview")), menuPath("NSView")},
      // Through an alternate spelling, through the store key.
      {menuPath(placeholder("ls/documentation/kit/gadget")), menuPath("Gadget")},
      {menuPath(placeholder("ls/documentation/kit/aliased")), menuPath("Stored")},
      // Unknown "simd_" types are named by themselves; other unknown parents
      // (an empty title counts as unknown) leave an empty value.
      {menuPath(placeholder("ls/documentation/simd/simd_float4")), menuPath("simd_float4")},
      {menuPath(placeholder("ls/documentation/simd/SIMD_Quatf/")), menuPath("SIMD_Quatf")},
      {menuPath(placeholder("ls/documentation/kit/ghost")), menuPath("")},
      {menuPath(placeholder("ls/documentation/kit/untitled")), menuPath("")},
      // The key is percent-decoded; the title is escaped.
      {menuPath(placeholder("ls/documentation/kit/a%20b")), menuPath("A%20&%20B")},
      // Markers are found without regard to case.
      {menuPath("%7bNAME_FOR_REQUESTKEY:ls/documentation/kit/widgetREQUEST_KEY%7d"), menuPath("Widget")},
      // Rows left alone: no placeholder, an empty key, a key that does not decode.
      {menuPath("Widget"), std::nullopt},
      {menuPath(placeholder("")), std::nullopt},
      {menuPath("%7Bname_for_requestKey:ls/documentation/kit/widget"), std::nullopt},
      {menuPath(placeholder("ls/documentation/kit/%zz")), std::nullopt},
      {menuPath(placeholder("ls/documentation/kit/%C3")), std::nullopt},
      {menuPath(placeholder("ls/documentation/kit/%FF%FE")), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QVIndexer::pathWithParentTitle(c.path, sources), c.expected) << c.path;
  }
  // A title found under the key itself asks for no alias.
  aliasesAsked.clear();
  QVIndexer::pathWithParentTitle(menuPath(placeholder("ls/documentation/kit/widget")), sources);
  EXPECT_TRUE(aliasesAsked.empty());
}

TEST(StoreIndexerPieces, IndexTotalCountCountsLineFeedsOfTheIndexFiles) {
  expectAnswerInFreshProcess(
      [] {
        StoreEnvironment env;
        const FixtureXcode xcode = env.installXcode("Applications/Xcode.app", XcodeOptions::xcode11());
        writeFile(xcode.store().folder() / "0.txt", "a\nb\nc\n");
        writeFile(xcode.store().folder() / "1.txt", "d\ne");
        QVIndexer& indexer = QVIndexer::sharedIndexer();
        std::string answer = std::to_string(indexer.getIndexTotalCount());
        indexer.setIsDump(true);
        answer += " " + std::to_string(indexer.getIndexTotalCount());
        fs::remove(xcode.store().folder() / "1.txt");
        answer += " " + std::to_string(indexer.getIndexTotalCount());
        indexer.setIsDump(false);
        return answer;
      },
      "4 40 30");
}

// ---- the generate command ----

TEST(StoreIndexerRun, LinesOfAnXcode11StoreByHostBuild) {
  GenerateRun run;
  run.install(xcode11Store(2000));  // 4000 pages

  RunResult quiet = run.generate(250);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.status, 0);

  RunResult talking = run.generate(251);
  EXPECT_EQ(talking.out, kPreparing + "\nProgress: 50.000000%. Label: Indexing...\n"
                         "Progress: 100.000000%. Label: Indexing...\n" + kDone + "\n");
  EXPECT_EQ(talking.err, "");
  EXPECT_EQ(talking.status, 0);

  EXPECT_EQ(folderNames(run.output()), std::vector<std::string>{"Apple_API_Reference.docset"});
  EXPECT_EQ(run.rows("SELECT COUNT(*) FROM cache"), TableRows{{"4000"}});
  EXPECT_EQ(run.rows("SELECT COUNT(*) FROM cache WHERE request_key = request_key_alias"), TableRows{{"4000"}});
  // Short-key pages have no variants: each is listed in both languages.
  EXPECT_EQ(run.rows("SELECT COUNT(*) FROM searchIndex"), TableRows{{"8000"}});
  const std::string key = "ls/documentation/appkit/vtwidget64";
  EXPECT_EQ(run.rows("SELECT name, type, path FROM searchIndex WHERE path LIKE '%request_key=" + key + "#%' ORDER BY id"),
            (TableRows{{"VTWidget64", "Class", entryPath(key, "occ", "VTWidget64", "VTWidget64")},
                       {"VTWidget64", "Class", entryPath(key, "swift", "VTWidget64", "VTWidget64")}}));
  EXPECT_EQ(run.rows("SELECT name, request_key, inheritance, usr FROM cache WHERE request_key_alias = 'lc/documentation/uikit/vtwidget65'"),
            (TableRows{{"VTWidget65", "lc/documentation/uikit/vtwidget65", "NULL", "c:objc(cs)VTWidget65"}}));

  // The docset carries the program and the store.
  const fs::path documents = run.docset() / "Contents/Resources/Documents";
  EXPECT_EQ(readFile(documents / "Vantel"), readFile(toolProgram()));
  EXPECT_EQ(readFile(documents / "bin/Vantel"), readFile(toolProgram()));
  EXPECT_TRUE(fs::is_regular_file(documents / "Resources/style.css"));
  for (const char* name : {"cache.db", "map.db", "version.plist"}) {
    EXPECT_TRUE(fs::is_regular_file(documents / name)) << name;
  }
  EXPECT_EQ(folderNames(documents / "fs"), folderNames(run.xcode().store().fsPath()));
  const json info = QVPlist::readFile((run.docset() / "Contents/Info.plist").string()).value_or(json());
  EXPECT_EQ(info.value("XcodeDocsVersion", ""), run.docsVersion());
  EXPECT_EQ(info.value("quorIndexFilePath", ""), "quor-apple-api://load?index_page=1");
  EXPECT_EQ(info.value("CFBundleName", ""), "Apple API Reference");
}

TEST(StoreIndexerRun, EveryKindOfStoreBecomesADocset) {
  struct Case {
    const char* what;
    XcodeOptions options;
    // Short-key pages name no variants, so each is listed under both languages.
    int64_t searchRows;
  } cases[] = {
      {"Xcode 8: one response row per page, LZFSE", XcodeOptions::xcode8(), 64},
      {"Xcode 11: refs and blobs, short-key pages", XcodeOptions::xcode11(), 64},
      {"Xcode 12: render JSON, LZFSE", XcodeOptions::xcode12(), 32},
      {"Xcode 15: render JSON, brotli", XcodeOptions::xcode15(), 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GenerateRun run;
    run.install(c.options);
    RunResult result = run.generate(1012);
    EXPECT_EQ(result.out, kPreparing + "\n" + kDone + "\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(run.rows("SELECT COUNT(*) FROM cache"), TableRows{{"32"}});
    EXPECT_EQ(run.rows("SELECT COUNT(*) FROM searchIndex"), TableRows{{std::to_string(c.searchRows)}});
    EXPECT_EQ(run.rows("SELECT COUNT(*) FROM searchIndex WHERE path LIKE '%name_for_requestKey%'"), TableRows{{"0"}});
    EXPECT_EQ(run.rows("PRAGMA integrity_check"), TableRows{{"ok"}});
  }
}

TEST(StoreIndexerRun, Xcode12StoreNeedsHostBuild934) {
  GenerateRun run;
  run.install(XcodeOptions::xcode15());
  const std::string refusal = kPreparing + "\n" + std::string(QVIndexer::kXcode12Line) + "\n";

  // Told before any folder is made.
  RunResult refused = run.generate(933);
  EXPECT_EQ(refused.out, refusal);
  EXPECT_EQ(refused.status, 1);
  EXPECT_FALSE(fs::exists(run.output()));

  makeOldDocset(run.docset());
  const auto before = treeSnapshot(run.output());
  refused = run.generate(933);
  EXPECT_EQ(refused.out, refusal);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(treeSnapshot(run.output()), before);

  RunResult accepted = run.generate(934);
  EXPECT_EQ(accepted.out, kPreparing + "\n" + kDone + "\n");
  EXPECT_EQ(accepted.status, 0);
  EXPECT_EQ(run.rows("SELECT COUNT(*) FROM cache"), TableRows{{"32"}});
  const json info = QVPlist::readFile((run.docset() / "Contents/Info.plist").string()).value_or(json());
  EXPECT_EQ(info.value("quorIndexFilePath", ""), "noIndex.html");
}

TEST(StoreIndexerRun, NoXcodeEndsTheRunWithTheWordOfTheRun) {
  GenerateRun run;
  makeOldDocset(run.docset());
  const auto before = treeSnapshot(run.output());
  struct Case {
    std::vector<std::string> extra;
    std::string word;
  } cases[] = {{{}, "Installing"}, {{"--update"}, "Updating"}};
  for (const Case& c : cases) {
    RunResult result = run.generate(251, c.extra);
    EXPECT_EQ(result.out, "Error: A supported version of Xcode was not found on your Mac. " + c.word +
                              " this docset requires Xcode 8 or newer.\n");
    EXPECT_EQ(result.status, 1);
  }
  EXPECT_EQ(treeSnapshot(run.output()), before);
}

TEST(StoreIndexerRun, ParentTitlesGettersAndTwinRows) {
  GenerateRun run;
  run.install(xcode15Store({
      record({"w", "kit/widget", "occ", "Widget", "class"}),
      record({"g", "kit/gadget", "swift", "Gadget", "class"}),
      // Parents known only by key: through the other language, a "simd_"
      // type, nobody.
      record({"m1", "kit/gadget/dothis", "occ", "doThis", "method"}),
      record({"m2", "simd/simd_float4/length", "occ", "length", "method"}),
      record({"m3", "kit/ghost/vanish", "occ", "vanish", "method"}),
      // Two pages filed under one key: the later one names the children.
      record({"d1", "kit/doubled", "occ", "First", "class"}),
      record({"d2", "kit/doubled", "occ", "Second", "class"}),
      record({"m4", "kit/doubled/child", "occ", "child", "method"}),
      // The same page twice, once with its parent's title and once without:
      // fixed up, the second would repeat the first.
      record({"twiceA", "kit/widget/twice", "occ", "twice", "method", std::pair{"kit/widget", "Widget"}}),
      record({"twiceB", "kit/widget/twice", "occ", "twice", "method"}),
      // Getters of Objective-C properties: one listed already as a method,
      // one as a property, one new.
      record({"p1", "kit/widget/enabled", "occ", "enabled", "property", std::pair{"kit/widget", "Widget"},
              "@property (nonatomic, getter=isEnabled) BOOL enabled;"}),
      record({"p1m", "kit/widget/enabled", "occ", "isEnabled", "method", std::pair{"kit/widget", "Widget"}}),
      record({"p2", "kit/widget/hidden", "occ", "hidden", "property", std::pair{"kit/widget", "Widget"},
              "@property (getter=isHidden) BOOL hidden;"}),
      record({"p2p", "kit/widget/hidden", "occ", "isHidden", "property", std::pair{"kit/widget", "Widget"}}),
      record({"p3", "kit/widget/visible", "occ", "visible", "property", std::pair{"kit/widget", "Widget"},
              "@property (getter=isVisible, readonly) BOOL visible;"}),
  }));
  RunResult result = run.generate(1012);
  EXPECT_EQ(result.out, kPreparing + "\n" + kDone + "\n");
  ASSERT_EQ(result.status, 0);

  auto rowsNamed = [&run](const std::string& name) {
    return run.rows("SELECT type, path FROM searchIndex WHERE name = '" + name + "' ORDER BY id");
  };
  auto both = [](const std::string& type, const std::string& key, const std::string& menu, const std::string& name) {
    return TableRows{{type, entryPath(key, "swift", menu, name)}, {type, entryPath(key, "occ", menu, name)}};
  };
  EXPECT_EQ(rowsNamed("doThis"), both("Method", "lc/documentation/kit/gadget/dothis", "Gadget.doThis", "doThis"));
  EXPECT_EQ(rowsNamed("length"), both("Method", "lc/documentation/simd/simd_float4/length", "simd_float4.length", "length"));
  EXPECT_EQ(rowsNamed("vanish"), both("Method", "lc/documentation/kit/ghost/vanish", ".vanish", "vanish"));
  EXPECT_EQ(rowsNamed("child"), both("Method", "lc/documentation/kit/doubled/child", "Second.child", "child"));
  EXPECT_EQ(rowsNamed("twice"), both("Method", "lc/documentation/kit/widget/twice", "Widget.twice", "twice"));
  EXPECT_EQ(run.rows("SELECT COUNT(*) FROM searchIndex WHERE path LIKE '%name_for_requestKey%'"), TableRows{{"0"}});

  const std::string enabled = "lc/documentation/kit/widget/enabled";
  EXPECT_EQ(rowsNamed("isEnabled"), both("Method", enabled, "Widget.isEnabled", "isEnabled"));
  const std::string hidden = "lc/documentation/kit/widget/hidden";
  EXPECT_EQ(rowsNamed("isHidden"), both("Property", hidden, "Widget.isHidden", "isHidden"));
  const std::string visible = "lc/documentation/kit/widget/visible";
  EXPECT_EQ(rowsNamed("isVisible"), (TableRows{{"Property", entryPath(visible, "occ", "Widget.isVisible", "isVisible")}}));

  // One cache row per page, filed under its canonical key with its store key.
  EXPECT_EQ(run.rows("SELECT COUNT(*), COUNT(DISTINCT request_key_alias) FROM cache"), (TableRows{{"15", "15"}}));
  EXPECT_EQ(run.rows("SELECT name, request_key, request_key_alias FROM cache WHERE request_key_alias = 'm1'"),
            (TableRows{{"doThis", "lc/documentation/kit/gadget/dothis", "m1"}}));
}

TEST(StoreIndexerRun, InstanceVariablesNeedHostBuild1013) {
  GenerateRun run;
  run.install(xcode15Store({record({"v", "kit/widget/_count", "occ", "_count", "ivar"})}));
  const std::string closedMirror = "https://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/";

  RunResult refused = run.generate(1012);
  EXPECT_EQ(refused.out, kPreparing + "\nError: Entry with unknown type encountered. Xcode 15.4 support requires "
                                      "Quor 7. Please consider upgrading Quor or downgrading Xcode.\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_FALSE(fs::exists(run.docset()));

  RunResult accepted = run.generate(1013, {"--best-mirror", closedMirror});
  EXPECT_EQ(accepted.out, kPreparing + "\n" + kDone + "\n");
  EXPECT_EQ(accepted.status, 0);
  EXPECT_EQ(run.rows("SELECT DISTINCT name, type FROM searchIndex"), (TableRows{{"_count", "Variable"}}));
}

TEST(StoreIndexerRun, PagesThatAreNoPagesAreSkipped) {
  json noTitle = {{"identifier", {{"url", "doc://com.apple.documentation/documentation/kit/x"}, {"interfaceLanguage", "occ"}}},
                  {"metadata", {{"title", 7}, {"symbolKind", "class"}}}};
  json oddTypes = {{"identifier", {{"url", 5}, {"interfaceLanguage", true}}},
                   {"t", {{"x", "Odd"}}}, {"l", "swift"}, {"k", "cl"}, {"u", 12}, {"in", "not a list"},
                   {"hierarchy", "none"}, {"references", json::array()}, {"pa", 3}, {"hi", {{1, 2}}}};
  GenerateRun run;
  run.install(xcode15Store({
      rawRecord("text", "not json"),
      rawRecord("empty", ""),
      rawRecord("array", "[{\"t\": {\"x\": \"In a list\"}}]"),
      rawRecord("number", "42"),
      rawRecord("deep", std::string(3000, '[') + std::string(3000, ']')),
      rawRecord("overview", json{{"kind", "overview"}, {"metadata", {{"title", "Tutorials"}}}}.dump()),
      rawRecord("odd", oddTypes.dump()),
      record({"w", "kit/widget", "occ", "Widget", "class"}),
  }));
  RunResult result = run.generate(1012);
  EXPECT_EQ(result.out, kPreparing + "\n" + kDone + "\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(run.rows("SELECT name, request_key, inheritance, usr, request_key_alias FROM cache ORDER BY id"),
            (TableRows{{"Odd", "odd", "NULL", "NULL", "odd"}, {"Widget", "lc/documentation/kit/widget", "NULL", "NULL", "w"}}));
  EXPECT_EQ(run.rows("SELECT DISTINCT name, type FROM searchIndex ORDER BY id"),
            (TableRows{{"Odd", "Class"}, {"Widget", "Class"}}));

  // A title that is no text is no title: the run ends with the name error.
  GenerateRun untitled;
  untitled.install(xcode15Store({rawRecord("untitled", noTitle.dump())}));
  RunResult stopped = untitled.generate(1012);
  EXPECT_EQ(stopped.out, kPreparing + "\nError: Entry with unknown name encountered.\n");
  EXPECT_EQ(stopped.status, 1);
  EXPECT_FALSE(fs::exists(untitled.docset()));
}

TEST(StoreIndexerRun, StoreWhosePagesCannotBeReadIsNoDocset) {
  // The store's version says brotli; its blobs are LZFSE.
  XcodeOptions mislabelled = xcode11Store(8);
  mislabelled.bundleVersion = "20010";
  GenerateRun run;
  run.install(mislabelled);
  makeOldDocset(run.docset());
  const auto before = treeSnapshot(run.output());
  RunResult result = run.generate(251);
  EXPECT_EQ(result.out, kPreparing + "\nError: Couldn't read the documentation of the selected Xcode.\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(treeSnapshot(run.output()), before);

  // A store without pages makes an empty docset, which is no failure.
  // Only an image: a store needs a row to be found at all.
  XcodeOptions empty = xcode11Store(0);
  StoreRecord image;
  image.key = image.canonicalKey = "io/published/only.png";
  image.inMap = false;
  image.bytes = tinyPNG();
  empty.stores[0].second.extraRecords = {image};
  empty.stores[0].second.fileImage = false;
  GenerateRun emptyRun;
  emptyRun.install(empty);
  RunResult emptyResult = emptyRun.generate(251);
  EXPECT_EQ(emptyResult.out, kPreparing + "\n" + kDone + "\n");
  EXPECT_EQ(emptyResult.status, 0);
  EXPECT_EQ(emptyRun.rows("SELECT COUNT(*) FROM searchIndex"), TableRows{{"0"}});
}

// The host updates a store docset by running the program copy inside it. The
// new store's pages, blobs and compression must all be read from the new
// store, never from the old docset's copies beside that program, even where
// the two stores number their blobs alike. Nor does the old docset's index
// lend its aliases: a page of the new store whose bytes cannot be read is not
// read through the store key the old index gives its key.
TEST(StoreIndexerRun, RebuildThroughTheDocsetsOwnProgramReadsOnlyTheNewStore) {
  // Pages a0, a1, ... (or b0, ...) titled by their key.
  auto storeOf = [](const std::string& prefix, size_t count, bool brotli) {
    XcodeOptions options = brotli ? XcodeOptions::xcode15() : XcodeOptions::xcode12();
    StoreOptions& store = options.stores[0].second;
    store.topics = 0;
    store.images = 0;
    store.fileImage = false;
    store.pagesPerBlob = 3;
    for (size_t i = 0; i < count; ++i) {
      const std::string key = prefix + std::to_string(i);
      store.extraRecords.push_back(record({key, "kit/" + key, "occ", "Title" + key, "class"}));
    }
    return options;
  };
  auto keysAndTitles = [](const XcodeOptions& options) {
    TableRows rows;
    for (const StoreRecord& page : options.stores[0].second.extraRecords) rows.push_back({page.key, page.title});
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  for (const bool oldIsBrotli : {false, true}) {
    SCOPED_TRACE(oldIsBrotli ? "brotli, then LZFSE" : "LZFSE, then brotli");
    GenerateRun run;
    const XcodeOptions oldStore = storeOf("a", 12, oldIsBrotli);
    run.install(oldStore);
    ASSERT_EQ(run.generate(1012).status, 0);
    ASSERT_EQ(run.rows("SELECT request_key_alias, name FROM cache ORDER BY request_key_alias"), keysAndTitles(oldStore));

    XcodeOptions newStore = storeOf("b", 40, !oldIsBrotli);
    // The new store keeps a page under the old store key "a0", and lists the
    // old page's canonical key without readable bytes.
    newStore.stores[0].second.extraRecords.push_back(record({"a0", "kit/shadow", "occ", "Shadow", "class"}));
    fs::remove_all(run.xcode().appPath());
    run.install(newStore);
    {
      auto db = QVDatabase::open(run.xcode().store().cacheDBPath().string(), QVDatabase::Mode::ReadWrite);
      ASSERT_TRUE(db->executeUpdate(
          "INSERT INTO refs (uuid, data_id, offset, length) VALUES ('lc/documentation/kit/a0', 999999, 0, 1)"));
    }
    const fs::path ownProgram = run.docset() / "Contents/Resources/Documents/Vantel";
    const RunResult rebuilt = runProgram(ownProgram.string(), run.arguments(1012, {"--update"}), run.environment());
    EXPECT_EQ(rebuilt.out, kPreparing + "\n" + kDone + "\n");
    EXPECT_EQ(rebuilt.status, 0);
    EXPECT_EQ(run.rows("SELECT request_key_alias, name FROM cache ORDER BY request_key_alias"), keysAndTitles(newStore));
    EXPECT_EQ(run.rows("SELECT COUNT(*) FROM searchIndex WHERE name LIKE 'Titlea%'"), TableRows{{"0"}});
    const json info = QVPlist::readFile((run.docset() / "Contents/Info.plist").string()).value_or(json());
    EXPECT_EQ(info.value("XcodeDocsVersion", ""), run.docsVersion());
    EXPECT_EQ(readFile(run.docset() / "Contents/Resources/Documents/version.plist"),
              readFile(run.xcode().storeRoot() / "version.plist"));
  }
}

// A named pipe or a socket among the store's files holds no documentation:
// the copy passes it over (opening a pipe would wait for a writer) and the
// docset is made.
TEST(StoreIndexerRun, PipesAndSocketsInTheStoreAreNotCopied) {
  GenerateRun run;
  run.install(xcode11Store(8));
  const fs::path fsFolder = run.xcode().store().fsPath();
  ASSERT_EQ(::mkfifo((fsFolder / "pipe").c_str(), 0600), 0);
  fs::create_directories(fsFolder / "io/deeper");
  ASSERT_EQ(::mkfifo((fsFolder / "io/deeper/pipe").c_str(), 0600), 0);
  // A socket's path must be short: it is made beside the test's folder and
  // moved in.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (fs::temp_directory_path() / ("vantel-" + std::to_string(::getpid()) + ".sock")).string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(listener);
  fs::rename(socketPath, fsFolder / "socket");
  fs::create_symlink("1", fsFolder / "link");

  RunResult result = run.generate(251);
  EXPECT_EQ(result.out, kPreparing + "\n" + kDone + "\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(run.rows("SELECT COUNT(*) FROM cache"), TableRows{{"16"}});
  const fs::path copied = run.docset() / "Contents/Resources/Documents/fs";
  for (const char* odd : {"pipe", "io/deeper/pipe", "socket"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(copied / odd))) << odd;
  }
  EXPECT_TRUE(fs::is_directory(copied / "io/deeper"));
  EXPECT_EQ(fs::read_symlink(copied / "link"), "1");
}

TEST(StoreIndexerRun, UnwritableOutputKeepsTheOldDocset) {
  GenerateRun run;
  run.install(xcode11Store(8));
  makeOldDocset(run.docset());
  const auto before = treeSnapshot(run.output());

  // A disk that fills up while the docset is written (writes beyond the
  // limit fail instead of ending the program).
  const std::string script = "trap '' XFSZ; ulimit -f 4096; exec \"$0\" \"$@\"";
  std::vector<std::string> arguments = {"-c", script, toolProgram().string()};
  for (const std::string& argument : run.arguments(251)) arguments.push_back(argument);
  RunResult full = runProgram("/bin/sh", arguments, run.environment());
  EXPECT_EQ(full.out, kPreparing + "\n" + kWriteFailed + "\n");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(treeSnapshot(run.output()), before);

  // An output folder that is a file.
  writeFile(run.root() / "file", "a file");
  RunResult blocked = runTool({"--generate", "--output", (run.root() / "file").string(), "--quor-build-number", "251"},
                              run.environment());
  EXPECT_EQ(blocked.out, kPreparing + "\n" + kWriteFailed + "\n");
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(readFile(run.root() / "file"), "a file");
}

// The host stops a run (the user quits or cancels): the staging folder, a
// copy of the whole store, goes, the docset stays as it was, and the run ends
// by the signal.
TEST(StoreIndexerRun, StoppedRunLeavesNoScratchAndTheOldDocset) {
  const struct {
    int signal;
    bool oldDocset;
  } cases[] = {{SIGTERM, true}, {SIGINT, true}, {SIGHUP, true}, {SIGPIPE, true}, {SIGTERM, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal) + std::string(c.oldDocset ? ", docset before" : ", first run"));
    GenerateRun run;
    run.install(xcode11Store(8));
    fs::create_directories(run.output());
    if (c.oldDocset) makeOldDocset(run.docset());
    const auto before = treeSnapshot(run.output());

    StopAtStep stop("store", 3, c.signal);
    const RunResult stopped = run.generate(251, {}, {stop.setting()});
    EXPECT_TRUE(stop.sent());
    EXPECT_EQ(stopped.out, kPreparing + "\n");
    EXPECT_EQ(stopped.status, 128 + c.signal);
    EXPECT_EQ(stopped.err, "");
    EXPECT_EQ(treeSnapshot(run.output()), before);
  }
}

// The host closes the pipe it reads the lines from (it went away) while the
// store is walked: the run's next line is its last; it removes the staging
// folder and ends by SIGPIPE, as a run without one would at that line.
TEST(StoreIndexerRun, AHostThatGoesAwayLeavesNoScratchAndTheOldDocset) {
  GenerateRun run;
  run.install(xcode11Store(1200));  // a progress line at the 2,000th key
  fs::create_directories(run.output());
  makeOldDocset(run.docset());
  const auto before = treeSnapshot(run.output());

  // The reader takes the first line and goes.
  std::vector<std::string> arguments = {"-c", "\"$0\" \"$@\" | head -n 1 >/dev/null; echo ${PIPESTATUS[0]}",
                                        toolProgram().string()};
  for (const std::string& argument : run.arguments(251)) arguments.push_back(argument);
  const RunResult piped = runProgram("/bin/bash", arguments, run.environment());
  EXPECT_EQ(piped.out, std::to_string(128 + SIGPIPE) + "\n");
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(treeSnapshot(run.output()), before);
}

namespace {

const std::string kBusy = "Error: Another run is writing this docset. Try again when it has finished.";

TableRows docsetRows(const GenerateRun& run) {
  TableRows rows = run.rows("SELECT name, type, path FROM searchIndex ORDER BY id");
  const TableRows cache =
      run.rows("SELECT name, request_key, inheritance, usr, request_key_alias FROM cache ORDER BY id");
  rows.insert(rows.end(), cache.begin(), cache.end());
  return rows;
}

}  // namespace

// Two generate runs into one folder: the second ends at once, without
// touching the first run's staging folder; the first installs the whole
// docset. A run killed outright holds up nobody.
TEST(StoreIndexerRun, ASecondRunIntoTheSameFolderEndsAtOnce) {
  GenerateRun run;
  run.install(xcode11Store(8));
  ASSERT_EQ(run.generate(251).status, 0);
  const TableRows whole = docsetRows(run);
  ASSERT_FALSE(whole.empty());
  fs::remove_all(run.docset());
  const fs::path staging = run.output() / ".Apple_API_Reference.docset.staging";

  PauseAtStep pause("store", 3);
  RunResult first;
  HeldRun firstRun(pause, [&] { first = run.generate(251, {}, {pause.setting()}); });
  pause.waitUntilPaused();
  const auto halfBuilt = treeSnapshot(staging);
  const RunResult second = run.generate(251);
  EXPECT_EQ(second.out, kPreparing + "\n" + kBusy + "\n");
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(treeSnapshot(staging), halfBuilt);
  firstRun.finish();

  EXPECT_EQ(first.out, kPreparing + "\n" + kDone + "\n");
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(docsetRows(run), whole);
  EXPECT_EQ(folderNames(run.output()), std::vector<std::string>{"Apple_API_Reference.docset"});

  // Killed where no signal can be caught: its staging folder and lock file
  // stay, and the next run takes them over.
  PauseAtStep killed("store", 3);
  RunResult dead;
  HeldRun deadRun(killed, [&] { dead = run.generate(251, {}, {killed.setting()}); });
  ::kill(killed.waitUntilPaused(), SIGKILL);
  deadRun.finish();
  EXPECT_EQ(dead.status, 128 + SIGKILL);
  EXPECT_TRUE(fs::exists(staging));
  const RunResult next = run.generate(251);
  EXPECT_EQ(next.out, kPreparing + "\n" + kDone + "\n");
  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(docsetRows(run), whole);
  EXPECT_EQ(folderNames(run.output()), std::vector<std::string>{"Apple_API_Reference.docset"});
}

TEST(StoreIndexerRun, CacheOfPagesIsEmptiedAsTheWalkGoesAtAnyHostBuild) {
  expectAnswerInFreshProcess(
      [] {
        StoreEnvironment env;
        XcodeOptions options = xcode11Store(3000);  // 6000 pages in blobs of 4
        env.installXcode("Applications/Xcode.app", options);
        QVCommandLineParser::sharedParser().setQuorBuildNumber(250);
        QVIndexer& indexer = QVIndexer::sharedIndexer();
        indexer.setWorkingDir((env.root() / "out").string());
        indexer.startIndexing();
        const size_t kept = QVXcodeHelper::sharedXcodeHelper().dataCacheCount();
        return kept < 2000 + options.stores[0].second.pagesPerBlob ? std::string("bounded")
                                                                     : "kept " + std::to_string(kept);
      },
      "bounded");
}

TEST(StoreIndexerRun, DumpModeNamesItsDocsetAndCountsTenfold) {
  expectAnswerInFreshProcess(
      [] {
        StoreEnvironment env;
        QVCommandLineParser::sharedParser().setQuorBuildNumber(251);
        QVIndexer& indexer = QVIndexer::sharedIndexer();
        indexer.setIsDump(true);
        indexer.setWorkingDir((env.root() / "out").string());
        // Each run in a child of its own: the store search runs once per process.
        std::string answer = runForked([&] { indexer.startIndexing(); }).out;
        env.installXcode("Applications/Xcode.app", xcode11Store(2000));
        const ForkedRun run = runForked([&] {
          indexer.startIndexing();
          std::printf("%s\n", indexer.documentsDir().substr(env.root().string().size()).c_str());
        });
        answer += run.out;
        const fs::path docset = env.root() / "out/Apple_API_Reference.incomplete.docset";
        const json info = QVPlist::readFile((docset / "Contents/Info.plist").string()).value_or(json());
        answer += info.value("quorIndexFilePath", "") + " " +
                  std::to_string(info.value("QuorDocSetIsGeneratedForiOSCompatibility", false)) + "\n";
        answer += GenerateRun::indexRows(docset / "Contents/Resources/docSet.dsidx", "SELECT COUNT(*) FROM cache")[0][0];
        return answer;
      },
      "Error: A supported version of Xcode was not found on your Mac. Converting this docset requires Xcode 8 or "
      "newer.\nLabel: Preparing...\nProgress: 5.000000%. Label: Indexing...\nProgress: 10.000000%. Label: "
      "Indexing...\n/out/Apple_API_Reference.incomplete.docset/Contents/Resources/Documents\nindex.html 1\n4000");
}

// ---- the store changing under the walk ----

namespace {

// The program running with its output on a pipe that the test reads line by line.
class RunningTool {
 public:
  RunningTool(const std::vector<std::string>& arguments, const std::vector<std::string>& env) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    for (const std::string& change : env) {
      const std::string name = change.substr(0, change.find('='));
      std::erase_if(environment, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
      if (change.find('=') != std::string::npos) environment.push_back(change);
    }
    std::vector<std::string> args = {toolProgram().string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
    if (rc != 0) throw std::runtime_error("cannot start the program");
  }
  ~RunningTool() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      finish();
    }
    if (out_ >= 0) ::close(out_);
  }

  // The next line, or nullopt at the end of the output.
  std::optional<std::string> readLine() {
    for (;;) {
      const size_t newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      char chunk[4096];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  void signal(int number) const { ::kill(pid_, number); }
  // Reads the rest of the output and waits for the end: the output and the status.
  std::pair<std::string, int> finish() {
    std::string rest;
    while (std::optional<std::string> line = readLine()) rest += *line + "\n";
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return {rest, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace

TEST(StoreIndexerRun, StoreChangingDuringTheWalkEndsTheRun) {
  struct Case {
    const char* change;
    std::function<void(const FixtureXcode&)> apply;
  } cases[] = {
      {"a page added to Xcode's cache.db",
       [](const FixtureXcode& xcode) {
         auto db = QVDatabase::open(xcode.store().cacheDBPath().string(), QVDatabase::Mode::ReadWrite);
         ASSERT_TRUE(db->executeUpdate("INSERT INTO refs (uuid, data_id, offset, length) VALUES ('ls/documentation/new', 1, 0, 1)"));
       }},
      {"a new docs version",
       [](const FixtureXcode& xcode) {
         writeStringPlist(xcode.storeRoot() / "version.plist",
                          {{"SourceVersion", "1140.22.2"}, {"BuildVersion", "7"}, {"CFBundleVersion", "11402"}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    GenerateRun run;
    run.install(xcode11Store(5000));  // 10000 pages: the walk goes on long after its first line
    makeOldDocset(run.docset());
    const auto before = treeSnapshot(run.output());

    RunningTool tool(run.arguments(251), run.environment());
    EXPECT_EQ(tool.readLine(), kPreparing);
    EXPECT_EQ(tool.readLine(), "Progress: 20.000000%. Label: Indexing...");
    tool.signal(SIGSTOP);
    c.apply(run.xcode());
    tool.signal(SIGCONT);
    auto [rest, status] = tool.finish();
    EXPECT_EQ(rest, "Progress: 40.000000%. Label: Indexing...\nProgress: 60.000000%. Label: Indexing...\n"
                    "Progress: 80.000000%. Label: Indexing...\nProgress: 100.000000%. Label: Indexing...\n"
                    "Error: Xcode's index changed while generating. Try again.\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(treeSnapshot(run.output()), before);
  }
}
