#pragma once
// Version report, update check and self-replacement.
//
// The update check answers the host by exit status alone: 200 when the docset
// holding this program is current (or the feed cannot be read, or the
// program was just replaced by the mirror's newer build), 1 when the docset
// must be rebuilt or the replacement failed. It prints nothing.
//
// The replacement is all or nothing. The mirror's archive is downloaded and
// unpacked into a staging folder inside the tool folder (so the final renames
// never cross file systems), the staged program must answer "--version" with
// the announced viewer version, and only then are the old program, its bin
// copy and Resources moved aside and the new ones renamed in. Any failure
// moves everything back and removes the staging folder, so the old program
// keeps working.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

class QVUpdateChecker {
 public:
  // The folder inside the tool folder where a replacement is downloaded,
  // unpacked and checked is this name, a dot and six characters of the run's
  // own; it exists only while the update check runs.
  static constexpr std::string_view stagingFolderName = ".update-staging";

  static QVUpdateChecker& sharedUpdateChecker();

  // Set from the local-only option: answer from the docs versions alone.
  bool localOnly() const { return localOnly_; }
  void setLocalOnly(bool localOnly) { localOnly_ = localOnly; }

  // Prints the tool versions, the docset's docs version when known, the
  // Xcode and store paths, and the program's own path, one line each.
  void printVersions() const;

  // Runs the update check and ends the process with its status.
  [[noreturn]] void checkForUpdate() const;

  // The docs version recorded in the Info.plist of the docset this program
  // runs from (three folders above the program file), when there is one.
  std::optional<std::string> ownXcodeVersion() const;

 private:
  QVUpdateChecker() = default;
  int updateStatus() const;

  std::atomic<bool> localOnly_ = false;
};
