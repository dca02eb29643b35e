#pragma once
// The one door to the vendor's documentation store. It finds an Xcode
// installation with a usable store (remembering it in the per-user settings
// file), tells the store's version, opens its databases read-only (or the
// copies beside the program, which take precedence), and fetches the decoded
// bytes of pages and images.
//
// Store root of an installation:
//   Xcode.app/Contents/SharedFrameworks/DNTDocumentationSupport.framework/Versions/A/Resources/
//     version.plist            SourceVersion, BuildVersion, CFBundleVersion
//     <store folder>/          "external" and maybe others
//       cache.db               refs + data tables (or, in the oldest stores, response)
//       map.db                 map: key, topic_id, reference_path, source_language
//       fs/<data_id>           blobs too large for the data column
//
// Nothing here prints or ends the process, except the two data errors of
// variant overrides and declaration shortening (and the shortening's "HMM"
// diagnostic); absence is answered by nullopt.
// Everything runs on the command's one thread; only the creation of the
// shared instance is guarded.
//
// Each concern of the helper has a source file of its own: QVXcodeHelper.cpp
// (store search, settings, versions), QVXcodeHelperStore.cpp (databases,
// content fetch, images, indexes), QVXcodeHelperLookups.cpp (identifier
// lookups), QVXcodeHelperPageJSON.cpp (page JSON, variant overrides, short
// keys), QVXcodeHelperDeclarations.cpp (declaration text). Lookups keep
// their hits and known misses in LookupCache members.
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "docstore/QVStoreFiles.h"
#include "foundation/QVDatabase.h"

// Short keys of older page JSON to their readable names ("ab" -> "Adopted By").
using QVShortKeyTable = std::unordered_map<std::string, std::string>;

// The map.db facts of one page.
struct QVMapRow {
  std::string topicId;
  std::string language;  // "swift", "occ", or the stored value as it stands
};

// What the content fetch has done so far in this run.
struct QVFetchStatistics {
  int64_t pageQueries = 0;    // lookups of a page key in cache.db
  int64_t blobsDecoded = 0;   // blobs read (inline or from fs) and decoded
  int64_t blobFilesRead = 0;  // fs files read
  // Rows that were there but gave no bytes: undecodable or missing blob,
  // or a slice outside its blob. When every fetch of a store ends here the
  // store's compression flag does not match its blobs.
  int64_t failedFetches = 0;
};

// The bytes of a page or image as the store holds them: a range of a
// decoded blob, shared with the other pages of that blob and kept alive by
// every copy of this value. Copies are cheap; the bytes never change.
class QVPageBytes {
 public:
  QVPageBytes() = default;
  explicit QVPageBytes(std::string bytes);
  QVPageBytes(std::shared_ptr<const std::string> storage, size_t offset, size_t length);

  std::string_view view() const {
    return storage_ ? std::string_view(*storage_).substr(offset_, length_) : std::string_view();
  }
  std::string str() const { return std::string(view()); }
  size_t size() const { return length_; }
  bool operator==(std::string_view other) const { return view() == other; }
  bool operator==(const QVPageBytes& other) const { return view() == other.view(); }
  // Whether both are ranges of the same decoded blob.
  bool sharesStorageWith(const QVPageBytes& other) const { return storage_ && storage_ == other.storage_; }
  // The decoded bytes this value keeps alive, its blob's or its own; null
  // for none. For caches that count what they hold.
  const std::string* storage() const { return storage_.get(); }

 private:
  std::shared_ptr<const std::string> storage_;
  size_t offset_ = 0;
  size_t length_ = 0;
};

std::ostream& operator<<(std::ostream& out, const QVPageBytes& bytes);

class QVXcodeHelper {
 public:
  // The process-wide instance; the first call runs setUp().
  static QVXcodeHelper& sharedXcodeHelper();

  // A fresh helper that has searched nothing yet; setUp() does the search.
  QVXcodeHelper();
  ~QVXcodeHelper();
  QVXcodeHelper(const QVXcodeHelper&) = delete;
  QVXcodeHelper& operator=(const QVXcodeHelper&) = delete;

  // ---- store search ----

