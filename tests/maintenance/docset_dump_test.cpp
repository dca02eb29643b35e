// The export of a docset's pages to files, run in forked children as a
// caller of the library would run it: the export itself (HTML and JSON),
// keys that must not name files outside Documents, the runs that end with an
// error line, and the conversion of the docset around the program.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/ClassicFixture.h"
#include "fixtures/DocsetDumpRun.h"
#include "fixtures/FixtureStore.h"
#include "fixtures/FolderOpens.h"
#include "fixtures/ForkedRun.h"
#include "fixtures/GenerateRun.h"
#include "fixtures/StopAtStep.h"
#include "fixtures/TestPaths.h"
#include "fixtures/TreeSnapshot.h"
#include "foundation/QVJSON.h"
#include "foundation/QVPlist.h"
#include "foundation/QVScratch.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vantel::test;

namespace {

const std::string kGenerated = "Progress: 100.0%. Label: Generating files...";
const std::string kSaveFile = "Error: Couldn't save file. Check disk space and try again.";
const std::string kSaveJSON = "Error: Couldn't save JSON.";
const std::string kWriteDocset = "Error: Couldn't write docset. Check disk space and try again.";

fs::path documentsOf(const fs::path& docset) { return docset / "Contents/Resources/Documents"; }

// The exported files under Documents (pages, their tables of contents and
// the index pages), by path relative to it; what the indexer copied there
// (the program, Resources, the store files) is left out.
std::set<std::string> exportedFiles(const fs::path& documents) {
  std::set<std::string> found;
  if (!fs::is_directory(documents)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(documents)) {
    const std::string relative = entry.path().lexically_relative(documents).string();
    if (relative.starts_with("Resources/") || relative.starts_with("fs/") || !entry.is_regular_file()) continue;
    if (relative.ends_with(".html") || relative.ends_with(".html.quortoc") || relative.ends_with(".json")) {
      found.insert(relative);
    }
  }
  return found;
}

StoreRecord page(std::string key, std::string bytes) { return swiftPageRecord(std::move(key), std::move(bytes)); }

// An Xcode 11 store of `pages` only, or with the generated topics first.
XcodeOptions storeOf(std::vector<StoreRecord> pages, size_t topics = 0) {
  XcodeOptions options = XcodeOptions::xcode11();
  StoreOptions& store = options.stores[0].second;
  store.topics = topics;
  store.images = 0;
  store.fileImage = false;
  store.extraRecords = std::move(pages);
  return options;
}

// A home folder with an Xcode installed, an old docset in the output folder
// and the built program's folder as the running program's.
class ExportRun {
 public:
  fs::path root() const { return temp_.path(); }
  fs::path home() const { return root() / "home"; }
  fs::path output() const { return root() / "out"; }
  fs::path docset() const { return output() / "Apple_API_Reference.docset"; }
  fs::path documents() const { return documentsOf(docset()); }

  const FixtureXcode& install(const XcodeOptions& options) {
    fs::create_directories(home() / "Library");
    xcode_.emplace(FixtureXcode::build(home() / "Applications/Xcode.app", options));
    writeFile(docset() / "old.txt", "the docset before");
    return *xcode_;
  }
  ForkedRun run(DumpKind kind) const { return runDocsetDump(kind, output(), toolProgram(), home()); }

