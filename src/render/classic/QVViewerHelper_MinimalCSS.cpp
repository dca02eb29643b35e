#include "render/classic/QVViewerHelper.h"

// The style sheet is compiled in from the pinned style packages at build
// time; until the build provides it, error pages carry none.
std::string_view QVViewerHelper::minimalCSS() { return ""; }
