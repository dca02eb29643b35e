// Scratch folders and the host's stop signals, each case in a child process
// that signals itself: when a stop takes effect, what it removes, and the
// status the run ends with.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "fixtures/ForkedRun.h"
#include "fixtures/GenerateRun.h"
#include "fixtures/FreshProcess.h"
#include "fixtures/LocalHttpServer.h"
#include "fixtures/PlainUser.h"
#include "fixtures/StopAtStep.h"
#include "fixtures/TestPaths.h"
#include "fixtures/TreeSnapshot.h"
#include "foundation/QVExit.h"
#include "foundation/QVHTTP.h"
#include "foundation/QVOutput.h"
#include "foundation/QVScratch.h"
#include "foundation/QVTask.h"
#include "foundation/QVURL.h"

namespace fs = std::filesystem;
using vantel::test::ForkedRun;
using vantel::test::runForked;
using vantel::test::TempDir;

namespace {

const QVScratch::Folder::OneRunAtATime kClaim{"Error: Busy.", "Error: Failed.", "Error: In the way: %@."};

// A registered scratch folder with a file in it.
void makeScratch(const QVScratch::Folder& folder) {
  fs::create_directories(folder.path());
  vantel::test::writeFile(fs::path(folder.path()) / "copy", "bytes");
}

TEST(Scratch, StopSignalTakesEffectAtTheNextStopPoint) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    TempDir dir;
    const ForkedRun run = runForked([&] {
      QVScratch::Folder staging((dir.path() / "staging").string());
      QVScratch::Folder copies((dir.path() / "copies").string());
      makeScratch(staging);
      makeScratch(copies);
      ::kill(::getpid(), signal);
      QVOutput::printLine("the step goes on");
      QVScratch::stopPoint("walk", 1);
      QVOutput::printLine("not reached");
    });
    EXPECT_EQ(run.out, "the step goes on\n");
    EXPECT_EQ(run.status, 128 + signal);
    EXPECT_EQ(vantel::test::folderNames(dir.path()), std::vector<std::string>());
  }
}

TEST(Scratch, WithoutAScratchFolderTheSignalEndsTheRunAtOnce) {
  TempDir dir;
  const ForkedRun run = runForked([&] {
    { QVScratch::Folder done((dir.path() / "done").string()); }
    ::kill(::getpid(), SIGTERM);
    QVOutput::printLine("not reached");
  });
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 128 + SIGTERM);
}

TEST(Scratch, LastFolderGoingAwayEndsAPendingStop) {
  TempDir dir;
  const ForkedRun run = runForked([&] {
    {
      QVScratch::Folder staging((dir.path() / "staging").string());
      makeScratch(staging);
      ::kill(::getpid(), SIGINT);
      QVOutput::printLine("swapped in");
    }
    QVOutput::printLine("not reached");
  });
  EXPECT_EQ(run.out, "swapped in\n");
  EXPECT_EQ(run.status, 128 + SIGINT);
  EXPECT_FALSE(fs::exists(dir.path() / "staging"));
}

TEST(Scratch, AnExitAfterAStopEndsByTheSignal) {
  TempDir dir;
  const ForkedRun run = runForked([&] {
    QVScratch::Folder staging((dir.path() / "staging").string());
    makeScratch(staging);
    ::kill(::getpid(), SIGHUP);
    QVExit::exitWithLine("Error: Something failed.", 1);
  });
  EXPECT_EQ(run.out, "Error: Something failed.\n");
  EXPECT_EQ(run.status, 128 + SIGHUP);
  EXPECT_FALSE(fs::exists(dir.path() / "staging"));
}

