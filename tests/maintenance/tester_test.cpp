// The developer's self-test, run as the built program runs it (`--test`) on
// Xcode fixtures in a home folder of its own: the audit of short-key page
// JSON, the walk with its progress lines and resume file, and how each kind
// of run ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/ClassicFixture.h"
#include "fixtures/FixtureStore.h"
#include "fixtures/GenerateRun.h"
#include "fixtures/StopAtStep.h"
#include "fixtures/TestPaths.h"
#include "fixtures/TreeSnapshot.h"
#include "foundation/QVData.h"
#include "foundation/QVPlist.h"
#include "maintenance/QVTester.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vantel::test;

namespace {

const std::string kFirstLine =
    "If you get error use \"po self\" to get the json content and \"po self.url\" to get the URL";
const std::string kPageKey = "ls/documentation/kit/page";
const std::string kPageURL = "quor-apple-api://load?request_key=" + kPageKey;

std::vector<std::string> scratchFoldersIn(const fs::path& home) {
  std::vector<std::string> names;
  if (!fs::is_directory(home / "Library")) return names;
  for (std::string& name : folderNames(home / "Library")) {
    if (name.starts_with(".quor_test_apple_databases")) names.push_back(std::move(name));
  }
  return names;
}

// A home folder (with ~/Library unless told otherwise) that an Xcode fixture
// is installed into, and runs of the built program's self-test there.
class TesterRun {
 public:
  explicit TesterRun(bool withLibrary = true) {
    fs::create_directories(home());
    if (withLibrary) fs::create_directories(home() / "Library");
  }

  fs::path home() const { return temp_.path() / "home"; }
  fs::path appPath() const { return home() / "Applications/Xcode.app"; }
  fs::path resumeFile() const { return home() / "Library/.quor_apple_vantel.plist"; }
  // The scratch folders of runs: ~/Library/.quor_test_apple_databases.XXXXXX
  std::vector<std::string> scratchFolders() const { return scratchFoldersIn(home()); }

  // Installs (or replaces) the Xcode fixture.
  void install(const XcodeOptions& options) {
    fs::remove_all(appPath());
    FixtureXcode::build(appPath(), options);
  }

  RunResult test() const { return runTool({"--test"}, {"HOME=" + home().string(), "DEVELOPER_DIR"}); }

  json resume() const { return QVPlist::readFile(resumeFile().string()).value_or(json()); }

