/*
 * Checks both forms of QVTask::launchTaskWithLaunchPath: one collects only standard output and
 * trims it, the other collects output and error as they are. The tests cover exit statuses
 * including deaths by signal, an inherited SIGCHLD setting, arguments passed without a shell, an
 * empty standard input, floods on either pipe, the working folder, text decoding, failed launches
 * answering kLaunchFailed with one printed message, and background processes the child leaves
 * running. The last two tests pass Options to add environment variables and to start the child in
 * a new session.
 */
#include "foundation/QVTask.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures/StdoutCapture.h"
#include "fixtures/TestPaths.h"

namespace fs = std::filesystem;
using vantel::test::captureStdout;
using vantel::test::TempDir;

namespace {

// Preset into outputs to show whether a call wrote them; "end" rather than "untoucheduntouchedend"
// below shows output is replaced, not appended to.
const std::string kUntouched = "untouched";

// Runs a shell one-liner through the output-only runner.
int32_t runShell(const std::string& script, std::string* output,
                 const std::optional<std::string>& folder = std::nullopt) {
  return QVTask::launchTaskWithLaunchPath("/bin/sh", {"-c", script}, folder, output);
}

// Runs a shell one-liner through the output-and-error runner.
int32_t runShell(const std::string& script, std::string* output, std::string* error,
                 const std::optional<std::string>& folder = std::nullopt) {
  return QVTask::launchTaskWithLaunchPath("/bin/sh", {"-c", script}, folder, output, error);
}

TEST(QVTaskTest, OutputOnlyRunnerTrimsAndTheOtherDoesNot) {
  const std::string script = R"(printf '  \t line one\n line two \n\n'; printf ' warn \n' >&2)";
  std::string output;
  EXPECT_EQ(runShell(script, &output), 0);
  // Leading and trailing whitespace, including the tab and the blank lines, is cut while inner
  // spaces stay, and nothing from standard error appears.
  EXPECT_EQ(output, "line one\n line two");

  std::string out, err;
  EXPECT_EQ(runShell(script, &out, &err), 0);
  EXPECT_EQ(out, "  \t line one\n line two \n\n");
  EXPECT_EQ(err, " warn \n");
}

TEST(QVTaskTest, AnswersTheExitStatus) {
  struct Case {
    std::string script;
    int32_t status;
  };
  // A child killed by a signal answers 128 plus the signal number, e.g. SIGKILL, 9, gives 137.
  const Case cases[] = {
      {"exit 0", 0},
      {"exit 1", 1},
      {"exit 42", 42},
      {"exit 255", 255},
      {"kill -KILL $$", 128 + SIGKILL},
      {"kill -TERM $$", 128 + SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::string out, err;
    EXPECT_EQ(runShell(c.script, &out), c.status);
    EXPECT_EQ(runShell(c.script, &out, &err), c.status);
    // A null output pointer must still yield the status.
    EXPECT_EQ(runShell(c.script, nullptr), c.status);
    EXPECT_EQ(runShell(c.script, nullptr, nullptr), c.status);
  }
}

// Whoever started the program may have left SIGCHLD ignored (the setting
// survives exec); the system would then reap every child itself and leave no
// status to collect.
TEST(QVTaskTest, StatusSurvivesAnInheritedIgnoredChildSignal) {
  struct sigaction saved {};
  ASSERT_EQ(sigaction(SIGCHLD, nullptr, &saved), 0);
  struct Setting {
    const char* name;
    void (*handler)(int);
    int flags;
  };
  // SIG_IGN and SA_NOCLDWAIT each make the kernel reap children on its own.
  const Setting settings[] = {{"ignored", SIG_IGN, 0}, {"no child wait", SIG_DFL, SA_NOCLDWAIT}};
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.name);
    // A non-zero status too, so answering 0 for an already reaped child cannot pass.
    for (const int32_t status : {0, 3}) {
      struct sigaction inherited {};
      inherited.sa_handler = setting.handler;
      inherited.sa_flags = setting.flags;
      sigemptyset(&inherited.sa_mask);
      ASSERT_EQ(sigaction(SIGCHLD, &inherited, nullptr), 0);
      const std::string script = "echo ran; exit " + std::to_string(status);
      std::string output, out, err;
      EXPECT_EQ(runShell(script, &output), status);
      EXPECT_EQ(output, "ran");
      EXPECT_EQ(runShell(script, &out, &err), status);
      EXPECT_EQ(runShell(script, nullptr), status);
    }
  }
  sigaction(SIGCHLD, &saved, nullptr);
}

