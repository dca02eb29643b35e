// Docsets built straight from a package's git repository, run end to end:
// bare repositories on disk (file:// URLs) and a stand-in swift first on
// PATH. They need the stand-in to be the swift that runs, so they are
// skipped where /usr/bin/swift exists.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/GitFixture.h"
#include "fixtures/LocalHttpServer.h"
#include "fixtures/PseudoTerminal.h"
#include "fixtures/StandInSwift.h"
#include "fixtures/TestPaths.h"
#include "fixtures/TreeSnapshot.h"
#include "foundation/QVDatabase.h"
#include "foundation/QVPlist.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vantel::test;

namespace {

// The line the tool is expected to append to a manifest, after a newline and the package
// variable's name. For kManifest, whose variable is pkg, the case lines use "\npkg" + this text.
const std::string kPluginDependency =
    ".dependencies.insert(.package(url: \"https://github.com/apple/swift-docc-plugin\", from: \"1.1.0\"), at: 0);";

const std::string kManifest = "// swift-tools-version:5.7\nimport PackageDescription\n\nlet pkg = Package(\n"
                              "    name: \"Kit\"\n)\n";
// Here Package is assigned to _, with no variable. The 2.0 case therefore expects the appended
// line to start with "package".
const std::string kManifestWithoutName = "import PackageDescription\n\n_ = Package(name: \"Kit\")\n";
// The binding keyword is upper-case, yet the main case expects the appended line to use "other" as
// the variable name.
const std::string kVersionedManifest = "import PackageDescription\nLET other = Package(name: \"Kit\")\n";

// Ends every text with a newline, the last one included. An empty list gives "".
std::string lines(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) out += text + "\n";
  return out;
}

// Builds a dump-package answer for the package Kit, with no dependencies by default.
json description(const json& targets, const json& dependencies = json::array()) {
  return {{"name", "Kit"}, {"targets", targets}, {"dependencies", dependencies}};
}

// Only Kit and KitC reach generate-documentation, as the three-call checks below show. The names
// with a leading underscore or ending in TestSupport, the "Test" type, the path-like names, the
// bare 7 and the nameless entry are all passed over.
const json kTargets = json::array({
    {{"name", "Kit"}, {"type", "regular"}},
    {{"name", "KitC"}, {"type", "regular"}},
    {{"name", "_Internal"}, {"type", "regular"}},
    {{"name", "MyTestSupport"}, {"type", "regular"}},
    {{"name", "KitTests"}, {"type", "Test"}},
    // Names that would lead out of the output folder are not documented.
    {{"name", "../Evil"}, {"type", "regular"}},
    {{"name", ".."}, {"type", "regular"}},
    {{"name", "."}, {"type", "regular"}},
    7,
    {{"type", "regular"}},
});

// A dependency whose identity is swift-docc-plugin. With it, the 1.0 case expects the manifest to
// be left unchanged.
const json kPluginDependencies = json::array(
    {{{"sourceControl",
       {{{"identity", "swift-docc-plugin"},
         {"location", {{"remote", {{{"urlString", "https://github.com/apple/swift-docc-plugin"}}}}}}}}}}});

// Same row reader as in the corpus test: "name | type | path" in id order, empty when the index
// cannot be opened.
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

std::string bundleName(const fs::path& docset) {
  json info = QVPlist::parse(readFile(docset / "Contents/Info.plist")).value_or(json());
  return info.value("CFBundleName", "");
}

