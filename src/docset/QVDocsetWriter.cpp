#include "docset/QVDocsetWriter.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include <sqlite3.h>

#include "foundation/QVData.h"
#include "foundation/QVExit.h"
#include "foundation/QVScratch.h"

namespace fs = std::filesystem;

namespace {

// False when the file cannot be written completely (a full disk shows up in
// write or close).
bool writeWholeFile(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = QVData::writeAll(fd, bytes);
  if (::close(fd) != 0) ok = false;
  return ok;
}

// The hidden sibling ".<name><suffix>" of `path`, in the same folder and so
// on the same file system.
std::string hiddenSibling(const fs::path& path, std::string_view suffix) {
  std::string name = ".";
  name += path.filename().string();
  name += suffix;
  return (path.parent_path() / name).string();
}

enum class CopyResult { Copied, SourceMissing, Failed };

// Copies the entry `from`, whose type is `type`, and what a folder holds.
// Regular files and folders are copied, symbolic links as links; FIFOs,
// sockets and devices hold no documentation and are passed over (opening a
// FIFO would wait for a writer, and a device can have no end).
bool copyEntry(const fs::path& from, fs::file_type type, const fs::path& to) {
  std::error_code ec;
  switch (type) {
    case fs::file_type::regular:
      return fs::copy_file(from, to, ec);
    case fs::file_type::symlink:
      fs::copy_symlink(from, to, ec);
      return !ec;
    case fs::file_type::directory: {
      if (!fs::create_directory(to, from, ec) && ec) return false;
      for (fs::directory_iterator it(from, ec), end; it != end; it.increment(ec)) {
        if (ec) return false;
        // A store's fs folder is most of its size: a stop waits one file, not the whole copy.
        QVScratch::stopIfSignalled();
        const fs::file_type childType = it->symlink_status(ec).type();
        if (ec || !copyEntry(it->path(), childType, to / it->path().filename())) return false;
      }
      return !ec;
    }
    default:
      return true;
  }
}

// Copies a file or folder tree as copyEntry does.
CopyResult copyItem(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(from, ec);
  if (status.type() == fs::file_type::not_found) return CopyResult::SourceMissing;
  if (ec) return CopyResult::Failed;
  return copyEntry(from, status.type(), to) ? CopyResult::Copied : CopyResult::Failed;
}

}  // namespace

bool QVDocsetWriter::replaceFolder(const std::string& staged, const std::string& target, bool canExchange) {
  if (canExchange) {
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    int error = errno;
    if (error == EEXIST) {
      if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        QVScratch::removeTree(staged);  // now the old docset
        return true;
      }
      error = errno;
    }
    // Only a file system without these renames goes on below.
    if (error != EINVAL && error != ENOSYS) return false;
  }

  std::string aside = hiddenSibling(target, ".old");
  QVScratch::removeTree(aside);
  bool movedAside = ::rename(target.c_str(), aside.c_str()) == 0;
  if (!movedAside && errno != ENOENT) return false;
  if (::rename(staged.c_str(), target.c_str()) != 0) {
    if (movedAside) ::rename(aside.c_str(), target.c_str());
    return false;
  }
  if (movedAside && !QVScratch::removeTree(aside)) ::rename(aside.c_str(), staged.c_str());
  return true;
}

namespace {

fs::path normalDocsetDir(const std::string& docsetDir) {
  fs::path target = fs::path(docsetDir).lexically_normal();
  if (!target.has_filename()) target = target.parent_path();  // a trailing "/"
  return target;
}

}  // namespace

bool QVDocsetWriter::copyFolder(const std::string& from, const std::string& to) {
  return copyItem(from, to) == CopyResult::Copied;
}

std::string QVDocsetWriter::stagingDirFor(const std::string& docsetDir) {
  return hiddenSibling(normalDocsetDir(docsetDir), ".staging");
}

