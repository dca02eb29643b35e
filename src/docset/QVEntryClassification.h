#pragma once
// How one documentation page becomes rows of a docset's index: whether it is
// indexed at all, its entry type, the name, menu description and expanded
// name its row carries, and the extra rows it causes. Both docset writers go
// through here, so a page is listed the same way whether it came from the
// documentation store or from a DocC archive; where the two differ (the
// store knows more about a page and serves older page JSON), the mode says so.
//
// Nothing here prints or ends the run, with one exception: declaration
// shortening ends it on a declaration it cannot read ("Error: Encountered
// entry with unknown declaration.", status 1). The other data errors are
// answered in `errorLine`; the caller ends the run with it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// One searchIndex row.
struct QVIndexRow {
  std::string name;
  std::string type;
  std::string path;
  bool operator==(const QVIndexRow&) const = default;
};

// What the store walk knows about a page besides its JSON.
struct QVStorePage {
  std::string_view canonicalRequestKey;  // the key the page's rows and cache row are filed under
  int64_t quorBuildNumber = 0;           // the host's build number
  bool isXcode12 = false;                // the store belongs to Xcode 12 or later
};

// What the DocC walk knows about a page besides its JSON.
struct QVDocCPage {
  std::string_view relativePath;  // the JSON file's path under data/documentation, as the walk found it
};

struct QVEntryClassification {
  // The page's title, once the page got far enough to have one checked.
  std::optional<std::string> title;
  // Store: the page gets its `cache` row (it is no skipped kind, has a title
  // and is not the documentation root). Always false for a DocC page.
  bool getsCacheRow = false;
  // The page got past the skipped titles (the store walk lets go of the
  // page's data from here on).
  bool passedTitleSkips = false;
  // The rows to insert, in order: in a store docset the row for a missing
  // language variant comes first.
  std::vector<QVIndexRow> rows;
  // Store: the getter of an Objective-C property, inserted after the walk.
  std::optional<QVIndexRow> getter;
  // A data error: the run ends with this line and status 1. Empty otherwise.
  std::string_view errorLine;
};

namespace QVEntryClassifier {

inline constexpr std::string_view kUnknownNameLine = "Error: Entry with unknown name encountered.";
inline constexpr std::string_view kUnknownTypeLine = "Error: Entry with unknown type encountered.";
inline constexpr std::string_view kInstanceVariableLine =
    "Error: Entry with unknown type encountered. Xcode 15.4 support requires Quor 7. Please consider upgrading "
    "Quor or downgrading Xcode.";

// A page of the documentation store, in either page dialect.
QVEntryClassification classifyStorePage(const nlohmann::json& page, const QVStorePage& source);
// A render JSON page of a DocC archive.
QVEntryClassification classifyDocCPage(const nlohmann::json& page, const QVDocCPage& source);

}  // namespace QVEntryClassifier
