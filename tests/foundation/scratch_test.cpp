// Scratch folders and the host's stop signals, each case in a child process
// that signals itself: when a stop takes effect, what it removes, and the
// status the run ends with.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "fixtures/ForkedRun.h"
#include "fixtures/FreshProcess.h"
#include "fixtures/TestPaths.h"
#include "fixtures/TreeSnapshot.h"
#include "foundation/QVExit.h"
#include "foundation/QVOutput.h"
#include "foundation/QVScratch.h"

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

}  // namespace