  void setUp();
  // The store search: sets xcodePath and xcodeDocsPath, or leaves both unset.
  void getXcode8Path();
  // Ordered candidate Xcode.app paths, each once: the xcode-select answer,
  // the preferred path, then the Xcode-beta.app and Xcode.app paths under
  // ~/Applications and /Applications.
  std::vector<std::string> getAllPossibleXcodePaths(const std::optional<std::string>& preferredPath) const;
  // ~/Library/Application Support/Quor/.vantel.plist
  static std::string settingsFilePath();
  // Xcode.app + "/Contents/SharedFrameworks/DNTDocumentationSupport.framework/Versions/A/Resources"
  static std::string storeRootForXcodePath(const std::string& xcodePath);

  const std::optional<std::string>& xcodePath() const { return xcodePath_; }
  void setXcodePath(std::optional<std::string> path) { xcodePath_ = std::move(path); }
  const std::optional<std::string>& xcodeDocsPath() const { return xcodeDocsPath_; }
  void setXcodeDocsPath(std::optional<std::string> path) { xcodeDocsPath_ = std::move(path); }

  // ---- versions ----

  // "SourceVersion-BuildVersion-CFBundleVersion" of the version.plist above
  // the store folder, every "/" turned into "-"; nullopt when the file or
  // SourceVersion is missing, "(null)" for either other key that is.
  std::optional<std::string> xcodeDocsVersionAtDocsPath(const std::string& docsPath) const;
  std::optional<std::string> xcodeDocsVersion() const;
  // CFBundleVersion of the version.plist above `docsPath`.
  std::optional<std::string> xcodeDocsBundleVersionAtDocsPath(const std::optional<std::string>& docsPath) const;
  // The refs/data layout of cache.db (Xcode 9 and later), probed once.
  bool isXcode9();
  // Brotli blobs (CFBundleVersion 20008 and later) rather than LZFSE, probed
  // once from the version.plist of the run's store (storeFiles).
  bool isXcode133();
  // DTXcode of the installation is 1200 or more; 1250 or more also sets
  // isXcode125 (never reset).
  bool checkIfXcode12AtPath(const std::optional<std::string>& xcodePath);
  bool isXcode125() const { return isXcode125_; }

  // ---- store files ----
  // The one place that decides which store a run reads. Once adoptStore or
  // adoptStoreCopyAt has named a store, every file comes from it, the docset
  // index included. Before, each file beside the program (a docset's copy)
  // takes precedence over Xcode's, and the index is the one two folders above
  // the program. Empty paths when there is neither.

  QVStoreFiles storeFiles() const;
  // Xcode's own store, whatever lies beside the program: what a docset copies.
  // Xcode keeps no docset index.
  QVStoreFiles xcodeStoreFiles() const;
  std::string cacheDBPath() const { return storeFiles().cacheDBPath; }
  std::string xcodeCacheDBPath() const { return xcodeStoreFiles().cacheDBPath; }
  std::string mapDBPath() const { return storeFiles().mapDBPath; }
  std::string fsFolderPath() const { return storeFiles().fsFolderPath; }

  // Makes `files` the store of the rest of the run: its databases, blobs,
  // version flags and docset index (none when its path is empty) replace
  // whatever was read or learnt before, from beside the program or from
  // Xcode. The databases open read-only when first needed.
  void adoptStore(QVStoreFiles files);
  // Adopts the copy of a whole store in `folder` (cache.db, map.db, fs and
  // version.plist, as a docset carries them) with `docsetIndexPath` as its
  // index, and adds the lookup indexes to its databases
  // (addIndexesToDatabasesAtPath).
  void adoptStoreCopyAt(const std::string& folder, std::string docsetIndexPath = {});

  // ---- databases ----

  // Open cacheDBPath / mapDBPath read-only when not open yet; a failed open
  // is tried again next time.
  void initCacheDB();
  void initMapDB();
  QVDatabase* cacheDB() const { return cacheDB_.get(); }
  void setCacheDB(std::unique_ptr<QVDatabase> db);
  QVDatabase* mapDB() const { return mapDB_.get(); }
  void setMapDB(std::unique_ptr<QVDatabase> db) { mapDB_ = std::move(db); }

  // Opens the copies of cache.db and map.db in `folder` read-write (never
  // creating one), adds the lookup indexes and uses them from then on. A
  // file that does not open is skipped. Refuses Xcode's own store folder.
  void addIndexesToDatabasesAtPath(const std::string& folder);

  // ---- content ----

