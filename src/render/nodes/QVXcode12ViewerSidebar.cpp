// The sidebar of a page: its languages, each other one linked to the page
// in that language; the SDKs it is available in; its framework; and its
// relationships (inherits from, conforms to, ...). The SDK list is built
// for previews too, which show it as their availability.
//
// Every page value written into a quoted attribute (the SDK items' titles,
// hrefs) has its quotes escaped as well as its markup. The SDK and language
// items share their markup, and availability entries the choice of their
// form, with the classic renderer (QVSidebarItems); their texts are this
// renderer's.
#include <algorithm>
#include <vector>

#include "foundation/QVDictionary.h"
#include "foundation/QVJSON.h"
#include "foundation/QVRenderingError.h"
#include "foundation/QVString.h"
#include "render/QVEscape.h"
#include "render/QVSidebarItems.h"
#include "render/nodes/QVNodeValues.h"
#include "render/nodes/QVXcode12Viewer.h"

using JSON = nlohmann::json;
using QVJSON::find;
using QVEscape::attributeValue;
using QVNodeValues::optionalList;
using QVNodeValues::present;

namespace {

constexpr std::string_view kUnresolvableItem =
    "<li class='topicsummary-section-item overflow-visible'><code><span class='quor-indent'>%@</span>%@</code></li>";
constexpr std::string_view kLinkedItem =
    "<li class='topicsummary-section-item overflow-visible'><a class='symbol-name' href='%@'><code><span "
    "class='quor-indent'>%@</span>%@</code></a></li>";

std::string_view sortName(const JSON* platform) {
  const JSON* name = find(*platform, "name");
  return name && name->is_string() ? std::string_view(name->get_ref<const std::string&>()) : std::string_view();
}

// The indent of a relationship item: two no-break spaces a level, none for
// a negative level, and never more than kMaxRelationshipIndent levels.
std::string indentForLevel(int64_t level) {
  level = std::clamp<int64_t>(level, 0, QVXcode12Viewer::kMaxRelationshipIndent);
  std::string indent;
  indent.reserve(static_cast<size_t>(level) * 12);
  for (int64_t i = 0; i < level; ++i) indent += "&nbsp;&nbsp;";
  return indent;
}

// The entry of a list the section holds beside its identifiers; a list
// that is shorter aborts the page.
const JSON& entryAt(const JSON* list, size_t index) {
  if (!list || !list->is_array()) QVNodeValues::throwNotAList();
  if (index >= list->size()) throw QVRenderingError("a relationships list shorter than its identifiers");
  return (*list)[index];
}

}  // namespace

// ---- SDKs ----

std::string QVXcode12Viewer::htmlForPlatformSidebarForPlatform(const JSON& platform) {
  // The texts are escaped for markup by renderText, in the order a page
  // fails on the first bad one; the item escapes the title's quotes.
  QVSidebarItems::Availability entry;
  entry.platform = renderText(find(platform, "name"));
  const JSON* introducedAt = find(platform, "introducedAt");
  if (const JSON* deprecatedAt = present(find(platform, "deprecatedAt"))) {
    entry.deprecated = renderText(deprecatedAt);
  } else {
    // Only a true beta is marked: pages write "beta": false for the others.
    const JSON* beta = present(find(platform, "beta"));
    entry.beta = beta && QVNodeValues::boolValue(beta);
  }
  if (QVSidebarItems::namesIntroducedVersion(introducedAt)) entry.introduced = renderText(introducedAt);
  return QVSidebarItems::availabilityItem(entry, [](std::string_view text) { return std::string(text); });
}

std::string QVXcode12Viewer::sdkListHTML() {
  const JSON* platforms = optionalList(QVNodeValues::checkedMetadataValue(json(), "platforms"));
  if (!platforms) return "";
  std::vector<const JSON*> sorted;
  sorted.reserve(platforms->size());
  for (const JSON& platform : *platforms) sorted.push_back(&QVNodeValues::asObject(platform));
  // Readers scan the list by name: the localised order, case ignored.
  std::stable_sort(sorted.begin(), sorted.end(), [](const JSON* a, const JSON* b) {
    return QVString::localizedCaseInsensitiveCompare(sortName(a), sortName(b)) < 0;
  });

  std::string list = "<ul class='topicsummary-section-list ";
  if (isPreviewing()) list += "preview-availability-list";
  list += "'>";
  for (const JSON* platform : sorted) {
    const JSON* name = present(find(*platform, "name"));
    if (QVNodeValues::isAbsentOrEmpty(name)) continue;
    list += htmlForPlatformSidebarForPlatform(*platform);
  }
  list += "</ul>";
  return list;
}

