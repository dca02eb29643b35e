// Scratch folders and the host's stop signals, each case in a child process
// that signals itself: when a stop takes effect, what it removes, and the
// status the run ends with.
#include <gtest/gtest.h>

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
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "fixtures/ForkedRun.h"
#include "fixtures/FreshProcess.h"
#include "fixtures/LocalHttpServer.h"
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
  const ForkedRun second = runForked([&] {
    QVScratch::Folder claimed(staging.string(), QVScratch::Folder::OneRunAtATime{"Error: Busy."});
    QVOutput::printLine("not reached");
  });
  EXPECT_EQ(second.out, "Error: Busy.\n");
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(vantel::test::treeSnapshot(dir.path()), firstRunsWork);

  // That run died (its lock went with it) and left its lock file: no hold-up.
  ::close(held);
  const ForkedRun next = runForked([&] {
    QVScratch::Folder claimed(staging.string(), QVScratch::Folder::OneRunAtATime{"Error: Busy."});
    QVOutput::printLine(fs::exists(staging) ? "leftover kept" : "leftover removed");
    makeScratch(claimed);
  });
  EXPECT_EQ(next.out, "leftover removed\n");
  EXPECT_EQ(next.status, 0);
  // The folder and its lock file go together.
  EXPECT_EQ(vantel::test::folderNames(dir.path()), std::vector<std::string>());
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
      QVScratch::Folder claimed((dir.path() / "staging").string(), QVScratch::Folder::OneRunAtATime{"Error: Busy."});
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
