/*
 * Builds the markup of the sidebar's SDK and language list items as strings. availabilityItem
 * picks one of four wordings for an entry and hands the tooltip and the element text to
 * sdkListItem, which escapes only the tooltip and appends the badge span. The language items fill
 * fixed templates through QVFormat. Any text other than the tooltip and the other-language href is
 * inserted as given, so callers must pass it ready for HTML.
 */
#include "render/QVSidebarItems.h"

#include "foundation/QVFormat.h"
#include "render/QVEscape.h"

namespace QVSidebarItems {

// The title goes into a single-quoted attribute, so it is escaped here; `text` is appended raw,
// and SDKBadge::none adds no badge span.
std::string sdkListItem(std::string_view title, std::string_view text, SDKBadge badge) {
  std::string item = "<li class='topicsummary-section-item' title='";
  item += QVEscape::attributeValue(std::string(title));
  item += "'><span>";
  item += text;
  item += "</span>";
  if (badge == SDKBadge::deprecated) {
    item += "<span class='violator violator-inline violator-deprecated sdk-violator'>Deprecated</span>";
  } else if (badge == SDKBadge::beta) {
    item += "<span class='violator violator-inline violator-beta sdk-violator'>Beta</span>";
  }
  item += "</li>";
  return item;
}

// `name` is used twice, once before ": Current language" in the aria-label and once as the visible
// text; neither it nor `code` is escaped here.
std::string currentLanguageItem(std::string_view name, std::string_view code) {
  return QVFormat::format(
      "<li class='topicsummary-section-item languages-list-item current-language'><span aria-label='%@: Current "
      "language' aria-disabled='true' data-language='%@'>%@</span></li>",
      {name, code, name});
}

std::string otherLanguageItem(std::string_view href, std::string_view code, std::string_view name) {
  return QVFormat::format(
      "<li class='topicsummary-section-item languages-list-item'><a href='%@' data-language='%@'>%@</a></li>",
      {QVEscape::attributeValue(std::string(href)), code, name});
}

// Any present value other than null or "" counts, so a number or a non-empty text gives true,
// while nullptr, null and "" give false.
bool namesIntroducedVersion(const nlohmann::json* introduced) {
  if (!introduced || introduced->is_null()) return false;
  return !(introduced->is_string() && introduced->get_ref<const std::string&>().empty());
}

std::string availabilityItem(const Availability& entry, ElementText elementText) {
  const std::string& name = entry.platform;
  // For example, platform "iOS" with introduced "8.0" and deprecated "13.0" gives the tooltip
  // "Introduced in iOS 8.0 and deprecated in iOS 13.0" and the text "iOS 8.0-13.0". Without a
  // deprecated version the text is "iOS 8.0+", and with neither version it is just "iOS".
  if (entry.deprecated) {
    const std::string& deprecated = *entry.deprecated;
    if (!entry.introduced) {
      return sdkListItem(QVFormat::format("Deprecated in %@ %@", {name, deprecated}), elementText(name),
                         SDKBadge::deprecated);
    }
    const std::string& introduced = *entry.introduced;
    return sdkListItem(
        QVFormat::format("Introduced in %@ %@ and deprecated in %@ %@", {name, introduced, name, deprecated}),
        elementText(QVFormat::format("%@ %@-%@", {name, introduced, deprecated})), SDKBadge::deprecated);
  }
  // beta is read only on this path, so an entry that is both deprecated and beta shows only the
  // Deprecated badge.
  const SDKBadge badge = entry.beta ? SDKBadge::beta : SDKBadge::none;
  if (!entry.introduced) return sdkListItem(QVFormat::format("Available in %@", {name}), elementText(name), badge);
  const std::string& introduced = *entry.introduced;
  return sdkListItem(QVFormat::format("Available in %@ %@ and later", {name, introduced}),
                     elementText(QVFormat::format("%@ %@+", {name, introduced})), badge);
}

}  // namespace QVSidebarItems
