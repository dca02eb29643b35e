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
#include <pthread.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace QVScratch {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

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
#ifdef VANTEL_STOP_PAUSE_HOOK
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
  for (int slices = 0; slices < 12'000 && requestedSignal.load() == 0; ++slices) ::nanosleep(&slice, nullptr);
}

}  // namespace

Folder::Folder(std::string path) : path_(std::move(path)) {
  if (liveFolders.load() == 0) {
    installHandlers();
    pause = pauseFromEnvironment();
  }
  // Counted before anything is made there, so that a signal from now on
  // waits for the removal.
  ++liveFolders;
  cleanup_ = QVExit::registerCleanup([path = path_] {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  });
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

Folder::~Folder() {
  QVExit::unregisterCleanup(cleanup_);
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  --liveFolders;
  stopIfSignalled();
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