TEST(QVTaskTest, ArgumentsReachTheProgramAsTheyAre) {
  std::string output;
  // printf takes the first argument as its format and repeats it for the five others, so each
  // comes out followed by "|", the empty one as a bare "|"; a shell would have run $(touch pwned),
  // globbed * and split "a  b".
  const std::vector<std::string> arguments = {"%s|", "$(touch pwned)", "a  b", "*", "'\"", ""};
  TempDir folder;
  EXPECT_EQ(QVTask::launchTaskWithLaunchPath("/usr/bin/printf", arguments, folder.path().string(), &output), 0);
  EXPECT_EQ(output, "$(touch pwned)|a  b|*|'\"||");
  EXPECT_FALSE(fs::exists(folder.path() / "pwned"));
}

TEST(QVTaskTest, StandardInputIsEmpty) {
  std::string output = kUntouched;
  // cat ends only because standard input is at end of file at once; an open input would leave it
  // waiting.
  EXPECT_EQ(runShell("cat; echo end", &output), 0);
  EXPECT_EQ(output, "end");
  EXPECT_EQ(runShell("wc -c", &output), 0);
  EXPECT_EQ(output, "0");
}

TEST(QVTaskTest, AFloodOnOneStreamNeverStallsTheChild) {
  // 10 MiB, far beyond what a pipe buffers, so a runner that drains one stream only after the
  // other would block the child.
  constexpr size_t kFlood = 10 * 1024 * 1024;
  const std::string flood = "head -c " + std::to_string(kFlood) + " /dev/zero";

  std::string output;
  // The output-only runner must drain standard error as well, though it keeps none of it.
  EXPECT_EQ(runShell(flood + " >&2; echo done", &output), 0);
  EXPECT_EQ(output, "done");

  // Standard error fills first while standard output waits, and the other way round.
  std::string out, err;
  EXPECT_EQ(runShell(flood + " >&2; " + flood + "; echo done >&2", &out, &err), 0);
  EXPECT_EQ(out, std::string(kFlood, '\0'));
  // The flood plus the five bytes of "done\n".
  EXPECT_EQ(err.size(), kFlood + 5);
  EXPECT_TRUE(err.ends_with("done\n"));

  // With a null error pointer the output is still collected in full and status 3 comes through.
  EXPECT_EQ(runShell(flood + " | tr '\\0' x; exit 3", &out, nullptr), 3);
  EXPECT_EQ(out, std::string(kFlood, 'x'));
}

TEST(QVTaskTest, RunsInTheGivenFolder) {
  TempDir folder;
  vantel::test::writeFile(folder.path() / "marker.txt", "here");
  std::string output, out, err;
  EXPECT_EQ(runShell("pwd; cat marker.txt", &output, folder.path().string()), 0);
  EXPECT_EQ(output, fs::canonical(folder.path()).string() + "\nhere");
  EXPECT_EQ(runShell("cat marker.txt", &out, &err, folder.path().string()), 0);
  EXPECT_EQ(out, "here");
}

