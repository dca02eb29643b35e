/*
 * run drives each invocation. It keeps descriptors 0 to 2 open, records the executable's path and
 * drops argument 0. It turns off stdout buffering, registers the option table, parses the rest,
 * stores the mirror, build number and host path in the shared QVCommandLineParser, then hands the
 * options to dispatch. dispatch tests the command options in a fixed order and calls only the
 * first matching entry of a QVCommandActions table; standardCommandActions binds each entry to the
 * shared indexers, helpers and viewers. Parse errors and missing absolute folders end the process
 * with status 1, so run returns 0 whenever it returns at all.
 */
#include "app/QVEntryPoint.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <utility>
#include <vector>

#include "app/QVSettleWait.h"
#include "app/QVViewCommand.h"
#include "docset/QVDocCIndexer.h"
#include "docset/QVDocsetWriter.h"
#include "docset/QVIndexer.h"
#include "docset/QVSwiftPackageHelper.h"
#include "foundation/QVCommandLineParser.h"
#include "foundation/QVExit.h"
#include "maintenance/QVTester.h"
#include "maintenance/QVUpdateChecker.h"

namespace QVEntryPoint {
namespace {

// Every "http://" becomes "https://" (the mirror is only ever reached over TLS).
std::string secureMirror(std::string mirror) {
  constexpr std::string_view plain = "http://";
  constexpr std::string_view secure = "https://";
  for (size_t at = mirror.find(plain); at != std::string::npos; at = mirror.find(plain, at + secure.size())) {
    mirror.replace(at, plain.size(), secure);
  }
  return mirror;
}

std::string absolutePathOrExit(const GBCommandLineParser& options, const std::string& option,
                               std::string_view errorLine) {
  std::optional<std::string> path = options.textForOption(option);
  // A missing option and a relative path both end the run with status 1: "out" fails, while
  // "/tmp/out" is returned unchanged.
  if (!path || !path->starts_with('/')) QVExit::exitWithLine(errorLine, 1);
  return *path;
}

}  // namespace

void registerOptions(GBCommandLineParser& parser) {
  using enum GBOptionRequirement;
  // Each name sits with its requirement in one table, and registration follows the array's order.
  static constexpr std::pair<const char*, GBOptionRequirement> kOptions[] = {
      {"check-for-update", Switch},
      {"local-only", Switch},
      {"best-mirror", Value},
      {"quor-build-number", Value},
      {"quor-path", Value},
      {"generate", Switch},
      {"generate-docc", Switch},
      {"generate-docc-from-git", Value},
      {"dump", Switch},          // registered so the host may pass it; nothing reads it
      {"dump-to-html", Switch},  // likewise
      {"dump-to-json", Switch},  // likewise
      {"input", Value},
      {"search-swift-packages", Value},
      {"versions-for-swift-package-url", Value},
      {"output", Value},
      {"update", Switch},
      {"view", Switch},
      {"version", OptionalValue},
      {"test", Switch},
      {"url", Value},
  };
  for (const auto& [name, requirement] : kOptions) parser.registerOption(name, requirement);
}

std::optional<std::string> parseErrorLine(GBParseFlag flag, const std::optional<std::string>& option) {
  switch (flag) {
    case GBParseFlag::MissingValue:
      // value_or("") keeps the line well formed when the parser reports no option name.
      return "Error: Missing value for command line option " + option.value_or("") + "!";
    case GBParseFlag::UnknownOption:
      return "Error: Unknown command line option " + option.value_or("") + "!";
    // Every other report, positional arguments included, lets parsing go on.
    default:
      return std::nullopt;
  }
}

void parseErrorHandler(GBParseFlag flag, const std::optional<std::string>& option,
                       const std::optional<GBOptionValue>& /*value*/, bool& /*stop*/) {
  if (std::optional<std::string> line = parseErrorLine(flag, option)) QVExit::exitWithLine(*line, 1);
}

std::string ownPathFromArgument(const std::optional<std::string>& argument0) {
  // An argument 0 such as "./tool" or "/usr/bin/tool" is used as given, even when it is relative.
  if (argument0 && argument0->find('/') != std::string::npos) return *argument0;
  // A bare name was found through PATH and says nothing about where the
  // files beside the program are.
  std::error_code error;
  // Reading this link works only where /proc exists; on failure the bare name is all that is left,
  // or "" when there was no argument 0.
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) return executable.string();
  return argument0.value_or("");
}

void storeRunSettings(QVCommandLineParser& settings) {
  std::optional<std::string> mirror = settings.textForOption("best-mirror");
  // Any given mirror is forced to https; without the option the built-in feed location is stored.
  settings.setBestMirror(mirror ? secureMirror(*mirror) : std::string(kDefaultFeedLocation));
  std::optional<std::string> buildNumber = settings.textForOption("quor-build-number");
  // A missing build number stores 0, which the view command treats as older than every host with a
  // theme.
  settings.setQuorBuildNumber(buildNumber ? GBCommandLineParser::integerValue(*buildNumber) : 0);
  settings.setQuorPath(settings.textForOption("quor-path"));
}

