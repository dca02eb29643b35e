#pragma once
// Ending the process from anywhere. A few data errors must end a run with
// their line and status 1 even from deep inside a renderer that turns every
// exception into an error page, so exits are not exceptions: they print, run
// the registered clean-up actions (newest first) and end the process.
#include <functional>
#include <string_view>

namespace QVExit {

using CleanupToken = unsigned long;

// Registers an action to run before any exit through this helper, e.g. removing
// a half-built docset's staging folder. Answers a token for `unregisterCleanup`.
CleanupToken registerCleanup(std::function<void()> action);
void unregisterCleanup(CleanupToken token);

// Runs the clean-up actions registered so far (newest first) and forgets them.
void runCleanups();

// Runs the clean-up actions and ends the process with `status`, or by the
// stop signal when the host stopped the run meanwhile (QVScratch).
[[noreturn]] void exitWithStatus(int status);

// Prints `line` (one message) and ends the process with `status`.
[[noreturn]] void exitWithLine(std::string_view line, int status = 1);

}  // namespace QVExit
