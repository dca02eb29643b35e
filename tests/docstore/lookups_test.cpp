// Identifier lookups, as a program inside a generated docset makes them: the
// docset index two folders up, the store copies beside the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/FixtureDocset.h"
#include "fixtures/FixtureStore.h"
#include "fixtures/QueryLog.h"
#include "fixtures/StdoutCapture.h"
#include "fixtures/StoreEnvironment.h"
#include "foundation/QVCommandLineParser.h"
#include "foundation/QVDatabase.h"

namespace fs = std::filesystem;
using namespace vantel::test;

namespace {

// A small uncompressed store without images, so loops over its records stay fast and meet only
// pages.
StoreOptions smallStore(StoreLayout layout = StoreLayout::Refs) {
  StoreOptions options;
  options.layout = layout;
  options.compression = StoreCompression::None;
  options.topics = 12;
  options.images = 0;
  options.fileImage = false;
  return options;
}

// Adds rows to a map.db: key, topic id, reference path, source language.
void addMapRows(const fs::path& mapDB, StoreLayout layout,
                const std::vector<std::tuple<QVSQLArgument, QVSQLArgument, QVSQLArgument, int64_t>>& rows) {
  // Opened read-write to add rows the generated store lacks.
  auto db = QVDatabase::open(mapDB.string(), QVDatabase::Mode::ReadWrite);
  ASSERT_TRUE(db);
  // The refs layout names the key column uuid and the response layout request_key. The other three
  // columns are the same in both.
  const std::string sql = layout == StoreLayout::Refs
                              ? "INSERT INTO map (uuid, topic_id, reference_path, source_language) VALUES (?, ?, ?, ?)"
                              : "INSERT INTO map (request_key, topic_id, reference_path, source_language) VALUES (?, ?, ?, ?)";
  for (const auto& [key, topic, path, language] : rows) {
    // The arguments are bound as given, so a test can pass nullptr for a NULL column. A failed
    // insert stops the helper function with the database's message.
    ASSERT_TRUE(db->executeUpdate(sql, {key, topic, path, language})) << db->lastErrorMessage();
  }
}

void execute(const fs::path& path, const std::string& sql) {
  auto db = QVDatabase::open(path.string(), QVDatabase::Mode::ReadWrite);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->executeStatements(sql)) << db->lastErrorMessage();
}

// Builds a docset index row, with fields in the order name, request key, inheritance, USR, alias.
// By default it has no USR and a one-entry inheritance list.
DocsetCacheRow row(const std::string& name, const std::string& key, const std::string& alias,
                   std::optional<std::string> usr = std::nullopt,
                   std::optional<std::string> inheritance = std::string(R"([{"title":"NSObject"}])")) {
  return {name, key, std::move(inheritance), std::move(usr), alias};
}

// Serialises an inheritance list for comparison. A null pointer becomes nullopt, so misses compare
// with a row's absent inheritance.
std::optional<std::string> text(const std::shared_ptr<const nlohmann::json>& list) {
  if (!list) return std::nullopt;
  return list->dump();
}

class Lookups : public ::testing::Test {
 protected:
  // Every test runs as a program inside Test.docset, whose own path decides where the helper looks
  // for the index and the store copies.
  void SetUp() override {
    docset.dir = env.root() / "Test.docset";
    fs::create_directories(docset.documentsDir());
    QVCommandLineParser::sharedParser().setOwnPath(docset.programPath().string());
  }

  // The store copy beside the program, as a generated docset carries it.
  const FixtureStore& writeStore(const StoreOptions& options = smallStore()) {
    // Replaces any earlier store. The returned reference is valid only until the next call.
    store_ = writeStoreFolder(docset.documentsDir(), options);
    return *store_;
  }

  QVXcodeHelper& helper() {
    // Created lazily, so a test can write the index and store before the helper first touches
    // them.
    if (!helper_) helper_ = std::make_unique<QVXcodeHelper>();
    return *helper_;
  }

  // A helper of a new run: nothing opened, probed or cached.
  void newRun() {
    // Dropping the helper discards its caches, probes and connections. The log is cleared with it
    // so counts start from zero.
    helper_.reset();
    log.clear();
  }

  // Opens what the lookups read and records their queries from here on.
  void watchQueries() {
    // The index is opened and the probe issued here, so setup queries happen before the log is
    // cleared and are not counted against the lookups that follow.
    helper().initDocsetDB();
    helper().isXcode9();
    log.watch(helper().docsetDB());
    log.watch(helper().mapDB());
    log.watch(helper().cacheDB());
    // Drops whatever was logged while the connections were being attached.
    log.clear();
  }

  // Every lookup in the docset index for page "ls/a" (alias "a", USR "s:a")
  // answers nothing, and prints nothing.
  void expectNoDocsetAnswers() {
    quietly([&] {
      EXPECT_EQ(helper().nameForRequestKey("ls/a"), std::nullopt);
      EXPECT_EQ(helper().inheritancesForRequestKey("ls/a"), nullptr);
      EXPECT_EQ(helper().requestKeyForUSR("s:a"), std::nullopt);
      EXPECT_EQ(helper().aliasRequestKeyForRequestKey("ls/a"), std::nullopt);
      EXPECT_EQ(helper().requestKeyForRequestKeyAlias("a"), std::nullopt);
    });
  }

