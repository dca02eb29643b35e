// Sidebar items of classic pages: availability, the language picker and the
// inheritance tree; and the markup of SDK and language items that the
// render-node renderer's sidebar writes too.
#include <algorithm>
#include <vector>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVFormat.h"
#include "foundation/QVJSON.h"
#include "foundation/QVRenderingError.h"
#include "render/QVEscape.h"
#include "render/classic/QVViewer.h"
#include "render/classic/QVViewerHelper.h"
#include "render/classic/QVViewerPageData.h"
#include "render/nodes/QVNodeValues.h"

namespace {

using JSON = nlohmann::json;
using QVEscape::attributeValue;

// How the platforms of availability entries are shown.
std::string platformName(const std::string& code) {
  if (code == "ios") return "iOS";
  if (code == "macos") return "macOS";
  if (code == "tvos") return "tvOS";
  if (code == "watchos") return "watchOS";
  if (code == "xcode") return "Xcode";
  return code;
}

// Appends `entries` at `level` and, after each, the tree stored for its
// page. `path` holds the topic ids of the entries being expanded above.
void appendInheritance(const JSON& entries, int64_t level, int64_t depth, std::vector<std::string>& path, JSON& result,
                       QVPageRenderer& viewer) {
  if (entries.is_null()) return;
  if (!entries.is_array()) viewer.renderText(nullptr);
  QVXcodeHelper& store = QVXcodeHelper::sharedXcodeHelper();
  // Entries without a name sort first and fail when the name is written.
  for (const JSON* entry : QVViewerPageData::sortedByName(&entries)) {
    if (result.size() >= QVViewerHelper::kMaximumInheritanceEntries) return;
    if (!entry->is_object()) viewer.renderText(nullptr);
    JSON copy = *entry;
    copy["indentLevel"] = level;
    result.push_back(std::move(copy));
    const std::string topicId = viewer.renderText(QVJSON::find(*entry, "i"));
    // Stored lists should never loop; when one does, the entry that closes
    // the loop is listed and not expanded again. Lists that name the same
    // pages again and again could still grow the tree without end: it is
    // held to a depth and a size no real hierarchy comes near.
    if (depth >= QVViewerHelper::kMaximumInheritanceDepth ||
        std::find(path.begin(), path.end(), topicId) != path.end()) {
      continue;
    }
    std::optional<std::string> key;
    if (const std::optional<std::string>& language = viewer.currentLanguage()) {
      key = store.requestKeyForTopicId(topicId, *language);
    }
    if (!key || key->empty()) key = store.requestKeyForTopicId(topicId, "any");
    if (!key || key->empty()) continue;
    const std::shared_ptr<const JSON> stored = store.inheritancesForRequestKey(*key);
    if (!stored) continue;
    path.push_back(topicId);
    appendInheritance(*stored, level + 1, depth + 1, path, result, viewer);
    path.pop_back();
  }
}

}  // namespace

std::string QVViewerHelper::htmlForPlatformSidebarForPlatform(const JSON& platform, QVPageRenderer& viewer) const {
  const std::string name = platformName(viewer.renderText(QVJSON::find(platform, "p")));
  // Members that every conforming type inherits name no introduced version:
  // they are shown by name, as the render-node renderer shows them.
  const JSON* introducedIn = QVNodeValues::present(QVJSON::find(platform, "ir"));
  const bool isIntroduced = !QVNodeValues::isAbsentOrEmpty(introducedIn);
  if (const JSON* deprecatedIn = QVJSON::find(platform, "de")) {
    const std::string deprecated = viewer.renderText(deprecatedIn);
    if (!isIntroduced) {
      return sdkListItem(QVFormat::format("Deprecated in %@ %@", {name, deprecated}), QVEscape::classicElementText(name),
                         SDKBadge::deprecated);
    }
    const std::string introduced = viewer.renderText(introducedIn);
    return sdkListItem(
        QVFormat::format("Introduced in %@ %@ and deprecated in %@ %@", {name, introduced, name, deprecated}),
        QVEscape::classicElementText(QVFormat::format("%@ %@-%@", {name, introduced, deprecated})), SDKBadge::deprecated);
  }
  // A beta mark whatever the value says: the store writes "b" only for betas.
  const SDKBadge badge = QVJSON::find(platform, "b") ? SDKBadge::beta : SDKBadge::none;
  if (!isIntroduced) {
    return sdkListItem(QVFormat::format("Available in %@", {name}), QVEscape::classicElementText(name), badge);
  }
  const std::string introduced = viewer.renderText(introducedIn);
  return sdkListItem(QVFormat::format("Available in %@ %@ and later", {name, introduced}),
                     QVEscape::classicElementText(QVFormat::format("%@ %@+", {name, introduced})), badge);
}

std::string QVViewerHelper::sdkListItem(std::string_view title, std::string_view text, SDKBadge badge) {
  std::string item = "<li class='topicsummary-section-item' title='";
  item += attributeValue(std::string(title));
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

std::string QVViewerHelper::currentLanguageItem(std::string_view name, std::string_view code) {
  return QVFormat::format(
      "<li class='topicsummary-section-item languages-list-item current-language'><span aria-label='%@: Current "
      "language' aria-disabled='true' data-language='%@'>%@</span></li>",
      {name, code, name});
}

std::string QVViewerHelper::otherLanguageItem(std::string_view href, std::string_view code, std::string_view name) {
  return QVFormat::format(
      "<li class='topicsummary-section-item languages-list-item'><a href='%@' data-language='%@'>%@</a></li>",
      {attributeValue(std::string(href)), code, name});
}

std::string QVViewerHelper::htmlForLanguagePickerForLanguage(std::string_view language, QVViewer& viewer) const {
  if (language.empty()) viewer.renderText(nullptr);
  std::string_view name;
  if (language == "swift") {
    name = "Swift";
  } else if (language == "occ") {
    name = "Objective-C";
  } else {
    viewer.renderText(nullptr);
  }
  if (viewer.currentLanguage() == language) return currentLanguageItem(name, language);
  const std::string link = viewer.convertQuorLinkToLocalDumpIfAppropriate(
      QVFormat::format("quor-apple-api://load?topic_id=%@&language=%@",
                       {viewer.renderText(QVJSON::find(viewer.json(), "i")), language}));
  return otherLanguageItem(link, language, name);
}

JSON QVViewerHelper::fullInheritanceStartingWith(const JSON& entries, int64_t indentLevel,
                                                 QVPageRenderer& viewer) const {
  JSON result = JSON::array();
  std::vector<std::string> path;
  appendInheritance(entries, indentLevel, 0, path, result, viewer);
  return result;
}