 private:
  TempDir temp_;
  std::optional<FixtureXcode> xcode_;
};

TEST(DocsetDump, HTMLExportOfTheClassicFixture) {
  ClassicFixture fixture;
  TempDir out;
  writeFile(out.path() / "Apple_API_Reference.docset/old.txt", "the docset before");
  const ForkedRun result = runDocsetDump(DumpKind::HTML, out.path(), fixture.programPath(), fixture.home());
  ASSERT_EQ(result.status, 0) << result.out;
  // No indexer lines at host build 0, and fewer than 400 keys.
  EXPECT_EQ(result.out, kGenerated + "\n");
  // The finished docset replaced the old one; nothing else is left.
  EXPECT_EQ(folderNames(out.path()), std::vector<std::string>{"Apple_API_Reference.docset"});
  const fs::path docset = out.path() / "Apple_API_Reference.docset";
  EXPECT_FALSE(fs::exists(docset / "old.txt"));
  EXPECT_TRUE(fs::exists(docset / "Contents/Resources/docSet.dsidx"));

  const fs::path documents = documentsOf(docset);
  const std::set<std::string> files = exportedFiles(documents);
  // Every stored page but the images and the JavaScript index page (which
  // the export leaves out), in folders named by the key, and the index pages.
  std::set<std::string> pages;
  for (const std::string& name : files) {
    if (name.ends_with(".html")) pages.insert(name.substr(0, name.size() - 5));
  }
  std::set<std::string> expected = {"index", "index1742"};
  for (const ClassicPageEntry& entry : ClassicFixture::manifest()) {
    if (entry.page && !entry.isImage && entry.key != "aj") expected.insert(entry.key);
  }
  EXPECT_EQ(pages, expected);

  // Pages link to each other and to the style sheets relative to Documents.
  const std::string widget = readFile(documents / "ls/documentation/fixturekit/widget.html");
  EXPECT_NE(widget.find("<link href='Resources/style.css' rel='stylesheet' type='text/css'>"), std::string::npos);
  EXPECT_NE(widget.find("href='ls/documentation/fixturekit/widget/1000201-draw.html"), std::string::npos) << widget;
  EXPECT_NE(readFile(documents / "index.html").find("Resources/style_index_page.css"), std::string::npos);
  EXPECT_NE(readFile(documents / "index.html"), readFile(documents / "index1742.html"));

  // A table of contents for the pages with rows, compact, beside the page.
  size_t tables = 0;
  for (const std::string& name : files) {
    if (!name.ends_with(".quortoc")) continue;
    ++tables;
    SCOPED_TRACE(name);
    EXPECT_TRUE(files.contains(name.substr(0, name.size() - 8)));
    const std::string text = readFile(documents / name);
    const json toc = json::parse(text);
    ASSERT_TRUE(toc.is_object());
    EXPECT_EQ(toc.size(), 1u);
    ASSERT_TRUE(toc["entries"].is_array());
    EXPECT_FALSE(toc["entries"].empty());
    for (const json& entry : toc["entries"]) {
      EXPECT_TRUE(entry.contains("name") && entry.contains("path") && entry.contains("entryType")) << entry;
    }
    EXPECT_EQ(text, toc.dump());
  }
  EXPECT_TRUE(files.contains("ls/documentation/fixturekit/widget.html.quortoc"));
  EXPECT_GT(tables, 0u);
  EXPECT_LT(tables, pages.size());
}

TEST(DocsetDump, JSONExportWithReadableKeys) {
  ClassicFixture fixture;
  // Both flags set also export JSON.
  for (const DumpKind kind : {DumpKind::JSON, DumpKind::Both}) {
    TempDir out;
    const ForkedRun result = runDocsetDump(kind, out.path(), fixture.programPath(), fixture.home());
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out, kGenerated + "\n");
    const fs::path documents = documentsOf(out.path() / "Apple_API_Reference.docset");
    const std::set<std::string> files = exportedFiles(documents);
    for (const std::string& name : files) EXPECT_TRUE(name.ends_with(".json")) << name;
    // A page whose stored JSON is no dictionary writes nothing.
    EXPECT_FALSE(files.contains("ls/documentation/fixturekit/stringpage.json"));
    EXPECT_FALSE(files.contains("ls/documentation/fixturekit/arraypage.json"));
    EXPECT_FALSE(files.contains("ls/documentation/fixturekit/maponly.json"));
    ASSERT_TRUE(files.contains("ls/documentation/fixturekit/widget.json"));
    const std::string text = readFile(documents / "ls/documentation/fixturekit/widget.json");
    const json widget = json::parse(text);
    EXPECT_EQ(text, QVJSON::prettyPrinted(widget));
    EXPECT_TRUE(widget.contains("Title")) << text;
    EXPECT_FALSE(widget.contains("t")) << text;
    for (const std::string& name : files) EXPECT_TRUE(json::accept(readFile(documents / name))) << name;
  }
}

