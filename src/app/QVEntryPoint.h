#pragma once
// The spine of every run: register the options, parse the command line, store
// the run-wide settings and run the first command whose option is present.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/GBCommandLineParser.h"

class QVCommandLineParser;

namespace QVEntryPoint {

// Where the update feed and archives live unless the host names a mirror.
inline constexpr std::string_view kDefaultFeedLocation = "https://updates.vantel.invalid/feeds/";

// Runs the program; answers the exit status (commands that end the process
// themselves do not return).
int run(int argc, char** argv);

// Registers the program's 20 options, in the order the host knows them.
void registerOptions(GBCommandLineParser& parser);

// The line that ends the run for a parse report, nullopt for reports the
// program ignores (positional arguments have no meaning to it).
std::optional<std::string> parseErrorLine(GBParseFlag flag, const std::optional<std::string>& option);
// The parser's report block: prints the line of a missing value or an unknown
// option and ends the process with status 1.
void parseErrorHandler(GBParseFlag flag, const std::optional<std::string>& option,
                       const std::optional<GBOptionValue>& value, bool& stop);

// The executable's path from argument 0: argument 0 itself when it holds a
// "/", else (the program was found through PATH) the running executable.
std::string ownPathFromArgument(const std::optional<std::string>& argument0);

// Stores the best mirror, the host build number and the host path from the
// parsed options, whether or not a command follows.
void storeRunSettings(QVCommandLineParser& settings);

// The commands, in the order the dispatch tries them.
enum class QVCommand {
  None,
  GenerateDocC,
  SearchSwiftPackages,
  VersionsForSwiftPackageURL,
  GenerateDocCFromGit,
  Generate,
  CheckForUpdate,
  Version,
  Test,
  View,
};

// What each command does with what the command line gave it.
struct QVCommandActions {
  std::function<void(const std::string& inputFolder)> generateDocC;
  std::function<void(const std::string& query)> searchSwiftPackages;
  std::function<void(const std::string& packageURL)> versionsForSwiftPackageURL;
  // `version` is the version option as given: a text, YES for a bare option, or nullopt.
  std::function<void(const std::string& gitURL, const std::optional<GBOptionValue>& version)> generateDocCFromGit;
  std::function<void(const std::string& outputFolder, bool isAnUpdate)> generate;
  std::function<void(bool localOnly)> checkForUpdate;
  std::function<void()> printVersions;
  std::function<void()> test;
  std::function<void(const std::optional<std::string>& url)> view;
};

// The program's own commands.
QVCommandActions standardCommandActions();

// Runs the first command whose option is present and answers which one ran.
// A missing or relative folder for generate-docc or generate ends the process
// with its error line and status 1.
QVCommand dispatch(const GBCommandLineParser& options, const QVCommandActions& actions);

}  // namespace QVEntryPoint
