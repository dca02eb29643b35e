#pragma once
// What the two classic passes over content markup share: the one that turns
// the store's content XML into page markup and the one that expands the
// references it names.
#include <string_view>

#include "foundation/QVRenderingError.h"
#include "foundation/QVXML.h"

namespace QVContentMarkup {

// Markup neither pass knows ends the page.
[[noreturn]] inline void unknownMarkup() { throw QVRenderingError("unknown content markup"); }

// The element renamed to `name`, with "class" as its only attribute.
inline void becomeWithClass(QVXMLElement element, std::string_view name, std::string_view className) {
  element.setName(name);
  element.removeAllAttributes();
  element.setAttribute("class", className);
}

}  // namespace QVContentMarkup
