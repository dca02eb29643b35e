#pragma once
// Sidebar items that both page renderers write with the same markup: the SDK
// (availability) items, which previews show too, and the language items.
// Each renderer reads and words its own page data; what an item looks like,
// and which form an availability entry takes, is decided here once.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace QVSidebarItems {

enum class SDKBadge { none, deprecated, beta };

// One item of an SDK list: `title` is its tooltip (quotes are escaped
// here), `text` the item's text, ready for an element.
std::string sdkListItem(std::string_view title, std::string_view text, SDKBadge badge);

// An item of the language list: the page's own language marked, or a link
// (`href`, quotes escaped here) to the page in another.
std::string currentLanguageItem(std::string_view name, std::string_view code);
std::string otherLanguageItem(std::string_view href, std::string_view code, std::string_view name);

// Whether an availability entry's introduced version is there: not absent,
// null or an empty text. Members that every conforming type inherits
// (flatMap(_:) and the like) name none, and are shown by name alone.
bool namesIntroducedVersion(const nlohmann::json* introduced);

// One availability entry, its texts as the renderer's page data gives them
// (ready for a quoted attribute but for its quotes).
struct Availability {
  std::string platform;
  std::optional<std::string> introduced;  // none: see namesIntroducedVersion
  std::optional<std::string> deprecated;
  bool beta = false;  // not shown when deprecated
};

// How a renderer's texts become an element's text.
using ElementText = std::string (*)(std::string_view text);

// The SDK item of an entry: deprecated ones with both versions, or the
// platform alone when no introduced version is named; the others from their
// introduced version on, or the platform alone; beta marked.
std::string availabilityItem(const Availability& entry, ElementText elementText);

}  // namespace QVSidebarItems
