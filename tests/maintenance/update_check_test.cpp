// The version report and the update check, run end to end: the built program
// is copied into a docset-shaped tool folder in a temporary home folder with
// an Xcode fixture, and the mirror is a local HTTPS server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/FixtureStore.h"
#include "fixtures/LocalHttpServer.h"
#include "fixtures/StopAtStep.h"
#include "fixtures/TarWriter.h"
#include "fixtures/TestPaths.h"
#include "fixtures/TreeSnapshot.h"
#include "foundation/QVHTTP.h"

namespace fs = std::filesystem;
using namespace vantel::test;

namespace {

// The two paths asked of the mirror; tests compare the server's request log against "GET "
// followed by these, so a change here changes every expected request list.
constexpr const char* kFeedPath = "/Apple_API_Reference.xml";
constexpr const char* kArchivePath = "/zzz/Vantel.tgz";

// Builds the feed body whose generator and viewer values the cases vary; against the installed
// 3.6.0 and 4.4.0, feed("3.6.0", "4.5.0") is the one that leads to a download of the archive.
std::string feed(const std::string& generator, const std::string& viewer) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<entry>\n  <version>1</version>\n"
         "  <TOOL_GENERATOR_VERSION>" + generator + "</tool_generator_version>\n"
         "  <tool_viewer_version>" + viewer + "</TOOL_VIEWER_VERSION>\n</entry>\n";
}

// A stand-in for the mirror's build: a script that, asked with "--version"
// alone, reports `version` and ends with `status`.
std::string standInProgram(const std::string& version, int status = 0) {
  // The script exits 64 for any other arguments, always reports generator 3.6.0, and ends with
  // `status`; the failure cases show that a build reporting another viewer version, or ending
  // non-zero, is refused.
  return "#!/bin/sh\n[ $# -eq 1 ] && [ \"$1\" = --version ] || exit 64\n"
         "echo 'Tool Generator Version: 3.6.0'\necho 'Tool Viewer Version: " + version + "'\nexit " +
         std::to_string(status) + "\n";
}

TarMember folder(const std::string& name) { return TarMember(name, TarMember::Type::folder, "", "", 0755); }
// Files default to mode 0644, so a program meant to be runnable must pass 0755 explicitly.
TarMember file(const std::string& name, const std::string& content, unsigned mode = 0644) {
  return TarMember(name, TarMember::Type::file, content, "", mode);
}

// The mirror's archive: the three items the update takes, and some it must leave alone.
std::vector<TarMember> toolArchiveMembers(const std::string& program) {
  // The three items are Vantel, bin/Vantel and Resources; the code signature, ReadMe.txt and the
  // top-level stray.txt are there to show that nothing else reaches the tool folder.
  return {folder("Vantel/"),
          file("Vantel/Vantel", program, 0755),
          folder("Vantel/bin/"),
          file("Vantel/bin/Vantel", program, 0755),
          file("Vantel/bin/_CodeSignature/CodeResources", "new signature"),
          folder("Vantel/Resources/"),
          file("Vantel/Resources/style.css", "/* new style */"),
          file("Vantel/Resources/prism.js", "/* new script */"),
          file("Vantel/ReadMe.txt", "not for the tool folder"),
          file("stray.txt", "not for the tool folder")};
}

// Compresses through a temporary file with gzip -c, which writes to standard output, and -n, which
// leaves out name and time; a non-zero exit throws with gzip's error text.
std::string gzipped(const std::string& bytes) {
  TempDir folder;
  writeFile(folder.path() / "archive.tar", bytes);
  RunResult zipped = runProgram("/bin/gzip", {"-c", "-n", (folder.path() / "archive.tar").string()});
  if (zipped.status != 0) throw std::runtime_error("gzip failed: " + zipped.err);
  return zipped.out;
}

std::string toolArchive(const std::vector<TarMember>& members) { return gzipped(tarArchive(members)); }

// Splits on '\n' only: "a\n\nb" gives {"a", "", "b"}, a trailing newline adds no empty line ("a\n"
// gives {"a"}), and an empty text gives {}.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    result.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) result.push_back(text.substr(start));
  return result;
}

// Each entry is method and path, such as "GET /zzz/Vantel.tgz", in the order the server recorded
// them.
std::vector<std::string> requestedPaths(const LocalHttpServer& server) {
  std::vector<std::string> paths;
  for (const HttpRequestRecord& request : server.requests()) paths.push_back(request.method + " " + request.path);
  return paths;
}