TEST(QVTaskTest, RelativeProgramPathCountsFromTheCallersFolder) {
  TempDir caller, elsewhere;
  vantel::test::writeFile(caller.path() / "tool.sh", "#!/bin/sh\necho ran in \"$PWD\"\n");
  fs::permissions(caller.path() / "tool.sh", fs::perms::owner_all);
  const fs::path previous = fs::current_path();
  fs::current_path(caller.path());
  std::string output;
  // "./tool.sh" exists only in the caller's folder, while $PWD shows the child runs in elsewhere.
  int32_t status = QVTask::launchTaskWithLaunchPath("./tool.sh", {}, elsewhere.path().string(), &output);
  fs::current_path(previous);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(output, "ran in " + elsewhere.path().string());
}

TEST(QVTaskTest, OutputIsUTF8WhenValidElseMacRoman) {
  struct Case {
    std::string script;  // printf escapes are octal
    std::string text;
  };
  // Decoding works on the joined output: a character split by the sleep must come out whole, and
  // when the bytes are not valid UTF-8 each is read as one Mac OS Roman character.
  const Case cases[] = {
      {R"(printf 'caf\303\251 \342\202\254')", "café €"},
      // A character split across two writes is joined again.
      {R"(printf '\303'; sleep 0.2; printf '\251')", "é"},
      {R"(printf '\342\202'; sleep 0.2; printf '\254')", "€"},
      // Not UTF-8: every byte is one Mac OS Roman character.
      {R"(printf 'caf\216 \200\245\377')", "café Ä•ˇ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::string output, out, err;
    EXPECT_EQ(runShell(c.script, &output), 0);
    EXPECT_EQ(output, c.text);
    EXPECT_EQ(runShell("{ " + c.script + "; } >&2", &out, &err), 0);
    EXPECT_EQ(err, c.text);
  }
}

TEST(QVTaskTest, EveryHighByteBecomesOneCharacter) {
  std::string script = "printf '";
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    char escape[8];
    // Octal escapes \200 to \377 cover all 128 high bytes, which together are not valid UTF-8.
    std::snprintf(escape, sizeof escape, "\\%03o", byte);
    script += escape;
  }
  script += "'";
  std::string out, err;
  ASSERT_EQ(runShell(script, &out, &err), 0);
  // 0x80-0xFF decode to characters of two or three UTF-8 bytes each.
  size_t characters = 0;
  // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), that is, characters.
  for (unsigned char c : out) characters += (c & 0xC0) != 0x80;
  EXPECT_EQ(characters, 128u);
  EXPECT_TRUE(out.starts_with("ÄÅÇÉÑÖÜ"));
  EXPECT_TRUE(out.ends_with("¯˘˙˚¸˝˛ˇ"));
}