  // Every page key of cache.db in store order (pages sharing a blob one
  // after another); image keys ("io/...") left out.
  std::vector<std::string> allRequestKeys();
  // The page keys of any cache.db, of either layout, as allRequestKeys lists
  // them; `inStoreOrder` false spares the sort where only the set counts.
  static std::vector<std::string> requestKeysOfCacheDB(QVDatabase& db, bool inStoreOrder = true);
  std::optional<QVMapRow> mapRowForRequestKey(const std::string& key);
  // The decoded bytes of a page or image key. Hits and known misses are
  // cached for the run; a row whose bytes cannot be had is not, but a blob
  // that failed to decode is never decoded again while the database is in
  // use (emptying the caches keeps that knowledge).
  std::optional<QVPageBytes> cacheDataForHref(const std::string& key);
  // "data:image/<png|jpg|gif>;base64,..." for an image href, or nullopt when
  // the image is in neither the store nor its fs folder, or once the page
  // being written has used its image budget (QVEmbeddedImages). Raises
  // QVRenderingError for an image of another type.
  std::optional<std::string> imageBase64StringForHref(const std::string& href);
  // The media subtype of an image named `path`, told by its extension in any
  // case: "png", "jpg" (also for "jpeg") or "gif"; nullopt for another.
  static std::optional<std::string> imageSubtypeForPath(std::string_view path);
  // "data:image/<subtype>;base64,..." for the bytes of an image named
  // `path`; nullopt for another type or no bytes.
  static std::optional<std::string> imageDataURIForPath(std::string_view path, std::string_view bytes);
  // Calls `block` with each line of the text file `name` + ".txt" in the store
  // folder (xcodeDocsPath), read as QVFileHandle::readLine reads, until the
  // end of the file or until the block sets its stop flag. Nothing happens
  // without a store, for a name holding "/" and for anything but a regular
  // file (a named pipe is never waited on).
  void enumerateLinesOfSearchIndex(const std::string& name,
                                   const std::function<void(const std::string& line, bool& stop)>& block) const;
  // Empties the page-data cache and the decoded blobs with it; callers that
  // walk every page do so as they go.
  void emptyDataCache();
  // Empties the page-data cache except the pages of the blob that holds
  // `key`, which the walk reaches next: a walk over every page keeps one
  // blob's pages instead of the whole store, and decodes each blob once.
  void emptyDataCacheKeepingBlobOf(const std::string& key);
  size_t dataCacheCount() const { return pageCache_.size(); }
  // The decoded bytes the page-data cache and the decoded blobs keep alive
  // between them.
  size_t dataCacheRetainedBytes() const;
  // Each of the two keeps at most kDataCacheByteLimit decoded bytes (or
  // `bytes`, for tests), besides one blob larger than that while its pages
  // are asked for.
  void setDataCacheByteLimit(size_t bytes) { dataCacheByteLimit_ = bytes; }
  const QVFetchStatistics& fetchStatistics() const { return statistics_; }

  // ---- page JSON (QVXcodeHelperPageJSON.cpp) ----

  // The page of an href ("/documentation/..." gets the language's "ls"/"lc"
  // head) or request key, trying its alias, its alternates and theirs, then
  // the other language's key; parsed, with the variant overrides of
  // `desiredLanguage` applied. nullopt when nothing is stored or the bytes do
  // not parse; any top-level JSON value otherwise.
  std::optional<nlohmann::json> jsonForHref(const std::string& href, std::optional<std::string_view> desiredLanguage);
  // The stored bytes jsonForHref parses: those of the first key tried that
  // has any (the key, its alias, the alternates, the other language's key).
  std::optional<QVPageBytes> pageBytesForHref(const std::string& href, std::optional<std::string_view> desiredLanguage);
  // Applies, in order, the patches of every variant override whose traits
  // name `desiredLanguage`; without a language, or for anything but a page
  // object, nothing changes. An operation other than "replace" or "add" ends
  // the run with "Error: Encountered unknown patch operation." (status 1).
  static nlohmann::json& applyVariantOverrides(nlohmann::json& page, std::optional<std::string_view> desiredLanguage);
  // Renames the short keys of a tree in place to their readable names (spaces
  // as "_"), turning numbers and booleans into text, for descriptions and the
  // docset export.
  nlohmann::json& makeJSONHumanReadable(nlohmann::json& value) const;
  const QVShortKeyTable& encodedToHumanJSONMappings() const { return encodedToHumanJSONMappings_; }
  void setEncodedToHumanJSONMappings(QVShortKeyTable table) { encodedToHumanJSONMappings_ = std::move(table); }
  // The 62 short keys of older page JSON.
  static QVShortKeyTable defaultEncodedToHumanJSONMappings();

  // ---- declaration text (QVXcodeHelperDeclarations.cpp) ----

