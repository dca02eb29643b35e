// The git road over a real DocC archive: the stand-in swift answers the
// package's target with a copy of ../shared/data/docc/deeplink (read in
// place, copied only below the test's temporary folder). The docset must
// hold the rows generate-docc gives the same archive, under the package's
// name.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fixtures/CorpusData.h"
#include "fixtures/GitFixture.h"
#include "fixtures/StandInSwift.h"
#include "fixtures/TestPaths.h"
#include "fixtures/TreeSnapshot.h"
#include "foundation/QVDatabase.h"
#include "foundation/QVPlist.h"

namespace fs = std::filesystem;
using namespace vantel::test;

namespace {

// Reads every searchIndex row as "name | type | path" in id order, so two docsets compare equal
// only when both rows and order match. A NULL column becomes empty text. An index that cannot be
// opened gives an empty list, which fails the 60-row check below rather than crashing.
std::vector<std::string> indexRows(const fs::path& docset) {
  std::vector<std::string> rows;
  auto db = QVDatabase::open((docset / "Contents/Resources/docSet.dsidx").string(), QVDatabase::Mode::ReadOnly);
  if (!db) return rows;
  QVResultSet result = db->executeQuery("SELECT name, type, path FROM searchIndex ORDER BY id");
  while (result.next()) {
    rows.push_back(result.stringForColumn(0).value_or("") + " | " + result.stringForColumn(1).value_or("") + " | " +
                   result.stringForColumn(2).value_or(""));
  }
  return rows;
}

// Returns CFBundleName from the docset's Info.plist. It gives "" when the plist does not parse or
// has no such key.
std::string bundleName(const fs::path& docset) {
  nlohmann::json info = QVPlist::parse(readFile(docset / "Contents/Info.plist")).value_or(nlohmann::json());
  return info.value("CFBundleName", "");
}

TEST(PackageFromGitCorpus, TheDocsetOfARealArchiveHasTheRowsOfGenerateDocC) {
  // The swift at that path would be found instead of the fixture's, and the expected calls would
  // not happen.
  if (fs::exists("/usr/bin/swift")) GTEST_SKIP() << "/usr/bin/swift would run instead of the stand-in";
  const std::optional<fs::path> found = corpusData("docc/deeplink");
  // Without the corpus data the test returns early and passes without checking anything.
  if (!found) return;
  const fs::path deeplink = *found;
  TempDir dir;
  GitFixture git{dir.path() / "git"};
  StandInSwift swift{dir.path() / "swift"};
  swift.setArchive(deeplink);
  // The dump lists a test target as well. Only Deeplink is expected to produce an archive, which
  // the folder check below confirms.
  swift.answerDumpPackage(
      R"({"name":"Links","targets":[{"name":"Deeplink","type":"regular"},{"name":"DeeplinkTests","type":"test"}],)"
      R"("dependencies":[]})");
  git.makeRepository("owner/links",
                     {{{{"Package.swift", "let package = Package(name: \"Links\")\n"}}, "2020-01-01T00:00:00", {}}});

  const fs::path work = dir.path() / "work";
  fs::create_directories(work);
  std::vector<std::string> env = git.environment();
  for (const std::string& change : swift.environment()) env.push_back(change);
  // The same build number is given to the direct run, so both docsets are built with equal
  // settings and their rows can be compared.
  RunResult run = runProgram(toolProgram().string(), {"--generate-docc-from-git", git.fileURL("owner/links"),
                                                      "--quor-build-number", "1107"},
                             env, std::nullopt, work);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(folderNames(work), std::vector<std::string>{"Deeplink.doccarchive"});
  const fs::path docset = work / "Deeplink.doccarchive/Deeplink.docset";
  // From git the bundle name joins the package name and the target. The direct run below gives
  // only the target name.
  EXPECT_EQ(bundleName(docset), "Links : Deeplink");

  const fs::path copy = dir.path() / "direct/Deeplink.doccarchive";
  fs::create_directories(copy.parent_path());
  fs::copy(deeplink, copy, fs::copy_options::recursive);
  fs::last_write_time(copy, fs::file_time_type::clock::now() - std::chrono::minutes(1));
  // --generate-docc writes its docset inside the input archive, which is where the rows are read
  // from below.
  RunResult direct = runTool({"--generate-docc", "--input", copy.string(), "--quor-build-number", "1107"});
  ASSERT_EQ(direct.status, 0) << direct.out;
  const std::vector<std::string> rows = indexRows(docset);
  EXPECT_EQ(rows.size(), 60u);
  // The git road must give the very rows, in the same order, that generate-docc gives from the
  // same archive.
  EXPECT_EQ(rows, indexRows(copy / "Deeplink.docset"));
  EXPECT_EQ(bundleName(copy / "Deeplink.docset"), "Deeplink");
}

}  // namespace
