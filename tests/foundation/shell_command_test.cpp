// The one helper that runs a command through a shell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "fixtures/StdoutCapture.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVTask.h"

namespace {

constexpr std::string_view kWarning =
    "You shouldn't use stringOutputByRunningCommand in production. Use launchTaskWithLaunchPath instead\n";

// Runs the command with a home folder of its own, so that no personal login
// files take part, and answers its output and what was printed.
std::pair<std::string, std::string> run(const std::string& command) {
  vantel::test::TempDir home;
  std::optional<std::string> saved;
  if (const char* value = std::getenv("HOME")) saved = value;
  setenv("HOME", home.path().c_str(), 1);
  std::string output;
  const std::string printed =
      vantel::test::captureStdout([&] { output = QVTask::stringOutputByRunningCommand(command); });
  if (saved) {
    setenv("HOME", saved->c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  return {output, printed};
}

TEST(ShellCommand, AnswersTheOutputAndPrintsTheErrorText) {
  const auto [output, printed] = run("echo out; echo err >&2");
  EXPECT_EQ(output, "out\n");
  EXPECT_EQ(printed, std::string(kWarning) + "stringOutputByRunningCommand Error: err\n\n");
}

TEST(ShellCommand, OnlyTheWarningWithoutErrorText) {
  const auto [output, printed] = run("printf ' a\\nb '; exit 3");
  EXPECT_EQ(output, " a\nb ");  // untrimmed
  EXPECT_EQ(printed, kWarning);
}

TEST(ShellCommand, OutputThatIsNotUTF8IsReadAsMacOSRoman) {
  const auto [output, printed] = run("printf 'caf\\216'");
  EXPECT_EQ(output, "café");
  EXPECT_EQ(printed, kWarning);
}

}  // namespace
