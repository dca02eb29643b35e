// The tag list of a package, run end to end against bare repositories on
// disk, reached through the SSH form of their URL that the test home's git
// settings send to file:// URLs.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "fixtures/GitFixture.h"
#include "fixtures/StopAtStep.h"
#include "fixtures/TestPaths.h"
#include "fixtures/TreeSnapshot.h"

namespace fs = std::filesystem;
using namespace vantel::test;

namespace {

std::string versions(const std::vector<std::string>& tags) {
  std::string text = "[\n";
  for (size_t i = 0; i < tags.size(); ++i) {
    text += "  {\n    \"version\" : \"" + tags[i] + "\"\n  }" + (i + 1 < tags.size() ? ",\n" : "\n");
  }
  return text + "]\n";
}

class PackageVersions : public testing::Test {
 protected:
  TempDir dir;
  GitFixture git{dir.path()};

  fs::path tagFolders() const { return git.home() / "Library/Application Support/Quor/.git_tmp"; }

  RunResult listVersions(const std::string& url, std::vector<std::string> env = {}) const {
    std::vector<std::string> all = git.environment();
    all.insert(all.end(), env.begin(), env.end());
    return runTool({"--versions-for-swift-package-url", url}, all);
  }
};

TEST_F(PackageVersions, NewestFirstEachWhole) {
  // Dates, not names, give the order. Git wraps each name in quotes, and
  // names holding quotes of their own are listed whole: "1.0'rc" is no
  // second "1.0", and "v2'quote" is no "v2".
  git.makeRepository("owner/kit", {{{{"a", "1"}}, "2019-01-01T00:00:00", {"0.1"}},
                                   {{{"a", "2"}}, "2020-01-01T00:00:00", {"1.0"}},
                                   {{{"a", "3"}}, "2021-01-01T00:00:00", {"0.9"}},
                                   {{{"a", "4"}}, "2022-01-01T00:00:00", {"1.0'rc"}},
                                   {{{"a", "5"}}, "2022-06-01T00:00:00", {"v2"}},
                                   {{{"a", "6"}}, "2023-01-01T00:00:00", {"v2'quote"}},
                                   {{{"a", "7"}}, "2023-06-01T00:00:00", {"'quoted'"}},
                                   {{{"a", "8"}}, "2024-01-01T00:00:00", {}}});

  RunResult run = listVersions("https://git.test/owner/kit");
  EXPECT_EQ(run.out, versions({"'quoted'", "v2'quote", "v2", "1.0'rc", "0.9", "1.0", "0.1"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(folderNames(tagFolders()), std::vector<std::string>{});
}

TEST_F(PackageVersions, WithoutTagsTheAnswerIsMain) {
  git.makeRepository("owner/untagged", {{{{"a", "1"}}, "2020-01-01T00:00:00", {}}});
  for (const std::string url : {"https://git.test/owner/untagged", "git.test/owner/untagged",
                                // A missing repository or host fails the fetch only.
                                "https://git.test/owner/missing"}) {
    SCOPED_TRACE(url);
    RunResult run = listVersions(url);
    EXPECT_EQ(run.out, versions({"main"}));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(folderNames(tagFolders()), std::vector<std::string>{});
  }
}

TEST_F(PackageVersions, SSHRunsInBatchModeWithoutATerminal) {
  // A stand-in ssh first on PATH logs how git starts it, and fails.
  const fs::path bin = dir.path() / "bin";
  const fs::path log = dir.path() / "ssh.log";
  writeFile(bin / "ssh", "#!/bin/sh\nset -- $(cat /proc/$$/stat)\ntty_nr=$7\n"
                         "{ printf '%s\\n' \"$0\"; cat /proc/$$/cmdline | tr '\\0' ' '; echo;"
                         " echo \"prompt=$GIT_TERMINAL_PROMPT tty=$tty_nr\"; } >> '" + log.string() + "'\nexit 255\n");
  fs::permissions(bin / "ssh", fs::perms::owner_all);
  const std::string path = "PATH=" + bin.string() + ":" + std::getenv("PATH");

  RunResult run = listVersions("https://git.example/owner/kit", {path});
  EXPECT_EQ(run.out, versions({"main"}));
  EXPECT_EQ(run.status, 0);
  std::string logged = readFile(log);
  EXPECT_NE(logged.find("-o BatchMode=yes "), std::string::npos) << logged;
  EXPECT_NE(logged.find("git@git.example git-upload-pack 'owner/kit'"), std::string::npos) << logged;
  EXPECT_NE(logged.find("prompt=0 tty=0"), std::string::npos) << logged;

  // A URL without "/" names no host and no path.
  fs::remove(log);
  run = listVersions("nohost", {path});
  EXPECT_EQ(run.out, versions({"main"}));
  logged = readFile(log);
  EXPECT_NE(logged.find("git@(null) git-upload-pack '(null)'"), std::string::npos) << logged;

  // An ssh command the user chose is kept.
  fs::remove(log);
  git.addConfig("[core]\n\tsshCommand = ssh -o User=chosen\n");
  run = listVersions("https://git.example/owner/kit", {path});
  EXPECT_EQ(run.status, 0);
  logged = readFile(log);
  EXPECT_NE(logged.find("-o User=chosen "), std::string::npos) << logged;
  EXPECT_NE(logged.find("git@git.example git-upload-pack 'owner/kit'"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("BatchMode"), std::string::npos) << logged;
}

// The process `pid` started from (itself included) whose command line holds
// `argument`.
std::optional<pid_t> ancestorRunning(pid_t pid, const std::string& argument) {
  for (int depth = 0; depth < 8 && pid > 1; ++depth) {
    std::string commandLine;
    try {
      commandLine = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    } catch (const std::exception&) {
      return std::nullopt;
    }
    if (commandLine.find(argument) != std::string::npos) return pid;
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // "pid (name) state ppid ...": the name may hold blanks, not ")".
    const size_t after = stat.rfind(')');
    pid = static_cast<pid_t>(std::stol(stat.substr(after + 4)));
  }
  return std::nullopt;
}

// The host stops the listing while git waits for the server: the scratch
// repository goes, and so does git with what it started.
TEST_F(PackageVersions, AStopDuringGitLeavesNoScratchRepository) {
  const fs::path bin = dir.path() / "bin";
  const fs::path started = dir.path() / "ssh.pid";
  writeFile(bin / "ssh", "#!/bin/sh\necho $$ > '" + started.string() + ".new'\nmv '" + started.string() + ".new' '" +
                             started.string() + "'\nexec sleep 30\n");
  fs::permissions(bin / "ssh", fs::perms::owner_all);
  const std::string path = "PATH=" + bin.string() + ":" + std::getenv("PATH");

  RunResult run;
  const auto start = std::chrono::steady_clock::now();
  std::jthread listing([&] { run = listVersions("https://git.example/owner/kit", {path}); });
  while (!fs::exists(started) && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(fs::exists(started));
  const pid_t ssh = static_cast<pid_t>(std::stol(readFile(started)));
  const std::optional<pid_t> tool = ancestorRunning(ssh, "--versions-for-swift-package-url");
  ASSERT_TRUE(tool.has_value());
  EXPECT_EQ(folderNames(tagFolders()).size(), 1u);
  const auto stopped = std::chrono::steady_clock::now();
  ::kill(*tool, SIGTERM);
  listing.join();

  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count(), 5.0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_EQ(folderNames(tagFolders()), std::vector<std::string>{});
  EXPECT_TRUE(processEnds(ssh));
}

TEST_F(PackageVersions, AFolderThatCannotBeMadeEndsAtOnce) {
  writeFile(dir.path() / "not-a-folder", "");
  RunResult run = runTool({"--versions-for-swift-package-url", "https://git.test/owner/kit"},
                          {"HOME=" + (dir.path() / "not-a-folder").string()});
  EXPECT_EQ(run.out, "Error: Could not load versions.\n");
  EXPECT_EQ(run.status, 1);
}

}  // namespace
