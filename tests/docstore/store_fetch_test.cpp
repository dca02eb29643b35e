// The store databases and the content fetch: page keys, map rows, page and
// image bytes, the caches, and the indexes of copied stores.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/FixtureStore.h"
#include "fixtures/ForkedRun.h"
#include "fixtures/StdoutCapture.h"
#include "fixtures/StoreEnvironment.h"
#include "foundation/QVData.h"
#include "foundation/QVDatabase.h"
#include "foundation/QVEmbeddedImages.h"
#include "foundation/QVRenderingError.h"

namespace fs = std::filesystem;
using namespace vantel::test;

namespace {

class StoreFetch : public ::testing::Test {
 protected:
  // Installs an Xcode under ~/Applications and sets a fresh helper up on it.
  const FixtureStore& install(const XcodeOptions& options = XcodeOptions::xcode15()) {
    xcode_ = env.installXcode("Applications/Xcode.app", options);
    helper = std::make_unique<QVXcodeHelper>();
    helper->setUp();
    EXPECT_EQ(helper->xcodePath(), xcode_->appPath().string());
    return xcode_->store();
  }

  const FixtureXcode& xcode() const { return *xcode_; }

  // Runs `action` and expects it to print nothing anywhere.
  void quietly(const std::function<void()>& action) {
    ::testing::internal::CaptureStderr();
    std::string out = captureStdout(action);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(out, "");
  }

  StoreEnvironment env;
  std::unique_ptr<QVXcodeHelper> helper;

