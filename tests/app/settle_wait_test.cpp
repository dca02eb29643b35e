/*
 * Times QVSettleWait::waitForFolderToSettle against folders whose modification date the test sets.
 * It checks that the wait returns at once for a missing or long-quiet folder, waits out the
 * remainder of the quiet period for a recently changed one, and uses little processor time while
 * waiting. It also covers a date set in the future and a symlink whose own date differs from its
 * target's.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include "app/QVSettleWait.h"
#include "fixtures/TestPaths.h"

using vantel::test::TempDir;

namespace {

// Uses the monotonic clock so that changes to the wall clock cannot skew measured waits.
double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Processor time used by the whole process, which tells sleeping apart from busy polling.
double processorSeconds() {
  timespec used{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

// Sets the folder's modification date `offset` seconds from now.
void setModifiedFromNow(const std::filesystem::path& folder, double offset) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const double when = double(now.tv_sec) + double(now.tv_nsec) / 1e9 + offset;
  timespec times[2];
  // UTIME_OMIT leaves the access time unchanged, so only the modification time is set.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(when);
  times[1].tv_nsec = static_cast<long>((when - double(times[1].tv_sec)) * 1e9);
  // With flags 0, utimensat follows a symlink and changes its target, so this helper is only
  // applied to real folders.
  ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

// Seconds the wait took.
double timedWait(const std::filesystem::path& folder, double quietSeconds) {
  const double start = monotonicSeconds();
  QVSettleWait::waitForFolderToSettle(folder.string(), quietSeconds);
  return monotonicSeconds() - start;
}

TEST(SettleWait, MissingOrQuietFolderStartsAtOnce) {
  TempDir dir;
  EXPECT_LT(timedWait(dir.path() / "missing", 10.0), 0.5);
  setModifiedFromNow(dir.path(), -11.0);
  EXPECT_LT(timedWait(dir.path(), 10.0), 0.5);
}

TEST(SettleWait, RecentlyModifiedFolderWaitsUntilQuietWithoutSpinning) {
  TempDir dir;
  // Modified 0.3 s ago with a 1 s quiet period leaves about 0.7 s to wait, hence the lower bound
  // of 0.6.
  setModifiedFromNow(dir.path(), -0.3);
  const double processorBefore = processorSeconds();
  const double waited = timedWait(dir.path(), 1.0);
  EXPECT_GE(waited, 0.6);
  EXPECT_LT(waited, 2.0);
  EXPECT_LT(processorSeconds() - processorBefore, 0.2) << "the wait must pause between checks";
}

TEST(SettleWait, FutureModificationDateCountsFromWhenItWasSeen) {
  TempDir dir;
  // The date is a year ahead, yet the wait lasts only about the 0.5 s quiet period, measured from
  // when the date was first seen.
  setModifiedFromNow(dir.path(), 365.0 * 24 * 3600);
  const double waited = timedWait(dir.path(), 0.5);
  EXPECT_GE(waited, 0.5);
  EXPECT_LT(waited, 2.0);
}

TEST(SettleWait, FreshLinkToAnOldFolderWaitsForTheLinksOwnDate) {
  TempDir dir;
  const std::filesystem::path old = dir.path() / "Old.doccarchive";
  std::filesystem::create_directory(old);
  setModifiedFromNow(old, -60.0);
  const std::filesystem::path link = dir.path() / "Link.doccarchive";
  // The new link's own date is now, while its target is 60 s old. Waiting on the target returns
  // quickly, but waiting on the link lasts about the 0.5 s period.
  std::filesystem::create_directory_symlink(old, link);
  EXPECT_LT(timedWait(old, 0.5), 0.3);
  EXPECT_GE(timedWait(link, 0.5), 0.4);
}

}  // namespace
