#pragma once
// Version report, update check and self-replacement.
#include <string_view>

class QVUpdateChecker {
 public:
  // The versions of this program that docsets and the host compare against.
  static constexpr std::string_view toolGeneratorVersion = "3.6.0";
  static constexpr std::string_view toolViewerVersion = "4.4.0";
};