TEST(Scratch, RegisteringRemovesWhatAnInterruptedRunLeft) {
  TempDir dir;
  const fs::path path = dir.path() / "staging";
  vantel::test::writeFile(path / "left" / "over", "from a killed run");
  {
    QVScratch::Folder staging(path.string());
    EXPECT_FALSE(fs::exists(path));
    makeScratch(staging);
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(Scratch, ASignalTheStarterIgnoresStaysIgnored) {
  // A fresh process: no handler installed before the starter's choice.
  vantel::test::expectAnswerInFreshProcess(
      [] {
        TempDir dir;
        std::signal(SIGHUP, SIG_IGN);
        QVScratch::Folder staging((dir.path() / "staging").string());
        ::kill(::getpid(), SIGHUP);
        QVScratch::stopIfSignalled();
        return std::to_string(QVScratch::stopSignal());
      },
      "0");
}

// ---- one run at a time ----

TEST(Scratch, AClaimedFolderBelongsToOneLiveRun) {
  TempDir dir;
  const fs::path staging = dir.path() / ".Name.docset.staging";
  const fs::path lockFile = dir.path() / ".Name.docset.staging.lock";
  vantel::test::writeFile(staging / "half" / "built", "the first run's work");

  // A live run holds the lock: the second run ends at once and touches nothing.
  const int held = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const auto firstRunsWork = vantel::test::treeSnapshot(dir.path());
  EXPECT_TRUE(QVScratch::anotherRunHolds(staging.string()));
  const ForkedRun second = runForked([&] {
    QVScratch::Folder claimed(staging.string(), kClaim);
    QVOutput::printLine("not reached");
  });
  EXPECT_EQ(second.out, "Error: Busy.\n");
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(vantel::test::treeSnapshot(dir.path()), firstRunsWork);

  // That run died (its lock went with it) and left its lock file: no hold-up.
  ::close(held);
  EXPECT_FALSE(QVScratch::anotherRunHolds(staging.string()));
  EXPECT_EQ(vantel::test::treeSnapshot(dir.path()), firstRunsWork);  // asking took and left nothing
  const ForkedRun next = runForked([&] {
    QVScratch::Folder claimed(staging.string(), kClaim);
    QVOutput::printLine(fs::exists(staging) ? "leftover kept" : "leftover removed");
    makeScratch(claimed);
  });
  EXPECT_EQ(next.out, "leftover removed\n");
  EXPECT_EQ(next.status, 0);
  // The folder and its lock file go together.
  EXPECT_EQ(vantel::test::folderNames(dir.path()), std::vector<std::string>());
}

// Whatever else stands at the lock file's name may be the lock of a live run
// that this run cannot take (another user's file), or was put there by
// someone else: the run ends with the line that names it and touches
// nothing, neither the folder nor what stands there.
TEST(Scratch, SomethingElseAtTheLockFileNameEndsTheRunAndStays) {
  const struct {
    const char* name;
    std::function<void(const fs::path& lockFile, const fs::path& dir)> put;
  } cases[] = {
      {"a folder",
       [](const fs::path& lockFile, const fs::path&) { vantel::test::writeFile(lockFile / "inside", "kept"); }},
      {"a link to a file",
       [](const fs::path& lockFile, const fs::path& dir) {
         vantel::test::writeFile(dir / "target", "kept");
         fs::create_symlink(dir / "target", lockFile);
       }},
      {"a dangling link", [](const fs::path& lockFile,
                             const fs::path& dir) { fs::create_symlink(dir / "nowhere", lockFile); }},
      {"a named pipe", [](const fs::path& lockFile, const fs::path&) { ::mkfifo(lockFile.c_str(), 0644); }},
      {"a file this user may not open",
       [](const fs::path& lockFile, const fs::path&) {
         // Root's own file when the tests run as root, the run another user.
         vantel::test::writeFile(lockFile, "");
         fs::permissions(lockFile, ::geteuid() == 0 ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::none);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path staging = dir.path() / ".Name.docset.staging";
    const fs::path lockFile = dir.path() / ".Name.docset.staging.lock";
    vantel::test::writeFile(staging / "half" / "built", "another run's work");
    c.put(lockFile, dir.path());
    vantel::test::giveToPlainUser(staging);
    const auto work = vantel::test::treeSnapshot(staging);
    const auto names = vantel::test::folderNames(dir.path());
    const fs::file_type standing = fs::symlink_status(lockFile).type();

    const ForkedRun run = runForked([&] {
      vantel::test::becomePlainUser();
      QVScratch::Folder claimed(staging.string(), kClaim);
      QVOutput::printLine("not reached");
    });
    EXPECT_EQ(run.out, "Error: In the way: " + lockFile.string() + ".\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(vantel::test::treeSnapshot(staging), work);
    EXPECT_EQ(vantel::test::folderNames(dir.path()), names);
    EXPECT_EQ(fs::symlink_status(lockFile).type(), standing);
    if (fs::exists(dir.path() / "target")) {
      EXPECT_EQ(vantel::test::readFile(dir.path() / "target"), "kept");
    }
  }
}

TEST(Scratch, AClaimOnlyRemovesALockFileOfItsOwn) {
  TempDir dir;
  const fs::path staging = dir.path() / "staging";
  const fs::path lockFile = dir.path() / "staging.lock";

  // Where no lock file can be made, no folder can be either.
  const fs::path file = dir.path() / "file";
  vantel::test::writeFile(file, "a file, no folder");
  const ForkedRun nowhere = runForked([&] { QVScratch::Folder claimed((file / "staging").string(), kClaim); });
  EXPECT_EQ(nowhere.out, "Error: Failed.\n");
  EXPECT_EQ(nowhere.status, 1);

  // Out of descriptors, a run cannot open the lock file of a live run: that
  // file is not called in the way.
  const int held = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const ForkedRun starved = runForked([&] {
    const int lowest = ::dup(STDIN_FILENO);
    ::close(lowest);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(lowest);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    QVScratch::Folder claimed(staging.string(), kClaim);
  });
  ::close(held);
  fs::remove(lockFile);
  EXPECT_EQ(starved.out, "Error: Failed.\n");
  EXPECT_EQ(starved.status, 1);

  // A file with content is nobody's lock file: it locks, and stays.
  vantel::test::writeFile(lockFile, "someone's notes");
  EXPECT_EQ(runForked([&] { makeScratch(QVScratch::Folder(staging.string(), kClaim)); }).status, 0);
  EXPECT_EQ(vantel::test::readFile(lockFile), "someone's notes");
  EXPECT_FALSE(fs::exists(staging));

  // A lock file that is replaced while the run holds it: the replacement stays.
  fs::remove(lockFile);
  const ForkedRun replaced = runForked([&] {
    QVScratch::Folder claimed(staging.string(), kClaim);
    fs::rename(lockFile, dir.path() / "held");
    fs::create_symlink(dir.path() / "held", lockFile);
  });
  EXPECT_EQ(replaced.status, 0);
  EXPECT_TRUE(fs::is_symlink(lockFile));
  EXPECT_EQ(vantel::test::folderNames(dir.path()), (std::vector<std::string>{"file", "held", "staging.lock"}));
}

// What an interrupted run left and cannot go (a folder of another user in
// it) is never built on.
TEST(Scratch, AClaimNeverBuildsOnALeftoverThatCannotGo) {
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
  TempDir dir;
  const fs::path staging = dir.path() / "staging";
  vantel::test::writeFile(staging / "root's" / "file", "root's");
  vantel::test::giveToPlainUser(dir.path());
  ::lchown((staging / "root's").c_str(), 0, 0);
  fs::permissions(staging / "root's", fs::perms(0555));
  const ForkedRun run = runForked([&] {
    vantel::test::becomePlainUser();
    QVScratch::Folder claimed(staging.string(), kClaim);
    QVOutput::printLine("went on");
  });
  EXPECT_EQ(run.out, "Error: Failed.\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(vantel::test::readFile(staging / "root's" / "file"), "root's");
  EXPECT_FALSE(fs::exists(dir.path() / "staging.lock"));
}

// The program's own folders go even when a user made them read-only; what
// belongs to another user, or lies beyond a link, keeps its permissions.
TEST(Scratch, RemovingATreeMakesOnlyItsOwnFoldersWritable) {
  TempDir dir;
  const fs::path tree = dir.path() / "docset";
  const fs::path outside = dir.path() / "outside";
  vantel::test::writeFile(tree / "Contents/Resources/docSet.dsidx", "index");
  vantel::test::writeFile(tree / "Contents/Info.plist", "plist");
  vantel::test::writeFile(outside / "file", "kept");
  fs::create_symlink(outside, tree / "Contents/link");
  vantel::test::giveToPlainUser(dir.path());
  auto readOnly = [](const fs::path& root) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_symlink()) fs::permissions(entry.path(), fs::perms::owner_write | fs::perms::group_write |
                                                                 fs::perms::others_write, fs::perm_options::remove);
    }
    fs::permissions(root, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  };
  readOnly(tree);
  readOnly(outside);
  const ForkedRun run = runForked([&] {
    vantel::test::becomePlainUser();
    QVOutput::printLine(QVScratch::removeTree(tree.string()) ? "removed" : "kept");
  });
  EXPECT_EQ(run.out, "removed\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(fs::status(outside).permissions() & fs::perms::all, fs::perms(0555));

  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
  // Root's folder inside the plain user's tree: it stays, and so does the
  // tree around it; nothing of root's changes.
  vantel::test::writeFile(tree / "mine/root's/file", "root's");
  vantel::test::giveToPlainUser(tree);
  ::lchown((tree / "mine/root's").c_str(), 0, 0);
  fs::permissions(tree / "mine/root's", fs::perms(0555));
  readOnly(tree / "mine");
  const ForkedRun blocked = runForked([&] {
    vantel::test::becomePlainUser();
    QVOutput::printLine(QVScratch::removeTree(tree.string()) ? "removed" : "kept");
  });
  EXPECT_EQ(blocked.out, "kept\n");
  EXPECT_EQ(vantel::test::readFile(tree / "mine/root's/file"), "root's");
  EXPECT_EQ(fs::status(tree / "mine/root's").permissions() & fs::perms::all, fs::perms(0555));
}

// Folders of one run alone: a name of their own each; what a killed run left
// goes with the next folder made, a live run's folder stays.
TEST(Scratch, UniqueFoldersAreKeptApartAndTheKilledRunsLeftoversGo) {
  TempDir dir;
  const std::string prefix = (dir.path() / ".scratch.").string();
  // A killed run's folder: nobody holds it.
  vantel::test::writeFile(dir.path() / ".scratch.Killed" / "copy", "left");
  // Not of the pattern: never touched.
  vantel::test::writeFile(dir.path() / ".scratch.toolong" / "copy", "kept");
  vantel::test::writeFile(dir.path() / ".scratch" / "copy", "kept");

  vantel::test::PauseAtStep pause("walk", 1);
  ForkedRun live;
  vantel::test::HeldRun first(pause, [&] {
    live = runForked([&] {
      ::setenv(QVScratch::kStopPauseVariable, pause.value().c_str(), 1);
      QVScratch::Folder mine(prefix, QVScratch::Folder::Unique{});
      makeScratch(mine);
      QVOutput::printLine(fs::path(mine.path()).filename().string());
      QVScratch::stopPoint("walk", 1);
    });
  });
  pause.waitUntilPaused();
  const ForkedRun second = runForked([&] {
    QVScratch::Folder mine(prefix, QVScratch::Folder::Unique{});
    makeScratch(mine);
    QVOutput::printLine(fs::path(mine.path()).filename().string());
    for (const std::string& name : vantel::test::folderNames(dir.path())) QVOutput::printLine(name);
  });
  first.finish();

  ASSERT_EQ(live.status, 0);
  const std::string liveName = live.out.substr(0, live.out.find('\n'));
  ASSERT_EQ(second.status, 0);
  const std::vector<std::string> lines = vantel::test::outputLines(second.out);
  ASSERT_EQ(lines.size(), 5u) << second.out;
  const std::string ownName = lines[0];
  EXPECT_TRUE(ownName.starts_with(".scratch.") && ownName.size() == 15) << ownName;
  EXPECT_NE(ownName, liveName);
  std::vector<std::string> expected = {".scratch", ".scratch.toolong", liveName, ownName};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
  // Each went with its run.
  EXPECT_EQ(vantel::test::folderNames(dir.path()), (std::vector<std::string>{".scratch", ".scratch.toolong"}));

  // No parent folder, no folder: the path is empty and nothing is registered.
  const ForkedRun none = runForked([&] {
    QVScratch::Folder mine((dir.path() / "missing" / "x.").string(), QVScratch::Folder::Unique{});
    QVOutput::printLine(mine.path().empty() ? "none" : mine.path());
  });
  EXPECT_EQ(none.out, "none\n");
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(Scratch, AClaimedFolderGoesWithItsLockOnEveryEnd) {
  const std::function<void()> ends[] = {
      [] { QVExit::exitWithLine("Error: Something failed.", 1); },
      [] {
        ::kill(::getpid(), SIGTERM);
        QVScratch::stopPoint("walk", 1);
      },
  };
  for (const auto& end : ends) {
    TempDir dir;
    const ForkedRun run = runForked([&] {
      QVScratch::Folder claimed((dir.path() / "staging").string(), kClaim);
      makeScratch(claimed);
      end();
    });
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(vantel::test::folderNames(dir.path()), std::vector<std::string>());
  }
}

TEST(Scratch, AnAdoptedFolderKeepsWhatItHoldsUntilItGoes) {
  TempDir dir;
  const fs::path made = dir.path() / "made";
  vantel::test::writeFile(made / "page", "this run's work");
  const ForkedRun run = runForked([&] {
    QVScratch::Folder adopted(made.string(), QVScratch::Folder::Start::Adopted);
    QVOutput::printLine(vantel::test::readFile(made / "page"));
    QVExit::exitWithLine("Error: Something failed.", 1);
  });
  EXPECT_EQ(run.out, "this run's work\nError: Something failed.\n");
  EXPECT_FALSE(fs::exists(made));
}

// ---- a host that goes away ----

// Standard output becomes a pipe nobody reads any more.
void closeTheReader() {
  int fds[2];
  if (::pipe(fds) != 0) ::_exit(90);
  ::close(fds[0]);
  ::dup2(fds[1], STDOUT_FILENO);
  ::close(fds[1]);
}

TEST(Scratch, AClosedOutputIsAStopWhileScratchFoldersExist) {
  const struct {
    const char* name;
    bool ignoreSIGPIPE;  // as a starter may leave it; writes then fail with EPIPE
    bool withFolder;
    int status;
    bool goesOn;
  } cases[] = {
      {"SIGPIPE", false, true, 128 + SIGPIPE, false},
      {"EPIPE", true, true, 128 + SIGPIPE, false},
      {"EPIPE without scratch folders", true, false, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const ForkedRun run = runForked([&] {
      if (c.ignoreSIGPIPE) std::signal(SIGPIPE, SIG_IGN);
      std::optional<QVScratch::Folder> staging;
      if (c.withFolder) {
        staging.emplace((dir.path() / "staging").string());
        makeScratch(*staging);
      }
      closeTheReader();
      QVOutput::printLine("Progress: 50.0%");
      vantel::test::writeFile(dir.path() / "went on", "");
    });
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(fs::exists(dir.path() / "went on"), c.goesOn);
    EXPECT_FALSE(fs::exists(dir.path() / "staging"));
  }
}

// ---- a host that stops reading ----

// The host stops the run while its output waits for a reader that neither
// reads nor goes away (the pipe is full): the stop still ends the run at
// once, with its folder gone, whether the output blocks or was made
// non-blocking, and whether the stop came before the wait or during it.
TEST(Scratch, AStopReachesARunWhoseHostStoppedReading) {
  const struct {
    const char* name;
    bool nonBlocking;
    bool stopFirst;
  } cases[] = {
      {"blocking output, stop during the wait", false, false},
      {"blocking output, stop before it", false, true},
      {"non-blocking output, stop during the wait", true, false},
      {"non-blocking output, stop before it", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::optional<int> status = vantel::test::runWithStalledReader(
        [&] {
          QVScratch::Folder staging((dir.path() / "staging").string());
          makeScratch(staging);
          if (c.nonBlocking) ::fcntl(STDOUT_FILENO, F_SETFL, ::fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
          if (c.stopFirst) {
            ::kill(::getpid(), SIGTERM);
          } else {
            std::thread([] {
              std::this_thread::sleep_for(std::chrono::milliseconds(300));
              ::kill(::getpid(), SIGTERM);
            }).detach();
          }
          // More than the pipe holds.
          QVOutput::printLine(std::string(1 << 20, 'x'));
          vantel::test::writeFile(dir.path() / "went on", "");
        },
        std::chrono::seconds(5));
    EXPECT_EQ(status, std::optional<int>(128 + SIGTERM));
    EXPECT_EQ(vantel::test::folderNames(dir.path()), std::vector<std::string>());
  }
}

// Written in pieces while scratch folders exist, a long line still arrives
// whole and once.
TEST(Scratch, ALongLineArrivesWholeWhileScratchFoldersExist) {
  TempDir dir;
  std::string line;
  for (int i = 0; line.size() < 300'000; ++i) line += std::to_string(i) + " ";
  const ForkedRun run = runForked([&] {
    QVScratch::Folder staging((dir.path() / "staging").string());
    QVOutput::printLine(line);
    QVOutput::printLine("next");
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out == line + "\nnext\n");
}

// ---- waits that can last ----

using Clock = std::chrono::steady_clock;

// Runs `wait` in a child with a scratch folder that the host stops 0.3 s in:
// the child's status and how long it took.
std::pair<ForkedRun, double> stoppedDuring(const fs::path& dir, const std::function<void()>& wait) {
  const Clock::time_point start = Clock::now();
  const ForkedRun run = runForked([&] {
    QVScratch::Folder staging((dir / "staging").string());
    makeScratch(staging);
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::kill(::getpid(), SIGTERM);
    }).detach();
    wait();
    QVOutput::printLine("not reached");
  });
  return {run, std::chrono::duration<double>(Clock::now() - start).count()};
}

TEST(Scratch, AChildProgramEndsWithTheRunTheHostStops) {
  for (const bool captured : {false, true}) {
    SCOPED_TRACE(captured ? "output captured" : "output discarded");
    TempDir dir;
    const fs::path pids = dir.path() / "pids";
    const auto [run, seconds] = stoppedDuring(dir.path(), [&] {
      // A child in a session of its own that starts one more process.
      const std::string script = "sleep 30 & echo $! > '" + pids.string() + "'; echo $$ >> '" + pids.string() +
                                 "'; exec sleep 30";
      std::string output;
      QVTask::Options options;
      options.newSession = true;
      QVTask::launchTaskWithLaunchPath("/bin/sh", {"-c", script}, std::nullopt, captured ? &output : nullptr, options);
    });
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 128 + SIGTERM);
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(vantel::test::folderNames(dir.path()), std::vector<std::string>{"pids"});
    // Neither the child nor what it started outlives the run.
    const std::string started = vantel::test::readFile(pids);
    for (size_t at = 0, end; (end = started.find('\n', at)) != std::string::npos; at = end + 1) {
      EXPECT_TRUE(vantel::test::processEnds(static_cast<pid_t>(std::stol(started.substr(at, end - at))))) << started;
    }
  }
}

// While set in a forked child, every signal the code sends to another
// process is written to standard output as "kill <pid> <signal>" (through
// this test program's own kill(), below).
std::atomic<bool> recordingKills{false};

TEST(Scratch, AStoppedChildThatEndedIsSignalledNoMore) {
  // The child ends at the stop's SIGTERM and is collected. Its process number
  // is free from then on, and may be another process's by the time a second
  // signal would come.
  TempDir dir;
  const auto [run, seconds] = stoppedDuring(dir.path(), [&] {
    recordingKills = true;
    QVTask::launchTaskWithLaunchPath("/bin/sh", {"-c", "exec sleep 30"}, std::nullopt, nullptr);
  });
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_LT(seconds, 5.0);
  static const std::regex oneTerm("kill [1-9][0-9]* " + std::to_string(SIGTERM) + "\n");
  EXPECT_TRUE(std::regex_match(run.out, oneTerm)) << run.out;
}

TEST(Scratch, ASilentServerHoldsNoStopBack) {
  vantel::test::LocalHttpServer server;
  server.setAnswer("/silent", vantel::test::HttpAnswer(200, "late", {}, 30));
  const std::string url = server.url("/silent");
  const struct {
    const char* name;
    std::function<void(const fs::path&)> wait;
  } cases[] = {
      {"probe", [&](const fs::path&) { QVURL::URLIsFound(url, 10, true); }},
      {"download", [&](const fs::path& dir) { QVHTTP::downloadToFile(url, dir / "staging" / "file", 20); }},
      {"data", [&](const fs::path&) { QVHTTP::dataWithURL(url, 20); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto [run, seconds] = stoppedDuring(dir.path(), [&] { c.wait(dir.path()); });
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 128 + SIGTERM);
    EXPECT_LT(seconds, 3.0);
    EXPECT_EQ(vantel::test::folderNames(dir.path()), std::vector<std::string>());
  }
}

}  // namespace

// The system's kill(), recording as recordingKills asks; the code under test
// calls this one.
extern "C" int kill(pid_t pid, int signal) noexcept {
  if (recordingKills && pid != ::getpid()) {
    char line[64];
    const int length = std::snprintf(line, sizeof line, "kill %d %d\n", static_cast<int>(pid), signal);
    if (length > 0 && ::write(STDOUT_FILENO, line, static_cast<size_t>(length)) < 0) return -1;
  }
  return static_cast<int>(::syscall(SYS_kill, pid, signal));
}