void QVDocsetWriter::endIfBusy(const std::string& docsetDir) {
  if (QVScratch::anotherRunHolds(stagingDirFor(docsetDir))) QVExit::exitWithLine(kBusyLine, 1);
}

QVDocsetWriter::QVDocsetWriter(Kind kind, const std::string& docsetDir)
    : kind_(kind), docsetDir_(normalDocsetDir(docsetDir).string()), stagingDir_(stagingDirFor(docsetDir)) {}

QVDocsetWriter::~QVDocsetWriter() {
  searchIndexDB_.reset();
  staging_.reset();
}

std::string QVDocsetWriter::contentsDir() const { return root() + "/Contents"; }
std::string QVDocsetWriter::resourcesDir() const { return root() + "/Contents/Resources"; }
std::string QVDocsetWriter::documentsDir() const { return root() + "/Contents/Resources/Documents"; }
std::string QVDocsetWriter::binDir() const { return root() + "/Contents/Resources/Documents/bin"; }
std::string QVDocsetWriter::indexPath() const { return root() + "/Contents/Resources/docSet.dsidx"; }
std::string QVDocsetWriter::infoPlistPath() const { return root() + "/Contents/Info.plist"; }

void QVDocsetWriter::failWrite() { QVExit::exitWithLine(kWriteFailedLine, 1); }

void QVDocsetWriter::prepareFolder(const std::string& ownPath) {
  // Waits for no other run, and removes what an interrupted run left.
  staging_.emplace(stagingDir_, kOneRunAtATime);
  std::error_code ec;
  fs::create_directories(binDir(), ec);
  if (ec) failWrite();

  fs::path program(ownPath);
  fs::path documents(documentsDir());
  if (copyItem(program, documents / "Vantel") == CopyResult::Failed) failWrite();
  fs::path resolved = fs::canonical(program, ec);
  if (!ec && copyItem(resolved, documents / "bin" / "Vantel") == CopyResult::Failed) failWrite();
  fs::path toolDir = program.parent_path();
  if (copyItem(toolDir / "Resources", documents / "Resources") == CopyResult::Failed) failWrite();
  if (copyItem(toolDir / "bin" / "_CodeSignature", documents / "bin" / "_CodeSignature") == CopyResult::Failed) {
    failWrite();
  }
  QVScratch::stopIfSignalled();
}

void QVDocsetWriter::copyStoreFiles(const QVStoreFiles& files) {
  fs::path documents(documentsDir());
  for (const std::string& source : {files.mapDBPath, files.cacheDBPath, files.fsFolderPath, files.versionPlistPath}) {
    if (source.empty()) continue;
    QVScratch::stopIfSignalled();  // the store may be gigabytes
    fs::path from(source);
    if (copyItem(from, documents / from.filename()) == CopyResult::Failed) failWrite();
  }
}

void QVDocsetWriter::writeInfoPlist(const QVDocsetFormat::StoreInfo& info) {
  if (!writeWholeFile(infoPlistPath(), QVDocsetFormat::storeInfoPlist(info))) failWrite();
}

void QVDocsetWriter::writeInfoPlist(const QVDocsetFormat::DocCInfo& info) {
  if (!writeWholeFile(infoPlistPath(), QVDocsetFormat::doccInfoPlist(info))) failWrite();
}

void QVDocsetWriter::initDB() {
  QVScratch::stopIfSignalled();
  searchIndexDB_ = QVDatabase::open(indexPath(), QVDatabase::Mode::ReadWriteCreate);
  if (!searchIndexDB_) QVExit::exitWithLine(kInitDBFailedLine, 1);
  // A store's index of some hundred thousand rows is built faster in larger
  // pages (set before the first table).
  if (kind_ == Kind::Store) searchIndexDB_->executeStatements("PRAGMA page_size = 16384");
  searchIndexDB_->beginExclusiveTransaction();
  // The `cache` table's four indexes follow at the first commit, in the same
  // transaction: built over all rows at once they cost a fraction of keeping
  // them in order row by row. Nothing reads them before.
  for (size_t i = 0; i < kTableStatements; ++i) searchIndexDB_->executeUpdate(QVDocsetFormat::kSchemaStatements[i]);
  cacheIndexesPending_ = true;
}