  // Runs `action`, which must print nothing.
  void quietly(const std::function<void()>& action) {
    ::testing::internal::CaptureStderr();
    // Stdout is captured by the fixture helper and stderr by gtest's capture around the same
    // action. Both must come back empty.
    EXPECT_EQ(captureStdout(action), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }

  StoreEnvironment env;
  DocsetLayout docset;
  QueryLog log;  // outlives the helper's connections

 private:
  std::optional<FixtureStore> store_;
  std::unique_ptr<QVXcodeHelper> helper_;
};

// Every page has a docset row. Each lookup is checked for all rows under both index shapes, with
// the USR kept in the cache table or in searchIndex.
TEST_F(Lookups, DocsetIndexAnswersForEveryPage) {
  const FixtureStore& store = writeStore();
  const std::vector<DocsetCacheRow> rows = docsetRowsForStore(store);
  ASSERT_EQ(rows.size(), store.pageKeys().size());
  for (bool legacyUSR : {false, true}) {
    SCOPED_TRACE(legacyUSR ? "USR in searchIndex" : "USR in cache");
    // A fresh helper per shape, so answers cached from the first index are not reused against the
    // second.
    newRun();
    writeDocsetIndex(docset.indexPath(), rows, {.usrInSearchIndex = legacyUSR});
    quietly([&] {
      for (const DocsetCacheRow& row : rows) {
        const std::string& key = *row.requestKey;
        EXPECT_EQ(helper().nameForRequestKey(key), row.name);
        EXPECT_EQ(helper().aliasRequestKeyForRequestKey(key), row.requestKeyAlias);
        EXPECT_EQ(helper().requestKeyForRequestKeyAlias(*row.requestKeyAlias), key);
        EXPECT_EQ(text(helper().inheritancesForRequestKey(key)), row.inheritance);
        if (!row.usr) continue;
        // Both languages of a symbol share its USR; either page answers.
        std::optional<std::string> found = helper().requestKeyForUSR(*row.usr);
        ASSERT_TRUE(found) << *row.usr;
        // The USR lookup may return either language's key. Any row with the same USR and the
        // returned key is accepted.
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const DocsetCacheRow& other) {
          return other.usr == row.usr && other.requestKey == found;
        })) << *found;
      }
    });
  }
}

// For every page record in both layouts, the topic and reference-path lookups lead back to that
// record's key.
TEST_F(Lookups, StoreMapAnswersForEveryPageInBothLayouts) {
  for (StoreLayout layout : {StoreLayout::Refs, StoreLayout::Response}) {
    SCOPED_TRACE(layout == StoreLayout::Refs ? "refs" : "response");
    newRun();
    const FixtureStore& store = writeStore(smallStore(layout));
    quietly([&] {
      for (const StoreRecord& record : store.records()) {
        if (record.isImage()) continue;
        EXPECT_EQ(helper().requestKeyForTopicId(record.topicId, record.language), record.key);
        std::optional<std::string> any = helper().requestKeyForTopicId(record.topicId, "any");
        ASSERT_TRUE(any);
        // The any-language answer may be either page of the topic; only its topic id is checked.
        EXPECT_EQ(store.record(*any)->topicId, record.topicId);
        // The refs layout stores paths without "documentation/" and takes them with or without it.
        EXPECT_EQ(helper().requestKeyForReferencePath(record.referencePath, record.language), record.key);
        if (layout == StoreLayout::Refs) {
          EXPECT_EQ(helper().requestKeyForReferencePath("documentation/" + record.referencePath, record.language),
                    record.key);
        } else {
          // substr(14) removes "documentation/", which is 14 characters. The response layout
          // stores the head and does not match paths without it.
          EXPECT_EQ(helper().requestKeyForReferencePath(record.referencePath.substr(14), record.language),
                    std::nullopt);
        }
      }
    });
  }
}

// Only the exact text "swift" selects the Swift page. Every other language string, including
// "Swift" and the empty string, selects the other page of the topic.
TEST_F(Lookups, OnlyTheExactSwiftCodeIsLanguageZero) {
  const FixtureStore& store = writeStore();
  const StoreRecord& swift = *store.record(store.pageKeys()[0]);
  const StoreRecord& occ = *store.record(store.pageKeys()[1]);
  ASSERT_EQ(swift.topicId, occ.topicId);
  ASSERT_EQ(occ.language, "occ");
  for (const char* language : {"occ", "Swift", "javascript", "data", ""}) {
    EXPECT_EQ(helper().requestKeyForTopicId(swift.topicId, language), occ.key) << language;
    EXPECT_EQ(helper().requestKeyForReferencePath(swift.referencePath, language), occ.key) << language;
  }
  EXPECT_EQ(helper().requestKeyForTopicId(swift.topicId, "swift"), swift.key);
}

