#pragma once
// The style sheet of error pages, which carry no Resources.
#include <string_view>

namespace QVPageStyle {

// normalize.css followed by Milligram, minified, compiled in (the build
// generates its definition from the pinned npm packages).
std::string_view minimalCSS();

}  // namespace QVPageStyle
