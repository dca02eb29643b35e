// The index page of one language: the frameworks of the store by category.
#include <algorithm>
#include <array>
#include <set>

#include "foundation/QVJSON.h"
#include "foundation/QVRenderingError.h"
#include "foundation/QVString.h"
#include "foundation/QVStringCase.h"
#include "render/QVEscape.h"
#include "render/classic/QVViewer.h"
#include "render/classic/QVViewerPageData.h"

namespace {

using JSON = nlohmann::json;
using QVEscape::attributeValue;

// The categories of the index page, in the order it shows them. The store
// names no other.
constexpr auto kCategories =
    std::to_array<std::string_view>({"App Frameworks", "Graphics and Games", "App Services", "Media", "Media and Web",
                                     "Web", "Developer Tools", "System"});

// Yields the "t" member of the item's "cg" object, or null when either level is missing. The check
// loop passes that null straight to renderText.
const JSON* categoryOf(const JSON& item) {
  const JSON* category = QVJSON::find(item, "cg");
  return category ? QVJSON::find(*category, "t") : nullptr;
}

}  // namespace

// Writes the whole page through appendFormat in one pass: head, hero and language switch, then one
// block per used category, listing its items' links in name order. The items under "Index_Page"
// are sorted in place in the page data, so later readers of that array see them sorted.
void QVViewer::writeIndexPage() {
  appendFormat(
      "<!DOCTYPE html><html lang='en'>%@%@<head><title>API Reference</title>%@<meta charset='utf-8' /><meta "
      "name='viewport' content='width=device-width, initial-scale=1.0' /></head><body class='index-page'>",
      {onlinePageComment(), offlinePageComment(), styleText(true)});
  appendFormat("<div id='app'><div class='modules'><main role='main' id='main' class='main' tabindex='0'>");
  appendFormat(
      "<div class='hero'><div class='row'><div class='column large-12 medium-12 small-12'><div "
      "style='padding-top:40px'>");
  appendFormat(
      "<div class='hero-icon icon-reference'></div><h1 class='hero-title'>API Reference</h1><p "
      "class='hero-content'>Browse reference documentation for all Apple platforms.</p><p></p>");

  // The language switch: any language but Swift counts as Objective-C.
  const bool isSwift = currentLanguage() == "swift";
  appendFormat("<ul class='topicsummary-section-list'>");
  // Exactly one of the two list items gets the current-language class. The current language is
  // written as a disabled span and the other as a link.
  appendFormat("<li class='topicsummary-section-item languages-list-item%@'>", {isSwift ? " current-language" : ""});
  if (isSwift) {
    appendFormat("<span aria-label='Swift: Current language' aria-disabled='true' data-language='swift'>Swift</span>");
  } else {
    // The link loads request key "as", turned into a local file name when dumping or testing, then
    // escaped for the single-quoted attribute.
    appendFormat("<a href='%@' data-language='swift'>Swift</a>",
                 {attributeValue(convertQuorLinkToLocalDumpIfAppropriate("quor-apple-api://load?request_key=as"))});
  }
  appendFormat("</li>");
  appendFormat("<li class='topicsummary-section-item languages-list-item%@'>", {isSwift ? "" : " current-language"});
  if (isSwift) {
    appendFormat("<a href='%@' data-language='occ'>Objective-C</a>",
                 {attributeValue(convertQuorLinkToLocalDumpIfAppropriate("quor-apple-api://load?request_key=ac"))});
  } else {
    appendFormat(
        "<span aria-label='Objective-C: Current language' aria-disabled='true' "
        "data-language='occ'>Objective-C</span>");
  }
  appendFormat("</li>");
  appendFormat("</ul>");
  appendFormat("<p></p></div></div></div></div>");
  appendFormat("<section class='section categories'><div class='section-content'>");

  // The items in reading order, sorted where they stand.
  JSON& items = json()["Index_Page"];
  // operator[] on a mutable JSON object adds a null member when "Index_Page" is absent. A missing
  // list therefore reaches the same check as a list of the wrong type.
  if (!items.is_array()) renderText(nullptr);
  // stable_sort keeps items whose names compare equal ignoring case in their stored order. So
  // "Foo" and "foo" stay in whichever order the data had them.
  std::stable_sort(items.begin(), items.end(), [](const JSON& a, const JSON& b) {
    return QVString::localizedCaseInsensitiveCompare(QVViewerPageData::sortText(a, "nm"),
                                                    QVViewerPageData::sortText(b, "nm")) < 0;
  });
  // Every category is checked before any category block is written. An unknown one throws before
  // category markup is appended, and categories without items get no block.
  std::set<std::string_view> used;
  for (const JSON& item : items) {
    // An item lacking "cg" or its "t" hands renderText a null. A text not among kCategories throws
    // QVRenderingError.
    const std::string category = renderText(categoryOf(item));
    const auto known = std::find(kCategories.begin(), kCategories.end(), category);
    if (known == kCategories.end()) throw QVRenderingError("an index item of an unknown category");
    // Stores the view into kCategories rather than into the temporary string, so the set's entries
    // outlive each iteration.
    used.insert(*known);
  }
  // Blocks follow kCategories order, not the items' order.
  for (std::string_view category : kCategories) {
    if (!used.contains(category)) continue;
    // "Graphics and Games" becomes the id "graphics-and-games".
    std::string id = QVString::lowercaseString(category);
    std::replace(id.begin(), id.end(), ' ', '-');
    appendFormat("<div class='category row' id='%@'>", {id});
    appendFormat("<div class='category-details column large-3 medium-3 small-12'>");
    appendFormat("<div class='category-icon'></div>");
    appendFormat("<h2 class='category-title'>%@</h2>", {category});
    appendFormat("</div>");
    appendFormat("<div class='column large-9 medium-9 small-12'><ul class='category-list'>");
    // Every item's category was checked above: a known text.
    for (const JSON& item : items) {
      const JSON* itemCategory = categoryOf(item);
      // Each block scans the whole list and keeps only its own items, so every block lists them in
      // the sorted name order.
      if (itemCategory->get_ref<const std::string&>() != category) continue;
      // Each item links by its "i" topic id with the page's current language, not a language of
      // the item's own.
      const std::string link = convertQuorLinkToLocalDumpIfAppropriate(QVFormat::format(
          "quor-apple-api://load?topic_id=%@&language=%@", {renderText(QVJSON::find(item, "i")), currentLanguage()}));
      // The link is attribute-escaped and the name element-escaped. An item without "nm" hands
      // renderText a null.
      appendFormat("<li class='category-list-item'><a href='%@'>%@</a></li>",
                   {attributeValue(link), QVEscape::classicElementText(renderText(QVJSON::find(item, "nm")))});
    }
    appendFormat("</ul></div>");
    appendFormat("</div>");
  }
  appendFormat("</div></section>");
  appendFormat("</main></div></div>");
  appendFormat("</body></html>");
}