// Each lookup runs twice on a fresh helper. The first call must query at least once; the second,
// whether hit or miss, must answer from the cache without any query.
TEST_F(Lookups, CachedHitsAndMissesIssueNoSecondQuery) {
  const FixtureStore& store = writeStore();
  const std::vector<DocsetCacheRow> rows = docsetRowsForStore(store);
  writeDocsetIndex(docset.indexPath(), rows);
  const StoreRecord& page = *store.record(store.pageKeys()[0]);
  const DocsetCacheRow& first = rows[0];
  ASSERT_EQ(first.requestKeyAlias, page.key);

  struct Case {
    const char* name;
    std::function<std::optional<std::string>(QVXcodeHelper&)> lookup;
    bool found;
  };
  const std::vector<Case> cases = {
      {"name", [&](QVXcodeHelper& h) { return h.nameForRequestKey(*first.requestKey); }, true},
      {"name miss", [](QVXcodeHelper& h) { return h.nameForRequestKey("ls/documentation/uikit/none_such"); }, false},
      {"inheritance", [&](QVXcodeHelper& h) { return text(h.inheritancesForRequestKey(*first.requestKey)); }, true},
      {"inheritance miss", [](QVXcodeHelper& h) { return text(h.inheritancesForRequestKey("ls/none")); }, false},
      {"USR", [&](QVXcodeHelper& h) { return h.requestKeyForUSR(*first.usr); }, true},
      {"USR miss", [](QVXcodeHelper& h) { return h.requestKeyForUSR("s:none"); }, false},
      {"alias", [&](QVXcodeHelper& h) { return h.aliasRequestKeyForRequestKey(*first.requestKey); }, true},
      {"alias miss", [](QVXcodeHelper& h) { return h.aliasRequestKeyForRequestKey("ls/none"); }, false},
      {"topic", [&](QVXcodeHelper& h) { return h.requestKeyForTopicId(page.topicId, "swift"); }, true},
      {"topic any", [&](QVXcodeHelper& h) { return h.requestKeyForTopicId(page.topicId, "any"); }, true},
      {"topic miss", [](QVXcodeHelper& h) { return h.requestKeyForTopicId("999", "occ"); }, false},
      {"topic any miss", [](QVXcodeHelper& h) { return h.requestKeyForTopicId("999", "any"); }, false},
      {"reference path", [&](QVXcodeHelper& h) { return h.requestKeyForReferencePath(page.referencePath, "swift"); },
       true},
      {"reference path miss", [](QVXcodeHelper& h) { return h.requestKeyForReferencePath("a/b", "swift"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    newRun();
    watchQueries();
    std::optional<std::string> answer;
    quietly([&] { answer = c.lookup(helper()); });
    EXPECT_EQ(answer.has_value(), c.found);
    // Shows the first call really reached a database rather than an earlier cache.
    EXPECT_GE(log.count(), 1u);
    log.clear();
    EXPECT_EQ(c.lookup(helper()), answer);
    // On failure, the message shows the first statement the cache should have saved.
    EXPECT_EQ(log.count(), 0u) << log.statements().front();
  }

  // The canonical key of a store key is asked afresh each time.
  newRun();
  watchQueries();
  EXPECT_EQ(helper().requestKeyForRequestKeyAlias(page.key), first.requestKey);
  log.clear();
  EXPECT_EQ(helper().requestKeyForRequestKeyAlias(page.key), first.requestKey);
  // Exactly one query on the repeat: this lookup is not cached, unlike the ones above.
  EXPECT_EQ(log.count(), 1u);
}

// "any" is answered from the cache when either language of the topic was looked up before, and
// from the store when nothing is cached.
TEST_F(Lookups, AnyTopicAnswersFromEitherLanguageCachedBefore) {
  const FixtureStore& store = writeStore();
  const StoreRecord& swift = *store.record(store.pageKeys()[2]);
  const StoreRecord& occ = *store.record(store.pageKeys()[3]);
  ASSERT_EQ(swift.topicId, occ.topicId);
  // A topic with an Objective-C page only.
  addMapRows(store.mapDBPath(), StoreLayout::Refs, {{"occ-only", "42", "x/occonly", 1}});

  watchQueries();
  EXPECT_EQ(helper().requestKeyForTopicId(swift.topicId, "swift"), swift.key);
  log.clear();
  EXPECT_EQ(helper().requestKeyForTopicId(swift.topicId, "any"), swift.key);
  EXPECT_EQ(log.count(), 0u);

  // A known Swift miss is passed over for the Objective-C hit.
  EXPECT_EQ(helper().requestKeyForTopicId("42", "swift"), std::nullopt);
  // This hit is cached next to the Swift miss just recorded.
  EXPECT_EQ(helper().requestKeyForTopicId("42", "occ"), "occ-only");
  log.clear();
  // The cached Swift miss does not stop "any"; the cached hit for the other language answers it
  // without a query.
  EXPECT_EQ(helper().requestKeyForTopicId("42", "any"), "occ-only");
  EXPECT_EQ(log.count(), 0u);

  // Without anything cached "any" asks the store for either language.
  newRun();
  // Fresh helper, empty cache: the store itself is asked for either language.
  EXPECT_EQ(helper().requestKeyForTopicId("42", "any"), "occ-only");
  const std::optional<std::string> any = helper().requestKeyForTopicId(occ.topicId, "any");
  EXPECT_TRUE(any == swift.key || any == occ.key);
  // A topic id and a language never stand for another pair.
  EXPECT_EQ(helper().requestKeyForTopicId(swift.topicId, "swift"), swift.key);
  // The split pair concatenates to the same text as the real topic id and language. A miss shows
  // the cache keeps the two values apart.
  EXPECT_EQ(helper().requestKeyForTopicId(swift.topicId.substr(0, 6), swift.topicId.substr(6) + "swift"),
            std::nullopt);
}

// Extra map rows: one numbered name, three paths holding LIKE wildcard characters, and one deep
// path in language 1.
TEST_F(Lookups, ReferencePathsLoseTheirHeadAndFallBackToNumberedNames) {
  const FixtureStore& store = writeStore();
  addMapRows(store.mapDBPath(), StoreLayout::Refs,
             {{"k-layout", "7001", "uikit/uiview/1622482-layoutsubviews", 0},
              {"k-wild-underscore", "7002", "wild/1-barXbaz", 0},
              {"k-wild-percent", "7003", "wild/2-50%off", 0},
              {"k-wild-backslash", "7004", "wild/3-a\\b", 0},
              {"k-deep", "7005", "deep/er/x-y-z", 1}});

  watchQueries();
  // The head goes before the cache is asked: both spellings share one entry.
  EXPECT_EQ(helper().requestKeyForReferencePath("documentation/uikit/uiview/layoutsubviews", "swift"), "k-layout");
  // Two statements: the exact path misses, and the LIKE fallback then finds the numbered form
  // "1622482-layoutsubviews".
  ASSERT_EQ(log.count(), 2u);
  EXPECT_NE(log.statements()[1].find("LIKE"), std::string::npos);
  log.clear();
  // The same path without its head hits the entry cached by the call above.
  EXPECT_EQ(helper().requestKeyForReferencePath("uikit/uiview/layoutsubviews", "swift"), "k-layout");
  EXPECT_EQ(log.count(), 0u);
  // Only a "documentation/" at the start goes.
  EXPECT_EQ(helper().requestKeyForReferencePath("x/documentation/uikit/uiview/layoutsubviews", "swift"), std::nullopt);
  // The language still has to match.
  EXPECT_EQ(helper().requestKeyForReferencePath("uikit/uiview/layoutsubviews", "occ"), std::nullopt);
  // "y-z" finds "x-y-z". The numbered form may be any prefix ending in "-" before the asked last
  // component, here "x-".
  EXPECT_EQ(helper().requestKeyForReferencePath("deep/er/y-z", "occ"), "k-deep");

  // "_", "%" and "\" in the asked path are themselves, not wildcards.
  EXPECT_EQ(helper().requestKeyForReferencePath("wild/bar_baz", "swift"), std::nullopt);
  EXPECT_EQ(helper().requestKeyForReferencePath("wild/5%", "swift"), std::nullopt);
  // "%" matches only itself, so the text after the prefix "2-" must be exactly "50%off".
  EXPECT_EQ(helper().requestKeyForReferencePath("wild/50%off", "swift"), "k-wild-percent");
  // A backslash in the asked path is matched as itself, not taken as an escape.
  EXPECT_EQ(helper().requestKeyForReferencePath("wild/a\\b", "swift"), "k-wild-backslash");
  // A path without a last component has no numbered form.
  log.clear();
  EXPECT_EQ(helper().requestKeyForReferencePath("documentation/", "swift"), std::nullopt);
  EXPECT_EQ(helper().requestKeyForReferencePath("/", "swift"), std::nullopt);
  // Two statements in all for the two calls.
  EXPECT_EQ(log.count(), 2u);
}

// The response layout stores paths with their "documentation/" head. The head is kept when asking,
// and the same path without it misses.
TEST_F(Lookups, TheOldLayoutKeepsTheDocumentationHead) {
  const FixtureStore& store = writeStore(smallStore(StoreLayout::Response));
  addMapRows(store.mapDBPath(), StoreLayout::Response,
             {{"ls/documentation/uikit/uiview/1622482-layoutsubviews", "7001",
               "documentation/uikit/uiview/1622482-layoutsubviews", 0}});
  EXPECT_EQ(helper().requestKeyForReferencePath("documentation/uikit/uiview/layoutsubviews", "swift"),
            "ls/documentation/uikit/uiview/1622482-layoutsubviews");
  EXPECT_EQ(helper().requestKeyForReferencePath("uikit/uiview/layoutsubviews", "swift"), std::nullopt);
}

// Name lookup falls back to alternates: uikit becomes appkit, and the "-swift.struct" form is
// tried. Each name found is cached under the key that was asked.
TEST_F(Lookups, NameFoundUnderAnAlternateIsKeptUnderTheKeyAsked) {
  writeDocsetIndex(docset.indexPath(), {row("NSView", "lc/documentation/appkit/nsview", "a1"),
                                        row("Point", "ls/documentation/geometry/point-swift.struct", "a2")});
  watchQueries();
  EXPECT_EQ(helper().nameForRequestKey("lc/documentation/uikit/nsview"), "NSView");
  EXPECT_EQ(helper().nameForRequestKey("ls/documentation/geometry/point"), "Point");
  log.clear();
  EXPECT_EQ(helper().nameForRequestKey("lc/documentation/uikit/nsview"), "NSView");
  EXPECT_EQ(helper().nameForRequestKey("ls/documentation/geometry/point"), "Point");
  // Both names come from the cache under their asked keys.
  EXPECT_EQ(log.count(), 0u);
  // The alternate's own entry is not made by this.
  EXPECT_EQ(helper().nameForRequestKey("lc/documentation/appkit/nsview"), "NSView");
  // One query shows the alternate key itself was not cached by the earlier hit.
  EXPECT_EQ(log.count(), 1u);
}

// Inheritance texts that fail to parse, or that parse to something other than a list, are not
// cached, so each repeat queries again. A NULL column and a parsed list are both cached.
TEST_F(Lookups, InheritanceListsThatDoNotParseAreAskedAgain) {
  writeDocsetIndex(docset.indexPath(), {row("A", "ls/a", "a", std::nullopt, "{not json"),
                                        row("B", "ls/b", "b", std::nullopt, "5"),
                                        row("C", "ls/c", "c", std::nullopt, std::nullopt),
                                        row("D", "ls/d", "d", std::nullopt, R"([{"title":"UIView"},"UIResponder"])"),
                                        row("E", "ls/e", "e", std::nullopt, "\xff\xfe[]")});
  watchQueries();
  for (const char* key : {"ls/a", "ls/b", "ls/e"}) {
    EXPECT_EQ(helper().inheritancesForRequestKey(key), nullptr) << key;
    log.clear();
    EXPECT_EQ(helper().inheritancesForRequestKey(key), nullptr) << key;
    // One query on every repeat, for each of the unparsable rows.
    EXPECT_EQ(log.count(), 1u) << key;
  }
  EXPECT_EQ(helper().inheritancesForRequestKey("ls/c"), nullptr);
  std::shared_ptr<const nlohmann::json> list = helper().inheritancesForRequestKey("ls/d");
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, nlohmann::json::parse(R"([{"title":"UIView"},"UIResponder"])"));
  log.clear();
  EXPECT_EQ(helper().inheritancesForRequestKey("ls/c"), nullptr);
  // Pointer equality: the cached shared list itself is returned.
  EXPECT_EQ(helper().inheritancesForRequestKey("ls/d"), list);  // the same list, not a copy
  EXPECT_EQ(log.count(), 0u);
}

// With no index file, docset lookups and store lookups return nothing, the helper holds no handle,
// and nothing is created beside Documents.
TEST_F(Lookups, MissingIndexCreatesNoFileAndIsOpenedOnceItIsThere) {
  const fs::path resources = docset.indexPath().parent_path();
  expectNoDocsetAnswers();
  quietly([&] {
    EXPECT_EQ(helper().requestKeyForTopicId("1", "swift"), std::nullopt);
    EXPECT_EQ(helper().requestKeyForReferencePath("a/b", "swift"), std::nullopt);
  });
  EXPECT_EQ(helper().docsetDB(), nullptr);
  EXPECT_FALSE(fs::exists(docset.indexPath()));
  // Resources must still hold only the Documents folder, so the failed open left no file behind.
  std::vector<fs::path> entries{fs::directory_iterator(resources), fs::directory_iterator()};
  EXPECT_EQ(entries, std::vector<fs::path>{docset.documentsDir()});

  // The index arrives during the run: the next lookup opens it.
  writeDocsetIndex(docset.indexPath(), {row("B", "ls/b", "b", "s:b"), row("A", "ls/a", "a", "s:a")});
  // The index written after the misses is opened by this lookup.
  EXPECT_EQ(helper().nameForRequestKey("ls/b"), "B");
  EXPECT_EQ(helper().requestKeyForUSR("s:b"), "ls/b");
  // Misses made meanwhile stand for the run, and so do the columns probed
  // while there was no index.
  EXPECT_EQ(helper().nameForRequestKey("ls/a"), std::nullopt);
  // The alias column was probed as absent before the index existed, and that probe stands,
  // although this index has the column.
  EXPECT_EQ(helper().aliasRequestKeyForRequestKey("ls/b"), std::nullopt);
  EXPECT_EQ(helper().requestKeyForRequestKeyAlias("b"), std::nullopt);
}

// Four unreadable indexes: lookups answer nothing, print nothing, and leave any file's bytes as
// they were.
TEST_F(Lookups, UnreadableIndexesAnswerNothingAndStayAsTheyAre) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool locked = false;
  };
  const std::vector<Case> cases = {
      {"not a database", [](const fs::path& p) { writeFile(p, std::string(4096, 'x')); }},
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
      {"empty file", [](const fs::path& p) { writeFile(p, ""); }},
      {"no permission", [](const fs::path& p) { writeDocsetIndex(p, {row("A", "ls/a", "a", "s:a")}); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Skipped for root, whom file permissions do not stop.
    if (c.locked && geteuid() == 0) continue;  // root reads anything
    newRun();
    fs::remove_all(docset.indexPath());
    c.make(docset.indexPath());
    const bool isFile = fs::is_regular_file(docset.indexPath());
    const std::string before = isFile ? readFile(docset.indexPath()) : "";
    // Permissions are restored right after, so the readFile below and the next case's remove_all
    // work.
    if (c.locked) fs::permissions(docset.indexPath(), fs::perms::none);
    expectNoDocsetAnswers();
    if (c.locked) fs::permissions(docset.indexPath(), fs::perms::owner_read | fs::perms::owner_write);
    if (isFile) {
      EXPECT_EQ(readFile(docset.indexPath()), before);
    }
  }
}

// Without the alias column, both alias lookups miss while name and USR lookups still answer.
// Without the cache table every docset lookup misses, and those misses are cached.
TEST_F(Lookups, IndexesWithoutOptionalTablesOrColumns) {
  const std::vector<DocsetCacheRow> rows = {row("A", "ls/a", "a", "s:a")};

  writeDocsetIndex(docset.indexPath(), rows, {.requestKeyAliases = false});
  quietly([&] {
    EXPECT_EQ(helper().aliasRequestKeyForRequestKey("ls/a"), std::nullopt);
    EXPECT_EQ(helper().requestKeyForRequestKeyAlias("a"), std::nullopt);
    EXPECT_EQ(helper().nameForRequestKey("ls/a"), "A");
    EXPECT_EQ(helper().requestKeyForUSR("s:a"), "ls/a");
  });

  newRun();
  writeDocsetIndex(docset.indexPath(), rows, {.cacheTable = false});
  watchQueries();
  expectNoDocsetAnswers();
  // The misses are kept like any other.
  log.clear();
  expectNoDocsetAnswers();
  // The second pass over all five lookups issues no statement at all.
  EXPECT_EQ(log.count(), 0u);
}

TEST_F(Lookups, USRsFromTheEntryPathsOfOlderIndexes) {
  writeDocsetIndex(docset.indexPath(),
                   {row("A", "ls/documentation/a", "a", "s:a"), row("&&", "ls/documentation/swift/&&#x", "b", "s:and"),
                    row("C", "ls/documentation/c", "c", "s:c")},
                   {.usrInSearchIndex = true});
  // Gives s:c an entry path that names no request key.
  execute(docset.indexPath(),
          "UPDATE searchIndex SET path = 'quor-apple-api://load?docc_file=c.json#<quor_entry_language=swift>' "
          "WHERE usr = 's:c'");
  watchQueries();
  quietly([&] {
    EXPECT_EQ(helper().requestKeyForUSR("s:a"), "ls/documentation/a");
    // The key as the entry path writes it: cut at "&" and "#", not decoded.
    EXPECT_EQ(helper().requestKeyForUSR("s:and"), "ls/documentation/swift/%26%26%23x");
    EXPECT_EQ(helper().requestKeyForUSR("s:none"), std::nullopt);
    // A path that names no request key is no answer, and is asked again.
    EXPECT_EQ(helper().requestKeyForUSR("s:c"), std::nullopt);
  });
  log.clear();
  EXPECT_EQ(helper().requestKeyForUSR("s:c"), std::nullopt);
  // The unusable path was not cached and is asked again.
  EXPECT_EQ(log.count(), 1u);
  EXPECT_EQ(helper().requestKeyForUSR("s:none"), std::nullopt);
  // The plain miss for s:none was cached, so the count stays at one.
  EXPECT_EQ(log.count(), 1u);
}

// Docset rows with NULL name, key or alias, or NULL in every column. Map rows with a NULL key, a
// NULL topic and path, and language 2.
TEST_F(Lookups, NullColumnsAndEmptyKeysAreMisses) {
  const FixtureStore& store = writeStore();
  writeDocsetIndex(docset.indexPath(), {{std::nullopt, "ls/no-name", std::nullopt, "s:no-name", "no-name"},
                                        {"No key", std::nullopt, "[]", "s:no-key", "no-key"},
                                        {"No alias", "ls/no-alias", std::nullopt, std::nullopt, std::nullopt},
                                        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}});
  addMapRows(store.mapDBPath(), StoreLayout::Refs,
             {{nullptr, "77", "null/key", 0}, {"k-null-topic", nullptr, nullptr, 0}, {"k-null-lang", "78", "n/l", 2}});
  watchQueries();
  auto everyLookup = [&] {
    EXPECT_EQ(helper().nameForRequestKey("ls/no-name"), std::nullopt);
    EXPECT_EQ(helper().requestKeyForUSR("s:no-key"), std::nullopt);
    EXPECT_EQ(helper().requestKeyForUSR("s:no-name"), "ls/no-name");
    EXPECT_EQ(helper().requestKeyForRequestKeyAlias("no-key"), std::nullopt);
    EXPECT_EQ(helper().aliasRequestKeyForRequestKey("ls/no-alias"), std::nullopt);
    EXPECT_EQ(helper().inheritancesForRequestKey("ls/no-alias"), nullptr);
    EXPECT_EQ(helper().requestKeyForTopicId("77", "swift"), std::nullopt);
    // A row in language 2 is not found even by "any".
    EXPECT_EQ(helper().requestKeyForTopicId("78", "any"), std::nullopt);
    EXPECT_EQ(helper().requestKeyForReferencePath("null/key", "swift"), std::nullopt);
    // Both the empty key and the bare head "documentation/", which is empty once the head is
    // removed.
    for (const std::string& empty : {std::string(), std::string("documentation/")}) {
      EXPECT_EQ(helper().nameForRequestKey(empty), std::nullopt);
      EXPECT_EQ(helper().inheritancesForRequestKey(empty), nullptr);
      EXPECT_EQ(helper().requestKeyForUSR(empty), std::nullopt);
      EXPECT_EQ(helper().aliasRequestKeyForRequestKey(empty), std::nullopt);
      EXPECT_EQ(helper().requestKeyForTopicId(empty, "any"), std::nullopt);
      EXPECT_EQ(helper().requestKeyForTopicId(empty, "swift"), std::nullopt);
      EXPECT_EQ(helper().requestKeyForReferencePath(empty, "swift"), std::nullopt);
    }
  };
  quietly(everyLookup);
  // All of them but the uncached one are kept as misses.
  log.clear();
  quietly(everyLookup);
  // Exactly one of all these lookups is not cached and queries again on the second pass.
  EXPECT_EQ(log.count(), 1u);
}

// Keys with quotes, LIKE wildcards, percent escapes, SQL text, line separators and non-ASCII
// characters must round-trip exactly through every lookup.
TEST_F(Lookups, KeysAndNamesWithAnyCharactersRoundTrip) {
  const std::vector<std::string> odd = {
      "ls/documentation/swift/&&(_:_:)", "lc/documentation/a#b", "ls/documentation/100%", "ls/it's \"quoted\"",
      "ls/documentation/caf\u00e9/\u732b/\U0001F600", "ls/two\nlines\r\nand\u2028more", "ls/semi;colon -- DROP TABLE cache",
      "ls/percent%25escaped%2F", "ls/wild_card%"};
  std::vector<DocsetCacheRow> rows;
  for (size_t i = 0; i < odd.size(); ++i) {
    // Name, USR and alias are derived from the key. The inheritance is a one-element JSON list
    // holding the key.
    rows.push_back({"name " + odd[i], odd[i], nlohmann::json::array({odd[i]}).dump(), "usr " + odd[i], "alias " + odd[i]});
  }
  writeDocsetIndex(docset.indexPath(), rows);
  const FixtureStore& store = writeStore();
  std::vector<std::tuple<QVSQLArgument, QVSQLArgument, QVSQLArgument, int64_t>> mapRows;
  // The same text serves as key, topic id and reference path, all in language 0.
  for (size_t i = 0; i < odd.size(); ++i) mapRows.emplace_back(odd[i], odd[i], odd[i], 0);
  addMapRows(store.mapDBPath(), StoreLayout::Refs, mapRows);

  quietly([&] {
    for (const std::string& key : odd) {
      SCOPED_TRACE(key);
      EXPECT_EQ(helper().nameForRequestKey(key), "name " + key);
      EXPECT_EQ(helper().requestKeyForUSR("usr " + key), key);
      EXPECT_EQ(helper().aliasRequestKeyForRequestKey(key), "alias " + key);
      EXPECT_EQ(helper().requestKeyForRequestKeyAlias("alias " + key), key);
      EXPECT_EQ(text(helper().inheritancesForRequestKey(key)), nlohmann::json::array({key}).dump());
      EXPECT_EQ(helper().requestKeyForTopicId(key, "swift"), key);
      EXPECT_EQ(helper().requestKeyForTopicId(key, "any"), key);
      EXPECT_EQ(helper().requestKeyForReferencePath(key, "swift"), key);
      // And the same text, one character short, finds nothing.
      const std::string shorter = key.substr(0, key.size() - 1);
      EXPECT_EQ(helper().requestKeyForUSR("usr " + shorter), std::nullopt);
      // Differs from the key only in its last character, and asks for the other language.
      EXPECT_EQ(helper().requestKeyForTopicId(shorter + "x", "occ"), std::nullopt);
    }
  });
}

// Another read-only connection can read searchIndex while the helper holds the index open, and the
// helper keeps answering afterwards.
TEST_F(Lookups, OthersStillReadTheIndexWhileTheLookupsHoldIt) {
  writeDocsetIndex(docset.indexPath(), {row("A", "ls/a", "a", "s:a")});
  EXPECT_EQ(helper().nameForRequestKey("ls/a"), "A");
  // The host lists the docset's entries meanwhile.
  auto host = QVDatabase::open(docset.indexPath().string(), QVDatabase::Mode::ReadOnly);
  ASSERT_TRUE(host);
  QVResultSet rows = host->executeQuery("SELECT name FROM searchIndex");
  ASSERT_TRUE(rows.next());
  EXPECT_EQ(rows.stringForColumn(0), "A");
  EXPECT_EQ(helper().requestKeyForUSR("s:a"), "ls/a");
}

// The index is docSet.dsidx in the parent of the program's folder. Relative program paths resolve
// against the current directory, and an empty path gives an empty index path and quiet misses.
TEST_F(Lookups, TheIndexLiesTwoFoldersAboveTheProgram) {
  QVCommandLineParser& settings = QVCommandLineParser::sharedParser();
  settings.setOwnPath("/Docs/Apple.docset/Contents/Resources/Documents/Vantel");
  EXPECT_EQ(helper().docsetDBPath(), "/Docs/Apple.docset/Contents/Resources/docSet.dsidx");
  const fs::path here = fs::current_path();
  settings.setOwnPath("Documents/Vantel");
  // "Documents/Vantel": the folder is Documents, and its parent is the current directory.
  EXPECT_EQ(helper().docsetDBPath(), (here / "docSet.dsidx").string());
  settings.setOwnPath("./Vantel");
  EXPECT_EQ(helper().docsetDBPath(), (here.parent_path() / "docSet.dsidx").string());
  settings.setOwnPath("");
  EXPECT_EQ(helper().docsetDBPath(), "");
  quietly([&] { EXPECT_EQ(helper().nameForRequestKey("ls/a"), std::nullopt); });
}

}  // namespace