 private:
  TempDir temp_;
};

StoreRecord page(std::string key, std::string bytes) { return swiftPageRecord(std::move(key), std::move(bytes)); }

// A store holding only `pages`: short-key JSON of Xcode 11 (the classic
// renderer's), or render JSON of Xcode 15.
XcodeOptions storeOf(std::vector<StoreRecord> pages, bool renderJSON = false) {
  XcodeOptions options = renderJSON ? XcodeOptions::xcode15() : XcodeOptions::xcode11();
  StoreOptions& store = options.stores[0].second;
  store.topics = 0;
  store.images = 0;
  store.fileImage = false;
  store.extraRecords = std::move(pages);
  return options;
}

// What the first line, the progress lines and the closing lines leave: the
// audit's findings.
std::vector<std::string> findings(const std::string& out) {
  std::vector<std::string> found;
  for (const std::string& line : outputLines(out)) {
    if (line == kFirstLine || line.starts_with("Max parse time was ") || line.starts_with("Max inherit count was ") ||
        std::regex_match(line, std::regex(R"(\d+ left.*)"))) {
      continue;
    }
    found.push_back(line);
  }
  return found;
}

struct Progress {
  long left;
  bool skipped;
  std::string timeKey;
};

std::vector<Progress> progressLines(const std::string& out) {
  static const std::regex line(
      R"((\d+) left( - skipped)?\. Max parse time: \d+\.\d{6} for (.*)\. Max inherit count: \d+ for .*)");
  std::vector<Progress> found;
  std::smatch match;
  for (const std::string& text : outputLines(out)) {
    if (std::regex_match(text, match, line)) found.push_back({std::stol(match[1]), match[2].matched, match[3]});
  }
  return found;
}

bool closesNormally(const std::string& out) {
  const std::vector<std::string> lines = outputLines(out);
  return lines.size() >= 3 && lines[lines.size() - 2].starts_with("Max parse time was ") &&
         lines.back().starts_with("Max inherit count was ");
}

// The docs version the store fixture's version.plist gives, as the resume
// file records it.
std::string checkVersion(const XcodeOptions& options) {
  std::string version = options.sourceVersion + "-" + options.buildVersion + "-" + options.bundleVersion;
  std::replace(version.begin(), version.end(), '/', '-');
  return version + " - checkVersion 105";
}

TEST(Tester, AuditOfShortKeyPages) {
  const std::string unknown = "Found previously unknown JSON key: ";
  const std::string tail = " at " + kPageURL + ". Value: ";
  const std::string noMetadata =
      "Error: 404 Not Found. Metadata does not exist in Xcode's database. Try to reinstall the Apple API Reference "
      "docset from Preferences > Downloads.";
  struct Case {
    const char* name;
    std::string stored;  // the page's bytes
    std::vector<std::string> findings;
    int status = 0;
  };
  const std::vector<Case> cases = {
      {"a known page", R"({"l":"swift","t":{"x":"Widget"},"a":{"x":"Hi"}})", {}},
      {"unknown key",
       R"({"l":"swift","t":{"x":" Widget "},"zz":{"b":[1,true]}})",
       {unknown + "zz" + tail + R"({"b":[1,true]}. Page title: Widget)"},
       1},
      {"the first unknown key in key order", R"({"zb":1,"za":"x","l":"swift"})",
       {unknown + "za" + tail + "x. Page title: (null)"}, 1},
      {"unknown key in arrays of arrays", R"({"l":"swift","c":[[{"s":[{"q":0.25}]}]]})",
       {unknown + "q" + tail + "0.25. Page title: (null)"}, 1},
      {"key that is a reference id", R"({"l":"swift","o":{"x":"<d/>","f":{"r1":{"r":"symbol"}}},"r1":{"i":1}})", {}},
      {"tutorial dictionaries", R"({"kind":"learn","zz":1})", {}},
      {"tutorial inside a page", R"({"l":"swift","c":[{"kind":"project","zz":1}]})", {}},
      {"anything under at", R"({"l":"swift","at":{"zz":{"yy":1}}})", {}},
      {"infix operator", R"({"l":"swift","t":{"x":"+"},"operatorFixity":"infix"})",
       {"Found operator with non-prefix fixity JSON key: operatorFixity" + tail + "infix. Page title: +"}},
      {"prefix operator", R"({"l":"swift","operatorFixity":"prefix"})", {}},
      {"interesting keys in key order",
       R"({"l":"swift","t":{"x":"W"},"ms":true,"a":{"ms":1.5},"d":[{"ms":{"x":"hi"}}]})",
       {"Found interesting JSON key: ms" + tail + "1.5. Page title: W",
        "Found interesting JSON key: ms" + tail + R"({"x":"hi"}. Page title: W)",
        "Found interesting JSON key: ms" + tail + "1. Page title: W"}},
      {"m of 1", R"({"l":"swift","m":1})", {}},
      {"m of true", R"({"l":"swift","m":true})", {}},
      {"m of 1.0", R"({"l":"swift","m":1.0})", {}},
      {"m of 2", R"({"l":"swift","m":2})", {unknown + "m" + tail + "2. Page title: (null)"}, 1},
      {"m of the text 1", R"({"l":"swift","m":"1"})", {unknown + "m" + tail + "1. Page title: (null)"}, 1},
      {"m of null", R"({"l":"swift","m":null})", {unknown + "m" + tail + "null. Page title: (null)"}, 1},
      {"stored text naming Apple News", R"("see Apple news")", {}},
      {"stored text",
       R"("Gone")",
       {"String JSON encountered for " + kPageKey + ": Gone. The JSON string in Xcode's database is: \"Gone\""}},
      {"stored bytes that do not parse", "{broken",
       {"String JSON encountered for " + kPageKey + ": " + noMetadata +
        ". The JSON string in Xcode's database is: {broken"}},
      {"stored bytes that are not UTF-8", "\xff\xfe",
       {"String JSON encountered for " + kPageKey + ": " + noMetadata +
        ". The JSON string in Xcode's database is: (null)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TesterRun run;
    run.install(storeOf({page(kPageKey, c.stored)}));
    const RunResult result = run.test();
    EXPECT_EQ(findings(result.out), c.findings) << result.out;
    EXPECT_EQ(result.status, c.status);
    // An unknown key ends the run at once; either way the scratch copies go.
    EXPECT_EQ(closesNormally(result.out), c.status == 0) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(run.scratchFolders(), std::vector<std::string>());
  }
}

TEST(Tester, RenderNodePagesAreRenderedWithoutTheAudit) {
  TesterRun run;
  run.install(storeOf({page(kPageKey, R"({"kind":"symbol","zz":1,"m":2,"identifier":{"url":"doc://x"}})"),
                       page("ls/documentation/kit/text", R"("Gone")")},
                      /*renderJSON=*/true));
  const RunResult result = run.test();
  EXPECT_EQ(findings(result.out), std::vector<std::string>());
  EXPECT_TRUE(closesNormally(result.out)) << result.out;
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
}

TEST(Tester, KeysDifferingOnlyInCaseEndTheRunBeforeAnythingIsCopied) {
  TesterRun run;
  // Told apart by the full lower-case mapping: a final sigma.
  run.install(storeOf({page("ls/documentation/kit/σας", R"({"l":"swift"})"),
                       page("ls/documentation/kit/other", R"({"l":"swift"})"),
                       page("ls/documentation/kit/ΣΑΣ", R"({"l":"swift"})"),
                       page("ls/documentation/kit/OTHER", R"({"l":"swift"})")}));
  const RunResult result = run.test();
  EXPECT_EQ(result.out, kFirstLine + "\nCase-sensitive request key detected: ls/documentation/kit/ΣΑΣ. While dumping "
                                     "docset to files, you're assuming request keys are case-insensitive unique. You "
                                     "need to adjust to this now!\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(folderNames(run.home() / "Library"), std::vector<std::string>());
}

// The host stops the run (SIGTERM, SIGINT) between two pages: the copies of
// the store databases go, and the run ends by the signal.
TEST(Tester, StoppedRunLeavesNoScratchFolder) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    TesterRun run;
    run.install(storeOf({page("ls/documentation/kit/a", R"({"l":"swift"})"),
                         page("ls/documentation/kit/b", R"({"l":"swift"})"),
                         page("ls/documentation/kit/c", R"({"l":"swift"})")}));
    StopAtStep stop("test", 2, signal);
    const RunResult result = runTool({"--test"}, {"HOME=" + run.home().string(), "DEVELOPER_DIR", stop.setting()});
    EXPECT_TRUE(stop.sent());
    EXPECT_EQ(result.out, kFirstLine + "\n");
    EXPECT_EQ(result.status, 128 + signal);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(folderNames(run.home() / "Library"), std::vector<std::string>());
  }
}

// The host closes the pipe it reads the lines from (it went away): the run's
// next line is its last; the copies go, and the run ends by SIGPIPE, as a
// run without scratch folders would at that line.
TEST(Tester, AHostThatGoesAwayLeavesNoScratchFolder) {
  TesterRun run;
  run.install(storeOf({page("ls/documentation/kit/a", R"({"l":"swift"})"),
                       page("ls/documentation/kit/b", R"({"l":"swift"})"),
                       page("ls/documentation/kit/c", R"({"l":"swift"})")}));
  // Held at the first page (its copies made, the first line written) until
  // the reader has taken that line and gone.
  PauseAtStep pause("test", 1);
  const fs::path gone = run.home() / "reader-gone";
  const std::string script =
      "\"$0\" \"$@\" | { head -n 1 >/dev/null; : > '" + gone.string() + "'; }; echo ${PIPESTATUS[0]}";
  RunResult piped;
  HeldRun reading(pause, [&] {
    piped = runProgram("/bin/bash", {"-c", script, toolProgram().string(), "--test"},
                       {"HOME=" + run.home().string(), "DEVELOPER_DIR", pause.setting()});
  });
  pause.waitUntilPaused();
  while (!fs::exists(gone)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(run.scratchFolders().size(), 1u);
  fs::remove(gone);
  reading.finish();
  EXPECT_EQ(piped.out, std::to_string(128 + SIGPIPE) + "\n");
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(folderNames(run.home() / "Library"), std::vector<std::string>());
}

// Two self-tests at once: each copies the databases into a folder of its
// own, so the second neither removes nor uses the first one's copies. What a
// run killed outright leaves, the next run removes.
TEST(Tester, TwoRunsAtOnceKeepTheirOwnCopies) {
  TesterRun run;
  run.install(storeOf({page("ls/documentation/kit/a", R"({"l":"swift"})"),
                       page("ls/documentation/kit/b", R"({"l":"swift"})")}));
  const std::vector<std::string> environment = {"HOME=" + run.home().string(), "DEVELOPER_DIR"};
  auto paused = [&](const PauseAtStep& pause) {
    std::vector<std::string> held = environment;
    held.push_back(pause.setting());
    return runTool({"--test"}, held);
  };

  PauseAtStep pause("test", 1);
  RunResult first;
  HeldRun firstRun(pause, [&] { first = paused(pause); });
  pause.waitUntilPaused();
  const std::vector<std::string> held = run.scratchFolders();
  ASSERT_EQ(held.size(), 1u);
  const fs::path copies = run.home() / "Library" / held[0];
  const auto firstCopies = treeSnapshot(copies);
  EXPECT_EQ(folderNames(copies), (std::vector<std::string>{"cache.db", "map.db"}));
  const RunResult second = runTool({"--test"}, environment);
  EXPECT_TRUE(closesNormally(second.out)) << second.out;
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(treeSnapshot(copies), firstCopies);
  firstRun.finish();
  EXPECT_TRUE(closesNormally(first.out)) << first.out;
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(run.scratchFolders(), std::vector<std::string>());

  PauseAtStep killed("test", 1);
  RunResult dead;
  HeldRun deadRun(killed, [&] { dead = paused(killed); });
  ::kill(killed.waitUntilPaused(), SIGKILL);
  deadRun.finish();
  EXPECT_EQ(dead.status, 128 + SIGKILL);
  EXPECT_EQ(run.scratchFolders().size(), 1u);
  EXPECT_EQ(runTool({"--test"}, environment).status, 0);
  EXPECT_EQ(run.scratchFolders(), std::vector<std::string>());
}

TEST(Tester, NoStoreAndOneKey) {
  TesterRun noStore;
  RunResult result = noStore.test();
  EXPECT_EQ(result.out, kFirstLine + "\nMax parse time was 0.000000 for (null)\nMax inherit count was 0 for (null)\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");

  TesterRun oneKey;
  oneKey.install(storeOf({page(kPageKey, R"({"l":"swift"})")}));
  result = oneKey.test();
  const std::vector<std::string> lines = outputLines(result.out);
  ASSERT_EQ(lines.size(), 4u) << result.out;
  // The progress line comes before the key's page is rendered.
  EXPECT_EQ(lines[1], "0 left. Max parse time: 0.000000 for (null). Max inherit count: 0 for (null)");
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(Max parse time was \d\.\d{6} for )" + kPageKey)));
  EXPECT_EQ(lines[3], "Max inherit count was 0 for (null)");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(oneKey.resume(), json({{kPageKey, checkVersion(XcodeOptions::xcode11())}}));
}

// 2,500 keys, all but two of them images ("io", never rendered): progress
// and resume writes every 1000 keys, counted down to 0.
TEST(Tester, WalkResumesAtTheLastThousand) {
  const std::string first = "ls/documentation/kit/first";
  const std::string late = "ls/documentation/kit/late";
  auto store = [&](const std::string& latePage, const std::string& sourceVersion) {
    std::vector<StoreRecord> pages;
    for (int i = 0; i < 2500; ++i) {
      if (i == 0) {
        pages.push_back(page(first, R"({"l":"swift","t":{"x":"First"}})"));
      } else if (i == 1700) {
        pages.push_back(page(late, latePage));
      } else {
        pages.push_back(page("io-" + std::to_string(i), "not rendered"));
      }
    }
    XcodeOptions options = storeOf(std::move(pages));
    options.sourceVersion = sourceVersion;
    return options;
  };
  const XcodeOptions version1 = store(R"({"l":"swift"})", "1140.22.1");
  const std::string unknownPage = R"({"l":"swift","zz":1})";
  TesterRun run;

  // A whole run: every key tested and recorded.
  run.install(version1);
  const std::map<std::string, std::string> xcodeBefore = treeSnapshot(run.appPath());
  RunResult result = run.test();
  ASSERT_EQ(result.status, 0) << result.out;
  std::vector<Progress> progress = progressLines(result.out);
  ASSERT_EQ(progress.size(), 3u) << result.out;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(progress[i].left, 2000 - 1000 * static_cast<long>(i));
    EXPECT_FALSE(progress[i].skipped);
  }
  EXPECT_EQ(progress[0].timeKey, first);
  EXPECT_EQ(run.resume().size(), 2500u);
  EXPECT_EQ(run.resume()[late], checkVersion(version1));
  EXPECT_EQ(run.scratchFolders(), std::vector<std::string>());
  EXPECT_EQ(treeSnapshot(run.appPath()), xcodeBefore);

  // Again, with a page changed under the same docs version: nothing is
  // rendered, so nothing is timed and nothing found.
  run.install(store(unknownPage, "1140.22.1"));
  result = run.test();
  EXPECT_EQ(result.status, 0) << result.out;
  progress = progressLines(result.out);
  ASSERT_EQ(progress.size(), 3u);
  for (const Progress& line : progress) EXPECT_TRUE(line.skipped);
  EXPECT_EQ(findings(result.out), std::vector<std::string>());
  EXPECT_TRUE(result.out.ends_with("Max parse time was 0.000000 for (null)\nMax inherit count was 0 for (null)\n"));

  // A new docs version tests everything again, up to the unknown key at
  // 1700; only the keys before the last write (at left 1000) were recorded
  // again.
  const XcodeOptions version2 = store(unknownPage, "1150.1.1");
  run.install(version2);
  result = run.test();
  EXPECT_EQ(result.status, 1);
  progress = progressLines(result.out);
  ASSERT_EQ(progress.size(), 2u) << result.out;
  EXPECT_FALSE(progress[0].skipped || progress[1].skipped);
  EXPECT_EQ(findings(result.out),
            std::vector<std::string>{"Found previously unknown JSON key: zz at quor-apple-api://load?request_key=" +
                                     late + ". Value: 1. Page title: (null)"});
  json resume = run.resume();
  EXPECT_EQ(resume[first], checkVersion(version2));
  EXPECT_EQ(resume["io-1499"], checkVersion(version2));
  EXPECT_EQ(resume["io-1500"], checkVersion(version1));
  EXPECT_EQ(resume[late], checkVersion(version1));
  EXPECT_EQ(run.scratchFolders(), std::vector<std::string>());

  // The next run skips what was recorded and stops at the same key.
  result = run.test();
  EXPECT_EQ(result.status, 1);
  progress = progressLines(result.out);
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_TRUE(progress[0].skipped && progress[1].skipped);
  EXPECT_EQ(findings(result.out).size(), 1u);
  EXPECT_EQ(result.err, "");

  // With the page mended the run ends: the keys recorded with this version,
  // those recorded with the old one and those tested now make one
  // dictionary in which each key is written once.
  run.install(store(R"({"l":"swift"})", "1150.1.1"));
  result = run.test();
  ASSERT_EQ(result.status, 0) << result.out;
  resume = run.resume();
  ASSERT_EQ(resume.size(), 2500u);
  for (const auto& [key, recorded] : resume.items()) EXPECT_EQ(recorded, checkVersion(version2)) << key;
  const std::string file = QVData::contentsOfRegularFile(run.resumeFile().string()).value_or("");
  for (const std::string& key : {first, late, std::string("io-1499"), std::string("io-1500")}) {
    const std::string entry = "<key>" + key + "</key>";
    EXPECT_EQ(file.find(entry), file.rfind(entry)) << key;
  }
}

TEST(Tester, ResumeFilesThatCannotBeReadCountAsEmpty) {
  const std::vector<std::pair<const char*, std::string>> files = {
      {"not a property list", "garbage"},
      {"an array", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array><string>" + kPageKey +
                       "</string></array></plist>\n"},
      {"a dictionary of other values", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>" +
                                           kPageKey + "</key><true/></dict></plist>\n"},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    TesterRun run;
    run.install(storeOf({page(kPageKey, R"({"l":"swift"})")}));
    writeFile(run.resumeFile(), bytes);
    const RunResult result = run.test();
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(progressLines(result.out).size(), 1u);
    EXPECT_FALSE(progressLines(result.out)[0].skipped);
    EXPECT_EQ(run.resume(), json({{kPageKey, checkVersion(XcodeOptions::xcode11())}}));
  }
}

TEST(Tester, WithoutLibraryNothingIsCopiedOrResumed) {
  TesterRun run(/*withLibrary=*/false);
  run.install(storeOf({page(kPageKey, R"("Gone")")}));
  for (int round = 0; round < 2; ++round) {
    const RunResult result = run.test();
    // The store itself is read instead.
    EXPECT_EQ(findings(result.out),
              std::vector<std::string>{"String JSON encountered for " + kPageKey +
                                       ": Gone. The JSON string in Xcode's database is: \"Gone\""});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(closesNormally(result.out));
    ASSERT_EQ(progressLines(result.out).size(), 1u);
    EXPECT_FALSE(progressLines(result.out)[0].skipped);
    EXPECT_FALSE(fs::exists(run.home() / "Library"));
    EXPECT_EQ(result.err, "");
  }
}

// The classic fixture store, every page with the program inside its docset:
// stored texts and lookup failures are named, nothing is unknown, and the
// deepest inheritance is that of the pages naming each other.
TEST(Tester, EveryPageOfTheClassicFixture) {
  ClassicFixture fixture;
  fs::create_directories(fixture.home() / "Library");
  const RunResult result = runProgram(fixture.programPath().string(), {"--test"}, fixture.environment());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::string unknownMetadata = "Error: Unknown error while processing metadata.";
  EXPECT_EQ(findings(result.out),
            (std::vector<std::string>{
                "String JSON encountered for ls/documentation/fixturekit/stringpage: Error: The store could not "
                "<b>convert</b> this page.. The JSON string in Xcode's database is: \"Error: The store could not "
                "<b>convert</b> this page.\"",
                "String JSON encountered for ls/documentation/fixturekit/arraypage: " + unknownMetadata +
                    ". The JSON string in Xcode's database is: [{\"i\":816},{\"i\":817}]",
                "String JSON encountered for ls/documentation/fixturekit/numberpage: " + unknownMetadata +
                    ". The JSON string in Xcode's database is: 42"}));
  EXPECT_TRUE(result.out.ends_with("Max inherit count was 3 for ls/documentation/fixturekit/cyclea\n")) << result.out;
}

// The self-test run by the program copy inside a docset built from another
// store (Xcode's store replaced since, with other pages, blobs in the same
// files and another compression) tests Xcode's store, whole: its keys, its
// databases, its blobs and its compression, never the docset's copies.
TEST(Tester, ProgramInsideADocsetOfAnotherStoreTestsXcodesStore) {
  // Text pages, one blob file each, so that both stores number their blob
  // files alike: the audit names each page's text.
  auto storeWith = [](std::vector<std::pair<std::string, std::string>> pages, bool brotli) {
    std::vector<StoreRecord> records;
    for (auto& [key, text] : pages) records.push_back(page(key, "\"" + text + "\""));
    XcodeOptions options = storeOf(std::move(records));
    StoreOptions& store = options.stores[0].second;
    store.pagesPerBlob = 1;
    store.blobs = BlobPlacement::Files;
    if (brotli) {
      store.compression = StoreCompression::Brotli;
      options.bundleVersion = "20010";
    }
    return options;
  };
  auto finding = [](const std::string& key, const std::string& text) {
    return "String JSON encountered for " + key + ": " + text + ". The JSON string in Xcode's database is: \"" + text +
           "\"";
  };
  const std::string onlyA = "ls/documentation/kit/a", onlyB = "ls/documentation/kit/b";
  const std::string shared = "ls/documentation/kit/shared";

  GenerateRun run;
  run.install(storeWith({{onlyA, "page of A"}, {shared, "shared page of A"}}, /*brotli=*/false));
  ASSERT_EQ(run.generate(1012).status, 0);
  const XcodeOptions storeB = storeWith({{onlyB, "page of B"}, {shared, "shared page of B"}}, /*brotli=*/true);
  fs::remove_all(run.xcode().appPath());
  run.install(storeB);
  fs::create_directories(run.home() / "Library");

  const fs::path ownProgram = run.docset() / "Contents/Resources/Documents/Vantel";
  const RunResult result = runProgram(ownProgram.string(), {"--test"}, run.environment());
  std::vector<std::string> found = findings(result.out);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{finding(onlyB, "page of B"), finding(shared, "shared page of B")}))
      << result.out;
  EXPECT_TRUE(closesNormally(result.out)) << result.out;
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const json resume = QVPlist::readFile((run.home() / "Library/.quor_apple_vantel.plist").string()).value_or(json());
  EXPECT_EQ(resume, json({{onlyB, checkVersion(storeB)}, {shared, checkVersion(storeB)}}));
  EXPECT_EQ(scratchFoldersIn(run.home()), std::vector<std::string>());
}

TEST(Tester, ValuesAsTheAuditShowsThem) {
  const std::vector<std::pair<json, std::string>> cases = {
      {"text as it stands %@", "text as it stands %@"},
      {3, "3"},
      {-7, "-7"},
      {1.5, "1.5"},
      {1.0, "1"},
      {true, "1"},
      {false, "0"},
      {nullptr, "null"},
      {json::array({1, "a"}), R"([1,"a"])"},
      {json{{"b", 1}, {"a", {{"x", "<p>"}}}}, R"({"a":{"x":"<p>"},"b":1})"},
  };
  for (const auto& [value, shown] : cases) EXPECT_EQ(QVTester::describeValue(value), shown) << value.dump();
  EXPECT_TRUE(QVTester::isKnownKey("Generic_Constraints"));
  EXPECT_TRUE(QVTester::isKnownKey("d2x"));
  EXPECT_FALSE(QVTester::isKnownKey("generic_constraints"));
  EXPECT_FALSE(QVTester::isKnownKey("m"));
  EXPECT_EQ(QVTester::checkVersion(std::nullopt), "(null) - checkVersion 105");
}

}  // namespace
