#pragma once
// The command-line parser of the running program, holding the run-wide
// settings every subsystem reads. The entry point sets them once, before any
// command runs; the view command alone sets `isDark`. Each setting is read
// and written whole, from any thread.
#include <atomic>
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
  std::string ownPath() const { return ownPath_.get(); }
  void setOwnPath(std::string path) { ownPath_.set(std::move(path)); }
  // Base URL of the update feed and archives, ending with "/".
  std::string bestMirror() const { return bestMirror_.get(); }
  void setBestMirror(std::string mirror) { bestMirror_.set(std::move(mirror)); }
  // Path of the host application, when it told us.
  std::optional<std::string> quorPath() const { return quorPath_.get(); }
  void setQuorPath(std::optional<std::string> path) { quorPath_.set(std::move(path)); }
  // The host's build number; 0 when it did not say.
  int64_t quorBuildNumber() const { return quorBuildNumber_; }
  void setQuorBuildNumber(int64_t buildNumber) { quorBuildNumber_ = buildNumber; }
  // Render in dark colours.
  bool isDark() const { return isDark_; }
  void setIsDark(bool dark) { isDark_ = dark; }

 private:
  template <class T>
  class Locked {
   public:
    T get() const {
      std::lock_guard lock(mutex_);
      return value_;
    }
    void set(T value) {
      std::lock_guard lock(mutex_);
      value_ = std::move(value);
    }

   private:
    mutable std::mutex mutex_;
    T value_{};
  };

  Locked<std::string> ownPath_;
  Locked<std::string> bestMirror_;
  Locked<std::optional<std::string>> quorPath_;
  std::atomic<int64_t> quorBuildNumber_ = 0;
  std::atomic<bool> isDark_ = false;
};