// Each test gets its own temporary folder holding a home folder with a fixture Xcode 15 and a
// docset whose Documents folder is a copy of the built tool folder.
class UpdateCheck : public ::testing::Test {
 public:
  void SetUp() override {
    home = temp.path() / "home";
    // Held in an optional because it can only be built once `home` is known in SetUp.
    xcode.emplace(FixtureXcode::build(home / "Applications/Xcode.app", XcodeOptions::xcode15()));
    const XcodeOptions& options = xcode->options();
    // Joins the three fixture versions with '-', then turns each '/' into '-': "a/b", "c" and "d"
    // would give "a-b-c-d".
    docsVersion = options.sourceVersion + "-" + options.buildVersion + "-" + options.bundleVersion;
    std::replace(docsVersion.begin(), docsVersion.end(), '/', '-');

    docset = temp.path() / "Apple_API_Reference.docset";
    tool = docset / "Contents/Resources/Documents";
    fs::create_directories(tool);
    fs::copy(toolDir(), tool, fs::copy_options::recursive);
    // Gives the copied bin folder a signature file, so the replacement test can show that
    // afterwards bin holds only the program.
    writeFile(tool / "bin/_CodeSignature/CodeResources", "old signature");
    recordDocsVersion(docsVersion);
  }

  // Rewrites Info.plist with both keys each time, so a case can swap in a different or empty docs
  // version and the next case can restore it.
  void recordDocsVersion(const std::string& version) {
    writeStringPlist(docset / "Contents/Info.plist",
                     {{"CFBundleIdentifier", "apple-api-reference"}, {"XcodeDocsVersion", version}});
  }

  fs::path program() const { return tool / "Vantel"; }

  // The third entry sets the variable named by QVHTTP::kLoopbackCAFileVariable to the local
  // server's certificate file.
  std::vector<std::string> environment() const {
    // DEVELOPER_DIR would name an Xcode of its own; the fixture's is the only one.
    return {"HOME=" + home.string(), "DEVELOPER_DIR",
            std::string(QVHTTP::kLoopbackCAFileVariable) + "=" + server.certificate().string()};
  }

