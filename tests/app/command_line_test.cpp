/*
 * Runs the built tool through runTool for each list of arguments and checks its exact standard
 * output and exit status, and that standard error is empty. expectRuns loops over the cases of
 * each test. The three tests cover parse errors that end the run with status 1, argument sets that
 * end with no output and status 0, and commands refused because a needed path or URL is missing,
 * relative or malformed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/TestPaths.h"

using vantel::test::runTool;

namespace {

// One expected run: the arguments after the program name, the whole expected standard output, and
// the exit status. Every case also expects empty standard error.
struct RunCase {
  std::vector<std::string> arguments;
  std::string out;
  int status;
};

void expectRuns(const std::vector<RunCase>& cases) {
  for (const RunCase& c : cases) {
    // Labels any failure with the printed argument list, since all cases of a test share one body.
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    auto result = runTool(c.arguments);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, "");
  }
}

// A well-formed view URL. It is used as a valid --url value and as the base for malformed
// variants.
const std::string kPage = "quor-apple-api://load?request_key=ls/documentation/x&language=swift";

// Each error line ends in a newline and gives status 1. A missing-value line names the option
// without its dashes, while an unknown-option line echoes the argument as typed, including any
// "=value".
TEST(CommandLine, ParseErrorsEndTheRunWithTheirLine) {
  expectRuns({
      {{"--url"}, "Error: Missing value for command line option url!\n", 1},
      {{"--view", "--url", "-x"}, "Error: Missing value for command line option url!\n", 1},
      {{"--url=" + kPage}, "Error: Unknown command line option --url=" + kPage + "!\n", 1},
      {{"-v"}, "Error: Unknown command line option -v!\n", 1},
      {{"-"}, "Error: Unknown command line option -!\n", 1},
      {{"--"}, "Error: Unknown command line option --!\n", 1},
      {{"--View"}, "Error: Unknown command line option --View!\n", 1},
      {{"--no-url=x"}, "Error: Unknown command line option --no-url=x!\n", 1},
      // The first error ends the run before later arguments are read.
      {{"--bogus", "--url"}, "Error: Unknown command line option --bogus!\n", 1},
      {{"--generate", "--best-mirror"}, "Error: Missing value for command line option best-mirror!\n", 1},
  });
}

// None of these reach a command that prints. A stray word before "--bogus" keeps that unknown
// option from being reported, and flags without a command are accepted silently.
TEST(CommandLine, QuietRuns) {
  expectRuns({
      {{}, "", 0},
      {{"stray", "--bogus", "--generate"}, "", 0},
      {{"--dump", "--dump-to-html", "--dump-to-json", "--update", "--local-only"}, "", 0},
      {{"--version", "0"}, "", 0},
      {{"--no-view", "--url", kPage}, "", 0},
      {{"--view=no", "--url", kPage}, "", 0},
      {{"--best-mirror", "http://mirror.invalid/", "--quor-build-number", "x", "--quor-path", "/host"}, "", 0},
  });
}

TEST(CommandLine, MissingOrRelativePathsAndURLsAreRefused) {
  const std::string noInput = "Error: Missing --input absolute path!\n";
  const std::string noOutput = "Error: Missing --output absolute path!\n";
  const std::string noURL = "Error: Missing --url quor-apple-api:// URL!\n";
  expectRuns({
      {{"--generate-docc"}, noInput, 1},
      {{"--generate-docc", "--input", "archive.doccarchive"}, noInput, 1},
      {{"--generate-docc", "--input", "rel", "--generate", "--output", "/tmp/out"}, noInput, 1},
      {{"--generate"}, noOutput, 1},
      {{"--generate", "--output", "relative/out"}, noOutput, 1},
      {{"--generate", "--output="}, noOutput, 1},
      {{"--view"}, noURL, 1},
      {{"--view", "--url", "#" + kPage}, noURL, 1},
      {{"--view", "--url", "QUOR-APPLE-API://load?request_key=ls/x"}, noURL, 1},
      {{"--view", "--url", "https://developer.invalid/documentation/x"}, noURL, 1},
      {{"--view", "--quor-build-number", "1107", "--url", "quor-apple-api:/load"}, noURL, 1},
  });
}

}  // namespace