bool QVDocsetWriter::insertName(std::string_view name, std::string_view type, std::string_view path) {
  std::optional<std::string> indexed = QVDocsetFormat::indexName(name);
  if (!indexed) return false;
  if (!searchIndexDB_) return false;
  // The unique index `anchor` turns away a row that is already there, so a
  // store run needs no set of its own to find its duplicates. Other failures
  // leave the run going; one that matters shows up at the commit.
  if (searchIndexDB_->executeUpdate(QVDocsetFormat::kInsertSearchIndexSQL, {*indexed, type, path})) return true;
  return kind_ == Kind::DocC || sqlite3_extended_errcode(searchIndexDB_->handle()) != SQLITE_CONSTRAINT_UNIQUE;
}

bool QVDocsetWriter::wasAdded(std::string_view name, std::string_view type, std::string_view path) {
  if (!searchIndexDB_) return false;
  QVResultSet rows = searchIndexDB_->executeQuery(
      "SELECT 1 FROM searchIndex WHERE name = ? AND type = ? AND path = ? LIMIT 1", {name, type, path});
  return rows.next();
}

void QVDocsetWriter::insertCacheRow(std::string_view name, std::string_view requestKey,
                                    std::optional<std::string_view> inheritance, std::optional<std::string_view> usr,
                                    std::string_view requestKeyAlias) {
  if (!searchIndexDB_) return;
  QVSQLArgument inheritanceArgument = nullptr;
  if (inheritance) inheritanceArgument = QVBlob{*inheritance};
  QVSQLArgument usrArgument = nullptr;
  if (usr) usrArgument = *usr;
  searchIndexDB_->executeUpdate(QVDocsetFormat::kInsertCacheSQL,
                                {name, requestKey, inheritanceArgument, usrArgument, requestKeyAlias});
}

void QVDocsetWriter::commit() {
  QVScratch::stopIfSignalled();
  if (!searchIndexDB_) failWrite();
  if (cacheIndexesPending_) {
    for (size_t i = kTableStatements; i < QVDocsetFormat::kSchemaStatements.size(); ++i) {
      searchIndexDB_->executeUpdate(QVDocsetFormat::kSchemaStatements[i]);
    }
    cacheIndexesPending_ = false;
  }
  if (!searchIndexDB_->commit()) failWrite();
}

void QVDocsetWriter::closeDB() {
  commit();
  searchIndexDB_.reset();
}

bool QVDocsetWriter::testCachedDB() const { return testCachedDBAtPath(indexPath()); }

bool QVDocsetWriter::testCachedDBAtPath(const std::string& indexPath) {
  std::unique_ptr<QVDatabase> db = QVDatabase::open(indexPath, QVDatabase::Mode::ReadOnly);
  if (!db) return false;
  for (std::string_view query : {"SELECT COUNT(id) FROM searchIndex", "SELECT COUNT(id) FROM cache"}) {
    QVResultSet rows = db->executeQuery(query);
    if (!rows.next() || rows.int64ForColumn(0) <= 0) return false;
  }
  return true;
}

void QVDocsetWriter::finish() {
  if (searchIndexDB_) closeDB();
  // The last stop point before the swap; a stop signal during the swap
  // waits for it to end (the staging folder holds nothing of the new docset
  // afterwards), so the docset is the old one or the new one, whole.
  QVScratch::stopIfSignalled();
  if (!replaceFolder(stagingDir_, docsetDir_)) failWrite();
  finished_ = true;
  // The old docset now stands at the staging name until it is removed; a
  // run that leaves it there has not finished.
  if (!QVScratch::removeTree(stagingDir_)) failWrite();
  staging_.reset();
}