  // The host passes a plain-http mirror; the program asks it over https.
  RunResult check(const fs::path& executable, std::vector<std::string> extra = {}) const {
    // Extra arguments go after the mirror URL, which carries the server's port chosen at run time.
    std::vector<std::string> arguments = {"--check-for-update", "--best-mirror",
                                          "http://127.0.0.1:" + std::to_string(server.port()) + "/"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return runProgram(executable.string(), arguments, environment());
  }
  // Runs the program inside the docset; the other overload lets a test run the built program
  // outside any docset.
  RunResult check(std::vector<std::string> extra = {}) const { return check(program(), std::move(extra)); }

  TempDir temp;
  fs::path home, docset, tool;
  std::optional<FixtureXcode> xcode;
  std::string docsVersion;
  // Declared after `temp`, so it is constructed after it and destroyed before the temporary folder
  // is removed.
  LocalHttpServer server{LocalHttpServer::Scheme::https};
};

TEST_F(UpdateCheck, PrintsTheVersionReportInsideAndOutsideADocset) {
  const std::string xcodePath = "Docs path is: " + xcode->appPath().string();
  const std::string storePath = "Docs path is: " + xcode->store().folder().string();
  const std::string generator = "Tool Generator Version: 3.6.0";
  const std::string viewer = "Tool Viewer Version: 4.4.0";
  // HOME names a folder that is never created, and DEVELOPER_DIR is handled as in environment(),
  // so no Xcode can be found.
  const std::vector<std::string> noXcode = {"HOME=" + (temp.path() / "nobody").string(), "DEVELOPER_DIR"};
  struct Case {
    std::string name;
    fs::path program;
    std::vector<std::string> environment;
    std::vector<std::string> lines;
  };
  // Only the docset case prints an installed docs version; without Xcode both docs path lines read
  // "(null)".
  const std::vector<Case> cases = {
      {"inside a docset",
       program(),
       environment(),
       {generator, viewer, "Installed Docs Version: " + docsVersion, xcodePath, storePath,
        "Tool path: " + program().string()}},
      {"outside a docset",
       toolProgram(),
       environment(),
       {generator, viewer, xcodePath, storePath, "Tool path: " + toolProgram().string()}},
      {"no Xcode anywhere",
       toolProgram(),
       noXcode,
       {generator, viewer, "Docs path is: (null)", "Docs path is: (null)", "Tool path: " + toolProgram().string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult result = runProgram(c.program.string(), {"--version"}, c.environment);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(lines(result.out), c.lines);
  }
}

// Answers that need no replacement: the status, what was asked of the
// mirror, and a tool folder left exactly as it was.
TEST_F(UpdateCheck, AnswersFromTheDocsVersionsAndTheFeed) {
  // `arrange` may be null, leaving the defaults set at the top of the loop; `requests` lists only
  // what this case asked of the mirror.
  struct Case {
    std::string name;
    std::function<void(UpdateCheck&)> arrange;
    std::vector<std::string> extraArguments;
    int status;
    std::vector<std::string> requests;
  };
  const std::string feedRequest = std::string("GET ") + kFeedPath;
  // Across the cases, status 1 appears for a changed or empty docs version and for a newer
  // generator, with only the first two asking nothing; status 200 appears for --local-only, a
  // missing, failing, unchanged, partial, empty or non-text feed.
  const std::vector<Case> cases = {
      {"docs version differs",
       [](UpdateCheck& t) { t.recordDocsVersion("1400.0.0-DocumentationSupport-4-20007"); }, {}, 1, {}},
      {"docs version empty", [](UpdateCheck& t) { t.recordDocsVersion(""); }, {}, 1, {}},
      {"local only", nullptr, {"--local-only"}, 200, {}},
      {"no feed", nullptr, {}, 200, {feedRequest}},
      {"feed is an error page",
       [](UpdateCheck& t) { t.server.setAnswer(kFeedPath, HttpAnswer(500, feed("3.6.0", "4.5.0"))); }, {}, 200,
       {feedRequest}},
      {"newer generator",
       [](UpdateCheck& t) { t.server.setAnswer(kFeedPath, HttpAnswer(200, feed("3.7.0", "4.5.0"))); }, {}, 1,
       {feedRequest}},
      {"same viewer",
       [](UpdateCheck& t) { t.server.setAnswer(kFeedPath, HttpAnswer(200, feed("3.6.0", "4.4.0"))); }, {}, 200,
       {feedRequest}},
      {"viewer only",
       [](UpdateCheck& t) {
         t.server.setAnswer(kFeedPath, HttpAnswer(200, "<tool_viewer_version>4.4.0</tool_viewer_version>"));
       },
       {}, 200, {feedRequest}},
      {"empty elements",
       [](UpdateCheck& t) { t.server.setAnswer(kFeedPath, HttpAnswer(200, feed("", ""))); }, {}, 200,
       {feedRequest}},
      {"feed is not text",
       [](UpdateCheck& t) {
         // The bytes appended after a feed that would otherwise answer 1 make the body not text,
         // and the answer is 200.
         t.server.setAnswer(kFeedPath, HttpAnswer(200, feed("3.7.0", "4.5.0") + std::string("\xff\xfe", 2)));
       },
       {}, 200, {feedRequest}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = server.requests().size();
    // Resets the docs version and makes the feed a 404 before arranging, so no case inherits the
    // one before it.
    recordDocsVersion(docsVersion);
    server.setAnswer(kFeedPath, HttpAnswer(404, ""));
    if (c.arrange) c.arrange(*this);
    // Taken after arrange, so the case's own Info.plist change is part of the baseline and only
    // the check's effects are compared.
    const auto tree = treeSnapshot(temp.path());
    RunResult result = check(c.extraArguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    std::vector<std::string> requests = requestedPaths(server);
    requests.erase(requests.begin(), requests.begin() + static_cast<long>(before));
    EXPECT_EQ(requests, c.requests);
    EXPECT_EQ(treeSnapshot(temp.path()), tree);
  }
}

TEST_F(UpdateCheck, WithoutLibcurlTheFeedCountsAsUnreadable) {
  // The test build takes the library's name from VANTEL_CURL_LIBRARY. A
  // feed that would start a replacement is never asked for.
  server.setAnswer(kFeedPath, HttpAnswer(200, feed("3.6.0", "4.5.0")));
  const auto tree = treeSnapshot(temp.path());
  std::vector<std::string> env = environment();
  // Names a library that does not exist, so the program cannot load libcurl for this run.
  env.push_back("VANTEL_CURL_LIBRARY=libcurl-missing.so.4");
  RunResult result = runProgram(program().string(),
                                {"--check-for-update", "--best-mirror",
                                 "http://127.0.0.1:" + std::to_string(server.port()) + "/"},
                                env);
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  // Not even the feed is requested, although it names a newer viewer that would otherwise start a
  // replacement.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(treeSnapshot(temp.path()), tree);
}

TEST_F(UpdateCheck, OutsideADocsetAsksNothingAndAnswersRebuild) {
  server.setAnswer(kFeedPath, HttpAnswer(200, feed("3.6.0", "4.4.0")));
  // Runs the built program outside the docset; even with a feed that matches the installed
  // versions, it answers 1 without any request.
  RunResult result = check(toolProgram());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateCheck, ReplacesTheProgramWithTheMirrorsBuild) {
  const std::string oldProgram = readFile(program());
  const std::string oldBinProgram = readFile(tool / "bin/Vantel");
  const std::string newProgram = standInProgram("4.5.0");
  // The feed names viewer 4.5.0 against the installed 4.4.0, and the archive's build reports
  // 4.5.0, so the replacement goes ahead.
  server.setAnswer(kFeedPath, HttpAnswer(200, feed("3.6.0", "4.5.0")));
  server.setAnswer(kArchivePath, HttpAnswer(200, toolArchive(toolArchiveMembers(newProgram))));
  const auto tree = treeSnapshot(temp.path());

  RunResult result = check();
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.out, "");
  // Exactly the feed and then the archive, in that order, with nothing asked twice.
  EXPECT_EQ(requestedPaths(server),
            (std::vector<std::string>{std::string("GET ") + kFeedPath, std::string("GET ") + kArchivePath}));

  // The three items are the mirror's; nothing else of the archive came along,
  // and the previous program and bin copy wait in the trash files.
  EXPECT_EQ(readFile(program()), newProgram);
  EXPECT_EQ(readFile(tool / "bin/Vantel"), newProgram);
  EXPECT_EQ(folderNames(tool / "bin"), std::vector<std::string>{"Vantel"});
  EXPECT_EQ(folderNames(tool / "Resources"), (std::vector<std::string>{"prism.js", "style.css"}));
  EXPECT_EQ(readFile(tool / "Resources/style.css"), "/* new style */");
  EXPECT_EQ(readFile(tool / ".trash"), oldProgram);
  EXPECT_EQ(readFile(tool / ".trash2"), oldBinProgram);
  // Only these five names remain: no staging folder, ReadMe.txt or stray.txt.
  EXPECT_EQ(folderNames(tool), (std::vector<std::string>{".trash", ".trash2", "Resources", "Vantel", "bin"}));

  // Everything outside the tool folder is as it was.
  auto outside = [&](std::map<std::string, std::string> entries) {
    // The trailing slash drops only entries below the tool folder; the tool folder's own entry is
    // still compared.
    const std::string toolPrefix = fs::relative(tool, temp.path()).string() + "/";
    std::erase_if(entries, [&](const auto& entry) { return entry.first.starts_with(toolPrefix); });
    return entries;
  };
  EXPECT_EQ(outside(treeSnapshot(temp.path())), outside(tree));

  // The new program answers the host.
  RunResult version = runProgram(program().string(), {"--version"}, environment());
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("Tool Viewer Version: 4.5.0"), std::string::npos);
}

// Two update checks at once: each downloads into a staging folder of its
// own, so the second neither removes nor uses the first one's. The first,
// stopped during its download, removes its own; nothing else changes.
TEST_F(UpdateCheck, TwoChecksAtOnceKeepTheirOwnStagingFolders) {
  server.setAnswer(kFeedPath, HttpAnswer(200, feed("3.6.0", "4.5.0")));
  // This answer is never delivered in full; the first check is stopped while it waits on the
  // archive.
  server.setAnswer(kArchivePath, HttpAnswer(200, "late", {}, 60));
  const auto tree = treeSnapshot(temp.path());
  auto stagingFolders = [&] {
    std::vector<std::string> names = folderNames(tool);
    std::erase_if(names, [](const std::string& name) { return !name.starts_with(".update-staging"); });
    return names;
  };

  RunResult first;
  // The first check runs on its own thread so the test can act while it is downloading.
  std::jthread firstRun([&] { first = check(); });
  const std::string archiveRequest = std::string("GET ") + kArchivePath;
  const auto start = std::chrono::steady_clock::now();
  // Polls every 10 ms, for at most 60 seconds, until the server has recorded the archive request,
  // so the first check has made its staging folder.
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    const std::vector<std::string> requests = requestedPaths(server);
    if (std::find(requests.begin(), requests.end(), archiveRequest) != requests.end()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::vector<std::string> firsts = stagingFolders();
  // The second check's archive request gets a 404, so it fails with 1 and must leave the first
  // one's staging folder in place.
  server.setAnswer(kArchivePath, HttpAnswer(404, "missing"));
  const RunResult second = check();
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(stagingFolders(), firsts);
  // Finds the first check's still-running process and stops it with SIGTERM, which ends the
  // thread's blocking run.
  const std::optional<pid_t> running = childRunning(program().string());
  if (running) ::kill(*running, SIGTERM);
  firstRun.join();
  // Placed after the join, so the thread has finished and `first` is written before the test can
  // stop.
  ASSERT_TRUE(running.has_value());

  EXPECT_EQ(firsts.size(), 1u);
  // The status expected of a run ended by SIGTERM.
  EXPECT_EQ(first.status, 128 + SIGTERM);
  EXPECT_EQ(first.out, "");
  // The whole temporary folder matches the start, so the stopped check left no staging folder
  // behind.
  EXPECT_EQ(treeSnapshot(temp.path()), tree);
}

// A replacement that cannot complete ends with 1 and leaves every file
// where it was, byte for byte, inside the tool folder and out.
TEST_F(UpdateCheck, AFailedReplacementLeavesEverythingAsItWas) {
  struct Case {
    std::string name;
    std::optional<HttpAnswer> archive;
  };
  // Drops every member whose name starts with `prefix`: "Vantel/Resources" removes the folder and
  // both of its files, while "Vantel/Vantel" removes only the top program.
  auto without = [](std::vector<TarMember> members, const std::string& prefix) {
    std::erase_if(members, [&](const TarMember& m) { return m.name.starts_with(prefix); });
    return members;
  };
  auto with = [](std::vector<TarMember> members, TarMember extra) {
    members.push_back(std::move(extra));
    return members;
  };
  const std::string good = standInProgram("4.5.0");
  const std::vector<TarMember> goodMembers = toolArchiveMembers(good);
  // From the unpacking folder, six folders up is the test's own temporary folder.
  const std::string climb = "../../../../../../";
  std::vector<TarMember> linkedProgram = without(goodMembers, "Vantel/Vantel");
  // The top program becomes a symbolic link to the bin copy, with no content of its own.
  linkedProgram.push_back(TarMember("Vantel/Vantel", TarMember::Type::symbolicLink, "", "bin/Vantel"));

  // Each archive fails differently: missing, served with status 500, not a tar, the wrong version,
  // a failing or non-runnable program, missing parts, a linked program, or members whose names
  // lead outside the unpacking folder.
  const std::vector<Case> cases = {
      {"archive missing", std::nullopt},
      {"archive is an error page", HttpAnswer(500, toolArchive(goodMembers))},
      {"not an archive", HttpAnswer(200, "this is not a tar archive")},
      {"another version", HttpAnswer(200, toolArchive(toolArchiveMembers(standInProgram("4.6.0"))))},
      {"program fails", HttpAnswer(200, toolArchive(toolArchiveMembers(standInProgram("4.5.0", 3))))},
      {"program not runnable", HttpAnswer(200, toolArchive(with(without(goodMembers, "Vantel/Vantel"),
                                                                 file("Vantel/Vantel", good, 0644))))},
      {"no Resources", HttpAnswer(200, toolArchive(without(goodMembers, "Vantel/Resources")))},
      {"no bin copy", HttpAnswer(200, toolArchive(without(goodMembers, "Vantel/bin/Vantel")))},
      {"program is a link", HttpAnswer(200, toolArchive(linkedProgram))},
      {"member climbs out", HttpAnswer(200, toolArchive(with(goodMembers, file(climb + "escaped.txt", "out"))))},
      {"member climbs out of the top folder",
       HttpAnswer(200, toolArchive(with(goodMembers, file("Vantel/" + climb + "escaped.txt", "out"))))},
      {"member climbs into the tool folder",
       HttpAnswer(200, toolArchive(with(goodMembers, file("../../Vantel", "#!/bin/sh\nexit 0\n", 0755))))},
  };
  server.setAnswer(kFeedPath, HttpAnswer(200, feed("3.6.0", "4.5.0")));
  // Taken once before all cases, so each failure must leave the tree as it was at the start, and
  // no case can hide what an earlier one left.
  const auto tree = treeSnapshot(temp.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A missing archive is served as a 404.
    if (c.archive) {
      server.setAnswer(kArchivePath, *c.archive);
    } else {
      server.setAnswer(kArchivePath, HttpAnswer(404, "missing"));
    }
    RunResult result = check();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(treeSnapshot(temp.path()), tree);
  }
  // The old program still answers.
  RunResult version = runProgram(program().string(), {"--version"}, environment());
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("Tool Viewer Version: 4.4.0"), std::string::npos);
}

}  // namespace
