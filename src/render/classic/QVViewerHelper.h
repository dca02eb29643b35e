#pragma once
// The classic renderer's stateless helper: the HTML fragments the classic page
// writers build rows and sidebars from, the symbol-kind maps that every
// renderer and indexer classifies entries with, and the style sheet of error
// pages.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "render/QVPageStyle.h"
#include "render/QVSymbolKinds.h"

class QVPageRenderer;
class QVViewer;

class QVViewerHelper {
 public:
  // The one instance; it holds no state.
  static QVViewerHelper& sharedViewerHelper() {
    static QVViewerHelper helper;
    return helper;
  }

  // ---- symbol rows (QVViewerHelper_Rows.cpp) ----
  // Symbol entries are elements of the lists of a page JSON (topics, nested
  // types, default implementations): "i" topic id, "u" USR, "r" role, "k"
  // short kind, "n" display name (markup), "t" title (content value), "y"
  // availability, "rq", "dc", "hc" flags, "a" abstract. Every failure below
  // throws QVRenderingError, which ends the page.

  // The row of one symbol in a list titled `taskTitle`, written for the page
  // `viewer` renders (its language, page type and modes): the link with the
  // symbol's name and its table-of-contents anchor, status marks, and the
  // symbol's preview or abstract; one line of HTML. nullopt when the symbol
  // has no page, or is a repository page. While dumping, the row's
  // table-of-contents record goes to the viewer's tocEntries.
  std::optional<std::string> htmlForSymbol(const nlohmann::json& symbol, std::string_view taskTitle,
                                           QVViewer& viewer) const;
  // The request key of a symbol: by topic id (a number or a text) in
  // `language`, else by USR; nullopt when neither finds one.
  std::optional<std::string> requestKeyForTopicID(const nlohmann::json* topicId, std::string_view language,
                                                  const nlohmann::json* usr) const;
  // Whether the row of a symbol shows the linked page's preview: yes for
  // members, no for types, frameworks and kinds that have no page body.
  // Throws for a kind nobody knows.
  bool shouldShowPreviewForSymbol(const nlohmann::json& symbol) const;

  // ---- sidebar items (QVViewerHelper_Sidebar.cpp) ----
  // One availability entry ({"p" platform, "ir" introduced, "de" deprecated,
  // "b" beta}) as an item of the SDKs list, its texts checked by `viewer`.
  std::string htmlForPlatformSidebarForPlatform(const nlohmann::json& platform, QVPageRenderer& viewer) const;
  // The item of the language picker for "swift" or "occ" on the page
  // `viewer` renders: a mark for its current language, else a link to the
  // page's topic in that language. Throws for any other code.
  std::string htmlForLanguagePickerForLanguage(std::string_view language, QVViewer& viewer) const;

  // The inheritance entries ({"i" topic id, "nm" name}) sorted by name
  // without regard to case, each followed by the tree the docset index
  // stores for its page, depth first: copies of the entries with
  // "indentLevel" set, `indentLevel` for the given ones. Keys are looked up
  // in viewer's current language, else in any. Stored data that loops back
  // on itself is listed once more and not expanded again, and the tree keeps
  // within the limits of QVInheritanceTree.
  nlohmann::json fullInheritanceStartingWith(const nlohmann::json& entries, int64_t indentLevel,
                                             QVPageRenderer& viewer) const;

  // ---- symbol-kind maps (QVSymbolKinds, which every renderer and indexer shares) ----
  std::optional<std::string_view> encodedTypeToQuorType(std::optional<std::string_view> kind) const {
    return QVSymbolKinds::quorType(kind);
  }
  std::optional<std::string_view> encodedTypeToHumanType(std::optional<std::string_view> kind) const {
    return QVSymbolKinds::humanType(kind);
  }

  // ---- error pages ----
  // The style sheet of error pages (QVPageStyle).
  static std::string_view minimalCSS() { return QVPageStyle::minimalCSS(); }

  QVViewerHelper(const QVViewerHelper&) = delete;
  QVViewerHelper& operator=(const QVViewerHelper&) = delete;

 private:
  QVViewerHelper() = default;
};