  // True for the entry types whose declarations index rows and previews
  // shorten: Method, Function, Property, Constructor, Script, Operator.
  static bool shouldShortenDeclarationForType(std::string_view type);
  // The declaration of either page dialect as plain text (may be empty). A
  // short-key page whose "Method" or "Function" is really a variable turns
  // `type` into "Property".
  static std::string declarationForJSON(const nlohmann::json& page, std::string& type);
  // The declaration without keywords, attributes, generic and where clauses
  // and effects; the main-index form also splits off the return type into
  // `returnValue` (when given). nullopt for an empty declaration. A shape the
  // rules do not know ends the run with "Error: Encountered entry with
  // unknown declaration." (status 1). `page` is not read.
  static std::optional<std::string> shortenedDeclaration(std::string_view declaration, std::string_view type,
                                                         const nlohmann::json& page, bool forMainIndex,
                                                         std::string* returnValue);

 private:
  // Lookup caches hold a found value, or nullopt for a known miss.
  template <class Value>
  using LookupCache = std::unordered_map<std::string, std::optional<Value>>;

  std::string programFolder() const;
  // docSet.dsidx two folders above the program; empty when its path is unknown.
  std::string programDocsetIndexPath() const;
  std::optional<std::string> besideProgram(const char* name) const;
  std::optional<std::string> xcodeSelectAnswer() const;
  bool probeStoreFolder(const std::string& folder) const;
  void rememberStore(const std::string& xcodePath, const std::string& docsPath) const;
  static std::optional<QVPageBytes> slice(const std::shared_ptr<const std::string>& blob, int64_t offset,
                                        int64_t length);
  std::optional<QVPageBytes> fetchFromRefs(const std::string& key, bool& rowFound);
  std::optional<QVPageBytes> fetchFromResponse(const std::string& key, bool& rowFound);
  std::shared_ptr<const std::string> decodedBlob(int64_t dataId, bool compressed, std::string_view inlineBytes);
  bool refsIndexedByBlob();
  void cachePagesOfBlob(int64_t dataId, const std::shared_ptr<const std::string>& blob);
  // Caches `page` (nullopt: a known miss) for `key`, first emptying the
  // page-data cache when the decoded bytes it keeps would pass the limit.
  void cachePage(std::string key, std::optional<QVPageBytes> page);
  void countCachedPage(const std::optional<QVPageBytes>& page, bool adding);
  void emptyPageCache();
  // Lets go of what the caches keep past the limit, before another blob is
  // decoded.
  void letGoOfDecodedBytesPastTheLimit();
  // Lets go of the oldest decoded blobs while more than kKeptBlobs, or more
  // bytes than the limit, are kept; the newest `keepNewest` stay regardless.
  void trimBlobCache(size_t keepNewest);
  std::optional<std::string> decode(std::string_view bytes);

  std::optional<std::string> xcodePath_;
  std::optional<std::string> xcodeDocsPath_;
  std::unique_ptr<QVDatabase> cacheDB_;
  std::unique_ptr<QVDatabase> mapDB_;
  std::optional<bool> isXcode9_;
  std::optional<bool> isXcode133_;
  bool isXcode125_ = false;
  QVShortKeyTable encodedToHumanJSONMappings_ = defaultEncodedToHumanJSONMappings();

  // Page and image bytes by key.
  LookupCache<QVPageBytes> pageCache_;
  // The most recently decoded blobs by data row, shared by every key that
  // points into them. Kept apart from the pages so that no key can ever
  // collide with a blob.
  static constexpr size_t kKeptBlobs = 4;
  std::deque<std::pair<int64_t, std::shared_ptr<const std::string>>> blobCache_;
  // A cached page keeps its whole blob alive, and a blob may decode to a
  // thousand times its stored size: both caches count decoded bytes too.
  static constexpr size_t kDataCacheByteLimit = size_t(256) << 20;
  size_t dataCacheByteLimit_ = kDataCacheByteLimit;
  // How many cached pages keep each decoded storage alive, and the bytes of
  // those storages.
  std::unordered_map<const std::string*, size_t> pageStorageUses_;
  size_t pageCacheBytes_ = 0;
  // Whether cache.db lists a blob's pages through an index; probed once per
  // handle.
  std::optional<bool> refsIndexedByBlob_;
  // fsFolderPath as it was when the handle was adopted.
  std::optional<std::string> blobFolder_;
  // The store a run adopted (adoptStore).
  std::optional<QVStoreFiles> adoptedStore_;
  // Blobs that did not decode, by data row (refs layout) or by key (response
  // layout, a blob per key): a decompression bomb costs a gigabyte and
  // seconds, and the walk asks for each of its pages.
  std::unordered_set<int64_t> undecodableBlobs_;
  std::unordered_set<std::string> undecodableResponses_;
  QVFetchStatistics statistics_;

