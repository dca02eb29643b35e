// Sidebar items of classic pages: availability, the language picker and the
// inheritance tree; and the markup of SDK and language items that the
// render-node renderer's sidebar writes too.
#include <optional>
#include <string>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVFormat.h"
#include "foundation/QVJSON.h"
#include "foundation/QVRenderingError.h"
#include "render/QVEscape.h"
#include "render/QVInheritanceTree.h"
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
  QVXcodeHelper& store = QVXcodeHelper::sharedXcodeHelper();
  const QVInheritanceTree::Source source{
      .orderedEntries =
          [&](const JSON& list) {
            if (!list.is_null() && !list.is_array()) viewer.renderText(nullptr);
            // Entries without a name sort first and fail when the name is written.
            return QVViewerPageData::sortedByName(&list);
          },
      .pageId =
          [&](const JSON& entry) {
            if (!entry.is_object()) viewer.renderText(nullptr);
            return viewer.renderText(QVJSON::find(entry, "i"));
          },
      .storedList = [&](const std::string& topicId) -> std::shared_ptr<const JSON> {
        std::optional<std::string> key;
        if (const std::optional<std::string>& language = viewer.currentLanguage()) {
          key = store.requestKeyForTopicId(topicId, *language);
        }
        if (!key || key->empty()) key = store.requestKeyForTopicId(topicId, "any");
        if (!key || key->empty()) return nullptr;
        return store.inheritancesForRequestKey(*key);
      },
  };
  return QVInheritanceTree::expand(entries, indentLevel, source);
}