TEST(QVTaskTest, AProgramThatCannotRunAnswersMinus31AndOneMessage) {
  TempDir folder;
  vantel::test::writeFile(folder.path() / "plain.txt", "echo not executable\n");
  const std::string missingFolder = (folder.path() / "nowhere").string();
  struct Case {
    std::string program;
    std::optional<std::string> folder;
  };
  // A missing program, a file without execute permission, a folder, an empty path, and a valid
  // program with a missing working folder; each must leave the outputs untouched.
  const Case cases[] = {
      {"/nonexistent/program", std::nullopt},
      {(folder.path() / "plain.txt").string(), std::nullopt},
      {folder.path().string(), std::nullopt},
      {"", std::nullopt},
      {"/bin/sh", missingFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    std::string output = kUntouched, error = kUntouched;
    int32_t status = 0;
    std::string printed = captureStdout([&] {
      status = QVTask::launchTaskWithLaunchPath(c.program, {"-c", "true"}, c.folder, &output);
    });
    EXPECT_EQ(status, QVTask::kLaunchFailed);
    EXPECT_EQ(output, kUntouched);
    // One message: the reason naming what failed, then the call stack.
    EXPECT_NE(printed.find(c.folder ? *c.folder : c.program), std::string::npos) << printed;
    EXPECT_GT(std::count(printed.begin(), printed.end(), '\n'), 2);
    EXPECT_TRUE(printed.ends_with(")\n")) << printed;

    printed = captureStdout([&] {
      status = QVTask::launchTaskWithLaunchPath(c.program, {"-c", "true"}, c.folder, &output, &error);
    });
    EXPECT_EQ(status, QVTask::kLaunchFailed);
    EXPECT_EQ(output, kUntouched);
    EXPECT_EQ(error, kUntouched);
    EXPECT_FALSE(printed.empty());
  }
}

TEST(QVTaskTest, DoesNotWaitForWhatTheChildLeftRunning) {
  // The background sleeper keeps both pipes open after the shell has ended.
  std::string out, err;
  const auto start = std::chrono::steady_clock::now();
  // $! is the sleeper's pid; the runner must return once the shell exits although the sleeper
  // still holds both pipes, and 20 seconds stays well under its 30.
  EXPECT_EQ(runShell("sleep 30 & echo $!; echo gone >&2", &out, &err), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(err, "gone\n");
  const pid_t sleeper = std::stoi(out);
  ASSERT_GT(sleeper, 0);
  // Kills the sleeper so it does not outlive the test.
  kill(sleeper, SIGKILL);
}

}  // namespace

TEST(QVTaskTest, OptionsSetVariablesOnTopOfTheOwnEnvironment) {
  setenv("VANTEL_TASK_KEPT", "kept", 1);
  setenv("VANTEL_TASK_REPLACED", "old", 1);
  QVTask::Options options;
  options.environment = {{"VANTEL_TASK_REPLACED", "new value"}, {"VANTEL_TASK_ADDED", "a=b"}};
  // grep -c counts matching lines, so 1 shows the replaced variable appears once rather than
  // twice; "a=b" shows a value may contain "=".
  const std::string script = R"(printf '%s|%s|%s|' "$VANTEL_TASK_KEPT" "$VANTEL_TASK_REPLACED" "$VANTEL_TASK_ADDED";)"
                             R"( env | grep -c '^VANTEL_TASK_REPLACED=')";
  std::string output, out, err;
  EXPECT_EQ(QVTask::launchTaskWithLaunchPath("/bin/sh", {"-c", script}, std::nullopt, &output, options), 0);
  // The output-only runner trims grep's newline; the other keeps it.
  EXPECT_EQ(output, "kept|new value|a=b|1");
  EXPECT_EQ(QVTask::launchTaskWithLaunchPath("/bin/sh", {"-c", script}, std::nullopt, &out, &err, options), 0);
  EXPECT_EQ(out, "kept|new value|a=b|1\n");
  // The program's own environment is left as it was.
  EXPECT_STREQ(getenv("VANTEL_TASK_REPLACED"), "old");
  EXPECT_EQ(getenv("VANTEL_TASK_ADDED"), nullptr);
  unsetenv("VANTEL_TASK_KEPT");
  unsetenv("VANTEL_TASK_REPLACED");
}

TEST(QVTaskTest, ANewSessionLeavesTheChildWithoutATerminal) {
  // Field 6 of /proc/<pid>/stat is the session, field 7 the controlling
  // terminal (0 for none).
  const std::string script = R"(set -- $(cat /proc/$$/stat); echo "$1 $6 $7")";
  for (bool newSession : {false, true}) {
    SCOPED_TRACE(newSession);
    QVTask::Options options;
    options.newSession = newSession;
    std::string out, err;
    ASSERT_EQ(QVTask::launchTaskWithLaunchPath("/bin/sh", {"-c", script}, std::nullopt, &out, &err, options), 0);
    std::istringstream fields(out);
    // terminal starts at -1 so a failed parse cannot pass as "no terminal".
    long pid = 0, session = 0, terminal = -1;
    fields >> pid >> session >> terminal;
    if (newSession) {
      // A new session is led by the child, so its session id equals its pid.
      EXPECT_EQ(session, pid);
      EXPECT_EQ(terminal, 0);
    } else {
      // Otherwise the child stays in the test's own session.
      EXPECT_EQ(session, static_cast<long>(getsid(0)));
    }
  }
}
