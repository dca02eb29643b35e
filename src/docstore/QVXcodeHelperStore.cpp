// The store databases and the content fetch: page keys, map rows, page and
// image bytes, and the lookup indexes of copied stores.
#include <ostream>
#include <filesystem>
#include <system_error>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVData.h"
#include "foundation/QVEmbeddedImages.h"
#include "foundation/QVRenderingError.h"
#include "foundation/QVStringMore.h"

namespace fs = std::filesystem;

namespace {

std::unique_ptr<QVDatabase> openIfPresent(const std::string& path, QVDatabase::Mode mode) {
  if (path.empty()) return nullptr;
  return QVDatabase::open(path, mode);
}

// Image keys come from page data: no component may climb out of the store's
// fs folder, start at the root or be empty.
bool isSafeImageKey(const std::string& key) {
  if (key.empty() || key.find('\0') != std::string::npos) return false;
  size_t start = 0;
  while (true) {
    size_t end = key.find('/', start);
    std::string_view component(key.data() + start, (end == std::string::npos ? key.size() : end) - start);
    if (component.empty() || component == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

std::string lastPathComponent(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string lowercasePathExtension(const std::string& key) {
  std::string name = lastPathComponent(key);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace

// ---- page bytes ----

QVPageBytes::QVPageBytes(std::string bytes)
    : storage_(std::make_shared<const std::string>(std::move(bytes))), length_(storage_->size()) {}

QVPageBytes::QVPageBytes(std::shared_ptr<const std::string> storage, size_t offset, size_t length)
    : storage_(std::move(storage)), offset_(offset), length_(length) {}

std::ostream& operator<<(std::ostream& out, const QVPageBytes& bytes) { return out << bytes.view(); }

// ---- databases ----

void QVXcodeHelper::setCacheDB(std::unique_ptr<QVDatabase> db) {
  cacheDB_ = std::move(db);
  refsIndexedByBlob_.reset();
  blobFolder_.reset();
  // Data rows are numbered by their own database.
  undecodableBlobs_.clear();
  undecodableResponses_.clear();
}

void QVXcodeHelper::initCacheDB() {
  if (!cacheDB_) setCacheDB(openIfPresent(cacheDBPath(), QVDatabase::Mode::ReadOnly));
}

void QVXcodeHelper::initMapDB() {
  if (!mapDB_) mapDB_ = openIfPresent(mapDBPath(), QVDatabase::Mode::ReadOnly);
}

void QVXcodeHelper::addIndexesToDatabasesAtPath(const std::string& folder) {
  std::error_code ec;
  // Indexes belong on copies; Xcode's own store is never written.
  if (xcodeDocsPath_ && fs::equivalent(folder, *xcodeDocsPath_, ec)) return;
  const fs::path base(folder);
  // Each statement on its own: an index that exists, or a table the layout
  // lacks, fails alone and silently. Read-write never creates a database, so
  // a copy that failed is not replaced by an empty one.
  if (auto cache = QVDatabase::open((base / "cache.db").string(), QVDatabase::Mode::ReadWrite)) {
    for (const char* sql : {"CREATE INDEX quor_data_id ON refs (data_id)",
                            "CREATE INDEX quor_data_row_id ON data (row_id)",
                            // The page fetch looks rows up by key.
                            "CREATE INDEX quor_refs_uuid ON refs (uuid)",
                            "CREATE INDEX quor_response_request_key ON response (request_key)"}) {
      cache->executeStatements(sql);
    }
    // Nobody else writes a copy: keep its read lock for the run instead of
    // taking it again, and checking the file for changes, on every query.
    cache->executeStatements("PRAGMA locking_mode = EXCLUSIVE");
    setCacheDB(std::move(cache));
  }
  if (auto map = QVDatabase::open((base / "map.db").string(), QVDatabase::Mode::ReadWrite)) {
    for (const char* sql : {"CREATE INDEX quor_reference_path_index ON map (reference_path)",
                            // The fallback of the reference-path lookup matches
                            // with LIKE, which compares without regard to case.
                            "CREATE INDEX quor_reference_path_nocase ON map (reference_path COLLATE NOCASE)",
                            "CREATE INDEX quor_topic_index ON map (topic_id, source_language)",
                            // The map row of a page is looked up by its key.
                            "CREATE INDEX quor_map_uuid ON map (uuid)",
                            "CREATE INDEX quor_map_request_key ON map (request_key)"}) {
      map->executeStatements(sql);
    }
    map->executeStatements("PRAGMA locking_mode = EXCLUSIVE");
    mapDB_ = std::move(map);
  }
}

void QVXcodeHelper::adoptStore(QVStoreFiles files) {
  adoptedStore_ = std::move(files);
  // Nothing learnt from another store may serve this one.
  isXcode9_.reset();
  isXcode133_.reset();
  setCacheDB(nullptr);
  mapDB_.reset();
  emptyDataCache();
  requestKeyReferencePathCache_.clear();
  topicIdCache_.clear();
  forgetDocsetDB();
}

void QVXcodeHelper::adoptStoreCopyAt(const std::string& folder, std::string docsetIndexPath) {
  adoptStore(QVStoreFiles::copyInFolder(folder, std::move(docsetIndexPath)));
  addIndexesToDatabasesAtPath(folder);
}

// ---- page keys and map rows ----

std::vector<std::string> QVXcodeHelper::allRequestKeys() {
  initCacheDB();
  if (!cacheDB_) return {};
  return requestKeysOfCacheDB(*cacheDB_);
}

std::vector<std::string> QVXcodeHelper::requestKeysOfCacheDB(QVDatabase& db, bool inStoreOrder) {
  std::vector<std::string> keys;
  const bool refs = db.tableExists("refs");
  // In store order the pages of one blob come one after another, so that a
  // walk decodes each blob once.
  QVResultSet rows = refs ? db.executeQuery(inStoreOrder ? "SELECT uuid FROM refs ORDER BY data_id, offset"
                                                         : "SELECT uuid FROM refs")
                          : db.executeQuery("SELECT request_key FROM response");
  while (rows.next()) {
    std::optional<std::string> key = rows.stringForColumn(0);
    if (key && key->rfind("io/", 0) != 0) keys.push_back(std::move(*key));
  }
  return keys;
}

std::optional<QVMapRow> QVXcodeHelper::mapRowForRequestKey(const std::string& key) {
  initMapDB();
  if (!mapDB_) return std::nullopt;
  QVResultSet row = isXcode9()
                        ? mapDB_->executeQuery("SELECT topic_id, source_language FROM map WHERE uuid = ? LIMIT 1", {key})
                        : mapDB_->executeQuery("SELECT topic_id, source_language FROM map WHERE request_key = ? LIMIT 1", {key});
  if (!row.next()) return std::nullopt;
  QVMapRow result{row.stringForColumn(0).value_or(""), row.stringForColumn(1).value_or("")};
  if (result.topicId.empty() || result.language.empty()) return std::nullopt;
  if (result.language == "0") result.language = "swift";
  else if (result.language == "1") result.language = "occ";
  return result;
}

// ---- content ----

std::optional<std::string> QVXcodeHelper::decode(std::string_view bytes) {
  ++statistics_.blobsDecoded;
  return isXcode133() ? QVData::decompressBrotli(bytes) : QVData::dataByDecompressingLZFSE(bytes);
}

std::shared_ptr<const std::string> QVXcodeHelper::decodedBlob(int64_t dataId, bool compressed,
                                                              std::string_view inlineBytes) {
  // Least recently used goes first: the blobs of pages every page links to
  // (a module's, say) stay while a walk passes through all the others.
  for (auto entry = blobCache_.begin(); entry != blobCache_.end(); ++entry) {
    if (entry->first != dataId) continue;
    std::shared_ptr<const std::string> blob = entry->second;
    if (std::next(entry) != blobCache_.end()) {
      blobCache_.erase(entry);
      blobCache_.emplace_back(dataId, blob);
    }
    return blob;
  }
  if (undecodableBlobs_.contains(dataId)) return nullptr;
  letGoOfDecodedBytesPastTheLimit();
  std::optional<std::string> stored;
  if (!inlineBytes.empty()) {
    stored = std::string(inlineBytes);
  } else {
    ++statistics_.blobFilesRead;
    // Where the blobs are does not change while a database is in use.
    if (!blobFolder_) blobFolder_ = fsFolderPath();
    // No page holds more than a decode may answer: a larger file is not read.
    if (!blobFolder_->empty()) {
      stored = QVData::contentsOfRegularFile(*blobFolder_ + "/" + std::to_string(dataId), QVData::kMaxDecodedBytes).bytes;
    }
  }
  if (!stored) return nullptr;
  if (compressed) {
    stored = decode(*stored);
    if (!stored) {
      undecodableBlobs_.insert(dataId);
      return nullptr;
    }
  }
  auto blob = std::make_shared<const std::string>(std::move(*stored));
  // Pages of one blob are asked for together, so a few recently used blobs
  // serve nearly every request. The newest stays however large it is: its
  // other pages come next, and each blob is decoded once.
  blobCache_.emplace_back(dataId, blob);
  trimBlobCache(1);
  cachePagesOfBlob(dataId, blob);
  return blob;
}

void QVXcodeHelper::trimBlobCache(size_t keepNewest) {
  size_t kept = 0;
  for (const auto& entry : blobCache_) kept += entry.second->size();
  while (blobCache_.size() > keepNewest && (blobCache_.size() > kKeptBlobs || kept > dataCacheByteLimit_)) {
    kept -= blobCache_.front().second->size();
    blobCache_.pop_front();
  }
}

void QVXcodeHelper::letGoOfDecodedBytesPastTheLimit() {
  // A blob past the limit goes before the next is decoded, so that two are
  // never kept at once.
  trimBlobCache(0);
  if (pageCacheBytes_ > dataCacheByteLimit_) emptyPageCache();
}

size_t QVXcodeHelper::dataCacheRetainedBytes() const {
  std::unordered_set<const std::string*> storages;
  size_t bytes = 0;
  auto count = [&](const std::string* storage) {
    if (storage && storages.insert(storage).second) bytes += storage->size();
  };
  for (const auto& entry : pageCache_) count(entry.second ? entry.second->storage() : nullptr);
  for (const auto& entry : blobCache_) count(entry.second.get());
  return bytes;
}

void QVXcodeHelper::countCachedPage(const std::optional<QVPageBytes>& page, bool adding) {
  const std::string* storage = page ? page->storage() : nullptr;
  if (!storage) return;
  if (adding) {
    if (pageStorageUses_[storage]++ == 0) pageCacheBytes_ += storage->size();
    return;
  }
  auto uses = pageStorageUses_.find(storage);
  if (uses != pageStorageUses_.end() && --uses->second == 0) {
    pageCacheBytes_ -= storage->size();
    pageStorageUses_.erase(uses);
  }
}

void QVXcodeHelper::cachePage(std::string key, std::optional<QVPageBytes> page) {
  // Past the limit the pages go, as a walk lets them go every so many keys.
  const std::string* storage = page ? page->storage() : nullptr;
  if (storage && !pageStorageUses_.contains(storage) && pageCacheBytes_ + storage->size() > dataCacheByteLimit_) {
    emptyPageCache();
  }
  auto [entry, added] = pageCache_.try_emplace(std::move(key));
  if (!added) countCachedPage(entry->second, false);
  entry->second = std::move(page);
  countCachedPage(entry->second, true);
}

void QVXcodeHelper::emptyPageCache() {
  pageCache_.clear();
  pageStorageUses_.clear();
  pageCacheBytes_ = 0;
}

bool QVXcodeHelper::refsIndexedByBlob() {
  if (!refsIndexedByBlob_) {
    QVResultSet found = cacheDB_->executeQuery(
        "SELECT 1 FROM pragma_index_list('refs') AS list, pragma_index_info(list.name) AS info "
        "WHERE info.seqno = 0 AND info.name = 'data_id' LIMIT 1");
    refsIndexedByBlob_ = found.next();
  }
  return *refsIndexedByBlob_;
}

void QVXcodeHelper::cachePagesOfBlob(int64_t dataId, const std::shared_ptr<const std::string>& blob) {
  // A walk over the store asks for every page of a blob one after another;
  // taking them all now spares a query per page. Without an index on the
  // blob column each such query would scan the table, so only then.
  if (!refsIndexedByBlob()) return;
  QVResultSet rows = cacheDB_->executeQuery("SELECT uuid, offset, length FROM refs WHERE data_id = ?", {dataId});
  while (rows.next()) {
    // A bad slice is left to its own fetch, which counts it.
    std::optional<QVPageBytes> page = slice(blob, rows.int64ForColumn(1), rows.int64ForColumn(2));
    std::optional<std::string> key = rows.stringForColumn(0);
    if (page && key && !pageCache_.contains(*key)) cachePage(std::move(*key), std::move(page));
  }
}

std::optional<QVPageBytes> QVXcodeHelper::slice(const std::shared_ptr<const std::string>& blob,
                                                              int64_t offset, int64_t length) {
  // A range that does not lie wholly inside its blob marks a damaged store.
  if (offset < 0 || length < 0 || static_cast<uint64_t>(offset) > blob->size() ||
      static_cast<uint64_t>(length) > blob->size() - static_cast<uint64_t>(offset)) {
    return std::nullopt;
  }
  return QVPageBytes(blob, static_cast<size_t>(offset), static_cast<size_t>(length));
}

std::optional<QVPageBytes> QVXcodeHelper::fetchFromRefs(const std::string& key, bool& rowFound) {
  QVResultSet row = cacheDB_->executeQuery(
      "SELECT r.data_id, d.is_compressed, r.offset, r.length, d.data FROM data d, refs r "
      "WHERE r.uuid = ? AND r.data_id = d.row_id LIMIT 1",
      {key});
  rowFound = row.next();
  if (!rowFound) return std::nullopt;
  const int64_t dataId = row.int64ForColumn(0);
  const bool compressed = row.int64ForColumn(1) != 0;
  const int64_t offset = row.int64ForColumn(2);
  const int64_t length = row.int64ForColumn(3);
  // Every key of a blob decodes it once between them, wherever it lives.
  std::shared_ptr<const std::string> blob = decodedBlob(dataId, compressed, row.blobForColumn(4));
  if (!blob) return std::nullopt;
  return slice(blob, offset, length);
}

std::optional<QVPageBytes> QVXcodeHelper::fetchFromResponse(const std::string& key, bool& rowFound) {
  QVResultSet row = cacheDB_->executeQuery(
      "SELECT response_data, uncompressed_size FROM response WHERE request_key = ? LIMIT 1", {key});
  rowFound = row.next();
  if (!rowFound) return std::nullopt;
  std::string_view data = row.blobForColumn(0);
  const bool compressed = !row.stringForColumn(1).value_or("").empty();
  if (compressed && undecodableResponses_.contains(key)) return std::nullopt;
  std::optional<std::string> bytes = compressed ? decode(data) : std::optional<std::string>(data);
  if (!bytes) {
    undecodableResponses_.insert(key);
    return std::nullopt;
  }
  return QVPageBytes(std::move(*bytes));
}

std::optional<QVPageBytes> QVXcodeHelper::cacheDataForHref(const std::string& key) {
  if (auto cached = pageCache_.find(key); cached != pageCache_.end()) return cached->second;
  initCacheDB();
  bool rowFound = false;
  std::optional<QVPageBytes> bytes;
  if (cacheDB_) {
    ++statistics_.pageQueries;
    bytes = isXcode9() ? fetchFromRefs(key, rowFound) : fetchFromResponse(key, rowFound);
  }
  if (!rowFound) {
    cachePage(key, std::nullopt);
    return std::nullopt;
  }
  // Bytes that could not be had are asked for again next time.
  if (!bytes) {
    ++statistics_.failedFetches;
    return std::nullopt;
  }
  cachePage(key, bytes);
  return bytes;
}

void QVXcodeHelper::emptyDataCache() {
  emptyPageCache();
  blobCache_.clear();
}

void QVXcodeHelper::emptyDataCacheKeepingBlobOf(const std::string& key) {
  auto current = pageCache_.find(key);
  if (current == pageCache_.end() || !current->second) {
    emptyPageCache();
    return;
  }
  const QVPageBytes kept = *current->second;
  // The few recent blobs stay: they are bounded, and previews of the next
  // pages often lie in them.
  std::erase_if(pageCache_,
                [&kept](const auto& entry) { return !entry.second || !entry.second->sharesStorageWith(kept); });
  pageStorageUses_.clear();
  pageCacheBytes_ = 0;
  for (const auto& entry : pageCache_) countCachedPage(entry.second, true);
}

std::optional<std::string> QVXcodeHelper::imageBase64StringForHref(const std::string& href) {
  // Store keys of images begin with "io/"; other hrefs name the image by
  // their last component.
  const std::string key = href.rfind("io/", 0) == 0 ? href : "io/" + lastPathComponent(href);
  // Pages name an image as often as they like: the page's budget decides.
  return QVEmbeddedImages::dataURI("store:" + key, [&](size_t room) -> QVEmbeddedImages::Made {
    std::optional<QVPageBytes> bytes = cacheDataForHref(key);
    bool tooLarge = false;
    if (!bytes && isSafeImageKey(key)) {
      // A data URI is longer than the file it holds: a file larger than the
      // room cannot fit, and is not read.
      if (const std::string folder = fsFolderPath(); !folder.empty()) {
        QVData::BoundedContents file = QVData::contentsOfRegularFile((fs::path(folder) / key).string(), room);
        if (file.bytes) bytes = QVPageBytes(std::move(*file.bytes));
        tooLarge = file.tooLarge;
      }
    }
    if (!bytes && !tooLarge) return {};
    // An image of another type is refused wherever the budget stands.
    if (!imageSubtypeForPath(key)) throw QVRenderingError("unsupported or empty image");
    if (tooLarge || bytes->view().size() > room) return {.uri = std::nullopt, .tooLarge = true};
    std::optional<std::string> uri = imageDataURIForPath(key, bytes->view());
    if (!uri) throw QVRenderingError("unsupported or empty image");
    return {.uri = std::move(uri), .tooLarge = false};
  });
}

std::optional<std::string> QVXcodeHelper::imageSubtypeForPath(std::string_view path) {
  const std::string extension = lowercasePathExtension(std::string(path));
  if (extension == "png" || extension == "gif") return extension;
  if (extension == "jpg" || extension == "jpeg") return "jpg";
  return std::nullopt;
}

std::optional<std::string> QVXcodeHelper::imageDataURIForPath(std::string_view path, std::string_view bytes) {
  std::optional<std::string> subtype = imageSubtypeForPath(path);
  if (!subtype || bytes.empty()) return std::nullopt;
  std::string uri = "data:image/";
  uri += *subtype;
  uri += ";base64,";
  uri += QVString::encode(bytes);
  return uri;
}