TEST(DocsetDump, KeysThatWouldLeaveDocumentsWriteNothing) {
  const std::string bytes = R"({"l":"swift","ls":["swift"],"t":{"x":"Page"}})";
  ExportRun run;
  const std::vector<std::string> hostile = {
      "../../escape", "ls/../../../escape", (run.root() / "absolute").string(), "ls//documentation/double",
      "ls/./documentation/dot", "ls/documentation/kit/..", "ls/documentation/kit/.", "",
  };
  std::vector<StoreRecord> pages = {page("ls/documentation/kit/good", bytes)};
  for (const std::string& key : hostile) pages.push_back(page(key, bytes));
  run.install(storeOf(pages));
  const std::map<std::string, std::string> homeBefore = treeSnapshot(run.home());

  const ForkedRun result = run.run(DumpKind::HTML);
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(exportedFiles(run.documents()),
            (std::set<std::string>{"ls/documentation/kit/good.html", "index.html", "index1742.html"}));
  EXPECT_EQ(folderNames(run.root()), (std::vector<std::string>{"home", "out"}));
  EXPECT_EQ(folderNames(run.output()), std::vector<std::string>{"Apple_API_Reference.docset"});
  EXPECT_EQ(treeSnapshot(run.home()), homeBefore);
  for (const auto& entry : fs::recursive_directory_iterator(run.root())) {
    EXPECT_EQ(entry.path().filename().string().find("escape"), std::string::npos) << entry.path();
  }
}

TEST(DocsetDump, FailedRunsEndWithTheirLineAndKeepTheOldDocset) {
  // A page with a table of contents: a topic group whose row names a
  // symbol of the generated store.
  const std::string withRows =
      R"({"i":1000100,"l":"swift","ls":["swift"],"k":"struct","r":"symbol","t":{"x":"Gallery"},)"
      R"("pt":["documentation/appkit/gallery"],"md":[{"i":1000000,"pt":["documentation/appkit"],"t":{"x":"AppKit"}}],)"
      R"("c":[{"r":"task","i":2001,"t":{"x":"Essentials"},)"
      R"("s":[{"i":1000009,"r":"symbol","k":"struct","t":{"x":"WidgetValue9"}}]}]})";
  const std::string plain = R"({"l":"swift","ls":["swift"],"t":{"x":"Page"}})";
  // File names one byte too long for the page file, or only for its table
  // of contents, which is written first.
  const std::string tooLongForPage = "ls/documentation/kit/" + std::string(251, 'p');
  const std::string tooLongForTable = "ls/documentation/kit/" + std::string(245, 'p');
  struct Case {
    const char* name;
    std::optional<StoreRecord> record;  // none: no Xcode at all
    std::string line;
  };
  const std::vector<Case> cases = {
      {"a file where a folder must be", page("cache.db/page", plain), kSaveFile},
      {"a folder where the index page must be", page("index.html/page", plain), kSaveFile},
      {"a page name too long", page(tooLongForPage, plain), kSaveFile},
      {"a table of contents name too long", page(tooLongForTable, withRows), kSaveJSON},
      {"no Xcode", std::nullopt,
       "Error: A supported version of Xcode was not found on your Mac. Converting this docset requires Xcode 8 or "
       "newer."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportRun run;
    if (c.record) {
      run.install(storeOf({*c.record}, 16));
    } else {
      fs::create_directories(run.home());
      writeFile(run.docset() / "old.txt", "the docset before");
    }
    const std::map<std::string, std::string> before = treeSnapshot(run.output());
    const ForkedRun result = run.run(DumpKind::HTML);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.ends_with("\n" + c.line + "\n") || result.out == c.line + "\n") << result.out;
    // The old docset stays, and the unfinished one is gone.
    EXPECT_EQ(treeSnapshot(run.output()), before);
  }
}

