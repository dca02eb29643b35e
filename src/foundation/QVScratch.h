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
// Waits that can last are stop points too: a child program (QVTask, which
// ends the child first), a network transfer (QVHTTP, QVURL), each checked
// at least once a second, and a line the host does not read (QVOutput
// waits for room in its output with `waitForDescriptor`). The handlers let
// interrupted system calls restart, so that no other call of the run (a
// database, a file copy, libcurl) sees a stop as an error of its own.
//
// A host that goes away closes the pipe it read standard output from. The
// run's next line then meets SIGPIPE, and a write that fails with EPIPE
// (SIGPIPE ignored by the starter, or during a transfer, where libcurl
// ignores it). While scratch folders exist both are a stop like the others:
// the folders go, and the run ends killed by SIGPIPE, as a run without
// scratch folders ends at that line.
//
//   QVScratch::Folder staging(path);   // registered; create it now
//   for (...) { QVScratch::stopPoint("store", ++step); ... }
//   // ~Folder removes it
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/QVExit.h"

namespace QVScratch {

// Test hook, read by test builds only: "<walk>:<step>:<file>". At that step of that walk the stop point
// writes the process id and a line feed to <file> and waits (at most a
// minute) for a stop signal, so that a test can stop a run at a known place,
// or until <file> is removed, so that a test can act while a run is there.
// Read when a folder is registered while none is.
inline constexpr const char* kStopPauseVariable = "VANTEL_TEST_STOP_PAUSE";

// One scratch folder of the run, registered for as long as the object lives.
class Folder {
 public:
  // What is at the path when the folder is registered.
  enum class Start {
    Fresh,    // what an interrupted run left there: removed now; the caller creates the folder
    Adopted,  // a folder this run has just made and filled
  };
  // A folder whose name every run that makes the same result uses, such as a
  // docset's staging folder: only one run at a time may hold it. The lines a
  // run ends with (status 1) when it cannot hold it.
  struct OneRunAtATime {
    std::string_view busyLine;    // a live run holds the folder
    std::string_view failedLine;  // no lock file can be made or opened beside it (a full disk, no descriptors)
    // Something this run cannot lock stands at the lock file's name (a
    // folder, a link, another user's file it may not open); "%@" is that path.
    std::string_view inTheWayFormat;
  };
  // A folder of this run alone, made at once under a name no other run uses.
  struct Unique {};

  explicit Folder(std::string path, Start start = Start::Fresh);
  // Before anything at `path` is touched, takes an exclusive lock on the file
  // "<path>.lock" beside it, held while the object lives and removed with the
  // folder. When the lock cannot be taken, this run ends at once with one of
  // `claim`'s lines and touches nothing at `path`, which may be the live work
  // of another run: what stands at the lock file's name stays as it is. The
  // system releases a lock with the process that held it, so a lock file a
  // killed run left holds nothing up. What an interrupted run left at `path`
  // is removed; when it cannot be, the run ends with `claim.failedLine`.
  Folder(std::string path, OneRunAtATime claim);
  // Makes the folder "<prefix>XXXXXX" (six characters that make the name
  // unique, as mkdtemp makes them), holding a lock on the folder itself while
  // the object lives, after removing the folders of that pattern no live run
  // holds: what killed runs left. The path is empty when no folder can be
  // made (its parent folder is missing, say).
  Folder(const std::string& prefix, Unique);
  // Removes the folder with everything in it (and its lock); then, when a
  // stop signal came meanwhile, ends the run by it.
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::string& path() const { return path_; }

 private:
  struct Held;
  void registerFolder(int lock, std::string lockFile);

  std::string path_;
  // Shared with the clean-up action, so that the folder and its lock go once,
  // whichever of the two comes first. Null while nothing is registered.
  std::shared_ptr<Held> held_;
  QVExit::CleanupToken cleanup_ = 0;
};

// Whether a live run holds the folder at `path` claimed with
// `Folder::OneRunAtATime`. Creates, removes and keeps nothing, so that a run
// can ask before it waits for anything.
bool anotherRunHolds(const std::string& path);

// Removes the file or folder at `path` with everything in it, following no
// link. Only for the program's own folders (a scratch folder, the docset a
// new one replaced): where that fails, those of its folders the user owns
// are made writable and the removal is tried again, so that a docset the
// user made read-only still goes. False when something stays.
bool removeTree(const std::string& path);

// Whether a scratch folder is registered now, so that stops wait for a stop point.
bool holdsFolders();

// Waits until the descriptor `fd` is ready for `events` (as poll(2) says;
// also when it reports an error). A wait is a stop point: a stop signal that
// came before it or comes during it ends the run (`stopIfSignalled`). A
// descriptor ready at once is no wait.
void waitForDescriptor(int fd, short events);

// The stop signal that came, 0 when none did.
int stopSignal();

// When a stop signal came: runs QVExit's clean-up actions (removing every
// scratch folder) and ends the process by that signal. Main thread only.
void stopIfSignalled();

// `stopIfSignalled` at step `step` (counted from 1) of the walk `walk`,
// where the test hook may pause.
void stopPoint(std::string_view walk, int64_t step);

// A write to standard output failed with EPIPE: with scratch folders
// registered, a stop by SIGPIPE at once; otherwise nothing.
void stopForClosedOutput();

// Ends the process by `signal` with the signal's default action.
[[noreturn]] void endBySignal(int signal);

}  // namespace QVScratch
