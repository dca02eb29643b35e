// Render JSON on the classic road: a store of Xcode 11.3 whose pages are the
// 2,426 render JSON files of the DocC archives in the shared data folder,
// read there, each viewed through the built program. The classic renderer
// knows no render JSON: tutorial landing pages and tutorials ("kind"
// "overview" and "project") answer its tutorial page, every other page the
// error page, for a render JSON page names no reference path ("pt") and no
// identifier under "com.apple.documentation/" for its online comment. Every
// run ends with status 0 and nothing on standard error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/CorpusData.h"
#include "fixtures/FixtureStore.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVJSON.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vantel::test;

struct CorpusPage {
  std::string key;
  std::string kind;
};

const std::string kTutorialPage =
    "<html><head><title>Error</title></head><body>Error: Tutorial pages are not supported in Quor "
    "yet.</body></html>\n";
const std::string kErrorPage =
    "<html><head><title>Error</title></head><body>Error: Unknown error encountered while generating "
    "HTML.</body></html>\n";

TEST(ClassicRenderJSONCorpus, RenderJSONPagesGiveTheirErrorPages) {
  const std::optional<std::vector<fs::path>> archives = corpusDocCArchives();
  if (!archives) return;

  // Every render JSON file of every archive, as a Swift page of the store.
  XcodeOptions options = XcodeOptions::xcode11();
  options.dtXcode = "1130";
  options.shortVersion = "11.3.1";
  StoreOptions& store = options.stores.front().second;
  store.topics = 0;
  store.images = 0;
  store.fileImage = false;
  std::vector<CorpusPage> pages;
  for (const fs::path& archive : *archives) {
    const fs::path pagesFolder = archive / "data";
    for (const fs::directory_entry& file : fs::recursive_directory_iterator(pagesFolder)) {
      if (!file.is_regular_file() || file.path().extension() != ".json") continue;
      StoreRecord record;
      record.bytes = readFile(file.path());
      const std::optional<json> page = QVJSON::parse(record.bytes);
      ASSERT_TRUE(page) << file.path();
      std::string relative = fs::relative(file.path(), pagesFolder).replace_extension().string();
      record.key = record.canonicalKey = "ls/" + archive.filename().string() + "/" + relative;
      record.inMap = false;
      record.language = "swift";
      record.sourceLanguage = "0";
      const json* kind = QVJSON::find(*page, "kind");
      pages.push_back({record.key, kind && kind->is_string() ? kind->get<std::string>() : ""});
      store.extraRecords.push_back(std::move(record));
    }
  }
  ASSERT_EQ(pages.size(), 2426u);
  std::sort(pages.begin(), pages.end(), [](const CorpusPage& a, const CorpusPage& b) { return a.key < b.key; });

  TempDir root;
  const FixtureXcode xcode = FixtureXcode::build(root.path() / "Xcode11/Xcode.app", options);
  store.extraRecords.clear();
  const fs::path home = root.path() / "home";
  writeStringPlist(
      home / "Library/Application Support/Quor/.vantel.plist",
      {{"storedXcodePath", xcode.appPath().string()}, {"storedXcodeDocsPath", xcode.store().folder().string()}});

  // The views, a few at a time.
  std::vector<RunResult> runs(pages.size());
  std::atomic<size_t> next = 0;
  std::vector<std::jthread> workers;
  for (int worker = 0; worker < 3; ++worker) {
    workers.emplace_back([&] {
      for (size_t i = next++; i < pages.size(); i = next++) {
        runs[i] = runTool({"--view", "--url", "quor-apple-api://load?request_key=" + pages[i].key + "&language=swift"},
                          {"HOME=" + home.string(), "DEVELOPER_DIR"});
      }
    });
  }
  for (std::jthread& worker : workers) worker.join();

  std::map<std::string, size_t> answered;
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(pages[i].key);
    EXPECT_EQ(runs[i].status, 0);
    EXPECT_EQ(runs[i].err, "");
    const bool tutorial = pages[i].kind == "project" || pages[i].kind == "overview";
    EXPECT_EQ(runs[i].out, tutorial ? kTutorialPage : kErrorPage) << "kind " << pages[i].kind;
    ++answered[runs[i].out == kTutorialPage ? "tutorial" : runs[i].out == kErrorPage ? "error" : "other"];
  }
  EXPECT_EQ(answered["tutorial"], 9u);
  EXPECT_EQ(answered["error"], 2417u);
}

}  // namespace
