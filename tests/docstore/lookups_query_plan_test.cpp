// The lookups of a program inside a docset run on the store copies with their
// added indexes and on the docset index: every one of them must search an
// index, never scan a table of hundreds of thousands of rows.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/FixtureDocset.h"
#include "fixtures/FixtureStore.h"
#include "fixtures/QueryLog.h"
#include "fixtures/StoreEnvironment.h"
#include "foundation/QVCommandLineParser.h"

namespace fs = std::filesystem;
using namespace vantel::test;

namespace {

// Plain substring test used by the statement classifier.
bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Which lookup a statement belongs to, or nullptr for the probes of tables
// and columns and the numbered-name fallback, whose LIKE no index serves.
const char* kindOf(const std::string& sql) {
  // Schema probes and the LIKE fallback for numbered names are left out of the plan check; no
  // index can serve them.
  if (contains(sql, "sqlite_master") || contains(sql, "pragma_") || contains(sql, " LIKE ")) return nullptr;
  // Must be tested before the plain topic pattern, which also matches this statement. In the other
  // order, every any-language query would be counted as "topic".
  if (contains(sql, "FROM map WHERE topic_id") && contains(sql, "source_language <")) return "topic, any language";
  if (contains(sql, "FROM map WHERE topic_id")) return "topic";
  if (contains(sql, "FROM map WHERE reference_path =")) return "exact reference path";
  if (contains(sql, "FROM data d, refs r") || contains(sql, "FROM response WHERE")) return "data join";
  if (contains(sql, "FROM refs WHERE data_id =")) return "pages of a blob";
  if (contains(sql, "FROM cache WHERE request_key =")) return "docset index by request key";
  if (contains(sql, "FROM cache WHERE usr =")) return "docset index by USR";
  if (contains(sql, "FROM cache WHERE request_key_alias =")) return "docset index by alias";
  // An unrecognised statement counts as "other", which the test fails. A new lookup query
  // therefore needs its own pattern here.
  return "other";
}

// For both layouts, runs every lookup once against an indexed store and docset index. It then asks
// the database for the plan of each logged statement and demands index searches only.
TEST(LookupQueryPlans, IndexedLookupsSearchTheirIndexes) {
  for (StoreLayout layout : {StoreLayout::Refs, StoreLayout::Response}) {
    SCOPED_TRACE(layout == StoreLayout::Refs ? "refs" : "response");
    StoreEnvironment env;
    DocsetLayout docset{env.root() / "Test.docset"};
    StoreOptions options;
    options.layout = layout;
    options.topics = 40;
    // Uncompressed pages keep the fixture quick to write. The plans do not depend on compression.
    options.compression = StoreCompression::None;
    const FixtureStore store = writeStoreFolder(docset.documentsDir(), options);
    const std::vector<DocsetCacheRow> rows = docsetRowsForStore(store);
    writeDocsetIndex(docset.indexPath(), rows);
    // The helper finds the docset index from the program's own path, so the path is set before the
    // helper is created.
    QVCommandLineParser::sharedParser().setOwnPath(docset.programPath().string());

    QueryLog mapLog, cacheLog, docsetLog;
    QVXcodeHelper helper;
    // The indexes are added before any log is attached, so their creation statements are not among
    // the checked ones.
    helper.addIndexesToDatabasesAtPath(docset.documentsDir().string());
    helper.initDocsetDB();
    // Only statements run from here on are recorded for each connection.
    mapLog.watch(helper.mapDB());
    cacheLog.watch(helper.cacheDB());
    docsetLog.watch(helper.docsetDB());

    // Pages 20 and 30 are different pages. Row 20 belongs to page 20, as the alias assertion below
    // confirms.
    const StoreRecord& page = *store.record(store.pageKeys()[20]);
    const StoreRecord& other = *store.record(store.pageKeys()[30]);
    const DocsetCacheRow& row = rows[20];
    ASSERT_EQ(row.requestKeyAlias, page.key);
    EXPECT_EQ(helper.requestKeyForTopicId(page.topicId, page.language), page.key);
    // Uses a second page so the any-language lookup is not answered from what the page-20 lookup
    // cached.
    EXPECT_TRUE(helper.requestKeyForTopicId(other.topicId, "any"));
    EXPECT_EQ(helper.requestKeyForReferencePath(page.referencePath, page.language), page.key);
    EXPECT_TRUE(helper.cacheDataForHref(page.key));
    EXPECT_EQ(helper.nameForRequestKey(*row.requestKey), row.name);
    EXPECT_TRUE(helper.requestKeyForUSR(*row.usr));
    EXPECT_EQ(helper.aliasRequestKeyForRequestKey(*row.requestKey), page.key);
    EXPECT_EQ(helper.requestKeyForRequestKeyAlias(page.key), row.requestKey);
    EXPECT_TRUE(helper.inheritancesForRequestKey(*row.requestKey));

    std::map<std::string, int> seen;
    const std::vector<std::pair<const QueryLog*, fs::path>> logs = {
        {&mapLog, docset.documentsDir() / "map.db"},
        {&cacheLog, docset.documentsDir() / "cache.db"},
        {&docsetLog, docset.indexPath()}};
    // Each statement is planned against the database file it ran on, so the plan sees that file's
    // indexes.
    for (const auto& [log, path] : logs) {
      for (const std::string& sql : log->statements()) {
        const char* kind = kindOf(sql);
        if (!kind) continue;
        ++seen[kind];
        EXPECT_STRNE(kind, "other") << sql;
        // Every plan step must begin with SEARCH. A SCAN step means the lookup reads the whole
        // table.
        for (const std::string& step : queryPlan(path.string(), sql)) {
          EXPECT_TRUE(step.starts_with("SEARCH")) << kind << ": " << sql << "\n  " << step;
        }
      }
    }
    // Each required kind must have run at least once, so the plan check cannot pass by seeing
    // nothing. Pages of a blob is not required.
    for (const char* kind : {"topic", "topic, any language", "exact reference path", "data join",
                             "docset index by request key", "docset index by USR", "docset index by alias"}) {
      EXPECT_GT(seen[kind], 0) << kind;
    }
  }
}

}  // namespace
