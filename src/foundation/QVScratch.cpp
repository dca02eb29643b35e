#include "foundation/QVScratch.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/QVFormat.h"

namespace fs = std::filesystem;

namespace QVScratch {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};

// Both are read by the signal handler, which may run on any thread; lock-free
// atomics are safe there.
std::atomic<int> requestedSignal{0};
std::atomic<int> liveFolders{0};  // changed on the main thread only
static_assert(std::atomic<int>::is_always_lock_free);

// Only async-signal-safe calls: sigaction, raise.
void onStopSignal(int signal) {
  int none = 0;
  requestedSignal.compare_exchange_strong(none, signal);
  // With no scratch folder left (or the last one going away at this moment,
  // too late to look at the flag) there is nothing to remove: the signal's
  // own action, at once. It is blocked while the handler runs and takes
  // effect as the handler returns.
  if (liveFolders.load() == 0) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
  }
}

void installHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal : kStopSignals) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int other : kStopSignals) sigaddset(&action.sa_mask, other);
    // The rest of the run goes on undisturbed until its next stop point.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
  }
}

struct Pause {
  std::string walk;
  int64_t step = 0;
  std::string marker;
};

std::optional<Pause> pause;  // the test hook, read with the first folder

std::optional<Pause> pauseFromEnvironment() {
#ifdef VANTEL_TEST_HOOKS
  const char* value = std::getenv(kStopPauseVariable);
  if (value == nullptr) return std::nullopt;
  const std::string_view text = value;
  const size_t first = text.find(':');
  const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  Pause parsed{std::string(text.substr(0, first)), 0, std::string(text.substr(second + 1))};
  const std::string_view step = text.substr(first + 1, second - first - 1);
  if (std::from_chars(step.data(), step.data() + step.size(), parsed.step).ec != std::errc()) return std::nullopt;
  return parsed;
#else
  // Programs built for users never pause for a test.
  return std::nullopt;
#endif
}

void waitForStopSignal(const std::string& marker) {
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    const std::string line = std::to_string(::getpid()) + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
  }
  const timespec slice{0, 5'000'000};
  // A test that lets the run go on instead removes the file.
  for (int slices = 0; slices < 12'000 && requestedSignal.load() == 0; ++slices) {
    if (::access(marker.c_str(), F_OK) != 0) return;
    ::nanosleep(&slice, nullptr);
  }
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `path` names the file open as `fd` now (a link at the name does not).
bool namesDescriptor(const std::string& path, int fd) {
  struct stat opened {}, named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && sameFile(opened, named);
}

// Gives the user's own folders in the tree at `path` the owner's full
// permission. Links are not followed, and nothing of another user changes.
void openUpOwnFolders(const std::string& path) {
  const uid_t self = ::geteuid();
  auto openUp = [self](const fs::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != self) return false;
    if ((info.st_mode & S_IRWXU) != S_IRWXU) ::chmod(folder.c_str(), (info.st_mode & 07777) | S_IRWXU);
    return true;
  };
  if (!openUp(path)) return;
  std::error_code ec;
  // A folder is opened up when the walk meets it, before it goes down into it.
  for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (it->symlink_status(ec).type() == fs::file_type::directory) openUp(it->path());
  }
}

// The lock file "<folder>.lock", opened (created) and locked for this run.
enum class LockResult { Taken, HeldByAnother, InTheWay, CannotMake };

// A failure of the system (descriptors, memory, space, the file system)
// rather than of what stands at a name.
bool systemFailure(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOSPC || error == EDQUOT ||
         error == EROFS || error == EIO || error == ENOLCK;
}

std::string lockFileOf(const std::string& folder) { return folder + ".lock"; }

LockResult takeLock(const std::string& lockPath, int& fd) {
  std::error_code ignored;
  fs::create_directories(fs::path(lockPath).parent_path(), ignored);
  // No link is followed, and opening a FIFO or a device neither waits nor
  // makes it the controlling terminal.
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  for (;;) {
    fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | kFlags, 0644);
    // A lock file this user may not write (another user's) locks as well
    // through a descriptor opened for reading.
    if (fd < 0 && errno == EACCES) fd = ::open(lockPath.c_str(), O_RDONLY | kFlags);
    if (fd < 0) {
      // Where no file can be made, no folder can be either. What stands
      // there and cannot be opened may be the lock of a live run.
      const int error = errno;
      struct stat there {};
      const bool standing = ::lstat(lockPath.c_str(), &there) == 0;
      return standing && !systemFailure(error) ? LockResult::InTheWay : LockResult::CannotMake;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      fd = -1;
      return LockResult::InTheWay;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      fd = -1;
      if (error == EINTR) continue;
      if (error == EWOULDBLOCK) return LockResult::HeldByAnother;
      return systemFailure(error) ? LockResult::CannotMake : LockResult::InTheWay;
    }
    // A run that ends removes its lock file while it still holds the lock; a
    // file opened just before that is locked in vain. Only the file that
    // carries the name now counts.
    if (namesDescriptor(lockPath, fd)) return LockResult::Taken;
    ::close(fd);
    fd = -1;
  }
}

// Removes the lock file held as `fd` while it is still held, so that no run
// takes the lock before the folder has gone; a run that opened the file
// just before finds its name gone and makes a new one (takeLock). Only this
// run's file goes: one that has since been replaced at the name stays, and
// so does one with content (a run's lock file is empty; that one was put
// there by someone else).
void removeLockFile(const std::string& lockPath, int fd) {
  struct stat locked {};
  if (::fstat(fd, &locked) == 0 && locked.st_size == 0 && namesDescriptor(lockPath, fd)) ::unlink(lockPath.c_str());
}

