// The mirror's prebuilt index: the progress lines of its download (with a
// clock the test turns), and generate run end to end against a local HTTPS
// mirror serving good, broken and hostile archives.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <regex>
#include <thread>
#include <unistd.h>

#include "docset/QVIndexerDownload.h"
#include "fixtures/FixtureDocset.h"
#include "fixtures/GenerateRun.h"
#include "fixtures/LocalHttpServer.h"
#include "fixtures/StopAtStep.h"
#include "fixtures/TarWriter.h"
#include "fixtures/TreeSnapshot.h"
#include "foundation/QVDatabase.h"
#include "foundation/QVHTTP.h"
#include "foundation/QVPlist.h"

namespace fs = std::filesystem;
using namespace vantel::test;

namespace {

const std::string kPreparing = "Label: Preparing...";
const std::string kDone = "Progress: 100.0%. Label: Indexing...";
const std::string kComplete = "Progress: 101%. Label: Indexing...";

}  // namespace

// ---- progress lines ----

TEST(DownloadProgress, LinesFollowTheLabelRules) {
  // The progress object reads its time only through this lambda, so each step sets now first and
  // the timing rules are checked at exact instants rather than against a real clock.
  double now = 0;
  QVDownloadProgress progress([&now] { return now; });
  // Labels show megabytes as bytes / 1048576 to two places: 200,000 gives 0.19 and 2,000,000 gives
  // 1.91, while 200,000 of 2,000,000 prints as 10.000000%.
  constexpr int64_t total = 2'000'000;
  struct Step {
    double time;
    int64_t read;
    std::optional<std::string> line;
  } steps[] = {
      // The first report makes a label.
      {0.0, 200'000, "Progress: 10.000000%. Label: 0.19/1.91 MB"},
      // 0.1 s later and 0.005 points on: nothing.
      {0.1, 200'100, std::nullopt},
      // More than 0.01 points since the last line: a line under the same label.
      {0.2, 200'400, "Progress: 10.020000%. Label: 0.19/1.91 MB"},
      // 0.5 s after the label: a new label even though it barely moved.
      {0.5, 200'500, "Progress: 10.025000%. Label: 0.19/1.91 MB"},
      {0.6, 210'000, "Progress: 10.500000%. Label: 0.19/1.91 MB"},
      // More than 5 points since the label, within 0.4 s: a new label at once.
      {0.7, 400'000, "Progress: 20.000000%. Label: 0.38/1.91 MB"},
      {0.75, 400'000, std::nullopt},
      // The last byte.
      {0.8, total, "Progress: 101%. Label: Indexing..."},
  };
  // Steps run in order and share one progress object, so each expectation depends on the label and
  // last line left by the steps before it.
  for (const Step& step : steps) {
    now = step.time;
    EXPECT_EQ(progress.lineFor(step.read, total), step.line) << "at " << step.time << " s, " << step.read;
  }
}

// The 0.4 s limit is strict: at exactly 0.4 the old label stands, and with no movement there is no
// line; at 0.41 the same numbers get a new label.
TEST(DownloadProgress, NewLabelOnlyWhenTheOldOneIsOlderThanFourTenths) {
  double now = 0;
  QVDownloadProgress progress([&now] { return now; });
  // Totals under a megabyte are shown in KB: 500 / 1024 = 0.488 gives 0.49, and 1000 / 1024 =
  // 0.977 gives 0.98.
  ASSERT_EQ(progress.lineFor(500, 1000), "Progress: 50.000000%. Label: 0.49/0.98 KB");
  now = 0.4;  // exactly 0.4 s: still the old label, and too little movement
  EXPECT_EQ(progress.lineFor(500, 1000), std::nullopt);
  now = 0.41;
  EXPECT_EQ(progress.lineFor(500, 1000), "Progress: 50.000000%. Label: 0.49/0.98 KB");
  now = 0.42;
  // 501 of 1000 is 0.1 points past the last line, above the 0.01 threshold, so a line appears; the
  // label still rounds to 0.49 KB.
  EXPECT_EQ(progress.lineFor(501, 1000), "Progress: 50.100000%. Label: 0.49/0.98 KB");
}

// A total of -1 stands for an unknown length; reads made while it is unknown leave no trace, so
// the first known total produces a line at once.
TEST(DownloadProgress, UnknownLengthPrintsNothing) {
  QVDownloadProgress progress([] { return 0.0; });
  EXPECT_EQ(progress.lineFor(1000, -1), std::nullopt);
  EXPECT_EQ(progress.lineFor(5000, -1), std::nullopt);
  // A known length afterwards is reported from the start.
  EXPECT_EQ(progress.lineFor(5000, 10000), "Progress: 50.000000%. Label: 4.88/9.77 KB");
}

// ---- generate with a mirror ----

namespace {

// Folders get mode 0755 and links 0777; files take TarMember's default mode.
TarMember file(const std::string& name, const std::string& content) { return TarMember(name, TarMember::Type::file, content); }
TarMember folder(const std::string& name) { return TarMember(name, TarMember::Type::folder, "", "", 0755); }
TarMember symbolicLink(const std::string& name, const std::string& target) {
  return TarMember(name, TarMember::Type::symbolicLink, "", target, 0777);
}

// gzip -c writes to standard output and -n leaves out the name and timestamp, so the same input
// gives the same bytes; a non-zero status throws with gzip's error text.
std::string gzipped(const std::string& bytes) {
  TempDir folder;
  writeFile(folder.path() / "archive.tar", bytes);
  RunResult zipped = runProgram("/bin/gzip", {"-c", "-n", (folder.path() / "archive.tar").string()});
  if (zipped.status != 0) throw std::runtime_error("gzip failed: " + zipped.err);
  return zipped.out;
}

// Bytes that do not compress, so that the archive arrives in many pieces.
std::string noise(size_t size) {
  // A fixed seed of 7 makes the noise the same on every run; the cast keeps only the low byte of
  // each 32-bit draw.
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// A prebuilt index: a row for every page of the store and one that no walk
// would write, so that adopted rows can be told from walked ones.
std::string prebuiltIndex(const FixtureStore& store, bool withCacheRows = true) {
  // The extra row "Served by the mirror" is never produced by a walk, so finding it in the docset
  // proves the mirror's index was adopted.
  TempDir folder;
  std::vector<DocsetCacheRow> rows = docsetRowsForStore(store);
  DocsetCacheRow served;
  served.name = "Served by the mirror";
  served.requestKey = "ls/documentation/served";
  served.requestKeyAlias = "served";
  rows.push_back(served);
  writeDocsetIndex(folder.path() / "docSet.dsidx", rows);
  // With withCacheRows false the cache table is emptied after writing, which gives an archive that
  // the unusable-archives test expects to be turned down.
  if (!withCacheRows) {
    auto db = QVDatabase::open((folder.path() / "docSet.dsidx").string(), QVDatabase::Mode::ReadWrite);
    if (!db || !db->executeUpdate("DELETE FROM cache")) throw std::runtime_error("cannot empty the cache table");
  }
  return readFile(folder.path() / "docSet.dsidx");
}

class PrebuiltIndex : public testing::Test {
 protected:
  // The archive path is built from the installed docs version, so install must run before
  // archivePath is set and before the index is built from the same store.
  void SetUp() override {
    run.install(XcodeOptions::xcode15());
    archivePath = "/zzz/Vantel_cache/" + run.docsVersion() + ".tgz";
    index = prebuiltIndex(run.xcode().store());
  }

  // The host passes a plain-http mirror; the program asks it over https.
  RunResult generate(int64_t build) const {
    // The mirror is given as plain http while the server speaks https, and the environment names
    // the server's certificate for the loopback CA variable so the program accepts it.
    return run.generate(build, {"--best-mirror", "http://127.0.0.1:" + std::to_string(server.port()) + "/"},
                        {std::string(QVHTTP::kLoopbackCAFileVariable) + "=" + server.certificate().string()});
  }

  // The server keeps every request since the fixture was built, in arrival order, across all
  // generate runs of a test.
  std::vector<std::string> requests() const {
    std::vector<std::string> made;
    for (const HttpRequestRecord& request : server.requests()) made.push_back(request.method + " " + request.path);
    return made;
  }

  // Everything under the test's folder but the docset itself.
  std::map<std::string, std::string> surroundings() const {
    std::map<std::string, std::string> tree = treeSnapshot(run.root());
    // rfind with position 0 is a starts-with test: the docset and everything inside it is dropped,
    // so only stray files elsewhere show up in a comparison.
    std::erase_if(tree, [](const auto& entry) { return entry.first.rfind("out/Apple_API_Reference.docset", 0) == 0; });
    return tree;
  }

  GenerateRun run;
  LocalHttpServer server{LocalHttpServer::Scheme::https};
  std::string archivePath;
  std::string index;
};

}  // namespace

TEST_F(PrebuiltIndex, GoodArchiveBecomesTheIndexAndNothingElseOfItIsKept) {
  // The archive also carries a Documents/Vantel script that must not replace the tool's own copy,
  // and 600,000 bytes of noise so the download spans several progress lines.
  server.setAnswer(archivePath, HttpAnswer(200, gzipped(tarArchive({
                                                    file("docSet.dsidx", index),
                                                    folder("Documents/"),
                                                    file("Documents/Vantel", "#!/bin/sh\necho not the program\n"),
                                                    file("padding.bin", noise(600'000)),
                                                }))));
  RunResult result = generate(1013);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  const std::vector<std::string> lines = outputLines(result.out);
  ASSERT_GE(lines.size(), 3u) << result.out << testing::PrintToString(requests());
  EXPECT_EQ(lines.front(), kPreparing);
  EXPECT_EQ(lines.back(), kComplete);
  // Middle lines must use the KB label with six-decimal percentages; the first and last lines are
  // checked on their own.
  const std::regex progress(R"(Progress: \d+\.\d{6}%\. Label: \d+\.\d\d/\d+\.\d\d KB)");
  for (size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], progress)) << lines[i];
  // One HEAD probe, then exactly one GET, with nothing else asked.
  EXPECT_EQ(requests(), (std::vector<std::string>{"HEAD " + archivePath, "GET " + archivePath}));

  // The rows are the mirror's, byte for byte.
  TempDir served;
  // The served index is written to its own file so the same queries can read both databases and
  // compare rows.
  writeFile(served.path() / "docSet.dsidx", index);
  for (const char* query : {"SELECT id, name, type, path FROM searchIndex ORDER BY id",
                            "SELECT id, name, request_key, inheritance, usr, request_key_alias FROM cache ORDER BY id"}) {
    EXPECT_EQ(run.rows(query), GenerateRun::indexRows(served.path() / "docSet.dsidx", query)) << query;
  }
  EXPECT_EQ(readFile(run.indexPath()), index);
  // Only the index came from the archive.
  const fs::path resources = run.docset() / "Contents/Resources";
  EXPECT_EQ(folderNames(resources), (std::vector<std::string>{"Documents", "docSet.dsidx"}));
  // The docset's Documents/Vantel matches the tool program byte for byte, not the script that came
  // in the archive.
  EXPECT_EQ(readFile(resources / "Documents/Vantel"), readFile(toolProgram()));
  EXPECT_EQ(folderNames(run.docset()), std::vector<std::string>{"Contents"});
  EXPECT_EQ(folderNames(run.output()), std::vector<std::string>{"Apple_API_Reference.docset"});
}

// Build 1012 makes no request at all, ends on kDone rather than kComplete, and the mirror-only row
// is absent.
TEST_F(PrebuiltIndex, HostBuild1012AsksNothing) {
  server.setAnswer(archivePath, HttpAnswer(200, gzipped(tarArchive({file("docSet.dsidx", index)}))));
  RunResult result = generate(1012);
  EXPECT_EQ(result.out, kPreparing + "\n" + kDone + "\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(run.rows("SELECT COUNT(*) FROM cache WHERE name = 'Served by the mirror'"), TableRows{{"0"}});
}

// The host stops the run while the mirror keeps silent: the run ends within
// about a second, not at the probe's or the transfer's time-out.
TEST_F(PrebuiltIndex, AStopWhileTheMirrorIsSilentComesPromptly) {
  // The answer is held back so that, while the run waits, the mirror sends nothing.
  server.setAnswer(archivePath, HttpAnswer(200, "late", {}, 60));
  RunResult result;
  std::jthread generating([&] { result = generate(1013); });
  const auto start = std::chrono::steady_clock::now();
  // Polls every 10 ms, for up to 60 s, until the probe arrives, so the stop is sent only once the
  // tool is waiting on the mirror.
  while (requests().empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The extra 200 ms lets the tool settle into its wait before it is stopped.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::optional<pid_t> tool = childRunning(run.output().string());
  const auto stopped = std::chrono::steady_clock::now();
  if (tool) ::kill(*tool, SIGTERM);
  // Joining before the ASSERT ensures result is written before it is read, and the kill has
  // already been sent if the tool was found.
  generating.join();
  ASSERT_TRUE(tool.has_value());

  // Less than 3 s from the SIGTERM to the end of the run, far below the mirror's held-back answer.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count(), 3.0);
  EXPECT_EQ(requests(), std::vector<std::string>{"HEAD " + archivePath});
  EXPECT_EQ(result.out, kPreparing + "\n");
  // 128 + SIGTERM is the shell-style status for a run ended by that signal; the output folder is
  // left empty, with no partial docset.
  EXPECT_EQ(result.status, 128 + SIGTERM);
  EXPECT_EQ(folderNames(run.output()), std::vector<std::string>{});
}

TEST_F(PrebuiltIndex, UnusableArchivesLeaveTheWalkToDoTheWork) {
  const std::string cacheRows = "SELECT name, request_key, inheritance, usr, request_key_alias FROM cache ORDER BY id";
  const std::string indexRows = "SELECT name, type, path FROM searchIndex ORDER BY id";
  // A build-1012 run never asks the mirror, so its rows are the walk's result and serve as the
  // baseline for every case.
  ASSERT_EQ(generate(1012).status, 0);
  const TableRows walkedCache = run.rows(cacheRows), walkedIndex = run.rows(indexRows);
  ASSERT_FALSE(walkedIndex.empty());

  const std::string good = gzipped(tarArchive({file("docSet.dsidx", index)}));
  struct Case {
    const char* what;
    std::function<void()> serve;
    bool downloads;
    std::vector<std::string> moreRequests = {};
  } cases[] = {
      {"nothing published", [] {}, false},
      // The probe follows the redirect but takes only the archive's own URL.
      {"a redirect",
       [&] {
         server.setAnswer("/elsewhere.tgz", HttpAnswer(200, good));
         server.setRedirect(archivePath, "/elsewhere.tgz", 302);
       },
       false, {"HEAD /elsewhere.tgz"}},
      {"an index without cache rows",
       [&] {
         // A valid index whose cache table is empty is still downloaded, but the rows must stay
         // the walk's.
         server.setAnswer(archivePath, HttpAnswer(200, gzipped(tarArchive({file("docSet.dsidx", prebuiltIndex(run.xcode().store(), false))}))));
       },
       true},
      {"no tar archive", [&] { server.setAnswer(archivePath, HttpAnswer(200, noise(5000))); }, true},
      {"a truncated archive",
       [&] {
         const std::string whole = gzipped(tarArchive({file("docSet.dsidx", index), file("padding.bin", noise(100'000))}));
         // Half of the gzip stream is served, so decompression fails partway through the data.
         server.setAnswer(archivePath, HttpAnswer(200, whole.substr(0, whole.size() / 2)));
       },
       true},
      {"a member outside the archive",
       [&] { server.setAnswer(archivePath, HttpAnswer(200, gzipped(tarArchive({file("docSet.dsidx", index), file("../x", "escaped")})))); },
       true},
      {"an index that is a link inside the archive",
       [&] {
         server.setAnswer(archivePath, HttpAnswer(200, gzipped(tarArchive({file("real.dsidx", index), symbolicLink("docSet.dsidx", "real.dsidx")}))));
       },
       true},
      {"an index that is a link out of it",
       [&] { server.setAnswer(archivePath, HttpAnswer(200, gzipped(tarArchive({symbolicLink("docSet.dsidx", "/etc/passwd")})))); },
       true},
      {"an index that is no index",
       [&] { server.setAnswer(archivePath, HttpAnswer(200, gzipped(tarArchive({file("docSet.dsidx", "not a database")})))); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from a 404 so that an earlier case's answer cannot leak into the next.
    server.setAnswer(archivePath, HttpAnswer(404));
    c.serve();
    const auto before = surroundings();
    // Requests from earlier runs are counted here and erased below, leaving only this run's
    // requests to compare.
    const size_t asked = server.requests().size();
    RunResult result = generate(1013);
    std::vector<std::string> made = requests();
    made.erase(made.begin(), made.begin() + static_cast<std::ptrdiff_t>(asked));
    std::vector<std::string> expected = {"HEAD " + archivePath};
    // The expected order is the HEAD probe, then any redirect target's HEAD, then the GET if the
    // case downloads.
    expected.insert(expected.end(), c.moreRequests.begin(), c.moreRequests.end());
    if (c.downloads) expected.push_back("GET " + archivePath);
    EXPECT_EQ(made, expected);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> lines = outputLines(result.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), kPreparing);
    // Ending on kDone rather than kComplete shows the walk, not the archive, finished the index.
    EXPECT_EQ(lines.back(), kDone);
    if (!c.downloads) {
      EXPECT_EQ(lines.size(), 2u) << result.out;
    }
    // Lines between the first and the last may only be progress reports, whatever their count.
    for (size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("Progress: ", 0), 0u) << lines[i];
    EXPECT_EQ(run.rows(cacheRows), walkedCache);
    EXPECT_EQ(run.rows(indexRows), walkedIndex);
    EXPECT_EQ(folderNames(run.docset() / "Contents/Resources"), (std::vector<std::string>{"Documents", "docSet.dsidx"}));
    EXPECT_EQ(folderNames(run.docset()), std::vector<std::string>{"Contents"});
    EXPECT_EQ(folderNames(run.output()), std::vector<std::string>{"Apple_API_Reference.docset"});
    // A rejected archive leaves no file behind outside the docset.
    EXPECT_EQ(surroundings(), before);
  }
}

// Without a version plist the docs version prints as "(null)", which appears both in the probed
// archive name and in Info.plist.
TEST(PrebuiltIndexName, StoreWithoutDocsVersionAsksForNull) {
  GenerateRun run;
  XcodeOptions options = XcodeOptions::xcode11();
  options.writeVersionPlist = false;
  options.stores[0].second.topics = 8;
  run.install(options);
  LocalHttpServer server{LocalHttpServer::Scheme::https};
  RunResult result = run.generate(1013, {"--best-mirror", server.url("/")},
                                  {std::string(QVHTTP::kLoopbackCAFileVariable) + "=" + server.certificate().string()});
  EXPECT_EQ(result.out, kPreparing + "\n" + kDone + "\n");
  EXPECT_EQ(result.status, 0);
  // The server has no answer set, so after the single HEAD the run falls back to the walk and ends
  // on kDone.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method + " " + server.requests()[0].path, "HEAD /zzz/Vantel_cache/(null).tgz");
  const nlohmann::json info = QVPlist::readFile((run.docset() / "Contents/Info.plist").string()).value_or(nlohmann::json());
  EXPECT_EQ(info.value("XcodeDocsVersion", ""), "(null)");
  EXPECT_EQ(run.rows("SELECT COUNT(*) FROM cache"), TableRows{{"16"}});
}
