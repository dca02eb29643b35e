/*
 * Exercises the entry point's pieces in-process rather than through a child run: option
 * registration, parse error lines, command dispatch, stored run settings, the default feed
 * location and how the program finds its own path. parsed builds a QVCommandLineParser, registers
 * the program's options and parses with a handler that only collects error lines, so tests can
 * inspect settings even after an error. The dispatch test passes recordingActions, whose callbacks
 * each write a summary string, and compares both the returned QVCommand and that string.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/QVEntryPoint.h"
#include "foundation/QVCommandLineParser.h"

using QVEntryPoint::QVCommand;

namespace {

// A settings object with the program's options, parsed from `arguments`.
// Parse reports are collected, since the program's own handler ends the process.
std::unique_ptr<QVCommandLineParser> parsed(const std::vector<std::string>& arguments,
                                            std::vector<std::string>* errorLines = nullptr) {
  // A fresh parser on each call, so no option state carries over between cases.
  auto settings = std::make_unique<QVCommandLineParser>();
  QVEntryPoint::registerOptions(*settings);
  settings->parseOptionsWithArguments(
      arguments, "Vantel",
      [&](GBParseFlag flag, const std::optional<std::string>& option, const std::optional<GBOptionValue>&, bool&) {
        // Non-error flags yield no line (see ParseErrorLines). When errorLines is null, error
        // lines are simply dropped.
        if (auto line = QVEntryPoint::parseErrorLine(flag, option); line && errorLines) errorLines->push_back(*line);
      });
  return settings;
}

// Renders an option value for comparison: "nil" when absent, YES or NO for a boolean, and the
// string in single quotes otherwise. For example, "--version 1.2.0" gives "'1.2.0'".
std::string describe(const std::optional<GBOptionValue>& value) {
  if (!value) return "nil";
  if (const bool* flag = std::get_if<bool>(&*value)) return *flag ? "YES" : "NO";
  return "'" + std::get<std::string>(*value) + "'";
}

// Actions that write down what they were handed instead of running a command.
QVEntryPoint::QVCommandActions recordingActions(std::string& record) {
  QVEntryPoint::QVCommandActions actions;
  // Each callback captures record by reference, so record must outlive the returned actions.
  // Whichever callback runs overwrites it.
  actions.generateDocC = [&](const std::string& input) { record = "generate-docc " + input; };
  actions.searchSwiftPackages = [&](const std::string& query) { record = "search " + query; };
  actions.versionsForSwiftPackageURL = [&](const std::string& url) { record = "versions " + url; };
  actions.generateDocCFromGit = [&](const std::string& url, const std::optional<GBOptionValue>& version) {
    record = "from-git " + url + " version " + describe(version);
  };
  actions.generate = [&](const std::string& output, bool isAnUpdate) {
    record = "generate " + output + (isAnUpdate ? " update" : "");
  };
  actions.checkForUpdate = [&](bool localOnly) { record = std::string("check-for-update") + (localOnly ? " local-only" : ""); };
  actions.printVersions = [&] { record = "version"; };
  actions.test = [&] { record = "test"; };
  actions.view = [&](const std::optional<std::string>& url) { record = "view " + url.value_or("nil"); };
  return actions;
}

// A Value option needs an argument, so "--name" alone reports a missing value. Optional and Switch
// options read as YES when given bare. Only Switch options also accept a "--no-" form, which is
// stored under the "no-" name as NO. The final "--no-url" check shows that a value option gets no
// negated form.
TEST(EntryPoint, RegistersEachOptionWithItsKind) {
  enum Kind { Value, Optional, Switch };
  const std::vector<std::pair<std::string, Kind>> options = {
      {"check-for-update", Switch}, {"local-only", Switch}, {"best-mirror", Value},
      {"quor-build-number", Value}, {"quor-path", Value}, {"generate", Switch},
      {"generate-docc", Switch}, {"generate-docc-from-git", Value}, {"dump", Switch},
      {"dump-to-html", Switch}, {"dump-to-json", Switch}, {"input", Value},
      {"search-swift-packages", Value}, {"versions-for-swift-package-url", Value}, {"output", Value},
      {"update", Switch}, {"view", Switch}, {"version", Optional},
      {"test", Switch}, {"url", Value},
  };
  for (const auto& [name, kind] : options) {
    SCOPED_TRACE(name);
    std::vector<std::string> errors;
    auto settings = parsed({"--" + name}, &errors);
    if (kind == Value) {
      EXPECT_EQ(errors, std::vector<std::string>{"Error: Missing value for command line option " + name + "!"});
    } else {
      EXPECT_TRUE(errors.empty());
      EXPECT_EQ(describe(settings->valueForOption(name)), "YES");
    }
    if (kind == Switch) {
      // errors still holds the lines from the first parse; it is empty here only because Switch
      // cases passed the check above.
      settings = parsed({"--no-" + name}, &errors);
      EXPECT_EQ(describe(settings->valueForOption("no-" + name)), "NO");
      EXPECT_TRUE(errors.empty());
    }
  }
  std::vector<std::string> errors;
  parsed({"--no-url"}, &errors);
  EXPECT_EQ(errors, std::vector<std::string>{"Error: Unknown command line option --no-url!"});
}

// Only MissingValue and UnknownOption produce a line. A missing value names the option bare, while
// an unknown option is echoed whole, "=a=b" included.
TEST(EntryPoint, ParseErrorLines) {
  EXPECT_EQ(QVEntryPoint::parseErrorLine(GBParseFlag::MissingValue, "url"),
            "Error: Missing value for command line option url!");
  EXPECT_EQ(QVEntryPoint::parseErrorLine(GBParseFlag::UnknownOption, "--url=a=b"),
            "Error: Unknown command line option --url=a=b!");
  EXPECT_EQ(QVEntryPoint::parseErrorLine(GBParseFlag::Argument, std::nullopt), std::nullopt);
  EXPECT_EQ(QVEntryPoint::parseErrorLine(GBParseFlag::Option, "view"), std::nullopt);
}

// The cases show a fixed priority that does not depend on argument order: generate-docc, search,
// versions, from-git, generate, check-for-update, version, test, view. Any other command given
// alongside a higher-priority one is ignored.
TEST(EntryPoint, DispatchRunsTheFirstCommandInOrder) {
  struct Case {
    std::vector<std::string> arguments;
    QVCommand command;
    std::string record;
  };
  // --version doubles as the from-git version: given bare it is YES, and given a value it is that
  // string. The values "0" and "no" switch the Version command off, yet "--version=0" still
  // reaches from-git as '0'. A leading stray argument makes dispatch choose nothing.
  const std::vector<Case> cases = {
      {{}, QVCommand::None, ""},
      {{"--dump", "--dump-to-html", "--dump-to-json", "--update", "--local-only"}, QVCommand::None, ""},
      {{"--generate", "--output", "/out", "--generate-docc", "--input", "/in"}, QVCommand::GenerateDocC, "generate-docc /in"},
      {{"--generate-docc", "--input", "/in", "--search-swift-packages", "q"}, QVCommand::GenerateDocC, "generate-docc /in"},
      {{"--search-swift-packages", "q", "--versions-for-swift-package-url", "u"}, QVCommand::SearchSwiftPackages, "search q"},
      {{"--search-swift-packages="}, QVCommand::SearchSwiftPackages, "search "},
      {{"--versions-for-swift-package-url", "u", "--generate-docc-from-git", "g"}, QVCommand::VersionsForSwiftPackageURL, "versions u"},
      {{"--generate-docc-from-git", "g", "--generate", "--output", "/o"}, QVCommand::GenerateDocCFromGit, "from-git g version nil"},
      {{"--generate-docc-from-git", "g", "--version", "1.2.0"}, QVCommand::GenerateDocCFromGit, "from-git g version '1.2.0'"},
      {{"--version", "--generate-docc-from-git", "g"}, QVCommand::GenerateDocCFromGit, "from-git g version YES"},
      {{"--generate-docc-from-git", "g", "--version=0"}, QVCommand::GenerateDocCFromGit, "from-git g version '0'"},
      {{"--generate-docc=no", "--generate", "--output", "/o"}, QVCommand::Generate, "generate /o"},
      {{"--generate", "--output", "/o", "--update", "--check-for-update"}, QVCommand::Generate, "generate /o update"},
      {{"--generate", "--output", "/o", "--update=no"}, QVCommand::Generate, "generate /o"},
      {{"--check-for-update", "--local-only", "--version"}, QVCommand::CheckForUpdate, "check-for-update local-only"},
      {{"--check-for-update", "--no-local-only", "--version"}, QVCommand::CheckForUpdate, "check-for-update"},
      {{"--version", "--test"}, QVCommand::Version, "version"},
      {{"--version=yes"}, QVCommand::Version, "version"},
      {{"--version", "0", "--test", "--view"}, QVCommand::Test, "test"},
      {{"--version", "0", "--view", "--url", "u"}, QVCommand::View, "view u"},
      {{"--version", "0"}, QVCommand::None, ""},
      {{"--version", "no"}, QVCommand::None, ""},
      {{"--view", "--test"}, QVCommand::Test, "test"},
      {{"--view"}, QVCommand::View, "view nil"},
      {{"--view", "--url", "quor-apple-api://load?a=b#c"}, QVCommand::View, "view quor-apple-api://load?a=b#c"},
      {{"--no-view", "--url", "u"}, QVCommand::None, ""},
      {{"--view=no", "--url", "u"}, QVCommand::None, ""},
      {{"stray", "--view", "--url", "u"}, QVCommand::None, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    std::string record;
    auto settings = parsed(c.arguments);
    // The actions object returned by recordingActions is a temporary that lives until the end of
    // this full expression, while record lives for the whole iteration.
    EXPECT_EQ(QVEntryPoint::dispatch(*settings, recordingActions(record)), c.command);
    EXPECT_EQ(record, c.record);
  }
}

TEST(EntryPoint, StoresRunSettings) {
  constexpr int64_t max = std::numeric_limits<int64_t>::max();
  constexpr int64_t min = std::numeric_limits<int64_t>::min();
  struct Case {
    std::vector<std::string> arguments;
    std::string mirror;
    int64_t buildNumber;
    std::optional<std::string> quorPath;
  };
  // Without --best-mirror, bestMirror is this constant.
  const std::string feed(QVEntryPoint::kDefaultFeedLocation);
  const std::vector<Case> cases = {
      {{}, feed, 0, std::nullopt},
      {{"--best-mirror", "http://mirror.invalid/feeds/"}, "https://mirror.invalid/feeds/", 0, std::nullopt},
      {{"--best-mirror", "http://a.invalid/?next=http://b.invalid/"}, "https://a.invalid/?next=https://b.invalid/", 0, std::nullopt},
      {{"--best-mirror", "https://mirror.invalid/"}, "https://mirror.invalid/", 0, std::nullopt},
      {{"--best-mirror", "HTTP://mirror.invalid/"}, "HTTP://mirror.invalid/", 0, std::nullopt},
      {{"--best-mirror", "ftp://mirror.invalid/"}, "ftp://mirror.invalid/", 0, std::nullopt},
      {{"--quor-build-number", "961"}, feed, 961, std::nullopt},
      {{"--quor-build-number", " 1013 (beta)"}, feed, 1013, std::nullopt},
      {{"--quor-build-number=-5"}, feed, -5, std::nullopt},
      {{"--quor-build-number", "latest"}, feed, 0, std::nullopt},
      {{"--quor-build-number", "99999999999999999999"}, feed, max, std::nullopt},
      {{"--quor-build-number=-99999999999999999999"}, feed, min, std::nullopt},
      {{"--quor-path", "/opt/Host App/host", "--quor-build-number", "1107"}, feed, 1107, "/opt/Host App/host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    auto settings = parsed(c.arguments);
    QVEntryPoint::storeRunSettings(*settings);
    EXPECT_EQ(settings->bestMirror(), c.mirror);
    EXPECT_EQ(settings->quorBuildNumber(), c.buildNumber);
    EXPECT_EQ(settings->quorPath(), c.quorPath);
    EXPECT_FALSE(settings->isDark());
  }
}

TEST(EntryPoint, DefaultFeedLocationIsAnHTTPSFeedsFolder) {
  const std::string feed(QVEntryPoint::kDefaultFeedLocation);
  EXPECT_TRUE(feed.starts_with("https://"));
  EXPECT_TRUE(feed.ends_with("/feeds/"));
  EXPECT_EQ(feed.find('/', 8), feed.size() - 7) << "the path is exactly /feeds/";
}

// An argument containing a slash is returned as given, unresolved. A bare name, an empty argument
// or no argument falls back to /proc/self/exe, which here is the test binary itself.
TEST(EntryPoint, OwnPathIsArgumentZeroUnlessFoundThroughPATH) {
  const std::string executable = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(QVEntryPoint::ownPathFromArgument("./Vantel"), "./Vantel");
  EXPECT_EQ(QVEntryPoint::ownPathFromArgument("tool/../tool/Vantel"), "tool/../tool/Vantel");
  EXPECT_EQ(QVEntryPoint::ownPathFromArgument("/opt/docset/Contents/Resources/Documents/Vantel"),
            "/opt/docset/Contents/Resources/Documents/Vantel");
  EXPECT_EQ(QVEntryPoint::ownPathFromArgument("Vantel"), executable);
  EXPECT_EQ(QVEntryPoint::ownPathFromArgument(""), executable);
  EXPECT_EQ(QVEntryPoint::ownPathFromArgument(std::nullopt), executable);
}

}  // namespace
