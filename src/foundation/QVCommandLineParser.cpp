#include "foundation/QVCommandLineParser.h"

QVCommandLineParser& QVCommandLineParser::sharedParser() {
  static QVCommandLineParser* parser = new QVCommandLineParser;  // kept to the end of the process
  return *parser;
}

std::string QVCommandLineParser::ownPath() const {
  std::lock_guard lock(mutex_);
  return ownPath_;
}

void QVCommandLineParser::setOwnPath(std::string path) {
  std::lock_guard lock(mutex_);
  ownPath_ = std::move(path);
}

std::string QVCommandLineParser::bestMirror() const {
  std::lock_guard lock(mutex_);
  return bestMirror_;
}

void QVCommandLineParser::setBestMirror(std::string mirror) {
  std::lock_guard lock(mutex_);
  bestMirror_ = std::move(mirror);
}

std::optional<std::string> QVCommandLineParser::quorPath() const {
  std::lock_guard lock(mutex_);
  return quorPath_;
}

void QVCommandLineParser::setQuorPath(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  quorPath_ = std::move(path);
}

int64_t QVCommandLineParser::quorBuildNumber() const {
  std::lock_guard lock(mutex_);
  return quorBuildNumber_;
}

void QVCommandLineParser::setQuorBuildNumber(int64_t buildNumber) {
  std::lock_guard lock(mutex_);
  quorBuildNumber_ = buildNumber;
}

bool QVCommandLineParser::isDark() const {
  std::lock_guard lock(mutex_);
  return isDark_;
}

void QVCommandLineParser::setIsDark(bool dark) {
  std::lock_guard lock(mutex_);
  isDark_ = dark;
}
