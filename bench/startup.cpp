// What the host waits for before each page: the whole run of the program,
// from exec to exit. Measures the processor time (user + system, of the child
// alone) of
//   - `Vantel --version`,
//   - `Vantel --view` of the bundled sample's Circle page (shapes/circle.json
//     of a docset made from samples/Shapes.doccarchive in this run),
// next to the floor built beside this program: an empty C++ program linked
// against the libraries a page view needs. The three run in alternating
// rounds, so a change in the machine's load reaches all of them alike.
// Prints the medians, and each run's median / the floor's median with its
// goal: 1.5 or less for the version report, 2.0 or less for the view. Ends
// with status 1 when a goal is missed (not in the smoke run, which runs the
// sanitizer build, nor when the runs fail).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include "fixtures/TestPaths.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace vantel::test;

namespace {

struct Command {
  std::string label;
  std::vector<std::string> arguments;  // argument 0 is the program
  double goal = 0;                     // largest ratio to the floor; 0: none
};

double milliseconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) * 1e-3;
}

// Runs the command once, output to /dev/null; the child's processor time, or
// a negative number when it could not run or did not end with status 0.
double cpuTime(const Command& command, char** envp) {
  std::vector<char*> argv;
  for (const std::string& argument : command.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int error = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool smallRun() {
  const char* small = std::getenv("VANTEL_BENCH_SMALL");
  return small && *small && *small != '0';
}

// The sample archive as a docset, the way scripts/demo makes it: the archive
// copied (the docset goes inside it) and dated a minute back, since
// generate-docc waits for an archive that is still changing.
bool makeSampleDocset(const fs::path& archive, char** envp) {
  fs::copy(sourceDir() / "samples/Shapes.doccarchive", archive, fs::copy_options::recursive);
  fs::last_write_time(archive, fs::file_time_type::clock::now() - std::chrono::minutes(1));
  const Command generate{"generate-docc",
                         {plainToolProgram().string(), "--generate-docc", "--input", archive.string(),
                          "--quor-build-number", "1107"},
                         0};
  return cpuTime(generate, envp) >= 0;
}

}  // namespace

int main() {
  TempDir temp;
  // The runs' own home folder, so no settings of the machine's user count.
  const std::string home = "HOME=" + (temp.path() / "home").string();
  fs::create_directory(temp.path() / "home");
  std::vector<char*> envp;
  for (char** entry = environ; *entry; ++entry) {
    if (std::strncmp(*entry, "HOME=", 5) != 0) envp.push_back(*entry);
  }
  envp.push_back(const_cast<char*>(home.c_str()));
  envp.push_back(nullptr);

  const fs::path archive = temp.path() / "Shapes.doccarchive";
  if (!makeSampleDocset(archive, envp.data())) {
    std::fprintf(stderr, "startup: cannot make the sample docset with %s\n", plainToolProgram().c_str());
    return 1;
  }
  const std::string viewURL = "quor-apple-api://load?base_path=" + (archive / "Shapes.docset").string() +
                              "&docc_file=shapes/circle.json&language=swift";

  const std::vector<Command> commands = {
      {"floor (empty, the view's libraries)", {VANTEL_STARTUP_FLOOR}, 0},
      {"--version", {plainToolProgram().string(), "--version"}, 1.5},
      {"--view shapes/circle.json", {plainToolProgram().string(), "--view", "--url", viewURL}, 2.0},
  };
  std::vector<std::vector<double>> times(commands.size());
  const int warmUp = 5;
  const int rounds = smallRun() ? 3 : 301;
  for (int round = -warmUp; round < rounds; ++round) {
    // Each round starts with another command, so none always runs first.
    const size_t first = static_cast<size_t>(round + warmUp) % commands.size();
    for (size_t i = 0; i < commands.size(); ++i) {
      const size_t which = (first + i) % commands.size();
      const double time = cpuTime(commands[which], envp.data());
      if (time < 0) {
        std::fprintf(stderr, "startup: %s did not end with status 0\n", commands[which].label.c_str());
        return 1;
      }
      if (round >= 0) times[which].push_back(time);
    }
  }

  const double floor = median(times[0]);
  std::printf("startup: median processor time (user + system) over %d alternating rounds\n", rounds);
  bool met = true;
  for (size_t i = 0; i < commands.size(); ++i) {
    const Command& command = commands[i];
    const double time = median(times[i]);
    std::printf("  %-38s %7.2f ms", command.label.c_str(), time);
    if (command.goal > 0) {
      const double ratio = time / floor;
      std::printf("  %5.2f x floor (goal %.1f or less)", ratio, command.goal);
      met = met && ratio <= command.goal;
    }
    std::printf("\n");
  }
  return met || smallRun() ? 0 : 1;
}