TEST(DocsetDump, ConversionOfTheDocsetAroundTheProgram) {
  TempDir temp;
  const fs::path host = temp.path() / "host";
  const fs::path source = host / "Apple_API_Reference.docset";
  const fs::path program = source / "Contents/Resources/Documents/Vantel";
  writeFile(program, "the program");
  writeFile(source / "Contents/Resources/docSet.dsidx", "the index");
  ASSERT_TRUE(QVPlist::writeFileAtomically((source / "Contents/Info.plist").string(),
                                           json{{"CFBundleIdentifier", "apple"}, {"isDashDocset", true}}));
  std::string converting = "Label: Preparing...\n";
  for (int percent = 0; percent <= 100; ++percent) {
    converting += "Progress: " + std::to_string(percent) + "%. Label: Converting...\n";
  }
  const json converted = {
      {"CFBundleIdentifier", "apple"}, {"isDashDocset", true}, {"QuorDocSetIsGeneratedForiOSCompatibility_v2", true}};
  const std::map<std::string, std::string> sourceBefore = treeSnapshot(source);

  // Into another folder: a copy replaces the docset there.
  const fs::path out = temp.path() / "out";
  writeFile(out / "Apple_API_Reference.docset/old.txt", "the docset before");
  ForkedRun result = runDocsetDump(DumpKind::Conversion, out, program);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, converting);
  EXPECT_EQ(treeSnapshot(source), sourceBefore);
  const fs::path target = out / "Apple_API_Reference.docset";
  EXPECT_FALSE(fs::exists(target / "old.txt"));
  EXPECT_EQ(readFile(target / "Contents/Resources/Documents/Vantel"), "the program");
  EXPECT_EQ(QVPlist::readFile((target / "Contents/Info.plist").string()), converted);
  EXPECT_EQ(folderNames(out), std::vector<std::string>{"Apple_API_Reference.docset"});

  // Into its own folder: the docset survives, with the key set in place.
  result = runDocsetDump(DumpKind::Conversion, host, program);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, converting);
  EXPECT_EQ(readFile(program), "the program");
  EXPECT_EQ(readFile(source / "Contents/Resources/docSet.dsidx"), "the index");
  EXPECT_EQ(QVPlist::readFile((source / "Contents/Info.plist").string()), converted);
  EXPECT_EQ(folderNames(host), std::vector<std::string>{"Apple_API_Reference.docset"});

  // Nothing to convert, or no Info.plist to mark: the target stays as it was.
  const fs::path bare = temp.path() / "bare/Vantel";
  writeFile(bare, "a program outside any docset");
  const fs::path unmarked = temp.path() / "unmarked/Apple_API_Reference.docset";
  const fs::path unmarkedProgram = unmarked / "Contents/Resources/Documents/Vantel";
  writeFile(unmarkedProgram, "the program");
  for (const fs::path& running : {bare, unmarkedProgram}) {
    SCOPED_TRACE(running);
    const std::map<std::string, std::string> outBefore = treeSnapshot(out);
    result = runDocsetDump(DumpKind::Conversion, out, running);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Label: Preparing...\n" + kWriteDocset + "\n");
    EXPECT_EQ(treeSnapshot(out), outBefore);
  }
}

// The host stops an export among its pages: the unfinished docset goes, the
// old one stays, and the run ends by the signal.
TEST(DocsetDump, StoppedExportLeavesTheOldDocset) {
  ExportRun run;
  run.install(storeOf({}, 16));
  const auto before = treeSnapshot(run.output());
  StopAtStep stop("export", 3, SIGTERM);
  ::setenv(QVScratch::kStopPauseVariable, stop.value().c_str(), 1);
  const ForkedRun stopped = run.run(DumpKind::HTML);
  ::unsetenv(QVScratch::kStopPauseVariable);
  EXPECT_TRUE(stop.sent());
  EXPECT_EQ(stopped.out, "");
  EXPECT_EQ(stopped.status, 128 + SIGTERM);
  EXPECT_EQ(treeSnapshot(run.output()), before);
}

// A stop while the export's indexer works removes the unfinished docset
// the indexer makes, even one an earlier run killed outright left: the
// export holds it from before the indexer starts.
TEST(DocsetDump, StoppedExportLeavesNoUnfinishedDocset) {
  ExportRun run;
  run.install(storeOf({}, 16));
  writeFile(run.output() / "Apple_API_Reference.incomplete.docset/old.txt", "a killed run's");
  StopAtStep stop("store", 2, SIGTERM);
  ::setenv(QVScratch::kStopPauseVariable, stop.value().c_str(), 1);
  const ForkedRun stopped = run.run(DumpKind::HTML);
  ::unsetenv(QVScratch::kStopPauseVariable);
  EXPECT_TRUE(stop.sent());
  EXPECT_EQ(stopped.status, 128 + SIGTERM);
  EXPECT_EQ(folderNames(run.output()), std::vector<std::string>{"Apple_API_Reference.docset"});
  EXPECT_EQ(readFile(run.docset() / "old.txt"), "the docset before");
}

