#pragma once
// Scratch folders of a run, and runs the host stops.
//
// The host ends a run it no longer wants with SIGTERM, SIGINT or SIGHUP (the
// user quits or cancels). A run must not leave its scratch folders behind
// then: a docset's staging folder holds a copy of a whole documentation
// store, the self-test's folder copies of its databases.
//
// While a scratch folder is registered (`Folder`), these signals only note
// themselves: the handler stores the signal number and returns. The run
// notices it at its next stop point (`stopPoint`, `stopIfSignalled`), placed
// between two steps of its work where nothing is half done, removes its
// scratch folders there (with the rest of QVExit's clean-up actions) and
// ends by the same signal with its default action, so the host sees the
// status of a process that signal killed. With no scratch folder registered
// the signals keep their default action; a signal the starter ignores stays
// ignored. SIGKILL cannot be caught: what it leaves, the next run removes.
//
//   QVScratch::Folder staging(path);   // registered; create it now
//   for (...) { QVScratch::stopPoint("store", ++step); ... }
//   // ~Folder removes it
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/QVExit.h"

namespace QVScratch {

// Test hook: "<walk>:<step>:<file>". At that step of that walk the stop point
// writes the process id and a line feed to <file> and waits (at most a
// minute) for a stop signal, so that a test can stop a run at a known place.
// Read when a folder is registered while none is.
inline constexpr const char* kStopPauseVariable = "VANTEL_TEST_STOP_PAUSE";

// One scratch folder of the run, registered for as long as the object lives.
class Folder {
 public:
  // Registers `path` and removes what an interrupted run left there; the
  // caller creates the folder.
  explicit Folder(std::string path);
  // Removes the folder with everything in it; then, when a stop signal came
  // meanwhile, ends the run by it.
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  QVExit::CleanupToken cleanup_;
};

// The stop signal that came, 0 when none did.
int stopSignal();

// When a stop signal came: runs QVExit's clean-up actions (removing every
// scratch folder) and ends the process by that signal. Main thread only.
void stopIfSignalled();

// `stopIfSignalled` at step `step` (counted from 1) of the walk `walk`,
// where the test hook may pause.
void stopPoint(std::string_view walk, int64_t step);

// Ends the process by `signal` with the signal's default action.
[[noreturn]] void endBySignal(int signal);

}  // namespace QVScratch
