// Sidebar items of classic pages: availability, the language picker and the
// inheritance tree. The items' markup is shared with the render-node
// renderer (QVSidebarItems).
#include <optional>
#include <string>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVFormat.h"
#include "foundation/QVJSON.h"
#include "foundation/QVRenderingError.h"
#include "render/QVEscape.h"
#include "render/QVInheritanceTree.h"
#include "render/QVSidebarItems.h"
#include "render/classic/QVViewer.h"
#include "render/classic/QVViewerHelper.h"
#include "render/classic/QVViewerPageData.h"

namespace {

using JSON = nlohmann::json;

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
  // Read in the order the page's texts are checked: a page fails on the
  // first bad one.
  QVSidebarItems::Availability entry;
  entry.platform = platformName(viewer.renderText(QVJSON::find(platform, "p")));
  const JSON* introducedIn = QVJSON::find(platform, "ir");
  if (const JSON* deprecatedIn = QVJSON::find(platform, "de")) {
    entry.deprecated = viewer.renderText(deprecatedIn);
  } else {
    // A beta mark whatever the value says: the store writes "b" only for betas.
    entry.beta = QVJSON::find(platform, "b") != nullptr;
  }
  if (QVSidebarItems::namesIntroducedVersion(introducedIn)) entry.introduced = viewer.renderText(introducedIn);
  return QVSidebarItems::availabilityItem(entry, QVEscape::classicElementText);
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
  if (viewer.currentLanguage() == language) return QVSidebarItems::currentLanguageItem(name, language);
  const std::string link = viewer.convertQuorLinkToLocalDumpIfAppropriate(
      QVFormat::format("quor-apple-api://load?topic_id=%@&language=%@",
                       {viewer.renderText(QVJSON::find(viewer.json(), "i")), language}));
  return QVSidebarItems::otherLanguageItem(link, language, name);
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
