#include "foundation/QVExit.h"

#include <map>
#include <mutex>
#include <unistd.h>

#include "foundation/QVOutput.h"
#include "foundation/QVScratch.h"

namespace QVExit {
namespace {

struct Registry {
  std::mutex mutex;
  CleanupToken next = 1;
  std::map<CleanupToken, std::function<void()>> actions;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: exits may come from anywhere
  return *r;
}

}  // namespace

CleanupToken registerCleanup(std::function<void()> action) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  CleanupToken token = r.next++;
  r.actions.emplace(token, std::move(action));
  return token;
}

void unregisterCleanup(CleanupToken token) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.actions.erase(token);
}

void runCleanups() {
  std::map<CleanupToken, std::function<void()>> actions;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    actions.swap(r.actions);
  }
  for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
    try {
      it->second();
    } catch (...) {
      // a failing clean-up must not keep the process from ending
    }
  }
}

void exitWithStatus(int status) {
  runCleanups();
  // A run the host stopped ends as stopped, whatever else went wrong meanwhile.
  if (const int signal = QVScratch::stopSignal()) QVScratch::endBySignal(signal);
  // Standard output is unbuffered, so nothing is lost by skipping the
  // destructors of objects that may still be in use further up the stack.
  _exit(status);
}

void exitWithLine(std::string_view line, int status) {
  QVOutput::printLine(line);
  exitWithStatus(status);
}

}  // namespace QVExit