// When several command options are present, order decides. For example, --generate-docc-from-git U
// --version 2 runs the git build with version "2" and never reaches the Version branch, because
// the first match returns.
QVCommand dispatch(const GBCommandLineParser& options, const QVCommandActions& actions) {
  if (options.boolValueForOption("generate-docc")) {
    actions.generateDocC(absolutePathOrExit(options, "input", "Error: Missing --input absolute path!"));
    return QVCommand::GenerateDocC;
  }
  if (std::optional<std::string> query = options.textForOption("search-swift-packages")) {
    actions.searchSwiftPackages(*query);
    return QVCommand::SearchSwiftPackages;
  }
  if (std::optional<std::string> packageURL = options.textForOption("versions-for-swift-package-url")) {
    actions.versionsForSwiftPackageURL(*packageURL);
    return QVCommand::VersionsForSwiftPackageURL;
  }
  if (std::optional<std::string> gitURL = options.textForOption("generate-docc-from-git")) {
    actions.generateDocCFromGit(*gitURL, options.valueForOption("version"));
    return QVCommand::GenerateDocCFromGit;
  }
  if (options.boolValueForOption("generate")) {
    actions.generate(absolutePathOrExit(options, "output", "Error: Missing --output absolute path!"),
                     options.boolValueForOption("update"));
    return QVCommand::Generate;
  }
  if (options.boolValueForOption("check-for-update")) {
    // --local-only likewise matters only for the update check.
    actions.checkForUpdate(options.boolValueForOption("local-only"));
    return QVCommand::CheckForUpdate;
  }
  if (options.boolValueForOption("version")) {
    actions.printVersions();
    return QVCommand::Version;
  }
  if (options.boolValueForOption("test")) {
    actions.test();
    return QVCommand::Test;
  }
  if (options.boolValueForOption("view")) {
    actions.view(options.textForOption("url"));
    return QVCommand::View;
  }
  // With no command option the settings are still stored, and run returns 0 without doing anything
  // more.
  return QVCommand::None;
}

QVCommandActions standardCommandActions() {
  // No entry captures anything, so the table can be built fresh for each run and copied freely.
  QVCommandActions actions;
  actions.generateDocC = [](const std::string& inputFolder) {
    QVDocCIndexer indexer;
    indexer.setWorkingDir(inputFolder);
    // Another run's staging folder inside the archive keeps the archive
    // changing: a run that would find it busy says so before the wait.
    QVDocsetWriter::endIfBusy(indexer.docsetDir());
    // The archive may still be being written by the tool that makes it.
    QVSettleWait::waitForFolderToSettle(indexer.workingDir());
    // Indexing starts only after the busy check and the settle wait above have returned.
    indexer.startIndexing();
  };
  actions.searchSwiftPackages = [](const std::string& query) {
    QVSwiftPackageHelper::sharedPackageHelper().searchWithQuery(query);
  };
  actions.versionsForSwiftPackageURL = [](const std::string& packageURL) {
    QVSwiftPackageHelper::sharedPackageHelper().versionsForPackageURL(packageURL);
  };
  actions.generateDocCFromGit = [](const std::string& gitURL, const std::optional<GBOptionValue>& version) {
    QVSwiftPackageHelper::sharedPackageHelper().generateFromGit(gitURL, version);
  };
  actions.generate = [](const std::string& outputFolder, bool isAnUpdate) {
    QVIndexer& indexer = QVIndexer::sharedIndexer();
    // The flag is only ever set to true on the shared indexer; without --update it keeps whatever
    // it held.
    if (isAnUpdate) indexer.setIsAnUpdate(true);
    indexer.setWorkingDir(outputFolder);
    indexer.startIndexing();
  };
  actions.checkForUpdate = [](bool localOnly) {
    QVUpdateChecker& checker = QVUpdateChecker::sharedUpdateChecker();
    checker.setLocalOnly(localOnly);
    checker.checkForUpdate();
  };
  actions.printVersions = [] { QVUpdateChecker::sharedUpdateChecker().printVersions(); };
  actions.test = [] { QVTester::sharedTester().test(); };
  actions.view = [](const std::optional<std::string>& url) {
    // The view reads and writes the shared run settings, such as the dark flag, rather than a
    // copy.
    QVViewCommand::run(QVCommandLineParser::sharedParser(), url);
  };
  return actions;
}

// A standard stream the starter left closed would be taken by the next file
// the program opens (a database, a docset file), and messages would land in
// it. Hold each closed one with /dev/null instead.
static void holdClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    // A descriptor counts as closed only when fcntl fails with EBADF. Because of the short
    // circuit, errno is read only after fcntl has returned -1, and any other failure is left
    // alone.
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    // Lower standard descriptors are already held by the time fd is checked, so open normally
    // returns fd itself; dup2 covers any other result.
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

int run(int argc, char** argv) {
  holdClosedStandardStreams();
  // The copy lets argument 0 be removed without touching argv.
  std::vector<std::string> arguments(argv, argv + argc);
  QVCommandLineParser& settings = QVCommandLineParser::sharedParser();
  settings.setOwnPath(ownPathFromArgument(arguments.empty() ? std::nullopt : std::optional(arguments.front())));
  // The parser then sees only the options.
  if (!arguments.empty()) arguments.erase(arguments.begin());

  // Every message is written straight through; stdio must not hold anything back either.
  std::setvbuf(stdout, nullptr, _IONBF, 0);

  registerOptions(settings);
  // Parse errors exit inside the handler, so the steps below run only after a clean parse.
  settings.parseOptionsWithArguments(arguments, program_invocation_short_name, parseErrorHandler);
  // Settings are stored before dispatch because commands such as the DocC indexer read the build
  // number and own path from the shared parser.
  storeRunSettings(settings);
  // The returned command is discarded, so the exit status does not depend on which command ran.
  dispatch(settings, standardCommandActions());
  return 0;
}

}  // namespace QVEntryPoint
