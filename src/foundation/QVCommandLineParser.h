#pragma once
// The command-line parser of the running program, holding the run-wide
// settings every subsystem reads. The entry point sets them once, before any
// command runs; the view command alone sets `isDark`.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/GBCommandLineParser.h"

class QVCommandLineParser : public GBCommandLineParser {
 public:
  // The one settings object of the process, created on first use.
  static QVCommandLineParser& sharedParser();

  // Path of the running executable; every path beside it starts here.
  std::string ownPath() const;
  void setOwnPath(std::string path);
  // Base URL of the update feed and archives, ending with "/".
  std::string bestMirror() const;
  void setBestMirror(std::string mirror);
  // Path of the host application, when it told us.
  std::optional<std::string> quorPath() const;
  void setQuorPath(std::optional<std::string> path);
  // The host's build number; 0 when it did not say.
  int64_t quorBuildNumber() const;
  void setQuorBuildNumber(int64_t buildNumber);
  // Render in dark colours.
  bool isDark() const;
  void setIsDark(bool dark);

 private:
  mutable std::mutex mutex_;
  std::string ownPath_;
  std::string bestMirror_;
  std::optional<std::string> quorPath_;
  int64_t quorBuildNumber_ = 0;
  bool isDark_ = false;
};
