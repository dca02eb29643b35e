#include "app/QVSettleWait.h"

#include <chrono>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <time.h>

namespace QVSettleWait {
namespace {

// Seconds as a double: file dates far in the past or future stay representable.
double secondsOf(const timespec& time) { return double(time.tv_sec) + double(time.tv_nsec) / 1e9; }

double clockSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return secondsOf(now);
}

}  // namespace

void waitForFolderToSettle(const std::string& path, double quietSeconds, double pauseSeconds) {
  std::optional<double> futureDate;  // a modification date ahead of our clock, and when we first saw it
  double futureDateFirstSeen = 0;
  for (;;) {
    struct stat attributes{};
    // The folder's own date: a link named as the folder counts from when the
    // link was made, not from its target's date.
    if (lstat(path.c_str(), &attributes) != 0) return;
    const double modified = secondsOf(attributes.st_mtim);
    const double now = clockSeconds(CLOCK_REALTIME);
    double age;
    if (modified <= now) {
      age = now - modified;
    } else {
      if (futureDate != modified) {
        futureDate = modified;
        futureDateFirstSeen = clockSeconds(CLOCK_MONOTONIC);
      }
      age = clockSeconds(CLOCK_MONOTONIC) - futureDateFirstSeen;
    }
    if (age > quietSeconds) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(pauseSeconds));
  }
}

}  // namespace QVSettleWait
