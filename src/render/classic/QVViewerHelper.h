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

  // The markup of sidebar items, the same in both renderers' pages; each
  // renderer words and escapes the texts its page data gives.
  enum class SDKBadge { none, deprecated, beta };
  // One item of an SDK list: `title` is its tooltip (quotes are escaped
  // here), `text` the item's text, ready for an element.
  static std::string sdkListItem(std::string_view title, std::string_view text, SDKBadge badge);
  // An item of the language list: the page's own language marked, or a link
  // (`href`, quotes escaped here) to the page in another.
  static std::string currentLanguageItem(std::string_view name, std::string_view code);
  static std::string otherLanguageItem(std::string_view href, std::string_view code, std::string_view name);
  // The inheritance entries ({"i" topic id, "nm" name}) sorted by name
  // without regard to case, each followed by the tree the docset index
  // stores for its page, depth first: copies of the entries with
  // "indentLevel" set, `indentLevel` for the given ones. Keys are looked up
  // in viewer's current language, else in any. Stored data that loops back
  // on itself is listed once more and not expanded again, and the tree keeps
  // within the limits of QVInheritanceTree.
  nlohmann::json fullInheritanceStartingWith(const nlohmann::json& entries, int64_t indentLevel,
                                             QVPageRenderer& viewer) const;

  // ---- symbol-kind maps (QVViewerHelper_Types.cpp) ----
  // Kinds are compared lower-cased; an unknown kind or none gives none. The
  // two maps are separate tables that disagree on purpose (the kind map types
  // "clconst" as "Property" and subscripts as "Script"); use the one the
  // caller's output needs. Answers point at static text.

  // Symbol kind, short ("instm") or long ("instance method"), to the entry
  // type of index rows and anchors ("Method"), always a registry singular.
  std::optional<std::string_view> encodedTypeToQuorType(std::optional<std::string_view> kind) const;
  // Short symbol kind to the display name a page shows above its title
  // ("Instance Method"); long kinds are not known here.
  std::optional<std::string_view> encodedTypeToHumanType(std::optional<std::string_view> kind) const;

  // ---- error pages ----
  // A small fixed style sheet for error pages, which carry no Resources:
  // normalize.css followed by Milligram, minified, compiled in.
  static std::string_view minimalCSS();

  QVViewerHelper(const QVViewerHelper&) = delete;
  QVViewerHelper& operator=(const QVViewerHelper&) = delete;

 private:
  QVViewerHelper() = default;
};
