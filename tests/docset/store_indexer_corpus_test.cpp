// generate over a store whose pages are real render JSON: every page of the
// DocC archives of ../shared/data/docc that index cleanly (floatingpanel-2021
// stops on a declaration the index rules refuse), read in place and stored
// under keys of the store's own kind. The docset is read back with sqlite3.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "fixtures/CorpusData.h"
#include "fixtures/DocCCorpus.h"
#include "fixtures/GenerateRun.h"
#include "fixtures/LocalHttpServer.h"
#include "fixtures/StorePageComparison.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vantel::test;

namespace {

constexpr const char* kArchives[] = {"auth0-swift", "deeplink", "floatingpanel", "productrecognition",
                                     "swift-docc-plugin", "swift-mocking"};

struct Corpus {
  std::vector<StoreRecord> records;
  std::set<std::string> storeKeys;
  // Store keys of the pages that get a `cache` row: all but the tutorial
  // overviews and projects, whose kind the index skips.
  std::set<std::string> indexedKeys;
};

// The pages of kArchives; nullopt (the test failed or skipped, naming why)
// without one of them.
std::optional<Corpus> realPages() {
  std::vector<fs::path> archives;
  for (const char* name : kArchives) {
    std::optional<fs::path> archive = corpusData(fs::path("docc") / name);
    if (!archive) return std::nullopt;
    archives.push_back(std::move(*archive));
  }
  Corpus corpus;
  for (const fs::path& archive : archives) {
    for (const fs::path& file : vantel::test::doccJSONFiles(archive / "data")) {
      StoreRecord record;
      record.key = "r" + std::to_string(corpus.records.size());
      record.bytes = readFile(file);
      const json page = json::parse(record.bytes);
      const std::string language = page["identifier"].value("interfaceLanguage", "swift");
      const std::string url = page["identifier"].value("url", "");
      record.topicId = std::to_string(corpus.records.size() + 1);
      record.referencePath = url.substr(url.find("/documentation/") == std::string::npos ? 0 : url.find("/documentation/") + 1);
      record.sourceLanguage = language == "occ" ? "1" : "0";
      record.language = language;
      corpus.storeKeys.insert(record.key);
      const std::string kind = page.value("kind", "");
      if (kind != "project" && kind != "overview" && kind != "learn" && kind != "technologies") {
        corpus.indexedKeys.insert(record.key);
      }
      corpus.records.push_back(std::move(record));
    }
  }
  return corpus;
}

// The canonical key of an entry path: between "request_key=" and the
// markers, with "%26" and "%23" read back as "&" and "#".
std::string requestKeyOfPath(const std::string& path) {
  const std::string prefix = "quor-apple-api://load?request_key=";
  if (path.rfind(prefix, 0) != 0) return "<no request key> " + path;
  std::string key = path.substr(prefix.size(), path.find("#<quor_entry") - prefix.size());
  for (const auto& [escaped, plain] : {std::pair{"%26", "&"}, std::pair{"%23", "#"}}) {
    for (size_t at; (at = key.find(escaped)) != std::string::npos;) key.replace(at, 3, plain);
  }
  return key;
}

}  // namespace

TEST(StoreIndexerCorpus, RealPagesOfDocCArchivesInAStore) {
  const std::optional<Corpus> found = realPages();
  if (!found) return;
  const Corpus& corpus = *found;
  ASSERT_EQ(corpus.records.size(), 2219u);

  XcodeOptions options = XcodeOptions::xcode15();
  StoreOptions& store = options.stores[0].second;
  store.topics = 0;
  store.images = 0;
  store.fileImage = false;
  store.extraRecords = corpus.records;
  GenerateRun run;
  run.install(options);

  const std::string closedMirror = "https://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/";
  RunResult result = run.generate(1013, {"--best-mirror", closedMirror});
  EXPECT_EQ(result.out, "Label: Preparing...\nProgress: 90.130689%. Label: Indexing...\n"
                        "Progress: 100.0%. Label: Indexing...\n");
  EXPECT_EQ(result.err, "");
  ASSERT_EQ(result.status, 0);

  // A cache row per page, under the key it was stored with.
  const TableRows cache = run.rows("SELECT request_key, request_key_alias FROM cache");
  std::set<std::string> aliases, requestKeys;
  for (const auto& row : cache) {
    EXPECT_TRUE(corpus.storeKeys.count(row[1])) << row[1];
    aliases.insert(row[1]);
    requestKeys.insert(row[0]);
    // DocC identifiers keep their own bundle in the canonical key.
    EXPECT_TRUE(row[0].rfind("ls/doc://", 0) == 0 || row[0].rfind("lc/doc://", 0) == 0) << row[0];
  }
  EXPECT_EQ(cache.size(), corpus.indexedKeys.size());
  EXPECT_EQ(aliases, corpus.indexedKeys);

  // Every row names a page that has its cache row.
  const TableRows rows = run.rows("SELECT name, type, path FROM searchIndex");
  EXPECT_GT(rows.size(), 2000u);
  for (const auto& row : rows) {
    EXPECT_TRUE(requestKeys.count(requestKeyOfPath(row[2]))) << row[2];
  }
  EXPECT_EQ(run.rows("PRAGMA integrity_check"), TableRows{{"ok"}});
}

// Each real page read the store indexer's way gives the rows it gives read whole.
TEST(StoreIndexerCorpus, RealPagesAreClassifiedAsWhenReadWhole) {
  const std::optional<Corpus> found = realPages();
  if (!found) return;
  const Corpus& corpus = *found;
  for (const StoreRecord& record : corpus.records) {
    expectSameClassification(record.key, record.bytes, /*isXcode12=*/true);
  }
}