// ---- the sidebar ----

void QVXcode12Viewer::writeSidebar() {
  appendFormat(
      "<div class='topicsummary column large-3 medium-3 small-12 large-push-9 medium-push-9 small-push-0'>");
  writeLanguages();

  if (!sdkList_.empty()) {
    appendFormat("<div class='topicsummary-section platforms'><p class='topicsummary-section-label'>SDKs</p>");
    appendFormat("%@", {sdkList_});
    appendFormat("</div>");
  }

  if (const JSON* modules = optionalList(QVNodeValues::checkedMetadataValue(json(), "modules")); modules && !modules->empty()) {
    appendFormat(
        "<div class='topicsummary-section platforms'><p class='topicsummary-section-label'>Framework</p><ul "
        "class='topicsummary-section-list'>");
    QVNodeValues::forEachObject(modules, [&](const JSON& module) {
      appendFormat("<li class='topicsummary-section-item'><span>%@</span></li>", {renderText(find(module, "name"))});
    });
    appendFormat("</ul></div>");
  }

  QVNodeValues::forEachObject(optionalList(find(json(), "relationshipsSections")), [&](const JSON& section) {
    appendFormat(
        "<div class='topicsummary-section'><p class='topicsummary-section-label'>%@</p><ul "
        "class='topicsummary-section-list'>",
        {renderText(find(section, "title"))});
    appendFormat("%@", {htmlForRelationshipSection(section)});
    appendFormat("</ul></div>");
  });
  appendFormat("</div>");
}

void QVXcode12Viewer::writeLanguages() {
  const std::optional<JSON> languages = QVDictionary::apple_languages(json());
  if (!languages || languages->is_null()) return;
  if (!languages->is_array()) QVNodeValues::throwNotAList();
  if (languages->empty()) return;

  appendFormat(
      "<div class='topicsummary-section languages'><p class='topicsummary-section-label'>Language</p><ul "
      "class='topicsummary-section-list'>");
  // Only these two languages are listed, always in this order.
  static constexpr std::pair<std::string_view, std::string_view> kLanguages[] = {{"swift", "Swift"},
                                                                                  {"occ", "Objective-C"}};
  for (const auto& [code, label] : kLanguages) {
    if (std::ranges::find(*languages, JSON(code)) == languages->end()) continue;
    if (currentLanguage() == code) {
      appendFormat("%@", {QVSidebarItems::currentLanguageItem(label, code)});
      continue;
    }
    // The page in the other language lives where that language's variant
    // says; without a path for it the language is not offered.
    const std::optional<JSON> paths = QVDictionary::pathsForLanguageVariant(json(), code);
    const JSON* path = paths && paths->is_array() && !paths->empty() ? &paths->front() : nullptr;
    if (!present(path) || QVNodeValues::isAbsentOrEmpty(path)) continue;
    const std::string link = adjustQuorLinkIfNeeded(QVFormat::format(
        "quor-apple-api://load?request_key=%@&language=%@", {addPercentEscapesToRequestKey(renderText(path)), code}));
    appendFormat("%@", {QVSidebarItems::otherLanguageItem(link, code, label)});
  }
  appendFormat("</ul></div>");
}

// ---- relationships ----

std::string QVXcode12Viewer::htmlForRelationshipSection(const JSON& section) {
  const JSON* identifiers = optionalList(find(section, "identifiers"));
  if (!identifiers) return "";
  const JSON* indentLevels = optionalList(find(section, "indentLevels"));
  std::string items;
  for (size_t i = 0; i < identifiers->size(); ++i) {
    const JSON& identifier = (*identifiers)[i];
    if (!identifier.is_string()) renderText(nullptr);
    const std::string& id = identifier.get_ref<const std::string&>();
    const std::string indent =
        indentLevels ? indentForLevel(QVNodeValues::integerValue(&entryAt(indentLevels, i))) : std::string();

    const JSON* reference = referenceForPath(id);
    if (reference && QVNodeValues::isText(find(*reference, "type"), "unresolvable")) {
      // Nothing to link to: the name alone.
      items += QVFormat::format(kUnresolvableItem, {indent, renderText(find(*reference, "title"))});
    } else if (reference) {
      items += QVFormat::format(
          kLinkedItem, {attributeValue(hrefForReference(*reference)), indent, renderText(find(*reference, "title"))});
    } else {
      const std::string title = renderText(&entryAt(find(section, "titles"), i));
      items += QVFormat::format(kLinkedItem, {attributeValue(hrefForIdentifier(id)), indent, title});
    }
  }
  return items;
}
