// The test store builder itself: its LZFSE streams decode with the
// program's decoder, and the stores it writes have the shape the store
// access relies on.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include <nlohmann/json.hpp>

#include "fixtures/FixtureStore.h"
#include "fixtures/LZFSEWriter.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVData.h"
#include "foundation/QVDatabase.h"

namespace fs = std::filesystem;
using namespace vantel::test;

namespace {

// Every input is encoded with each block kind and both block sizes. Each stream must decode back
// to exactly its input through the program's own LZFSE decoder.
TEST(FixtureStore, LZFSEStreamsDecodeToTheirInput) {
  // A fixed seed makes the noise, and so any failure, the same from run to run.
  std::mt19937 random(7);
  std::string noise(70000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string json;
  while (json.size() < 200000) json += "{\"type\":\"text\",\"text\":\"widget " + std::to_string(json.size() % 977) + "\"},";
  // The inputs are: empty, one byte, shorter than a match, one long run, repetitive text,
  // incompressible bytes, and two copies of the same 40000 bytes one separator apart.
  const std::vector<std::pair<const char*, std::string>> inputs = {
      {"empty", ""},
      {"one byte", "x"},
      {"shorter than a match", "abc"},
      {"one long run", std::string(100000, 'a')},
      {"json", json},
      {"noise", noise},
      {"far matches", noise.substr(0, 40000) + "-" + noise.substr(0, 40000)},
  };
  for (LZFSEBlocks blocks : {LZFSEBlocks::Raw, LZFSEBlocks::LZVN, LZFSEBlocks::Alternating}) {
    // A block size of 1000 splits every larger input into many blocks, which exercises block
    // boundaries. 65536 keeps most inputs in few blocks.
    for (size_t blockSize : {size_t{1000}, size_t{65536}}) {
      for (const auto& [name, input] : inputs) {
        const std::string stream = encodeLZFSE(input, {blocks, blockSize});
        // The failure message names the input, block kind and block size, since the three loops
        // share one assertion.
        EXPECT_EQ(QVData::dataByDecompressingLZFSE(stream), input)
            << name << ", blocks " << static_cast<int>(blocks) << ", block size " << blockSize;
      }
    }
  }
  // LZVN really compresses what repeats.
  EXPECT_LT(encodeLZFSE(json).size(), json.size() / 4);
}

// For each store version option set, builds an application bundle with its store. It checks the
// files, records and map rows that the store access depends on.
TEST(FixtureStore, StoresHaveTheShapeOfTheVendorsStores) {
  TempDir temp;
  for (const XcodeOptions& options : {XcodeOptions::xcode8(), XcodeOptions::xcode11(), XcodeOptions::xcode12(),
                                      XcodeOptions::xcode15()}) {
    // Each version gets its own bundle inside one temporary directory, named after its version
    // string.
    FixtureXcode xcode = FixtureXcode::build(temp.path() / ("Xcode-" + options.dtXcode + ".app"), options);
    const FixtureStore& store = xcode.store();
    const StoreOptions& storeOptions = store.options();
    SCOPED_TRACE(options.dtXcode);
    EXPECT_TRUE(fs::is_regular_file(xcode.appPath() / "Contents/Info.plist"));
    EXPECT_TRUE(fs::is_regular_file(xcode.storeRoot() / "version.plist"));
    EXPECT_EQ(store.folder(), xcode.storeRoot() / "external");

    // Both languages of every topic, several pages a blob, blobs inline and
    // in files, images among them.
    std::map<std::string, std::set<std::string>> languagesOfTopic;
    // Blob ids are split by whether the record's bytes live inline or in a file. The refs layout
    // must show both.
    std::set<int64_t> inlineBlobs, fileBlobs;
    size_t images = 0;
    for (const StoreRecord& record : store.records()) {
      // Images have no topic or page JSON, so they are counted and skipped before the language and
      // blob checks.
      if (record.isImage()) {
        ++images;
        continue;
      }
      // Collects the languages per topic; the check after the loop wants exactly two for each.
      languagesOfTopic[record.topicId].insert(record.language);
      (record.inFile ? fileBlobs : inlineBlobs).insert(record.dataId);
      nlohmann::json page = nlohmann::json::parse(record.bytes);
      if (storeOptions.dialect == PageDialect::RenderJSON) {
        // substr(3) drops the first three characters of the canonical key, its language head such
        // as "ls/".
        EXPECT_EQ(page["identifier"]["url"], "doc://com.apple.documentation/" + record.canonicalKey.substr(3));
        EXPECT_EQ(page["metadata"]["title"], record.title);
        // Render-JSON stores key each page by its own key, which has no slash.
        EXPECT_EQ(record.key.find('/'), std::string::npos) << "render-JSON stores key pages by their own keys";
      } else {
        EXPECT_EQ(page["t"]["x"], record.title);
        EXPECT_EQ(page["i"].dump(), record.topicId);
        // The other dialect keys records by their canonical key.
        EXPECT_EQ(record.key, record.canonicalKey);
      }
    }
    EXPECT_EQ(languagesOfTopic.size(), storeOptions.topics);
    for (const auto& [topic, languages] : languagesOfTopic) EXPECT_EQ(languages.size(), 2u) << topic;
    // The store holds one image more than the option asks for.
    EXPECT_EQ(images, storeOptions.images + 1);
    if (storeOptions.layout == StoreLayout::Refs) {
      EXPECT_FALSE(inlineBlobs.empty());
      EXPECT_FALSE(fileBlobs.empty());
      // Fewer blobs than half the records means, on average, more than two pages share each blob.
      EXPECT_LT(store.blobCount(), static_cast<int64_t>(store.records().size()) / 2);
    }

    // The reference paths of the refs layout lack "documentation/".
    auto map = QVDatabase::open(store.mapDBPath().string(), QVDatabase::Mode::ReadOnly);
    ASSERT_TRUE(map);
    QVResultSet paths = map->executeQuery("SELECT reference_path FROM map LIMIT 1");
    ASSERT_TRUE(paths.next());
    // The first stored path starts with "documentation/" exactly when the layout is Response, and
    // never in the refs layout.
    EXPECT_EQ(paths.stringForColumn(0)->rfind("documentation/", 0) == 0, storeOptions.layout == StoreLayout::Response);
  }
}

}  // namespace