// While one export works on a folder's docset, a second one ends with the
// busy line before it reads anything of the store.
TEST(DocsetDump, ASecondExportEndsBeforeReadingTheStore) {
  ExportRun run;
  const FixtureXcode& xcode = run.install(storeOf({}, 16));
  PauseAtStep pause("store", 2);
  ::setenv(QVScratch::kStopPauseVariable, pause.value().c_str(), 1);
  ForkedRun first;
  std::jthread firstRun([&] { first = run.run(DumpKind::HTML); });
  pause.waitUntilPaused();
  ::unsetenv(QVScratch::kStopPauseVariable);
  FolderOpens opens(xcode.store().folder());
  const ForkedRun second = run.run(DumpKind::HTML);
  const std::vector<std::string> opened = opens.take().entries;
  pause.resume();
  firstRun.join();
  EXPECT_EQ(second.status, 1);
  EXPECT_TRUE(second.out.ends_with("Error: Another run is writing this docset. Try again when it has finished.\n"))
      << second.out;
  EXPECT_EQ(opened, std::vector<std::string>{});
  EXPECT_EQ(first.status, 0) << first.out;
}

// The export, the conversion and generate end by replacing the same docset:
// while one of them works on it, another ends at once with a line and
// touches nothing; the first one finishes.
TEST(DocsetDump, OneRunAtATimeWorksOnTheDocsetOfAFolder) {
  const std::string busy = "Error: Another run is writing this docset. Try again when it has finished.";
  ExportRun run;
  run.install(storeOf({}, 16));
  const std::vector<std::string> generate = {"--generate", "--output", run.output().string(), "--quor-build-number",
                                             "251"};
  const std::vector<std::string> environment = {"HOME=" + run.home().string(), "DEVELOPER_DIR",
                                                QVScratch::kStopPauseVariable};
  // A docset around a program, to convert into the output folder.
  const fs::path source = run.root() / "host/Apple_API_Reference.docset";
  const fs::path program = source / "Contents/Resources/Documents/Vantel";
  writeFile(program, "the program");
  ASSERT_TRUE(QVPlist::writeFileAtomically((source / "Contents/Info.plist").string(), json{{"isDashDocset", true}}));

  {
    SCOPED_TRACE("a generate first");
    PauseAtStep pause("store", 2);
    std::vector<std::string> paused = environment;
    paused.push_back(pause.setting());
    RunResult generated;
    HeldRun first(pause, [&] { generated = runTool(generate, paused); });
    pause.waitUntilPaused();
    const auto before = treeSnapshot(run.output());
    const ForkedRun exported = run.run(DumpKind::HTML);
    const ForkedRun converted = runDocsetDump(DumpKind::Conversion, run.output(), program);
    for (const ForkedRun& second : {exported, converted}) {
      EXPECT_EQ(second.status, 1);
      EXPECT_TRUE(second.out.ends_with("\n" + busy + "\n") || second.out == busy + "\n") << second.out;
    }
    EXPECT_EQ(treeSnapshot(run.output()), before);
    first.finish();
    EXPECT_EQ(generated.status, 0) << generated.out;
  }
  {
    SCOPED_TRACE("an export first");
    PauseAtStep pause("store", 2);
    ::setenv(QVScratch::kStopPauseVariable, pause.value().c_str(), 1);
    ForkedRun exported;
    HeldRun first(pause, [&] { exported = run.run(DumpKind::HTML); });
    pause.waitUntilPaused();
    ::unsetenv(QVScratch::kStopPauseVariable);
    const RunResult second = runTool(generate, environment);
    EXPECT_EQ(second.out, "Label: Preparing...\n" + busy + "\n");
    EXPECT_EQ(second.status, 1);
    first.finish();
    EXPECT_EQ(exported.status, 0) << exported.out;
    EXPECT_EQ(exported.out, kGenerated + "\n");
  }
  EXPECT_EQ(folderNames(run.output()), std::vector<std::string>{"Apple_API_Reference.docset"});
}

// Every 400th key has its line, counted over all keys, except an "io" key.
TEST(DocsetDump, ProgressEveryFourHundredKeys) {
  const std::string bytes = R"({"l":"swift","ls":["swift"],"t":{"x":"Page"}})";
  std::vector<StoreRecord> pages;
  for (int n = 1; n <= 1200; ++n) {
    pages.push_back(page(n == 800 ? "io-800" : "ls/documentation/kit/p" + std::to_string(n), bytes));
  }
  ExportRun run;
  run.install(storeOf(pages));
  const ForkedRun result = run.run(DumpKind::JSON);
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.out,
            "Progress: 40.000000%. Label: Generating files...\n"
            "Progress: 100.000000%. Label: Generating files...\n" + kGenerated + "\n");
  EXPECT_EQ(exportedFiles(run.documents()).size(), 1199u);
}

}  // namespace