// Dropping the handle with setDocsetDB(nullptr) before each lookup shows every docset lookup opens
// the index again by itself, using the column probes made earlier.
TEST_F(Lookups, ADroppedIndexHandleIsOpenedAgainByTheNextLookup) {
  writeDocsetIndex(docset.indexPath(), {row("A", "ls/a", "a", "s:a"), row("B", "ls/b", "b", "s:b")},
                   {.usrInSearchIndex = true});
  // Both column flags probed with the index open.
  EXPECT_EQ(helper().requestKeyForUSR("s:a"), "ls/a");
  EXPECT_EQ(helper().aliasRequestKeyForRequestKey("ls/a"), "a");

  // Whoever dropped the handle, the next lookup opens the index again.
  helper().setDocsetDB(nullptr);
  quietly([&] { EXPECT_EQ(helper().requestKeyForUSR("s:b"), "ls/b"); });
  helper().setDocsetDB(nullptr);
  quietly([&] { EXPECT_EQ(helper().requestKeyForRequestKeyAlias("b"), "ls/b"); });
  helper().setDocsetDB(nullptr);
  quietly([&] { EXPECT_EQ(helper().aliasRequestKeyForRequestKey("ls/b"), "b"); });

  // With the index gone as well: nothing found, nothing printed.
  helper().setDocsetDB(nullptr);
  // The handle is dropped and the file deleted, so reopening fails.
  fs::remove(docset.indexPath());
  quietly([&] {
    EXPECT_EQ(helper().requestKeyForUSR("s:gone"), std::nullopt);
    EXPECT_EQ(helper().requestKeyForRequestKeyAlias("gone"), std::nullopt);
    EXPECT_EQ(helper().aliasRequestKeyForRequestKey("ls/gone"), std::nullopt);
  });
}