// The folders "<prefix>XXXXXX" no live run holds locked: what killed runs left.
void removeLeftovers(const std::string& prefix) {
  const fs::path pattern(prefix);
  const std::string start = pattern.filename().string();
  std::vector<std::string> candidates;
  std::error_code ec;
  for (fs::directory_iterator it(pattern.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() == start.size() + 6 && name.starts_with(start)) candidates.push_back(it->path().string());
  }
  for (const std::string& path : candidates) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && namesDescriptor(path, fd)) removeTree(path);
    ::close(fd);
  }
}

// Makes "<prefix>XXXXXX" and locks it (`lock`); empty when it cannot.
std::string makeUniqueFolder(const std::string& prefix, int& lock) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = prefix + "XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      ::rmdir(path.c_str());
      return {};
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && namesDescriptor(path, fd)) {
      lock = fd;
      return path;
    }
    // Another run, removing what killed runs left, took the folder before
    // this run locked it: that run removes it.
    ::close(fd);
  }
  return {};
}

}  // namespace

struct Folder::Held {
  std::string path;
  std::string lockFile;  // "<path>.lock" of a folder held one run at a time
  int lock = -1;         // on the lock file, or on the folder itself
  bool released = false;

  void release() {
    if (released) return;
    released = true;
    removeTree(path);
    if (lock >= 0) {
      if (!lockFile.empty()) removeLockFile(lockFile, lock);
      ::close(lock);
      lock = -1;
    }
  }
};

Folder::Folder(std::string path, Start start) : path_(std::move(path)) {
  registerFolder(-1, {});
  if (start == Start::Fresh) removeTree(path_);
}

Folder::Folder(std::string path, OneRunAtATime claim) : path_(std::move(path)) {
  // Nothing of the folder is touched before the lock is taken: what is
  // there may be the live work of another run.
  const std::string lockFile = lockFileOf(path_);
  int lock = -1;
  switch (takeLock(lockFile, lock)) {
    case LockResult::Taken:
      break;
    case LockResult::HeldByAnother:
      QVExit::exitWithLine(claim.busyLine, 1);
    case LockResult::InTheWay:
      QVExit::exitWithLine(QVFormat::format(claim.inTheWayFormat, {lockFile}), 1);
    case LockResult::CannotMake:
      QVExit::exitWithLine(claim.failedLine, 1);
  }
  registerFolder(lock, lockFile);
  // A new folder is never built on what an interrupted run left.
  if (!removeTree(path_)) QVExit::exitWithLine(claim.failedLine, 1);
}

Folder::Folder(const std::string& prefix, Unique) {
  removeLeftovers(prefix);
  int lock = -1;
  path_ = makeUniqueFolder(prefix, lock);
  if (!path_.empty()) registerFolder(lock, {});
}

void Folder::registerFolder(int lock, std::string lockFile) {
  if (liveFolders.load() == 0) {
    installHandlers();
    pause = pauseFromEnvironment();
  }
  // Counted before anything is made there, so that a signal from now on
  // waits for the removal.
  ++liveFolders;
  held_ = std::make_shared<Held>();
  held_->path = path_;
  held_->lockFile = std::move(lockFile);
  held_->lock = lock;
  cleanup_ = QVExit::registerCleanup([held = held_] { held->release(); });
}

Folder::~Folder() {
  if (!held_) return;
  QVExit::unregisterCleanup(cleanup_);
  held_->release();
  --liveFolders;
  stopIfSignalled();
}

bool anotherRunHolds(const std::string& path) {
  const int fd = ::open(lockFileOf(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  bool held = false;
  struct stat opened {};
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
    // A shared lock is refused while a run holds its exclusive one, and
    // goes with the descriptor.
    int result;
    while ((result = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
    }
    held = result != 0 && errno == EWOULDBLOCK;
  }
  ::close(fd);
  return held;
}

bool removeTree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (!ec) return true;
  openUpOwnFolders(path);
  fs::remove_all(path, ec);
  return !ec;
}

bool holdsFolders() { return liveFolders.load() > 0; }

void waitForDescriptor(int fd, short events) {
  // Ready at once: no wait, and no stop point.
  pollfd now{fd, events, 0};
  if (::poll(&now, 1, 0) != 0) return;
  sigset_t stops, previous;
  sigemptyset(&stops);
  for (const int signal : kStopSignals) sigaddset(&stops, signal);
  // A stop noted before the wait is seen here; one that comes later only
  // while ppoll waits, which it then ends. Once a second, in case the
  // signal went to another thread.
  pthread_sigmask(SIG_BLOCK, &stops, &previous);
  for (;;) {
    stopIfSignalled();
    pollfd waiting{fd, events, 0};
    const timespec second{1, 0};
    const int ready = ::ppoll(&waiting, 1, &second, &previous);
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

int stopSignal() { return requestedSignal.load(); }

void stopIfSignalled() {
  const int signal = requestedSignal.load();
  if (signal == 0) return;
  QVExit::runCleanups();
  endBySignal(signal);
}

void stopPoint(std::string_view walk, int64_t step) {
  if (pause && pause->step == step && pause->walk == walk) waitForStopSignal(pause->marker);
  stopIfSignalled();
}

void stopForClosedOutput() {
  if (liveFolders.load() == 0) return;
  int none = 0;
  requestedSignal.compare_exchange_strong(none, SIGPIPE);
  stopIfSignalled();
}

void endBySignal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);  // only when the signal could not end the process
}

}  // namespace QVScratch