  // ==== identifier lookups (QVXcodeHelperLookups.cpp) ====
  // Request keys: "ls/" (Swift) or "lc/" (Objective-C) and a documentation
  // path; "io/..." images; "as", "ac", "aj" index pages; a key without "/" is
  // the store's own key of a page, an alias of its canonical key. Languages:
  // "swift", "occ", and "any" for topic ids only; map.db holds 0 for "swift"
  // and 1 for any other code.
  //
  // The docset index is the one of the run's store (storeFiles): unless the
  // run adopted a store, docSet.dsidx two folders above the program (the
  // Contents/Resources of a docset whose Documents holds the program). The
  // first lookup that needs it opens it read-only; a failed open is tried
  // again by the next one and never creates the file. Every lookup but
  // requestKeyForRequestKeyAlias keeps its hits and misses for the run, so
  // the same question never issues a second query. Nothing prints.
 public:
  // The page's inheritance list as the indexer stored it (a JSON array), or
  // null. A stored value that does not parse is not kept as a miss.
  std::shared_ptr<const nlohmann::json> inheritancesForRequestKey(const std::string& requestKey);
  // The page's display name, under the key or else the first alternate
  // spelling that has one; kept under the key asked.
  std::optional<std::string> nameForRequestKey(const std::string& requestKey);
  std::optional<std::string> requestKeyForUSR(const std::string& usr);
  // Canonical key of a store key; never kept.
  std::optional<std::string> requestKeyForRequestKeyAlias(const std::string& alias);
  // Store key of a canonical key.
  std::optional<std::string> aliasRequestKeyForRequestKey(const std::string& requestKey);
  // Store key of the page at a reference path; failing an exact match, of the
  // page whose last component is "<anything>-" and the asked one.
  std::optional<std::string> requestKeyForReferencePath(const std::string& referencePath, const std::string& language);
  std::optional<std::string> requestKeyForTopicId(const std::string& topicId, const std::string& language);
  // The spellings to try for a key that has no name: moved frameworks and
  // renamed pages, then the "-swift.struct" and "-swift.enum" forms, then "_"
  // as "-". Ordered, never empty, may repeat.
  static std::vector<std::string> possibleAlternatesForRequestKey(std::string_view requestKey);
  // The same page's key in the other interface language: "ls/" and "lc/"
  // (any case) swapped; nullopt for a key with neither prefix.
  static std::optional<std::string> otherLanguageRequestKey(std::string_view requestKey);

  // storeFiles().docsetIndexPath: empty when the run's store has no index,
  // or the program's path is unknown.
  std::string docsetDBPath() const;
  void initDocsetDB();
  // Forgets the docset index and everything learnt from it (the handle, the
  // column probes, every kept answer and miss), so that the next lookup
  // reads the index docsetDBPath names now.
  void forgetDocsetDB();
  QVDatabase* docsetDB() const { return docsetDB_.get(); }
  void setDocsetDB(std::unique_ptr<QVDatabase> db) { docsetDB_ = std::move(db); }

 private:
  // Columns older docset indexes lack; probed once (absent while the index
  // cannot be opened).
  bool usrInSearchIndex();
  bool docsetDBHasRequestAliases();
  // mapDB, opened if need be, holding its shared lock between queries.
  QVDatabase* lookupMapDB();

  std::unique_ptr<QVDatabase> docsetDB_;
  QVDatabase* lockedMapDB_ = nullptr;  // the map connection that holds its lock
  std::optional<bool> usrInSearchIndex_;
  std::optional<bool> docsetDBHasRequestAliases_;
  // By language code, then reference path (after the "documentation/" cut)
  // or topic id.
  std::unordered_map<std::string, LookupCache<std::string>> requestKeyReferencePathCache_;
  std::unordered_map<std::string, LookupCache<std::string>> topicIdCache_;
  LookupCache<std::string> usrCache_;
  LookupCache<std::string> nameCache_;
  LookupCache<std::string> requestKeyAliasCache_;
  // A null list marks a miss.
  std::unordered_map<std::string, std::shared_ptr<const nlohmann::json>> inheritancesCache_;
};