class PackageFromGit : public testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also skips the test body.
    if (fs::exists("/usr/bin/swift")) GTEST_SKIP() << "/usr/bin/swift would run instead of the stand-in";
    // The outside folder and manifest lie beyond the clone. Tests check that they stay empty and
    // unchanged, so links in the repository are never written through.
    fs::create_directories(outside);
    writeFile(outsideManifest, "// not the package's\n");
    // Tags 1.0 and 2.0, then the default branch; VERSION tells them apart.
    git.makeRepository("owner/kit",
                       {{{{"Package.swift", kManifest}, {"VERSION", "1.0"}, {"Sources/Kit/Kit.swift", "struct Kit {}\n"}},
                         "2020-01-01T00:00:00",
                         {"1.0"}},
                        {{{"Package.swift", kManifestWithoutName}, {"VERSION", "2.0"}}, "2021-01-01T00:00:00", {"2.0"}},
                        {{{"Package.swift", kManifest},
                          {"Package@swift-5.9.swift", kVersionedManifest},
                          // A linked manifest would write outside the clone.
                          {"Package@swift-6.0.swift", "->" + outsideManifest.string()},
                          {"VERSION", "main"},
                          {"Documentation/Kit.docc/Kit.md", "# ``Kit``\n"},
                          {"docs/Kit.docc/Kit.md", "# Second catalog of the same name\n"},
                          {"Sources/KitC/KitC.docc/KitC.md", "# ``KitC``\n"},
                          {"Documentation/KitC.docc", "->" + outside.string()},
                          // The tool's output folder must not lead anywhere else.
                          {".quor_docs", "->" + outside.string()}},
                         "2022-01-01T00:00:00",
                         {}}});
    // Default answer for every test. Cases that need another dump set it again before their run.
    swift.answerDumpPackage(description(kTargets).dump());
    // KitC always fails as not a Swift source module. Successful runs therefore still exit 0, with
    // only Kit's archive left.
    swift.failTarget("KitC", "error: target 'KitC' is not a Swift source module\n");
  }

  // The git fixture's variables come first, then the swift fixture's, so the tool finds both the
  // repositories and the fixture's swift.
  std::vector<std::string> environment() const {
    std::vector<std::string> env = git.environment();
    for (const std::string& change : swift.environment()) env.push_back(change);
    return env;
  }

  // Recreates work first, because cases remove it between runs.
  RunResult build(const std::vector<std::string>& arguments) const {
    fs::create_directories(work);
    return runProgram(toolProgram().string(), arguments, environment(), std::nullopt, work);
  }

  // Reads the copy of a manifest that the swift fixture logged for a call, i.e. the file as it
  // stood when that call ran.
  std::string manifestSeen(const SwiftCall& call, const std::string& name) const {
    return readFile(call.logDir / "manifests" / name);
  }

  // For "Kit" with catalog "Documentation/Kit.docc" this gives: package
  // --allow-writing-to-directory <repo>/.quor_docs/Kit.doccarchive generate-documentation
  // <repo>/Documentation/Kit.docc --target Kit --output-path <the same archive>. The catalog, when
  // given, comes before --target.
  std::vector<std::string> generateArguments(const std::string& target, const std::string& catalog = "") const {
    const std::string archive = repo.string() + "/.quor_docs/" + target + ".doccarchive";
    std::vector<std::string> arguments = {"package", "--allow-writing-to-directory", archive,
                                          "generate-documentation"};
    if (!catalog.empty()) arguments.push_back(repo.string() + "/" + catalog);
    arguments.insert(arguments.end(), {"--target", target, "--output-path", archive});
    return arguments;
  }

  TempDir dir;
  GitFixture git{dir.path() / "git"};
  StandInSwift swift{dir.path() / "swift"};
  // fs::canonical resolves links in the temporary folder's path, so repo compares equal to the
  // folder each call reports.
  fs::path outside = fs::canonical(dir.path()) / "outside";
  fs::path outsideManifest = fs::canonical(dir.path()) / "outside.swift";
  fs::path work = fs::canonical(dir.path()) / "work";
  // The tool clones into a folder named repo inside its working folder, as git's "Cloning into
  // 'repo'" output below confirms.
  fs::path repo = work / "repo";
};

