#pragma once
// The host's road to a docset of a Swift package: a search for candidate
// repositories, the list of a repository's tags, and the docsets of a
// package built straight from its git repository.
//
// The two questions answer with one pretty-printed JSON text and status 0,
// or one line and status 1, and end the process. The build clones into
// ./repo, lets the swift tool's documentation plug-in write one DocC archive
// per documentable target, makes the docset inside each (QVDocCIndexer) and
// leaves the archives in the current folder.
//
// git is /usr/bin/git. swift is /usr/bin/swift when it exists, else the first
// swift on PATH (toolchains on Linux live in a folder of their own). Neither
// is ever let ask on a terminal: they run in a session of their own with
// terminal prompts off, and ssh in batch mode unless the user chose an ssh
// command.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/GBCommandLineParser.h"
#include "foundation/QVTask.h"

class QVSwiftPackageHelper {
 public:
  static constexpr std::string_view kIllegalQueryLine = "Error: Illegal character in search query.";
  static constexpr std::string_view kConnectFormat = "Error: Could not connect to %@.";
  static constexpr std::string_view kReinstallLine = "Error: Please reinstall the Apple API Reference docset.";
  static constexpr std::string_view kNothingFoundLine = "Nothing found.";
  static constexpr std::string_view kLoadVersionsLine = "Error: Could not load versions.";
  static constexpr std::string_view kCloneFormat = "Error: Could not clone git repo. Output: %@%@";
  static constexpr std::string_view kReadManifestFormat = "Error: Couldn't read Package.swift. %@";
  static constexpr std::string_view kNoTargetsLine = "Error: Could not get package targets.";
  static constexpr std::string_view kNoNonTestTargetsLine = "Error: Could not get non-test package targets.";
  static constexpr std::string_view kNoArchiveLine = "Error: Could not generate DocC Archive.";
  static constexpr std::string_view kNotSwiftModuleFormat = "Error: target '%@' is not a Swift source module.";

  // Seconds a direct hit's HEAD probe may take, and the longest silence of
  // the search service.
  static constexpr double kProbeTimeout = 15.0;
  static constexpr double kSearchIdleTimeout = 60.0;

  static QVSwiftPackageHelper& sharedPackageHelper();

  // Prints the candidate repositories for `query` as [{"name", "url"}], or a
  // line and status 1, and ends the process.
  [[noreturn]] void searchWithQuery(const std::string& query);

  // Prints the tags of the repository `packageURL` as [{"version"}], newest
  // first ([{"version" : "main"}] when it has none), or a line and status 1,
  // and ends the process.
  [[noreturn]] void versionsForPackageURL(const std::string& packageURL);

  // Builds the docsets of the package at `gitURL`, of the tag or branch
  // `version` when that is a text other than "main". Returns when at least
  // one was built; otherwise prints its lines and ends with status 1.
  void generateFromGit(const std::string& gitURL, const std::optional<GBOptionValue>& version);

  // ---- pieces, exposed for tests ----

  static std::string gitPath();
  // /usr/bin/swift when it is an executable file, else the first executable
  // "swift" in an absolute folder of `path` (PATH), else /usr/bin/swift.
  static std::string swiftPath(const char* path);

  // How git and swift are started: a session of their own, no terminal
  // prompts, ssh in batch mode unless the user chose an ssh command.
  static QVTask::Options childOptions();

  // The tag names of the lines of `git for-each-ref` (oldest first), each
  // once, in their first place: the text after "refs/tags/" up to the
  // line's last quote, trimmed.
  static std::vector<std::string> tagsFromRefLines(std::string_view output);

  // The text appended to a manifest so that its package `variable` depends
  // on the documentation plug-in.
  static std::string pluginLine(std::string_view variable);

  // The package variable a manifest declares ("let pkg = Package("), or
  // "package".
  static std::string packageVariable(std::string_view manifest);

  // Whether a target of the package description is documented: not a test
  // target, not internal ("_..."), no test support, and a name that can be
  // a folder name of its own.
  static bool isDocumentedTarget(const nlohmann::json& target);

 private:
  QVSwiftPackageHelper() = default;
};
