// The self-test walk over a classic store of 20,000 pages (1,000 with
// VANTEL_BENCH_SMALL=1), next to its floor measured in the same run: the
// classic renderer's htmlOutput over the same keys in a bare loop, testing
// mode on as in the walk. The walk adds the copies of the store databases,
// the resume file, the timing and the key audit of every page. Goal: the
// walk within 1.10 times the floor.
//
// Memory: the built program runs the self-test on the same store; its
// resident size when it reports the first thousand pages is compared with
// the peak of the whole run. Goal: the peak within 50 MB of the first.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/BenchStore.h"
#include "fixtures/StdoutCapture.h"
#include "fixtures/StoreEnvironment.h"
#include "fixtures/TestPaths.h"
#include "maintenance/QVTester.h"
#include "render/classic/QVViewer.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace vantel::test;

namespace {

constexpr double kNone = std::numeric_limits<double>::max();

struct Figures {
  double floor = kNone;  // best CPU seconds of one pass
  double walk = kNone;
  size_t keys = 0;
};

Figures& figures() {
  static Figures f;
  return f;
}

// The store, installed in a home folder with ~/Library, as the walk wants it.
struct Setup {
  StoreEnvironment env;
  std::optional<FixtureXcode> xcode;
  std::vector<std::string> keys;

  Setup() {
    fs::create_directories(env.home() / "Library");
    // The floor reads Xcode's store, the walk its indexed copies: both look
    // pages up by key through an index.
    xcode = env.installXcode("Applications/Xcode.app", classicBenchStoreOptions());
    std::printf("Built a classic store of %zu pages in %.2f s\n", xcode->store().pageKeys().size(),
                xcode->store().buildSeconds());
    keys = QVXcodeHelper::sharedXcodeHelper().allRequestKeys();
  }
  fs::path resumeFile() const { return env.home() / "Library/.quor_apple_vantel.plist"; }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_FloorBareRenderLoop(benchmark::State& state) {
  Setup& s = setup();
  QVXcodeHelper& store = QVXcodeHelper::sharedXcodeHelper();
  QVViewer& viewer = QVViewer::sharedClassicViewer();
  for (auto _ : state) {
    store.emptyDataCache();
    const double started = processCPUSeconds();
    viewer.setIsTesting(true);
    for (const std::string& key : s.keys) {
      if (key.starts_with("io")) continue;
      viewer.setUrl("quor-apple-api://load?request_key=" + key);
      benchmark::DoNotOptimize(viewer.htmlOutput());
    }
    figures().floor = std::min(figures().floor, processCPUSeconds() - started);
  }
  figures().keys = s.keys.size();
  state.counters["keys"] = static_cast<double>(s.keys.size());
}

void BM_SelfTestWalk(benchmark::State& state) {
  Setup& s = setup();
  QVXcodeHelper& store = QVXcodeHelper::sharedXcodeHelper();
  for (auto _ : state) {
    store.emptyDataCache();
    std::error_code ec;
    fs::remove(s.resumeFile(), ec);  // else every key is skipped
    const double started = processCPUSeconds();
    const std::string out = captureStdout([] { QVTester::sharedTester().test(); });
    figures().walk = std::min(figures().walk, processCPUSeconds() - started);
    if (out.find("Max inherit count was ") == std::string::npos) state.SkipWithError("the walk did not finish");
  }
}

BENCHMARK(BM_FloorBareRenderLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_SelfTestWalk)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

std::optional<long> statusKB(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return std::nullopt;
}

// The built program's self-test on the store: its resident size when it
// reports the first thousand pages, and its peak when it reports the last.
struct Memory {
  std::optional<long> afterThousandKB;
  std::optional<long> peakKB;
  int status = -1;
};

Memory measureProgram(const Setup& s) {
  std::error_code ec;
  fs::remove(s.resumeFile(), ec);
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::vector<std::string> environment = {"HOME=" + s.env.home().string()};
  for (char** variable = environ; *variable; ++variable) {
    const std::string_view entry = *variable;
    if (!entry.starts_with("HOME=") && !entry.starts_with("DEVELOPER_DIR=")) environment.emplace_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string program = plainToolProgram().string();
  std::string flag = "--test";
  char* argv[] = {program.data(), flag.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  Memory memory;
  if (rc != 0) {
    close(fds[0]);
    return memory;
  }
  FILE* out = fdopen(fds[0], "r");
  char* line = nullptr;
  size_t capacity = 0;
  // The program's high-water mark is its own from exec on, unlike the
  // peak wait4 reports, which counts this process's memory up to the exec.
  while (getline(&line, &capacity, out) > 0) {
    const std::string_view text(line);
    if (text.find(" left") == std::string_view::npos) continue;
    if (!memory.afterThousandKB) memory.afterThousandKB = statusKB(pid, "VmRSS");
    if (text.starts_with("0 left")) memory.peakKB = statusKB(pid, "VmHWM");
  }
  free(line);
  fclose(out);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  memory.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return memory;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const Figures& f = figures();
  if (f.floor != kNone && f.walk != kNone) {
    std::printf("Self-test walk over %zu keys: %.3f s CPU; floor, htmlOutput in a bare loop: %.3f s CPU\n", f.keys,
                f.walk, f.floor);
    std::printf("Walk %.3f times the floor (goal: at most 1.10)\n", f.walk / f.floor);
  }
  if (!benchSmall()) {
    const Memory memory = measureProgram(setup());
    if (memory.status == 0 && memory.afterThousandKB && memory.peakKB) {
      std::printf(
          "Memory of the built program's self-test: %.1f MB after 1,000 pages, peak %.1f MB, %.1f MB more (goal: at "
          "most 50 MB)\n",
          *memory.afterThousandKB / 1024.0, *memory.peakKB / 1024.0,
          (*memory.peakKB - *memory.afterThousandKB) / 1024.0);
    } else {
      std::printf("Memory of the built program's self-test: not measured (status %d)\n", memory.status);
    }
  }
  return 0;
}