TEST_F(PackageFromGit, VersionsManifestsTargetsAndCatalogs) {
  const struct {
    std::vector<std::string> versionOption;
    json dependencies;
    std::string version;       // VERSION of the clone
    std::string manifestLine;  // appended to Package.swift ("" none)
  } cases[] = {
      // "main" in any case and a bare option name no tag.
      {{"--version", "Main"}, json::array({{{"sourceControl", {{{"identity", "swift-collections"}}}}}}), "main",
       "\npkg" + kPluginDependency},
      {{"--version"}, json::array(), "main", "\npkg" + kPluginDependency},
      {{}, nullptr, "main", "\npkg" + kPluginDependency},
      // A tag whose manifest names no variable.
      {{"--version", "2.0"}, json::array(), "2.0", "\npackage" + kPluginDependency},
      // A package that already has the plug-in is left as it is.
      {{"--version", "1.0"}, kPluginDependencies, "1.0", ""},
  };
  // Each case starts clean: the work folder is removed and logged calls are cleared, so call
  // indices start at 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version + " " + c.manifestLine);
    fs::remove_all(work);
    swift.clearCalls();
    json dump = description(kTargets);
    // A null entry removes the key entirely. The case checks that a dump with no "dependencies"
    // still gets the plug-in line added.
    if (c.dependencies.is_null()) {
      dump.erase("dependencies");
    } else {
      dump["dependencies"] = c.dependencies;
    }
    swift.answerDumpPackage(dump.dump());

    std::vector<std::string> arguments = {"--generate-docc-from-git", git.fileURL("owner/kit")};
    arguments.insert(arguments.end(), c.versionOption.begin(), c.versionOption.end());
    RunResult run = build(arguments);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);

    const std::vector<SwiftCall> calls = swift.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"package", "dump-package"}));
    const bool onMain = c.version == "main";
    // Only Documentation/ and docs/ hold catalogs, the first by sorted path
    // winning; a link is no catalog.
    EXPECT_EQ(calls[1].arguments, generateArguments("Kit", onMain ? "Documentation/Kit.docc" : ""));
    EXPECT_EQ(calls[2].arguments, generateArguments("KitC"));
    for (const SwiftCall& call : calls) {
      EXPECT_EQ(call.folder, repo.string());
      EXPECT_EQ(readFile(call.logDir / "VERSION"), c.version);
    }
    // dump-package sees the manifest unmodified: kManifest on main and 1.0, kManifestWithoutName
    // on 2.0.
    EXPECT_EQ(manifestSeen(calls[0], "Package.swift"), onMain || c.version == "1.0" ? kManifest : kManifestWithoutName);
    // The generate call sees the same manifest plus the case's line. The plug-in line is therefore
    // added between dump-package and generate, and not at all for 1.0.
    EXPECT_EQ(manifestSeen(calls[1], "Package.swift"), manifestSeen(calls[0], "Package.swift") + c.manifestLine);
    if (onMain) {
      // On main the versioned manifest gets the line too, with its own variable name. The linked
      // 6.0 manifest is not written through, as the check on outsideManifest below shows.
      EXPECT_EQ(manifestSeen(calls[1], "Package@swift-5.9.swift"), kVersionedManifest + "\nother" + kPluginDependency);
    }

    // One archive with its docset, named by the package; nothing of the
    // target that is not a Swift module, and the clone is gone.
    EXPECT_EQ(folderNames(work), std::vector<std::string>{"Kit.doccarchive"});
    const fs::path docset = work / "Kit.doccarchive/Kit.docset";
    EXPECT_EQ(bundleName(docset), "Kit : Shapes");
    EXPECT_FALSE(indexRows(docset).empty());
    // Nothing reached the outside folder through the linked .quor_docs or the linked KitC catalog.
    EXPECT_EQ(folderNames(outside), std::vector<std::string>{});
    EXPECT_EQ(readFile(outsideManifest), "// not the package's\n");
  }
}

// A second run over an existing archive must replace it wholly. A stray file disappears, and the
// rows match the first run.
TEST_F(PackageFromGit, ARerunReplacesTheArchive) {
  const std::vector<std::string> arguments = {"--generate-docc-from-git", git.fileURL("owner/kit")};
  ASSERT_EQ(build(arguments).status, 0);
  const fs::path archive = work / "Kit.doccarchive";
  const std::vector<std::string> rows = indexRows(archive / "Kit.docset");
  writeFile(archive / "left-from-before", "");

  RunResult run = build(arguments);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(fs::exists(archive / "left-from-before"));
  EXPECT_EQ(indexRows(archive / "Kit.docset"), rows);
  EXPECT_EQ(folderNames(work), std::vector<std::string>{"Kit.doccarchive"});
}

// Only "is not a Swift source module" failures are listed, with "error:" turned into "Error:" and
// a period added. Every other failure leaves just the two header lines, and the run exits 1.
TEST_F(PackageFromGit, NoArchiveBuilt) {
  const struct {
    std::vector<std::pair<std::string, std::string>> failures;  // target, error text
    std::string out;
  } cases[] = {
      {{{"Kit", "error: target 'Kit' is not a Swift source module\n"}},
       lines({"Error: Could not generate DocC Archive.", "", "Error: target 'Kit' is not a Swift source module.",
              "Error: target 'KitC' is not a Swift source module."})},
      // Other failures keep no line.
      {{{"Kit", "error: something else broke\n"}},
       lines({"Error: Could not generate DocC Archive.", "", "Error: target 'KitC' is not a Swift source module."})},
      {{{"Kit", "error: out of disk\n"}, {"KitC", "error: out of disk\n"}},
       lines({"Error: Could not generate DocC Archive.", ""})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    fs::remove_all(work);
    // A later failTarget for the same target replaces the earlier text. In the third case, KitC's
    // out-of-disk error therefore leaves no KitC line.
    swift.failTarget("KitC", "error: target 'KitC' is not a Swift source module\n");
    for (const auto& [target, text] : c.failures) swift.failTarget(target, text);
    RunResult run = build({"--generate-docc-from-git", git.fileURL("owner/kit")});
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, 1);
    // The clone stays for the next run to remove.
    EXPECT_EQ(folderNames(work), std::vector<std::string>{"repo"});
  }
}

