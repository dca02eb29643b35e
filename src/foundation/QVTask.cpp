#include "foundation/QVTask.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "foundation/QVOutput.h"
#include "foundation/QVScratch.h"
#include "foundation/QVString.h"

extern char** environ;

namespace QVTask {
namespace {

// How often a child that has gone quiet is checked for having ended. Its
// pipes normally report the end at once; this only matters when a process it
// left behind still holds them open.
constexpr int kExitCheckMilliseconds = 10;

// How long a child the run stops is given to end on SIGTERM before SIGKILL.
constexpr int kStopGraceChecks = 50;  // of kExitCheckMilliseconds

// The one message of a child that could not be run: the reason, then the call
// stack on the following lines.
int32_t reportLaunchFailure(const std::string& reason) {
  QVOutput::printLine(reason + " " + QVString::callStackDescription());
  return kLaunchFailed;
}

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~FileDescriptor() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  FileDescriptor readEnd, writeEnd;
  bool open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd = FileDescriptor(fds[0]);
    writeEnd = FileDescriptor(fds[1]);
    return true;
  }
};

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
    // The child starts with no blocked signals and with a broken pipe ending
    // it, whatever this process has chosen for itself.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  void changeDirectory(const std::string& path) { posix_spawn_file_actions_addchdir_np(&actions_, path.c_str()); }
  void openNull(int target, int flags) { posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", flags, 0); }
  void attach(int fd, int target) { posix_spawn_file_actions_adddup2(&actions_, fd, target); }

  void startNewSession() {
    short flags = 0;
    posix_spawnattr_getflags(&attributes_, &flags);
    posix_spawnattr_setflags(&attributes_, static_cast<short>(flags | POSIX_SPAWN_SETSID));
  }

  int spawn(pid_t* pid, const std::string& path, char* const argv[], char* const envp[]) {
    return posix_spawn(pid, path.c_str(), &actions_, &attributes_, argv, envp);
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// The program's own environment with `changes` applied, as "NAME=value" texts.
std::vector<std::string> childEnvironment(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text = *entry;
    const std::string_view name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(changes.begin(), changes.end(),
                                      [&](const auto& change) { return change.first == name; });
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [name, value] : changes) entries.push_back(name + "=" + value);
  return entries;
}

int32_t statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return 1;
}

void sleepOneCheck() {
  const timespec check{0, kExitCheckMilliseconds * 1'000'000L};
  ::nanosleep(&check, nullptr);
}

// The host stopped the run while the child runs (QVScratch): the child must
// not outlive the run, nor go on writing into a scratch folder the stop
// removes. A child in a session of its own is its process group's leader, so
// what it started goes with it. SIGTERM first, so that it can tidy up; SIGKILL
// for whatever is left after a short grace. Then the run stops.
[[noreturn]] void stopWithChild(pid_t pid, bool ownGroup) {
  ::kill(ownGroup ? -pid : pid, SIGTERM);
  bool ended = false;
  for (int check = 0; check < kStopGraceChecks && !ended; ++check) {
    int waitStatus = 0;
    const pid_t answer = waitpid(pid, &waitStatus, WNOHANG);
    ended = answer == pid || (answer < 0 && errno != EINTR);
    if (!ended) sleepOneCheck();
  }
  // The group's number stays taken while any member lives, so this reaches
  // only the child's own stragglers. A child reaped above has freed its
  // number, which another process may have by now: it is not signalled.
  if (ownGroup) {
    ::kill(-pid, SIGKILL);
  } else if (!ended) {
    ::kill(pid, SIGKILL);
  }
  if (!ended) {
    int waitStatus = 0;
    while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
  }
  QVScratch::stopIfSignalled();
  _exit(1);  // not reached: a stop was requested
}

// Waits for the child's end, a stop point every check.
int32_t waitFor(pid_t pid, bool ownGroup) {
  for (;;) {
    int waitStatus = 0;
    const pid_t answer = waitpid(pid, &waitStatus, WNOHANG);
    if (answer == pid) return statusOf(waitStatus);
    if (answer < 0 && errno != EINTR) return 1;
    if (QVScratch::stopSignal() != 0) stopWithChild(pid, ownGroup);
    sleepOneCheck();
  }
}

// Reads whatever a pipe holds right now; false at its end.
bool readAvailable(int fd, std::string& sink) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      sink.append(buffer, static_cast<size_t>(n));
      if (static_cast<size_t>(n) < sizeof buffer) return true;
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN;  // any other error ends the stream
  }
}

// Drains the child's pipes together until both end, then collects the child.
// When the child has ended while something it started still holds a pipe
// open, what the child wrote is already in the pipe: that is taken, and the
// straggler is not waited for.
int32_t drainAndWait(pid_t pid, bool ownGroup, std::vector<std::pair<FileDescriptor, std::string*>>& streams) {
  for (auto& [fd, sink] : streams) fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
  std::vector<pollfd> fds;
  for (auto& [fd, sink] : streams) fds.push_back({fd.get(), POLLIN, 0});
  size_t open = fds.size();
  while (open > 0) {
    int ready = poll(fds.data(), fds.size(), kExitCheckMilliseconds);
    if (ready < 0 && errno != EINTR) break;
    if (QVScratch::stopSignal() != 0) stopWithChild(pid, ownGroup);
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (!readAvailable(fds[i].fd, *streams[i].second)) {
        fds[i].fd = -1;
        --open;
      }
    }
    if (open == 0) break;
    int waitStatus = 0;
    pid_t ended = waitpid(pid, &waitStatus, WNOHANG);
    if (ended == pid) {
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].fd >= 0) readAvailable(fds[i].fd, *streams[i].second);
      }
      return statusOf(waitStatus);
    }
  }
  for (auto& [fd, sink] : streams) fd.reset();
  return waitFor(pid, ownGroup);
}

