#pragma once
// Writes one docset folder for the store indexer and the DocC indexer.
//
// The new docset is built in a staging folder beside its final place (same
// parent, so the same file system) and swapped in by `finish` only when it is
// complete: until then the docset the host already has stays untouched, and
// every exit through QVExit (each error line with status 1), and a stop by
// the host's SIGTERM, SIGINT or SIGHUP (QVScratch), removes the staging
// folder. A failed write of the docset ends the run with
// kWriteFailedLine instead of leaving a broken docset that looks finished.
//
// Order of calls: prepareFolder, copyStoreFiles (store docsets),
// writeInfoPlist, initDB, insertName / insertCacheRow, closeDB, finish.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "docset/QVDocsetFormat.h"
#include "docstore/QVStoreFiles.h"
#include "foundation/QVDatabase.h"
#include "foundation/QVScratch.h"

class QVDocsetWriter {
 public:
  enum class Kind {
    Store,  // tells duplicate rows apart; fills the `cache` table
    DocC,   // every row counts as handed to the index
  };

  static constexpr std::string_view kWriteFailedLine = "Error: Couldn't write docset. Check disk space and try again.";
  static constexpr std::string_view kInitDBFailedLine = "Error: Couldn't initialize search index database.";
  // Every run that writes one docset uses one staging folder, so a run holds
  // it alone (QVScratch::Folder::OneRunAtATime); a second run ends at once
  // with this line and status 1, before it touches anything of the first.
  static constexpr std::string_view kBusyLine =
      "Error: Another run is writing this docset. Try again when it has finished.";
  // A run that cannot lock the staging folder because something else stands
  // at its lock file's name ("%@", the whole path) ends with this line and
  // status 1, touching nothing; what stands there is left to the user.
  static constexpr std::string_view kLockInTheWayFormat =
      "Error: Couldn't lock this docset at %@. Remove it when no run is writing this docset.";
  // How every run that writes a docset claims its staging folder.
  static constexpr QVScratch::Folder::OneRunAtATime kOneRunAtATime{kBusyLine, kWriteFailedLine, kLockInTheWayFormat};

  // `docsetDir`: where the finished docset goes, e.g. <output>/Apple_API_Reference.docset.
  QVDocsetWriter(Kind kind, const std::string& docsetDir);
  // An unfinished docset's staging folder is removed; the old docset stays.
  ~QVDocsetWriter();
  QVDocsetWriter(const QVDocsetWriter&) = delete;
  QVDocsetWriter& operator=(const QVDocsetWriter&) = delete;

  // ---- paths ----
  // Until `finish` the folders below lie in the staging folder, afterwards in
  // the finished docset.
  const std::string& docsetDir() const { return docsetDir_; }
  const std::string& stagingDir() const { return stagingDir_; }
  std::string contentsDir() const;   // Contents
  std::string resourcesDir() const;  // Contents/Resources
  std::string documentsDir() const;  // Contents/Resources/Documents
  std::string binDir() const;        // Contents/Resources/Documents/bin
  std::string indexPath() const;     // Contents/Resources/docSet.dsidx
  std::string infoPlistPath() const; // Contents/Info.plist

  // The staging folder of the docset at `docsetDir`: the hidden sibling
  // ".<name>.staging".
  static std::string stagingDirFor(const std::string& docsetDir);
  // Ends the run with kBusyLine when a live run writes the docset at
  // `docsetDir`; touches nothing. For a run that waits before it writes.
  static void endIfBusy(const std::string& docsetDir);

