#pragma once
// The classic renderer's stateless helper: the symbol-kind maps that every
// renderer and indexer classifies entries with, and the style sheet of error
// pages.
#include <optional>
#include <string_view>

class QVViewerHelper {
 public:
  // The one instance; it holds no state.
  static QVViewerHelper& sharedViewerHelper() {
    static QVViewerHelper helper;
    return helper;
  }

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
