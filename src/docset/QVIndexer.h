#pragma once
// Builds the docset "Apple API Reference" from the documentation store of the
// chosen Xcode: the generate command. It prepares the docset folder with the
// program and the store files, tries the mirror's prebuilt index for the
// store's docs version, and otherwise walks every page of the store, writing
// one `cache` row per page and the page's `searchIndex` rows, then puts the
// parents' titles into the rows that name a parent only by its key.
//
// The host hears from it only through lines on standard output:
//   "Label: Preparing..."                          (host build 251 and later)
//   "Progress: <p>%. Label: <bytes done/total>"     (prebuilt download)
//   "Progress: 101%. Label: Indexing..."            (prebuilt download complete)
//   "Progress: <n/N*100, six decimals>%. Label: Indexing..."   every 2000 pages
//   "Progress: 100.0%. Label: Indexing..."          (the docset is complete)
// and, on failure, one error line and status 1. The docset is built beside its
// final place and replaces the old one only when complete (QVDocsetWriter), so
// a failed run leaves the host's docset as it was.
//
//   QVIndexer& indexer = QVIndexer::sharedIndexer();
//   indexer.setWorkingDir("/absolute/output");
//   indexer.startIndexing();
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

class QVIndexer {
 public:
  static constexpr std::string_view kNoXcodeFormat =
      "Error: A supported version of Xcode was not found on your Mac. %@ this docset requires Xcode 8 or newer.";
  static constexpr std::string_view kXcode12Line =
      "Error: Xcode 12+ support requires Quor 5.2.0 or newer. This is because Xcode 12+ uses a completely new "
      "format to store the docs. Please update Quor or point \"xcode-select\" at an older version of Xcode.";
  static constexpr std::string_view kIndexChangedLine = "Error: Xcode's index changed while generating. Try again.";
  // The store lists pages but none of them could be read: a docset without a
  // single page would look like a success to the host.
  static constexpr std::string_view kUnreadableStoreLine =
      "Error: Couldn't read the documentation of the selected Xcode.";
  static constexpr std::string_view kPreparingLine = "Label: Preparing...";
  static constexpr std::string_view kProgressFormat = "Progress: %f%%. Label: Indexing...";
  static constexpr std::string_view kDoneLine = "Progress: 100.0%. Label: Indexing...";

  static constexpr std::string_view kDocsetName = "Apple_API_Reference.docset";
  static constexpr std::string_view kDumpDocsetName = "Apple_API_Reference.incomplete.docset";
  // Appended to the best mirror, with the docs version in place of "%@".
  static constexpr std::string_view kPrebuiltIndexFormat = "zzz/Vantel_cache/%@.tgz";

  // Pages between two progress lines (and two emptyings of the page cache).
  static constexpr int64_t kProgressInterval = 2000;

  // Host build numbers from which a behaviour is on.
  static constexpr int64_t kProgressBuild = 251;
  static constexpr int64_t kXcode12Build = 934;
  static constexpr int64_t kPrebuiltIndexBuild = 1013;

  static QVIndexer& sharedIndexer();

  // Only picks the word of the no-Xcode line ("Updating").
  bool isAnUpdate() const { return isAnUpdate_; }
  void setIsAnUpdate(bool isAnUpdate) { isAnUpdate_ = isAnUpdate; }
  // The docset export's variant: Apple_API_Reference.incomplete.docset, the
  // export's index page and Info.plist key, a progress total of ten times the
  // page count, "Converting" in the no-Xcode line and no final 100 % line.
  bool isDump() const { return isDump_; }
  void setIsDump(bool isDump) { isDump_ = isDump; }

  // The output folder (absolute); the docset goes inside it.
  const std::string& workingDir() const { return workingDir_; }
  void setWorkingDir(std::string dir) { workingDir_ = std::move(dir); }

  // The paths of the docset, set by startIndexing: they name the finished
  // docset (during the run it is built in a staging folder beside it).
  const std::string& docsetDir() const { return docsetDir_; }
  const std::string& contentsDir() const { return contentsDir_; }
  const std::string& resourcesDir() const { return resourcesDir_; }
  const std::string& documentsDir() const { return documentsDir_; }
  const std::string& binDir() const { return binDir_; }

  // Builds the docset; returns once it is in place. Every failure ends the
  // process with its line and status 1.
  void startIndexing();

  // Line feeds in the store's 0.txt and 1.txt (a file that cannot be read
  // counts 0), ten times that in dump mode. No command asks for it.
  int64_t getIndexTotalCount() const;
  static int64_t lineFeedsInIndexFiles(const std::string& docsPath);

  // ---- pieces of the run, for tests ----

  // The key a page's rows and `cache` row are filed under: the page's
  // identifier URL without "doc://com.apple.documentation/", prefixed "lc/"
  // (interface language "occ") or "ls/" ("swift"); without an identifier
  // URL, the store key the page was fetched under.
  static std::string canonicalRequestKey(const nlohmann::json& page, std::string_view storeKey);

  // "Progress: <percent>%. Label: Indexing..." for page n of `total`.
  static std::string progressLine(int64_t n, int64_t total);

  // The title of this run's page under a canonical key (the last one filed
  // under it), and the store key of a canonical key, as the parent fix-up
  // asks for them.
  struct TitleSources {
    std::function<std::optional<std::string>(const std::string& canonicalKey)> title;
    std::function<std::optional<std::string>(const std::string& canonicalKey)> alias;
  };
  // The entry path with its parent placeholder replaced by the parent's
  // title (escaped); nullopt when the row is left as it is (no placeholder,
  // or a parent key that is empty or does not decode). An unknown parent
  // leaves the placeholder's value empty.
  static std::optional<std::string> pathWithParentTitle(std::string_view path, const TitleSources& sources);

 private:
  QVIndexer() = default;

  bool isAnUpdate_ = false;
  bool isDump_ = false;
  std::string workingDir_;
  std::string docsetDir_;
  std::string contentsDir_;
  std::string resourcesDir_;
  std::string documentsDir_;
  std::string binDir_;
};
