#pragma once
// The versions of this program that docsets and the host compare against:
// the version report prints them, generated docsets record them and the
// update check compares a docset's against them.
#include <string_view>

namespace QVToolVersions {

inline constexpr std::string_view kGeneratorVersion = "3.6.0";
inline constexpr std::string_view kViewerVersion = "4.4.0";

}  // namespace QVToolVersions