  // ---- folder ----
  // Takes the staging folder for this run alone (ending the run with
  // kBusyLine when a live run holds it), starts it fresh (removing one an
  // interrupted run left) and
  // copies the program into Documents: `ownPath` as it stands to Vantel, with
  // its links resolved to bin/Vantel, and the Resources folder and
  // bin/_CodeSignature beside it. Missing sources are skipped.
  void prepareFolder(const std::string& ownPath);
  // Copies the store's map.db, cache.db, fs folder and version.plist into
  // Documents. Missing sources are skipped. Every copy here takes regular
  // files and folders, keeps symbolic links as links and passes over named
  // pipes, sockets and devices.
  void copyStoreFiles(const QVStoreFiles& files);
  void writeInfoPlist(const QVDocsetFormat::StoreInfo& info);
  void writeInfoPlist(const QVDocsetFormat::DocCInfo& info);

  // ---- index ----
  // Opens (creating) docSet.dsidx, begins the exclusive transaction that all
  // rows go into and creates the schema, the `cache` table's indexes at the
  // first commit (statements that fail are passed over). Ends the run with
  // kInitDBFailedLine when the index cannot be opened.
  void initDB();
  // Adds one searchIndex row under the name rules (QVDocsetFormat::indexName).
  // True when the row was handed to the index; false when no index is open,
  // for a refused name and, in a store docset, for a row (name, type and
  // path) already in the index.
  bool insertName(std::string_view name, std::string_view type, std::string_view path);
  // Whether the index holds the row name, type and path.
  bool wasAdded(std::string_view name, std::string_view type, std::string_view path);
  // Adds one `cache` row (store docsets). `inheritance` is the compact JSON of
  // QVDocsetFormat::inheritanceList; nullopt values are stored as NULL.
  void insertCacheRow(std::string_view name, std::string_view requestKey, std::optional<std::string_view> inheritance,
                      std::optional<std::string_view> usr, std::string_view requestKeyAlias);
  // The open index, for the store indexer's own queries and updates.
  QVDatabase& searchIndexDB() { return *searchIndexDB_; }
  bool isDBOpen() const { return searchIndexDB_ != nullptr; }
  // Commits the open transaction (the first commit creates the `cache`
  // table's indexes first); ends the run with kWriteFailedLine when the
  // commit fails (e.g. the disk is full).
  void commit();
  // Commits and closes the index.
  void closeDB();
  // True when the docset's index opens read-only and both `searchIndex` and
  // `cache` hold rows (the test a downloaded prebuilt index must pass).
  // Never creates the file.
  bool testCachedDB() const;
  // The same test on the index file at `indexPath`.
  static bool testCachedDBAtPath(const std::string& indexPath);

  // ---- end ----
  // Closes the index if it is open and puts the staging folder in the
  // docset's place, removing the docset that was there. Ends the run with
  // kWriteFailedLine when the swap fails (the old docset then stays), or
  // when the old docset cannot be removed from the staging name.
  void finish();

  // Copies the folder `from` to `to` (not there yet) as copyStoreFiles copies
  // the store, a stop point (QVScratch) between two files. False when the copy
  // is not whole.
  static bool copyFolder(const std::string& from, const std::string& to);

  // Puts the folder `staged` in the place of `target` (same parent), replacing
  // what is there. Exchanges the two in one step where the file system can
  // (always, unless `canExchange` is false); otherwise moves the old target
  // aside and back again if the staged folder cannot follow. The old target
  // is removed as the program's own (QVScratch::removeTree); should that
  // fail, it stays at the name `staged`. False when `target` could not be
  // replaced; it is then as it was.
  static bool replaceFolder(const std::string& staged, const std::string& target, bool canExchange = true);

 private:
  std::string root() const { return finished_ ? docsetDir_ : stagingDir_; }
  [[noreturn]] void failWrite();

  // The schema statements up to the `cache` table; its indexes come later.
  static constexpr size_t kTableStatements = 3;

  Kind kind_;
  std::string docsetDir_;
  std::string stagingDir_;
  std::optional<QVScratch::Folder> staging_;  // from prepareFolder to the swap
  bool finished_ = false;
  std::unique_ptr<QVDatabase> searchIndexDB_;
  bool cacheIndexesPending_ = false;
};