// Moving the program and calling forgetDocsetDB discards cached answers, misses and column probes,
// so the index at the new place is read fresh.
TEST_F(Lookups, AForgottenIndexIsReadAgainWhereTheProgramNowLies) {
  // A program outside any docset: every docset lookup misses, and the
  // columns probe as absent.
  QVCommandLineParser& settings = QVCommandLineParser::sharedParser();
  settings.setOwnPath((env.root() / "tool/Vantel").string());
  expectNoDocsetAnswers();

  // It moves into a docset (as the docset export does once it has built
  // one): forgotten misses and probes are asked again there.
  writeDocsetIndex(docset.indexPath(), {row("A", "ls/a", "a", "s:a", R"([{"title":"Base"}])")},
                   {.usrInSearchIndex = true});
  settings.setOwnPath(docset.programPath().string());
  // Before the index is forgotten, the miss made outside any docset still stands, although an
  // index now exists there.
  EXPECT_EQ(helper().nameForRequestKey("ls/a"), std::nullopt);
  helper().forgetDocsetDB();
  quietly([&] {
    EXPECT_EQ(helper().nameForRequestKey("ls/a"), "A");
    EXPECT_EQ(text(helper().inheritancesForRequestKey("ls/a")), R"([{"title":"Base"}])");
    EXPECT_EQ(helper().requestKeyForUSR("s:a"), "ls/a");
    EXPECT_EQ(helper().aliasRequestKeyForRequestKey("ls/a"), "a");
    EXPECT_EQ(helper().requestKeyForRequestKeyAlias("a"), "ls/a");
  });
  // The reopened handle points at the index of the docset the program now lies in.
  EXPECT_EQ(helper().docsetDB()->path(), docset.indexPath().string());

  // Answers of the index left behind are forgotten too.
  const DocsetLayout other{env.root() / "Other.docset"};
  writeDocsetIndex(other.indexPath(), {row("Other A", "ls/a", "other-a", "s:other")});
  settings.setOwnPath(other.programPath().string());
  helper().forgetDocsetDB();
  EXPECT_EQ(helper().nameForRequestKey("ls/a"), "Other A");
  EXPECT_EQ(helper().aliasRequestKeyForRequestKey("ls/a"), "other-a");
  // s:a was answered by the previous index and is forgotten. The other index has only s:other, so
  // this is a miss.
  EXPECT_EQ(helper().requestKeyForUSR("s:a"), std::nullopt);
}