// When dump-package fails, the message is its error output with each "error: " prefix dropped, or
// its standard output when the error output is empty. The first case gives "manifest parse
// failed\nsecond\n". With status 0, unreadable JSON or a missing targets array gives one message,
// and no documentable target gives another. No generate call follows.
TEST_F(PackageFromGit, PackageDescriptionProblems) {
  const struct {
    std::string out, err;
    int status;
    std::string line;
  } cases[] = {
      {"partial output", "error: manifest parse failed\nerror: second\n", 1,
       "Error: Couldn't read Package.swift. manifest parse failed\nsecond\n"},
      {"error: only on output", "", 1, "Error: Couldn't read Package.swift. only on output"},
      {"", "", 1, "Error: Couldn't read Package.swift. "},
      {"not JSON", "", 0, "Error: Could not get package targets."},
      {R"({"name":"Kit"})", "", 0, "Error: Could not get package targets."},
      {R"({"name":"Kit","targets":{"Kit":{}}})", "", 0, "Error: Could not get package targets."},
      {R"([{"targets":[]}])", "", 0, "Error: Could not get package targets."},
      {R"({"name":"Kit","targets":[]})", "", 0, "Error: Could not get non-test package targets."},
      {R"({"name":"Kit","targets":[{"name":"KitTests","type":"test"},{"name":"_Kit"},{"name":"KitTestSupport"}]})", "",
       0, "Error: Could not get non-test package targets."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    fs::remove_all(work);
    swift.clearCalls();
    swift.answerDumpPackage(c.out, c.err, c.status);
    RunResult run = build({"--generate-docc-from-git", git.fileURL("owner/kit")});
    EXPECT_EQ(run.out, c.line + "\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(swift.calls().size(), 1u);
  }
}

TEST_F(PackageFromGit, CloneFailures) {
  fs::create_directories(repo);
  // A file left from an earlier run shows when the tool clears an old clone.
  writeFile(repo / "earlier-run", "");
  // A URL that git would read as an option is refused before anything is
  // touched ("-u<command>" names the command that serves the clone).
  for (const std::string& url : std::vector<std::string>{"-x", "-utouch " + (dir.path() / "ran").string()}) {
    SCOPED_TRACE(url);
    // The "=" form passes the URL as the option's value even though it starts with "-". The URL
    // must then be refused, not handed to git.
    RunResult run = build({"--generate-docc-from-git=" + url});
    EXPECT_EQ(run.out, "Error: Could not clone git repo. Output: \n");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(fs::exists(repo / "earlier-run"));
    EXPECT_FALSE(fs::exists(dir.path() / "ran"));
  }

  // A clone that fails on a missing repository still removes the earlier clone first, as the check
  // on earlier-run shows.
  RunResult run = build({"--generate-docc-from-git", git.fileURL("owner/missing")});
  EXPECT_TRUE(run.out.starts_with("Error: Could not clone git repo. Output: Cloning into 'repo'...\nfatal: "))
      << run.out;
  EXPECT_NE(run.out.find("owner/missing"), std::string::npos) << run.out;
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(fs::exists(repo / "earlier-run"));

  // A version with no matching tag fails at the clone, before any swift call.
  run = build({"--generate-docc-from-git", git.fileURL("owner/kit"), "--version", "9.9"});
  EXPECT_TRUE(run.out.starts_with("Error: Could not clone git repo. Output: ")) << run.out;
  EXPECT_NE(run.out.find("9.9"), std::string::npos) << run.out;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(swift.calls().size(), 0u);
}

TEST_F(PackageFromGit, AServerAskingForAPasswordEndsTheRunAtOnce) {
  // Run from a terminal, git would ask on it for a user name and wait.
  LocalHttpServer server;
  // Every ref request gets 401 with a Basic challenge, so git needs credentials it cannot get.
  server.setAnswer("/owner/kit.git/info/refs", {401, "", {{"WWW-Authenticate", "Basic realm=\"kit\""}}});
  fs::create_directories(work);
  TerminalRun run = runInPseudoTerminal(toolProgram().string(),
                                        {"--generate-docc-from-git", server.url("/owner/kit.git")}, environment(),
                                        work, std::chrono::seconds(60));
  EXPECT_FALSE(run.timedOut) << run.out;
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.out.starts_with("Error: Could not clone git repo. Output: ")) << run.out;
  EXPECT_NE(run.out.find("terminal prompts disabled"), std::string::npos) << run.out;
  EXPECT_LT(run.elapsed, std::chrono::seconds(30));
  ASSERT_FALSE(server.requests().empty());
  // The first request is git's smart-HTTP ref advertisement for upload-pack, showing that git
  // itself met the challenge.
  EXPECT_EQ(server.requests().front().path, "/owner/kit.git/info/refs?service=git-upload-pack");
}

}  // namespace