// A child's status can only be collected while SIGCHLD is neither ignored nor
// set not to wait: either makes the system reap children itself, and both
// survive exec, so whoever started the program may have left them so.
void keepChildStatuses() {
  struct sigaction current {};
  if (sigaction(SIGCHLD, nullptr, &current) != 0) return;
  const bool ignored = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
  if (!ignored && !(current.sa_flags & SA_NOCLDWAIT)) return;
  if (ignored) current.sa_handler = SIG_DFL;
  current.sa_flags &= ~SA_NOCLDWAIT;
  sigaction(SIGCHLD, &current, nullptr);
}

// Starts the child and waits for its end. `outBytes` and `errBytes` receive
// the raw bytes of the captured streams.
int32_t run(const std::string& launchPath, const std::vector<std::string>& arguments,
            const std::optional<std::string>& currentDirectory, const Options& options, bool captureOut,
            bool captureErr, std::string& outBytes, std::string& errBytes) {
  keepChildStatuses();
  std::error_code ec;
  // The child changes folder before it starts the program, so a relative
  // program path is fixed against the caller's folder first.
  std::string program = std::filesystem::absolute(launchPath, ec).string();
  if (ec || launchPath.empty()) return reportLaunchFailure("Launch path not accessible: \"" + launchPath + "\"");
  if (currentDirectory) {
    struct stat info {};
    if (::stat(currentDirectory->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      return reportLaunchFailure("Working folder does not exist: \"" + *currentDirectory + "\"");
    }
  }

  Pipe out, err;
  if ((captureOut && !out.open()) || (captureErr && !err.open())) {
    return reportLaunchFailure("Cannot create a pipe for \"" + program + "\": " + std::strerror(errno));
  }
  SpawnSetup setup;
  if (currentDirectory) setup.changeDirectory(*currentDirectory);
  setup.openNull(STDIN_FILENO, O_RDONLY);
  if (captureOut) {
    setup.attach(out.writeEnd.get(), STDOUT_FILENO);
  } else {
    setup.openNull(STDOUT_FILENO, O_WRONLY);
  }
  if (captureErr) {
    setup.attach(err.writeEnd.get(), STDERR_FILENO);
  } else {
    setup.openNull(STDERR_FILENO, O_WRONLY);
  }

  std::vector<std::string> argumentStrings;
  argumentStrings.reserve(arguments.size() + 1);
  argumentStrings.push_back(program);
  argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argumentStrings) argv.push_back(argument.data());
  argv.push_back(nullptr);

  if (options.newSession) setup.startNewSession();
  std::vector<std::string> environmentStrings;
  std::vector<char*> envp;
  if (!options.environment.empty()) {
    environmentStrings = childEnvironment(options.environment);
    for (std::string& entry : environmentStrings) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }

  pid_t pid = 0;
  int rc = setup.spawn(&pid, program, argv.data(), envp.empty() ? environ : envp.data());
  if (rc != 0) return reportLaunchFailure("Cannot run \"" + program + "\": " + std::strerror(rc));
  out.writeEnd.reset();
  err.writeEnd.reset();

  std::vector<std::pair<FileDescriptor, std::string*>> streams;
  if (captureOut) streams.emplace_back(std::move(out.readEnd), &outBytes);
  if (captureErr) streams.emplace_back(std::move(err.readEnd), &errBytes);
  if (streams.empty()) return waitFor(pid, options.newSession);
  return drainAndWait(pid, options.newSession, streams);
}

}  // namespace

int32_t launchTaskWithLaunchPath(const std::string& launchPath, const std::vector<std::string>& arguments,
                                 const std::optional<std::string>& currentDirectory, std::string* output,
                                 const Options& options) {
  std::string outBytes, errBytes;
  int32_t status =
      run(launchPath, arguments, currentDirectory, options, output != nullptr, false, outBytes, errBytes);
  if (status != kLaunchFailed && output) {
    *output = QVString::trimWhitespace(QVString::decodeUTF8OrMacRoman(outBytes));
  }
  return status;
}

int32_t launchTaskWithLaunchPath(const std::string& launchPath, const std::vector<std::string>& arguments,
                                 const std::optional<std::string>& currentDirectory, std::string* output,
                                 std::string* error, const Options& options) {
  std::string outBytes, errBytes;
  int32_t status = run(launchPath, arguments, currentDirectory, options, output != nullptr, error != nullptr,
                       outBytes, errBytes);
  if (status != kLaunchFailed) {
    if (output) *output = QVString::decodeUTF8OrMacRoman(outBytes);
    if (error) *error = QVString::decodeUTF8OrMacRoman(errBytes);
  }
  return status;
}

}  // namespace QVTask