 private:
  std::optional<FixtureXcode> xcode_;
};

XcodeOptions modernWith(const std::function<void(StoreOptions&)>& change) {
  XcodeOptions options = XcodeOptions::xcode15();
  change(options.stores[0].second);
  return options;
}

void execute(const fs::path& db, const std::string& sql) {
  auto handle = QVDatabase::open(db.string(), QVDatabase::Mode::ReadWrite);
  ASSERT_TRUE(handle);
  ASSERT_TRUE(handle->executeStatements(sql)) << handle->lastErrorMessage();
}

std::vector<std::string> indexNames(const fs::path& db) {
  std::vector<std::string> names;
  auto handle = QVDatabase::open(db.string(), QVDatabase::Mode::ReadOnly);
  if (!handle) return names;
  QVResultSet rows = handle->executeQuery("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'quor_%' ORDER BY name");
  while (rows.next()) names.push_back(*rows.stringForColumn(0));
  return names;
}

TEST_F(StoreFetch, EveryPageOfEveryKindOfStore) {
  struct Case {
    const char* name;
    XcodeOptions options;
  };
  const std::vector<Case> cases = {
      {"Xcode 8, response rows, LZFSE", XcodeOptions::xcode8()},
      {"Xcode 11, refs, LZFSE, short keys", XcodeOptions::xcode11()},
      {"Xcode 12, refs, LZFSE, render JSON", XcodeOptions::xcode12()},
      {"Xcode 15, refs, brotli", XcodeOptions::xcode15()},
      {"inline blobs only", modernWith([](StoreOptions& s) { s.blobs = BlobPlacement::Inline; })},
      {"fs blobs only", modernWith([](StoreOptions& s) { s.blobs = BlobPlacement::Files; })},
      {"uncompressed blobs", modernWith([](StoreOptions& s) { s.compression = StoreCompression::None; })},
      {"one language", modernWith([](StoreOptions& s) { s.languages = {"swift"}; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreEnvironment local;
    FixtureXcode xcode = local.installXcode("Applications/Xcode.app", c.options);
    const FixtureStore& store = xcode.store();
    QVXcodeHelper helper;
    quietly([&] {
      helper.setUp();
      EXPECT_EQ(helper.allRequestKeys(), store.pageKeys());
      for (const StoreRecord& record : store.records()) {
        EXPECT_EQ(helper.cacheDataForHref(record.key), record.fileOnly ? std::nullopt : std::optional(record.bytes))
            << record.key;
        if (record.isImage()) continue;
        nlohmann::json page = nlohmann::json::parse(record.bytes);
        if (store.options().dialect == PageDialect::RenderJSON) {
          EXPECT_EQ(page["identifier"]["interfaceLanguage"], record.language);
        } else {
          EXPECT_EQ(page["l"], record.language);
        }
      }
    });
    // Both languages of each topic are there.
    EXPECT_EQ(store.pageKeys().size(), store.options().pageCount());
    EXPECT_EQ(helper.fetchStatistics().failedFetches, 0);
    if (store.options().layout == StoreLayout::Refs) {
      // Each blob decoded (or, uncompressed, taken) once for all its keys.
      EXPECT_EQ(helper.fetchStatistics().blobsDecoded,
                store.options().compression == StoreCompression::None ? 0 : store.blobCount());
    }
  }
}

TEST_F(StoreFetch, OneBlobFileServesEveryKeyInIt) {
  const FixtureStore& store = install(modernWith([](StoreOptions& s) {
    s.blobs = BlobPlacement::Files;
    s.pagesPerBlob = 5;
    s.topics = 10;
  }));
  std::vector<std::string> keys = store.pageKeys();
  ASSERT_EQ(store.record(keys[0])->dataId, store.record(keys[1])->dataId);
  EXPECT_TRUE(helper->cacheDataForHref(keys[0]));
  EXPECT_TRUE(helper->cacheDataForHref(keys[1]));
  EXPECT_EQ(helper->fetchStatistics().blobFilesRead, 1);
  EXPECT_EQ(helper->fetchStatistics().blobsDecoded, 1);
  for (const std::string& key : keys) EXPECT_TRUE(helper->cacheDataForHref(key));
  EXPECT_EQ(helper->fetchStatistics().blobFilesRead, store.blobCount());

  // Fetched pages are answered from the cache even when the files go...
  fs::remove_all(store.fsPath());
  const int64_t queries = helper->fetchStatistics().pageQueries;
  EXPECT_EQ(helper->cacheDataForHref(keys[3]), store.record(keys[3])->bytes);
  EXPECT_EQ(helper->fetchStatistics().pageQueries, queries);
  // ...until the cache is emptied, pages and blobs together.
  helper->emptyDataCache();
  EXPECT_EQ(helper->dataCacheCount(), 0u);
  EXPECT_EQ(helper->cacheDataForHref(keys[3]), std::nullopt);
  EXPECT_EQ(helper->fetchStatistics().failedFetches, 1);
}

// Blobs that decode to far more than their pages (a few bytes on disk
// each): the caches let go of decoded bytes past their limit, every page
// still reads as stored, and a walk still decodes each blob once, also
// when one blob alone is past the limit.
TEST_F(StoreFetch, DecodedBytesKeptStayWithinTheLimit) {
  constexpr size_t kPadding = size_t(4) << 20;
  const FixtureStore& store = install(modernWith([](StoreOptions& s) {
    s.blobPadding = kPadding;
    s.pagesPerBlob = 2;
    s.topics = 8;
  }));
  const std::vector<std::string> keys = store.pageKeys();
  std::set<int64_t> blobsOfPages;
  for (const std::string& key : keys) blobsOfPages.insert(store.record(key)->dataId);
  ASSERT_GE(blobsOfPages.size(), 8u);
  struct Case {
    size_t limit;
    size_t mostKept;  // what the caches may keep between them
  };
  // Two blobs of pages and two of decoded blobs fit under the first limit,
  // mostly the same ones; the second keeps only the blob the walk is in. At
  // two and a half blobs, the pages of two go before a third's join them,
  // and the decoded blobs kept are the newest two: two blobs in all.
  for (const Case& c : {Case{3 * kPadding, 6 * kPadding}, Case{kPadding / 2, kPadding + (kPadding / 8)},
                        Case{5 * kPadding / 2, 5 * kPadding / 2}}) {
    SCOPED_TRACE(c.limit);
    helper->emptyDataCache();
    helper->setDataCacheByteLimit(c.limit);
    const int64_t decodedBefore = helper->fetchStatistics().blobsDecoded;
    size_t mostKept = 0;
    for (const std::string& key : keys) {
      EXPECT_EQ(helper->cacheDataForHref(key), store.record(key)->bytes) << key;
      mostKept = std::max(mostKept, helper->dataCacheRetainedBytes());
    }
    EXPECT_GT(mostKept, kPadding);
    EXPECT_LE(mostKept, c.mostKept);
    EXPECT_EQ(helper->fetchStatistics().blobsDecoded - decodedBefore, static_cast<int64_t>(blobsOfPages.size()));
  }
}

TEST_F(StoreFetch, KnownMissesAndHitsMakeNoQuery) {
  const FixtureStore& store = install();
  const std::string key = store.pageKeys().front();
  for (const std::string& asked : {std::string("ls/documentation/nothing/here"), key}) {
    const std::optional<QVPageBytes> first = helper->cacheDataForHref(asked);
    const int64_t queries = helper->fetchStatistics().pageQueries;
    EXPECT_EQ(helper->cacheDataForHref(asked), first);
    EXPECT_EQ(helper->fetchStatistics().pageQueries, queries) << asked;
  }
  // A key that looks like a blob entry is a page key like any other.
  EXPECT_EQ(helper->cacheDataForHref("file -- 1"), std::nullopt);
  EXPECT_EQ(helper->cacheDataForHref(key), store.record(key)->bytes);
}

TEST_F(StoreFetch, SlicesOutsideTheBlobAnswerNothingAndStayUncached) {
  const FixtureStore& store = install(modernWith([](StoreOptions& s) { s.blobs = BlobPlacement::Inline; }));
  const std::vector<std::string> keys = store.pageKeys();
  const StoreRecord& victim = *store.record(keys[0]);
  int64_t blobSize = 0;
  for (const StoreRecord& record : store.records()) {
    if (record.dataId == victim.dataId) blobSize += static_cast<int64_t>(record.bytes.size());
  }
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t offset;
    int64_t length;
  };
  const std::vector<Case> bad = {{-1, 10}, {0, -1}, {0, blobSize + 1}, {blobSize, 1},
                                 {kMax, 1}, {1, kMax}, {kMax, kMax}, {std::numeric_limits<int64_t>::min(), 5}};
  int64_t failures = 0;
  for (const Case& c : bad) {
    execute(store.cacheDBPath(), "UPDATE refs SET offset = " + std::to_string(c.offset) +
                                     ", length = " + std::to_string(c.length) + " WHERE uuid = '" + victim.key + "'");
    const int64_t queries = helper->fetchStatistics().pageQueries;
    quietly([&] { EXPECT_EQ(helper->cacheDataForHref(victim.key), std::nullopt); });
    EXPECT_EQ(helper->fetchStatistics().failedFetches, ++failures);
    EXPECT_EQ(helper->fetchStatistics().pageQueries, queries + 1) << "a failed slice is asked again";
  }
  // The end of the blob itself is a valid, empty range; the other pages of
  // the blob are untouched.
  execute(store.cacheDBPath(), "UPDATE refs SET offset = " + std::to_string(blobSize) + ", length = 0 WHERE uuid = '" + victim.key + "'");
  EXPECT_EQ(helper->cacheDataForHref(victim.key), "");
  EXPECT_EQ(helper->cacheDataForHref(keys[1]), store.record(keys[1])->bytes);
}

TEST_F(StoreFetch, MapRows) {
  StoreRecord odd;
  odd.key = "ls/documentation/odd";
  odd.bytes = "{}";
  odd.topicId = "77";
  odd.sourceLanguage = "7";
  StoreRecord noTopic = odd;
  noTopic.key = "ls/documentation/notopic";
  noTopic.topicId = "";
  StoreRecord unmapped = odd;
  unmapped.key = "ls/documentation/unmapped";
  unmapped.inMap = false;
  for (const XcodeOptions& preset : {XcodeOptions::xcode8(), XcodeOptions::xcode15()}) {
    StoreEnvironment local;
    XcodeOptions options = preset;
    options.stores[0].second.extraRecords = {odd, noTopic, unmapped};
    FixtureXcode xcode = local.installXcode("Applications/Xcode.app", options);
    QVXcodeHelper helper;
    helper.setUp();
    for (const StoreRecord& record : xcode.store().records()) {
      if (record.isImage() || record.language.empty()) continue;
      std::optional<QVMapRow> row = helper.mapRowForRequestKey(record.key);
      ASSERT_TRUE(row) << record.key;
      EXPECT_EQ(row->topicId, record.topicId);
      EXPECT_EQ(row->language, record.language);
    }
    std::optional<QVMapRow> row = helper.mapRowForRequestKey(odd.key);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->topicId, "77");
    EXPECT_EQ(row->language, "7");
    EXPECT_FALSE(helper.mapRowForRequestKey(noTopic.key));
    EXPECT_FALSE(helper.mapRowForRequestKey(unmapped.key));
    EXPECT_FALSE(helper.mapRowForRequestKey(xcode.store().imageKeys().front()));
  }
}

TEST_F(StoreFetch, CopiesBesideTheProgramTakePrecedence) {
  const FixtureStore& store = install();
  const std::string key = store.pageKeys().front();
  // A copy of cache.db beside the program with other bytes for the key, and
  // no map.db there.
  StoreOptions copy;
  copy.topics = 0;
  copy.images = 0;
  copy.fileImage = false;
  copy.blobs = BlobPlacement::Inline;
  StoreRecord record = *store.record(key);
  record.bytes = "{\"from\":\"the copy\"}";
  copy.extraRecords = {record};
  FixtureStore written = writeStoreFolder(env.root() / "copy", copy);
  fs::copy_file(written.cacheDBPath(), env.toolFolder() / "cache.db");

  QVXcodeHelper fresh;
  fresh.setUp();
  EXPECT_EQ(fresh.cacheDBPath(), (env.toolFolder() / "cache.db").string());
  EXPECT_EQ(fresh.xcodeCacheDBPath(), store.cacheDBPath().string());
  EXPECT_EQ(fresh.mapDBPath(), store.mapDBPath().string());
  EXPECT_EQ(fresh.fsFolderPath(), store.fsPath().string());
  EXPECT_EQ(fresh.cacheDataForHref(key), record.bytes);
  EXPECT_EQ(fresh.allRequestKeys(), std::vector<std::string>{key});
  ASSERT_TRUE(fresh.mapRowForRequestKey(key));
  EXPECT_EQ(fresh.mapRowForRequestKey(key)->topicId, record.topicId);

  fs::create_directories(env.toolFolder() / "fs");
  fs::copy_file(store.mapDBPath(), env.toolFolder() / "map.db");
  EXPECT_EQ(fresh.mapDBPath(), (env.toolFolder() / "map.db").string());
  EXPECT_EQ(fresh.fsFolderPath(), (env.toolFolder() / "fs").string());
}

// A run that adopts a copy of a whole store reads every file from it, the
// version flags included, whatever lies beside the program.
TEST_F(StoreFetch, AnAdoptedCopyIsTheWholeStoreOfTheRun) {
  const FixtureStore& store = install();  // brotli
  const std::string key = store.pageKeys().front();
  // Beside the program: another store's version (LZFSE) and no usable files.
  for (const char* name : {"cache.db", "map.db", "fs"}) fs::create_directories(env.toolFolder() / name);
  writeStringPlist(env.toolFolder() / "version.plist", {{"CFBundleVersion", "20001"}});
  ASSERT_EQ(helper->fsFolderPath(), (env.toolFolder() / "fs").string());
  ASSERT_EQ(helper->docsetDBPath(), (env.root() / "docSet.dsidx").string());

  const fs::path copy = env.root() / "docset/Documents";
  fs::create_directories(copy);
  for (const char* name : {"cache.db", "map.db"}) fs::copy_file(store.folder() / name, copy / name);
  fs::copy(store.fsPath(), copy / "fs", fs::copy_options::recursive);
  fs::copy_file(xcode().storeRoot() / "version.plist", copy / "version.plist");
  helper->adoptStoreCopyAt(copy.string());

  const QVStoreFiles files = helper->storeFiles();
  EXPECT_EQ(files.cacheDBPath, (copy / "cache.db").string());
  EXPECT_EQ(files.mapDBPath, (copy / "map.db").string());
  EXPECT_EQ(files.fsFolderPath, (copy / "fs").string());
  EXPECT_EQ(files.versionPlistPath, (copy / "version.plist").string());
  // A copy named without its docset's index has none: the index above the
  // program names another store's pages.
  EXPECT_EQ(files.docsetIndexPath, "");
  EXPECT_EQ(helper->docsetDBPath(), "");
  EXPECT_EQ(helper->xcodeStoreFiles().cacheDBPath, store.cacheDBPath().string());
  EXPECT_TRUE(helper->isXcode133());
  EXPECT_EQ(helper->cacheDB()->path(), (copy / "cache.db").string());
  EXPECT_EQ(helper->allRequestKeys(), store.pageKeys());
  for (const StoreRecord& record : store.records()) {
    if (!record.fileOnly) {
      EXPECT_EQ(helper->cacheDataForHref(record.key), record.bytes) << record.key;
    }
  }
  EXPECT_TRUE(helper->mapRowForRequestKey(key));

  const std::string index = (env.root() / "docset/docSet.dsidx").string();
  helper->adoptStoreCopyAt(copy.string(), index);
  EXPECT_EQ(helper->docsetDBPath(), index);
  EXPECT_EQ(helper->cacheDataForHref(key), store.record(key)->bytes);
}

TEST_F(StoreFetch, ImagesBecomeDataURIs) {
  StoreRecord svg;
  svg.key = "io/published/vector/diagram.svg";
  svg.bytes = "<svg xmlns='http://www.w3.org/2000/svg'/>";
  svg.inMap = false;
  StoreRecord empty = svg;
  empty.key = "io/published/empty/nothing.png";
  empty.bytes = "";
  const FixtureStore& store = install(modernWith([&](StoreOptions& s) {
    s.images = 5;
    s.extraRecords = {svg, empty};
  }));

  size_t checked = 0;
  for (const StoreRecord& record : store.records()) {
    if (!record.isImage() || record.fileOnly || record.key == svg.key || record.key == empty.key) continue;
    ++checked;
    std::string extension = record.key.substr(record.key.rfind('.') + 1);
    std::string subtype = extension == "png" ? "png" : extension == "gif" ? "gif" : "jpg";
    std::optional<std::string> uri = helper->imageBase64StringForHref(record.key);
    ASSERT_TRUE(uri) << record.key;
    EXPECT_EQ(uri->rfind("data:image/" + subtype + ";base64,", 0), 0u) << *uri;
  }
  EXPECT_EQ(checked, 5u);
  // The one image only in fs/, and the known Base64 text of a small GIF.
  const std::string fileImage = store.imageKeys().back();
  ASSERT_TRUE(store.record(fileImage)->fileOnly);
  EXPECT_TRUE(helper->imageBase64StringForHref(fileImage));
  writeFile(store.fsPath() / "io/plain.gif", "GIF89a");
  EXPECT_EQ(helper->imageBase64StringForHref("io/plain.gif"), "data:image/gif;base64,R0lGODlh");
  // An href that is not a key names the image by its last component.
  writeFile(store.fsPath() / "io/figure.JPEG", "ab");
  EXPECT_EQ(helper->imageBase64StringForHref("images/figure.JPEG"), "data:image/jpg;base64,YWI=");

  // Unsupported types abort the page; missing images are just missing.
  EXPECT_THROW(helper->imageBase64StringForHref(svg.key), QVRenderingError);
  EXPECT_THROW(helper->imageBase64StringForHref(empty.key), QVRenderingError);
  EXPECT_EQ(helper->imageBase64StringForHref("io/published/none/missing.svg"), std::nullopt);
  EXPECT_EQ(helper->imageBase64StringForHref("io/published/none/missing.png"), std::nullopt);
}

TEST_F(StoreFetch, AnImageFileLargerThanThePageCanTakeIsNeverRead) {
  // Sparse files of 4 GiB under fs/, read under a cap of a quarter of that.
  const FixtureStore& store = install();
  for (const char* name : {"io/huge.png", "io/huge.svg"}) {
    const fs::path path = store.fsPath() / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::ftruncate(fd, off_t(4) << 30), 0);
    ::close(fd);
  }
  writeFile(store.fsPath() / "io/plain.gif", "GIF89a");
  const ForkedRun run = runForked([&] {
    limitAddressSpaceGrowth(size_t(1) << 30);
    auto show = [](const std::optional<std::string>& uri) { std::printf("%s\n", uri.value_or("none").c_str()); };
    {
      // Refused as an image past the page's budget is: nothing after it is
      // embedded either.
      const QVEmbeddedImages::PageScope page;
      show(helper->imageBase64StringForHref("io/huge.png"));
      show(helper->imageBase64StringForHref("io/plain.gif"));
    }
    const QVEmbeddedImages::PageScope page;
    show(helper->imageBase64StringForHref("io/plain.gif"));
    // A file of another type fails the page wherever the budget stands.
    try {
      helper->imageBase64StringForHref("io/huge.svg");
    } catch (const QVRenderingError&) {
      std::printf("refused\n");
    }
    std::fflush(stdout);
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "none\nnone\ndata:image/gif;base64,R0lGODlh\nrefused\n");
}

TEST_F(StoreFetch, ImageKeysCannotLeaveTheFSFolder) {
  // The store answers for its own keys, however odd; only the files are guarded.
  StoreRecord odd;
  odd.key = "io/odd//../stored.png";
  odd.bytes = "stored";
  odd.inMap = false;
  const FixtureStore& store = install(modernWith([&](StoreOptions& s) { s.extraRecords = {odd}; }));
  EXPECT_EQ(helper->imageBase64StringForHref(odd.key), "data:image/png;base64,c3RvcmVk");
  // Files that a crafted key could reach from fs/.
  writeFile(store.folder() / "secret.png", "secret");
  writeFile(env.root() / "secret.png", "secret");
  writeFile(store.fsPath() / "io/ok.png", "fine");
  for (const char* href : {"io/../secret.png", "io/../../secret.png", "io/../../../../secret.png",
                                  "io//ok.png", "io/./../secret.png", "io/", "io/a/", "io/ok.png/..",
                                  "io/..", "../secret.png"}) {
    quietly([&] { EXPECT_EQ(helper->imageBase64StringForHref(href), std::nullopt) << href; });
  }
  EXPECT_EQ(helper->imageBase64StringForHref("/anything/ok.png"), "data:image/png;base64,ZmluZQ==");
  EXPECT_EQ(helper->imageBase64StringForHref("io/ok.png"), "data:image/png;base64,ZmluZQ==");
}

TEST_F(StoreFetch, IndexesGoOnCopiesOnlyTwiceWithoutComplaint) {
  const FixtureStore& store = install(modernWith([](StoreOptions& s) { s.blobs = BlobPlacement::Files; }));
  const fs::path copy = env.root() / "docset/Documents";
  fs::create_directories(copy);
  fs::copy_file(store.cacheDBPath(), copy / "cache.db");
  fs::copy_file(store.mapDBPath(), copy / "map.db");

  const std::vector<std::string> cacheIndexes = {"quor_data_id", "quor_data_row_id", "quor_refs_uuid"};
  const std::vector<std::string> mapIndexes = {"quor_map_uuid", "quor_reference_path_index", "quor_reference_path_nocase",
                                                "quor_topic_index"};
  for (int round = 0; round < 2; ++round) {
    quietly([&] { helper->addIndexesToDatabasesAtPath(copy.string()); });
    EXPECT_EQ(indexNames(copy / "cache.db"), cacheIndexes);
    EXPECT_EQ(indexNames(copy / "map.db"), mapIndexes);
  }
  EXPECT_EQ(helper->cacheDB()->path(), (copy / "cache.db").string());
  EXPECT_EQ(helper->mapDB()->path(), (copy / "map.db").string());
  // The copies serve the lookups from now on (the blobs still come from fs).
  const std::string key = store.pageKeys().back();
  EXPECT_EQ(helper->cacheDataForHref(key), store.record(key)->bytes);
  EXPECT_TRUE(helper->mapRowForRequestKey(key));

  // With the blob column indexed, a walk takes all pages of a blob at once:
  // one query and one decode per blob, the same bytes.
  helper->emptyDataCache();
  const QVFetchStatistics before = helper->fetchStatistics();
  for (const StoreRecord& record : store.records()) {
    if (record.fileOnly) continue;
    EXPECT_EQ(helper->cacheDataForHref(record.key), record.bytes) << record.key;
  }
  EXPECT_EQ(helper->fetchStatistics().pageQueries - before.pageQueries, store.blobCount());
  EXPECT_EQ(helper->fetchStatistics().blobsDecoded - before.blobsDecoded, store.blobCount());
  // A damaged range among them is still refused, counted and asked again.
  const fs::path damaged = env.root() / "damaged";
  fs::create_directories(damaged);
  fs::copy_file(store.cacheDBPath(), damaged / "cache.db");
  const StoreRecord& victim = *store.record(store.pageKeys()[1]);
  execute(damaged / "cache.db", "UPDATE refs SET length = 1000000 WHERE uuid = '" + victim.key + "'");
  helper->addIndexesToDatabasesAtPath(damaged.string());
  helper->emptyDataCache();
  EXPECT_EQ(helper->cacheDataForHref(store.pageKeys()[0]), store.record(store.pageKeys()[0])->bytes);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    EXPECT_EQ(helper->cacheDataForHref(victim.key), std::nullopt);
    EXPECT_EQ(helper->fetchStatistics().failedFetches, attempt);
  }

  // Xcode's own store is never written, even when asked.
  helper->addIndexesToDatabasesAtPath(store.folder().string());
  helper->addIndexesToDatabasesAtPath(store.folder().string() + "/");
  EXPECT_TRUE(indexNames(store.cacheDBPath()).empty());
  EXPECT_TRUE(indexNames(store.mapDBPath()).empty());
  EXPECT_EQ(helper->cacheDB()->path(), (damaged / "cache.db").string());
}

TEST_F(StoreFetch, IndexesOnTheOldLayoutAndOnIncompleteCopies) {
  const FixtureStore& store = install(XcodeOptions::xcode8());
  const fs::path copy = env.root() / "copy";
  fs::create_directories(copy);
  fs::copy_file(store.cacheDBPath(), copy / "cache.db");
  QVDatabase* before = (helper->initMapDB(), helper->mapDB());
  quietly([&] { helper->addIndexesToDatabasesAtPath(copy.string()); });
  EXPECT_EQ(indexNames(copy / "cache.db"), std::vector<std::string>{"quor_response_request_key"});
  // A copy that is missing is neither created nor does it replace the handle.
  EXPECT_FALSE(fs::exists(copy / "map.db"));
  EXPECT_EQ(helper->mapDB(), before);
  quietly([&] { helper->addIndexesToDatabasesAtPath((env.root() / "nowhere").string()); });
  EXPECT_FALSE(fs::exists(env.root() / "nowhere"));
}

// ---- damaged stores ----

TEST_F(StoreFetch, DamagedBlobsFailTheirPagesOnly) {
  StoreRecord notJSON;
  notJSON.key = "ls/documentation/binary";
  notJSON.bytes = std::string("\x00\xff not json", 11);
  // Two pages a blob, odd blobs inline, even blobs in fs files.
  const FixtureStore& store = install(modernWith([&](StoreOptions& s) {
    s.pagesPerBlob = 2;
    s.images = 0;
    s.extraRecords = {notJSON};
  }));
  auto file = [&](int dataId) { return store.fsPath() / std::to_string(dataId); };
  writeFile(file(2), "garbage that is no brotli stream");
  const std::string whole = readFile(file(4));
  writeFile(file(4), whole.substr(0, whole.size() / 2));
  fs::remove(file(6));
  execute(store.cacheDBPath(), "UPDATE data SET data = X'DEADBEEF' WHERE row_id = 3");
  execute(store.cacheDBPath(), "UPDATE data SET data = substr(data, 1, length(data) / 2) WHERE row_id = 5");

  int64_t damaged = 0;
  quietly([&] {
    for (const StoreRecord& record : store.records()) {
      if (record.fileOnly) continue;
      const bool broken = record.dataId >= 2 && record.dataId <= 6;
      damaged += broken;
      EXPECT_EQ(helper->cacheDataForHref(record.key), broken ? std::nullopt : std::optional(record.bytes))
          << record.key << " in blob " << record.dataId;
    }
  });
  EXPECT_EQ(helper->fetchStatistics().failedFetches, damaged);
  EXPECT_EQ(damaged, 10);
  // Failures are not remembered: the pages are asked for again.
  const std::string brokenKey = store.pageKeys()[2];
  const int64_t queries = helper->fetchStatistics().pageQueries;
  EXPECT_EQ(helper->cacheDataForHref(brokenKey), std::nullopt);
  EXPECT_EQ(helper->fetchStatistics().pageQueries, queries + 1);
}

// A blob file holds no more than a decode may answer: a larger one (sparse,
// 4 GiB) fails its pages without being read, under a cap of a quarter of it.
TEST_F(StoreFetch, ABlobFileLargerThanAnyPageIsNeverRead) {
  const FixtureStore& store = install(modernWith([](StoreOptions& s) { s.blobs = BlobPlacement::Files; }));
  const StoreRecord& victim = *store.record(store.pageKeys().front());
  ASSERT_TRUE(victim.inFile);
  const fs::path blob = store.fsPath() / std::to_string(victim.dataId);
  const int fd = ::open(blob.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(fd, 0) << blob;
  ASSERT_EQ(::ftruncate(fd, off_t(4) << 30), 0);
  ::close(fd);
  const StoreRecord* other = nullptr;
  for (const StoreRecord& record : store.records()) {
    if (record.dataId != victim.dataId && !record.fileOnly) other = &record;
  }
  ASSERT_TRUE(other);
  const ForkedRun run = runForked([&] {
    limitAddressSpaceGrowth(size_t(1) << 30);
    std::printf("%s\n", helper->cacheDataForHref(victim.key) ? "read" : "failed");
    std::printf("%s\n", helper->cacheDataForHref(other->key) == other->bytes ? "read" : "failed");
    std::fflush(stdout);
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "failed\nread\n");
}

// A blob that does not decode is decoded once in the run, however often its
// pages are asked for and the caches emptied (as a walk empties them): a
// decompression bomb costs a gigabyte and seconds each time.
TEST_F(StoreFetch, ABlobThatFailedToDecodeIsNeverDecodedAgain) {
  // Three pages a blob, odd blobs inline, even blobs in fs files.
  const FixtureStore& store = install(modernWith([](StoreOptions& s) {
    s.pagesPerBlob = 3;
    s.images = 0;
    s.fileImage = false;
  }));
  const std::string bomb = brotliBombForTest(QVData::kMaxDecodedBytes + 1);
  ASSERT_LT(bomb.size(), 256u * 1024);
  writeFile(store.fsPath() / "2", bomb);
  execute(store.cacheDBPath(), "UPDATE data SET data = X'DEADBEEF' WHERE row_id = 3");
  std::vector<std::string> broken;
  for (const StoreRecord& record : store.records()) {
    if (record.dataId == 2 || record.dataId == 3) broken.push_back(record.key);
  }
  ASSERT_EQ(broken.size(), 6u);

  const QVFetchStatistics before = helper->fetchStatistics();
  quietly([&] {
    for (int round = 0; round < 3; ++round) {
      for (const std::string& key : broken) EXPECT_EQ(helper->cacheDataForHref(key), std::nullopt) << key;
      helper->emptyDataCache();
    }
  });
  EXPECT_EQ(helper->fetchStatistics().blobsDecoded - before.blobsDecoded, 2);
  EXPECT_EQ(helper->fetchStatistics().failedFetches - before.failedFetches, 18);
  // The bomb's file is not even read again.
  EXPECT_EQ(helper->fetchStatistics().blobFilesRead - before.blobFilesRead, 1);
  // The other blobs are as good as ever.
  for (const StoreRecord& record : store.records()) {
    if (record.dataId != 2 && record.dataId != 3) {
      EXPECT_EQ(helper->cacheDataForHref(record.key), record.bytes);
    }
  }

  // Another database numbers its blobs afresh: what failed there is tried.
  const fs::path copy = env.root() / "copy";
  fs::create_directories(copy);
  fs::copy_file(store.cacheDBPath(), copy / "cache.db");
  execute(copy / "cache.db", "UPDATE data SET data = (SELECT data FROM data WHERE row_id = 1) WHERE row_id = 3");
  execute(copy / "cache.db", "UPDATE refs SET offset = 0, length = 1 WHERE data_id = 3");
  helper->addIndexesToDatabasesAtPath(copy.string());
  EXPECT_TRUE(helper->cacheDataForHref(broken.back()));
}

// The oldest layout keeps a blob per page: a page that does not decode is
// decoded once.
TEST_F(StoreFetch, APageThatFailedToDecodeIsNeverDecodedAgainInTheOldLayout) {
  const FixtureStore& store = install(XcodeOptions::xcode8());
  const std::string victim = store.pageKeys()[1];
  execute(store.cacheDBPath(), "UPDATE response SET response_data = X'DEADBEEF' WHERE request_key = '" + victim + "'");
  const QVFetchStatistics before = helper->fetchStatistics();
  quietly([&] {
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(helper->cacheDataForHref(victim), std::nullopt);
      helper->emptyDataCache();
    }
  });
  EXPECT_EQ(helper->fetchStatistics().blobsDecoded - before.blobsDecoded, 1);
  EXPECT_EQ(helper->fetchStatistics().failedFetches - before.failedFetches, 3);
  EXPECT_EQ(helper->cacheDataForHref(store.pageKeys()[0]), store.record(store.pageKeys()[0])->bytes);
}

// A blob file or image that is a named pipe is missing, not something to
// wait on for a writer that never comes.
TEST_F(StoreFetch, NamedPipesInTheStoreAreNotWaitedOn) {
  using namespace std::chrono_literals;
  const FixtureStore& store = install(modernWith([](StoreOptions& s) { s.blobs = BlobPlacement::Files; }));
  const StoreRecord& victim = *store.record(store.pageKeys().front());
  ASSERT_TRUE(victim.inFile);
  const fs::path blob = store.fsPath() / std::to_string(victim.dataId);
  const fs::path image = store.fsPath() / "io/pipe.png";
  fs::remove(blob);
  ASSERT_EQ(::mkfifo(blob.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(image.c_str(), 0600), 0);
  // Should a read wait all the same, a writer turns up after a while, so
  // that the test ends either way.
  std::jthread writer([&](std::stop_token done) {
    const auto patience = std::chrono::steady_clock::now() + 2s;
    for (; !done.stop_requested(); std::this_thread::sleep_for(10ms)) {
      if (std::chrono::steady_clock::now() < patience) continue;
      for (const fs::path& pipe : {blob, image}) {
        const int fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
    }
  });
  const auto start = std::chrono::steady_clock::now();
  quietly([&] {
    EXPECT_EQ(helper->cacheDataForHref(victim.key), std::nullopt);
    EXPECT_EQ(helper->imageBase64StringForHref("io/pipe.png"), std::nullopt);
  });
  const auto waited = std::chrono::steady_clock::now() - start;
  writer.request_stop();
  writer.join();
  EXPECT_LT(waited, 1s);
  EXPECT_EQ(helper->fetchStatistics().failedFetches, 1);
}

TEST_F(StoreFetch, AStoreWhoseFlagDoesNotMatchItsBlobsFailsEveryPage) {
  XcodeOptions options = XcodeOptions::xcode15();
  options.bundleVersion = "20007";  // says LZFSE; the blobs are brotli
  const FixtureStore& store = install(options);
  ASSERT_FALSE(helper->isXcode133());
  const std::vector<std::string> keys = helper->allRequestKeys();
  quietly([&] {
    for (const std::string& key : keys) EXPECT_EQ(helper->cacheDataForHref(key), std::nullopt);
  });
  EXPECT_EQ(helper->fetchStatistics().failedFetches, static_cast<int64_t>(keys.size()));
  EXPECT_EQ(keys.size(), store.pageKeys().size());
  EXPECT_EQ(helper->dataCacheCount(), 0u);
}

TEST_F(StoreFetch, MissingUnreadableOrEmptyDatabases) {
  struct Case {
    const char* name;
    std::function<void(const FixtureStore&)> damage;
    bool cacheUsable;
    bool mapUsable;
  };
  const std::vector<Case> cases = {
      {"cache.db missing", [](const FixtureStore& s) { fs::remove(s.cacheDBPath()); }, false, true},
      {"cache.db a folder",
       [](const FixtureStore& s) {
         fs::remove(s.cacheDBPath());
         fs::create_directories(s.cacheDBPath());
       },
       false, true},
      {"cache.db empty", [](const FixtureStore& s) { writeFile(s.cacheDBPath(), ""); }, false, true},
      {"cache.db not a database", [](const FixtureStore& s) { writeFile(s.cacheDBPath(), std::string(4096, 'x')); },
       false, true},
      {"both missing",
       [](const FixtureStore& s) {
         fs::remove(s.cacheDBPath());
         fs::remove(s.mapDBPath());
       },
       false, false},
      {"map.db empty", [](const FixtureStore& s) { writeFile(s.mapDBPath(), ""); }, true, false},
      {"fs folder missing", [](const FixtureStore& s) { fs::remove_all(s.fsPath()); }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreEnvironment local;
    FixtureXcode xcode = local.installXcode("Applications/Xcode.app", modernWith([](StoreOptions& s) {
                                              s.blobs = BlobPlacement::Inline;
                                            }));
    const FixtureStore& store = xcode.store();
    QVXcodeHelper helper;
    helper.setUp();
    ASSERT_TRUE(helper.xcodeDocsPath());
    c.damage(store);
    const std::string key = store.pageKeys().front();
    quietly([&] {
      if (c.cacheUsable) {
        EXPECT_EQ(helper.cacheDataForHref(key), store.record(key)->bytes);
        EXPECT_EQ(helper.allRequestKeys(), store.pageKeys());
      } else {
        EXPECT_EQ(helper.allRequestKeys(), std::vector<std::string>{});
        EXPECT_EQ(helper.cacheDataForHref(key), std::nullopt);
        EXPECT_FALSE(helper.isXcode9());
      }
      // The map row needs the layout, which cache.db tells.
      EXPECT_EQ(helper.mapRowForRequestKey(key).has_value(), c.mapUsable && c.cacheUsable);
      EXPECT_EQ(helper.imageBase64StringForHref(store.imageKeys().back()).has_value(), fs::exists(store.fsPath()));
    });
  }
}

}  // namespace

// A walk over every page that lets go of the pages it has passed keeps one
// blob's pages at a time, and still decodes each blob once, also when every
// page needs a page of the first blob.
TEST(StoreFetchWalk, EmptyingKeepsOnlyTheBlobTheWalkIsIn) {
  for (bool indexedCopies : {true, false}) {
    SCOPED_TRACE(indexedCopies ? "indexed copies" : "the store itself");
    StoreEnvironment env;
    XcodeOptions options = XcodeOptions::xcode15();
    options.stores[0].second.blobs = BlobPlacement::Files;
    const FixtureXcode xcode = env.installXcode("Applications/Xcode.app", options);
    const FixtureStore& store = xcode.store();
    QVXcodeHelper helper;
    helper.setUp();
    if (indexedCopies) {
      const fs::path copy = env.root() / "copy";
      fs::create_directories(copy);
      fs::copy_file(store.cacheDBPath(), copy / "cache.db");
      fs::copy_file(store.mapDBPath(), copy / "map.db");
      helper.addIndexesToDatabasesAtPath(copy.string());
    }
    const std::vector<std::string> keys = helper.allRequestKeys();
    ASSERT_EQ(keys, store.pageKeys());
    size_t mostKept = 0;
    for (const std::string& key : keys) {
      helper.emptyDataCacheKeepingBlobOf(key);
      mostKept = std::max(mostKept, helper.dataCacheCount());
      EXPECT_EQ(helper.cacheDataForHref(key), store.record(key)->bytes) << key;
    }
    EXPECT_LE(mostKept, store.options().pagesPerBlob);
    if (indexedCopies) {
      EXPECT_GT(mostKept, 0u);
    }
    EXPECT_EQ(helper.fetchStatistics().blobsDecoded, store.blobCount());
    // Pages that every page links to (its module's, say) lie in a blob the
    // walk has long left: it stays decoded while it is in use.
    helper.emptyDataCache();
    const QVFetchStatistics before = helper.fetchStatistics();
    for (const std::string& key : keys) {
      helper.emptyDataCacheKeepingBlobOf(key);
      EXPECT_EQ(helper.cacheDataForHref(key), store.record(key)->bytes) << key;
      EXPECT_EQ(helper.cacheDataForHref(keys.front()), store.record(keys.front())->bytes);
    }
    EXPECT_EQ(helper.fetchStatistics().blobsDecoded - before.blobsDecoded, store.blobCount());
    // A key the cache does not hold keeps nothing.
    helper.emptyDataCacheKeepingBlobOf("ls/documentation/nowhere");
    EXPECT_EQ(helper.dataCacheCount(), 0u);
  }
}
