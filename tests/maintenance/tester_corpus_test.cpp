// The self-test and the JSON export over real render JSON: every page of the
// shared DocC archives, read in place, stored in an Xcode 15 store under
// "ls/documentation/<archive>/<path>" (the archive keeps the keys of two
// archives with the same paths apart).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "docset/QVEntryClassification.h"
#include "fixtures/CorpusData.h"
#include "fixtures/DocCCorpus.h"
#include "fixtures/DocsetDumpRun.h"
#include "fixtures/FixtureStore.h"
#include "fixtures/ForkedRun.h"
#include "fixtures/GenerateRun.h"
#include "fixtures/TestPaths.h"
#include "fixtures/TreeSnapshot.h"

namespace fs = std::filesystem;
using namespace vantel::test;

namespace {

// Every page file of the archives as a store record, in archive and file
// order. Tutorial pages, which lie beside data/documentation, are keyed
// under "tutorials/".
std::vector<StoreRecord> corpusRecords(const std::vector<fs::path>& archives) {
  std::vector<StoreRecord> records;
  for (const fs::path& archive : archives) {
    const fs::path data = archive / "data";
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
      if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::string path = fs::relative(file, data).replace_extension().string();
      if (path.starts_with("documentation/")) path.erase(0, std::string_view("documentation/").size());
      StoreRecord record;
      record.referencePath = archive.filename().string() + "/" + path;
      record.key = record.canonicalKey = "ls/documentation/" + record.referencePath;
      record.bytes = readFile(file);
      record.topicId = std::to_string(records.size() + 1);
      record.sourceLanguage = "0";
      record.language = "swift";
      records.push_back(std::move(record));
    }
  }
  return records;
}

// The pages whose index rows the store indexer cannot make: it ends its run
// with a data error there (a declaration the shortening rules refuse).
std::vector<std::string> pagesEndingTheIndexer(const std::vector<StoreRecord>& records) {
  const ForkedWalk walk = walkForked(records.size(), [&](size_t i) {
    const StoreRecord& record = records[i];
    const QVEntryClassification classified =
        QVEntryClassifier::classifyStorePage(nlohmann::json::parse(record.bytes), {record.key, 934, true});
    if (!classified.errorLine.empty()) std::exit(1);
  });
  std::vector<std::string> keys;
  for (const size_t i : walk.endedRun) keys.push_back(records[i].key);
  if (walk.crashedAt) keys.push_back("crashed at " + records[*walk.crashedAt].key);
  return keys;
}

class CorpusStore {
 public:
  explicit CorpusStore(const std::vector<fs::path>& archives, const std::vector<std::string>& leftOut = {})
      : records_(corpusRecords(archives)) {
    std::erase_if(records_, [&](const StoreRecord& record) {
      return std::find(leftOut.begin(), leftOut.end(), record.key) != leftOut.end();
    });
    XcodeOptions options = XcodeOptions::xcode15();
    StoreOptions& store = options.stores[0].second;
    store.topics = 0;
    store.images = 0;
    store.fileImage = false;
    store.extraRecords = records_;
    fs::create_directories(home() / "Library");
    FixtureXcode::build(home() / "Applications/Xcode.app", options);
  }
  fs::path root() const { return temp_.path(); }
  fs::path home() const { return root() / "home"; }
  const std::vector<StoreRecord>& records() const { return records_; }

 private:
  TempDir temp_;
  std::vector<StoreRecord> records_;
};

TEST(TesterCorpus, EveryDocCPageThroughTheSelfTest) {
  const auto archives = corpusDocCArchives();
  if (!archives) return;
  CorpusStore store(*archives);
  ASSERT_EQ(store.records().size(), 2426u);
  const RunResult result = runTool({"--test"}, {"HOME=" + store.home().string(), "DEVELOPER_DIR"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> lines = outputLines(result.out);
  // The first line, progress at 2000, 1000 and 0 left, the closing lines;
  // nothing else (render-node pages are not audited).
  ASSERT_EQ(lines.size(), 6u) << result.out;
  EXPECT_TRUE(lines[1].starts_with("2000 left. Max parse time: ")) << lines[1];
  EXPECT_TRUE(lines[3].starts_with("0 left. Max parse time: ")) << lines[3];
  EXPECT_TRUE(lines[4].starts_with("Max parse time was ")) << lines[4];
  EXPECT_TRUE(lines[5].starts_with("Max inherit count was ")) << lines[5];
  // No scratch folder (~/Library/.quor_test_apple_databases.XXXXXX) is left.
  for (const std::string& name : folderNames(store.home() / "Library")) {
    EXPECT_FALSE(name.starts_with(".quor_test_apple_databases")) << name;
  }
}

TEST(TesterCorpus, EveryDocCPageExportedAsJSON) {
  const auto archives = corpusDocCArchives();
  if (!archives) return;
  // The export indexes the store first. The initializers of floatingpanel-2021
  // declare their access level ("public init?(coder aDecoder: NSCoder)"), a
  // shape the declaration rules refuse, so the indexer would end there (the
  // views of their types end the same way, see tests/e2e/docc-data-errors.txt):
  // they are left out, and nothing else.
  const std::vector<std::string> leftOut = pagesEndingTheIndexer(corpusRecords(*archives));
  EXPECT_EQ(leftOut.size(), 14u);
  for (const std::string& key : leftOut) {
    EXPECT_TRUE(key.starts_with("ls/documentation/floatingpanel-2021/floatingpanel/") && key.find("/init(") != std::string::npos)
        << key;
  }
  CorpusStore store(*archives, leftOut);
  const fs::path out = store.root() / "out";
  // A host that takes render-JSON docsets and asks for no prebuilt index.
  const ForkedRun result = runDocsetDump(DumpKind::JSON, out, toolProgram(), store.home(), 934);
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_TRUE(result.out.ends_with("Progress: 100.0%. Label: Generating files...\n"));
  const fs::path documents = out / "Apple_API_Reference.docset/Contents/Resources/Documents";
  std::vector<std::string> unreadable;
  for (const StoreRecord& record : store.records()) {
    const fs::path file = documents / (record.key + ".json");
    if (!fs::is_regular_file(file) || !nlohmann::json::accept(readFile(file))) unreadable.push_back(record.key);
  }
  EXPECT_EQ(unreadable, std::vector<std::string>());
}

}  // namespace
