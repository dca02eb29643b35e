// Identifier lookups: request keys, aliases, USRs, topic ids and reference
// paths, and the names and inheritance lists the docset index keeps.
#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVCommandLineParser.h"
#include "foundation/QVJSON.h"
#include "foundation/QVString.h"

namespace fs = std::filesystem;

namespace {

// Spellings of the same page that moved between frameworks or were renamed
// between store versions. Order matters: each pair adds at most one
// alternate, and they come out in this order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 25> kRequestKeyAlternatePairs = {{
    {"/appkit/nsaffinetransform", "/foundation/nsaffinetransform"},
    {"/swiftui/nscollectionlayoutsection", "/uikit/nscollectionlayoutsection"},
    {"/appkit/nsapplescript", "/foundation/nsapplescript"},
    {"/quicklookui/", "/quicklook/"},
    {"/driverkit/", "/kernel/"},
    {"/uikit/", "/appkit/"},
    {"/avfoundation/", "/avfaudio/"},
    {"/audiounit/", "/audiotoolbox/"},
    {"/device_assignment/", "/"},
    {"swiftui/borderedbuttonstyle/bordershape", "swiftui/buttonbordershape"},
    {"/applicationmusicplayer/queue/entries", "/applicationmusicplayer/queue-swift.class/entries-swift.struct"},
    {"ls/documentation/driverkit", "lc/documentation/driverkit"},
    {"lc/documentation/widgetkit", "ls/documentation/widgetkit"},
    {"/nfcfelica", "/"},
    {"/app_and_book_management/", "/"},
    {"/drawing_and_animation", ""},
    {"/accessibility", ""},
    {"/audiotoolbox/audio_unit_v2_c_api", "/audiounit/audio_unit_component_services"},
    {"-c.protocol", "protocol"},
    {"merawprocessingbooleanparameter", "merawprocessingparameter/boolean"},
    {"addressbook/abaddressbook", "addressbook/abaddressbook-gh0"},
    {"/coregraphics/", "/corefoundation/"},
    {"/foundation/nsstring/nsstringdrawingoptions", "/uikit/nsstringdrawingoptions"},
    {"swiftui/defaultcontrolgroupstyle", "swiftui/controlgroupstyle"},
    {"/foundation/nsstring/drawingoptions", "/uikit/drawingoptions"},
}};

// A spelling that can be swapped in: "/" and the empty text would match
// (or be found in) nearly every key.
bool isReplaceable(std::string_view part) { return !part.empty() && part != "/"; }

std::string replacingOccurrences(std::string_view text, std::string_view of, std::string_view with) {
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at = text.find(of); at != std::string_view::npos; at = text.find(of, from)) {
    out.append(text, from, at - from);
    out.append(with);
    from = at + of.size();
  }
  out.append(text, from);
  return out;
}

// "0" for Swift, "1" for every other language, as map.db stores them.
std::string_view sourceLanguage(std::string_view language) { return language == "swift" ? "0" : "1"; }

// Text of column 0 of the first row: nullopt when there is no row, the value
// is NULL, or the query does not run (a table or column the file lacks).
std::optional<std::string> firstText(QVDatabase* db, std::string_view sql, std::initializer_list<QVSQLArgument> args) {
  if (!db) return std::nullopt;
  QVResultSet row = db->executeQuery(sql, args);
  if (!row.next()) return std::nullopt;
  return row.stringForColumn(0);
}

// A LIKE pattern that matches `text` literally (with ESCAPE '\'): store paths
// hold "_" often, and it must not stand for any character.
std::string likeLiteral(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The folder and the last component of a path, trailing slashes ignored:
// "a/b/c" gives "a/b" and "c", "c" gives "" and "c", "/c" gives "/" and "c".
std::pair<std::string_view, std::string_view> splitLastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {{}, path};
  std::string_view folder = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
  return {folder, path.substr(slash + 1)};
}

// The request key an entry path names: the text after "request_key=" up to
// the next "&" or "#", as it stands.
std::optional<std::string> requestKeyOfEntryPath(std::string_view path) {
  constexpr std::string_view marker = "request_key=";
  size_t start = path.find(marker);
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view key = path.substr(start + marker.size());
  key = key.substr(0, key.find('&'));
  key = key.substr(0, key.find('#'));
  return std::string(key);
}

// Every query outside a transaction takes the file's shared lock, checks the
// file for a hot journal and for changes, and gives the lock back: as much
// work as the lookup itself. Lookup connections keep their shared lock from
// the first read to the end of the run instead; SQLite writers elsewhere wait
// for that (writers of docsets build a new file and rename it into place).
void holdSharedLock(QVDatabase& db) { db.executeStatements("PRAGMA locking_mode = EXCLUSIVE"); }

}  // namespace

// ---- docset index ----

std::string QVXcodeHelper::docsetDBPath() const {
  // storeFiles().docsetIndexPath, without looking for the store files beside
  // the program: a lookup whose index will not open asks again every time.
  return adoptedStore_ ? adoptedStore_->docsetIndexPath : programDocsetIndexPath();
}

std::string QVXcodeHelper::programDocsetIndexPath() const {
  const std::string ownPath = QVCommandLineParser::sharedParser().ownPath();
  if (ownPath.empty()) return "";
  // Two levels above the program, taken on the absolute path: "./Vantel"
  // must not be read as a program without folders.
  std::error_code ec;
  fs::path program = fs::absolute(ownPath, ec);
  if (ec) return "";
  program = program.lexically_normal();
  if (!program.has_filename()) program = program.parent_path();
  return (program.parent_path().parent_path() / "docSet.dsidx").string();
}

void QVXcodeHelper::initDocsetDB() {
  if (docsetDB_) return;
  const std::string path = docsetDBPath();
  if (path.empty()) return;
  docsetDB_ = QVDatabase::open(path, QVDatabase::Mode::ReadOnly);
  if (docsetDB_) holdSharedLock(*docsetDB_);
}

void QVXcodeHelper::forgetDocsetDB() {
  docsetDB_.reset();
  usrInSearchIndex_.reset();
  docsetDBHasRequestAliases_.reset();
  nameCache_.clear();
  usrCache_.clear();
  requestKeyAliasCache_.clear();
  inheritancesCache_.clear();
}

QVDatabase* QVXcodeHelper::lookupMapDB() {
  initMapDB();
  QVDatabase* db = mapDB();
  // A connection that replaced an earlier one at the same address goes
  // without the held lock: slower, no less right.
  if (db && db != lockedMapDB_) {
    holdSharedLock(*db);
    lockedMapDB_ = db;
  }
  return db;
}

bool QVXcodeHelper::usrInSearchIndex() {
  if (!usrInSearchIndex_) {
    initDocsetDB();
    usrInSearchIndex_ = docsetDB_ && docsetDB_->columnExists("usr", "searchIndex");
  }
  return *usrInSearchIndex_;
}

bool QVXcodeHelper::docsetDBHasRequestAliases() {
  if (!docsetDBHasRequestAliases_) {
    initDocsetDB();
    docsetDBHasRequestAliases_ = docsetDB_ && docsetDB_->columnExists("request_key_alias", "cache");
  }
  return *docsetDBHasRequestAliases_;
}

// ---- lookups in the docset index ----
// Each lookup makes its cache entry first and fills it in, so that a key is
// hashed once; an answer that must not be kept takes the entry out again.

std::shared_ptr<const nlohmann::json> QVXcodeHelper::inheritancesForRequestKey(const std::string& requestKey) {
  auto [entry, isNew] = inheritancesCache_.try_emplace(requestKey);
  if (!isNew) return entry->second;
  initDocsetDB();
  if (!docsetDB_) return nullptr;
  QVResultSet row = docsetDB_->executeQuery("SELECT inheritance FROM cache WHERE request_key = ? LIMIT 1", {requestKey});
  if (!row.next() || row.columnIsNull(0)) return nullptr;
  // Only an array or a dictionary counts as parsed, as the indexer wrote
  // one; a value that does not parse is asked again next time.
  std::optional<nlohmann::json> parsed = QVJSON::parse(row.blobForColumn(0));
  if (!parsed || !parsed->is_structured()) {
    inheritancesCache_.erase(entry);
    return nullptr;
  }
  entry->second = std::make_shared<const nlohmann::json>(std::move(*parsed));
  return entry->second;
}

std::optional<std::string> QVXcodeHelper::nameForRequestKey(const std::string& requestKey) {
  auto [entry, isNew] = nameCache_.try_emplace(requestKey);
  if (!isNew) return entry->second;
  initDocsetDB();
  constexpr std::string_view sql = "SELECT name FROM cache WHERE request_key = ? LIMIT 1";
  std::optional<std::string>& name = entry->second;
  name = firstText(docsetDB_.get(), sql, {requestKey});
  if (!name && docsetDB_) {
    // A spelling asked once already cannot answer the second time.
    std::unordered_set<std::string> asked = {requestKey};
    for (const std::string& alternate : possibleAlternatesForRequestKey(requestKey)) {
      if (!asked.insert(alternate).second) continue;
      name = firstText(docsetDB_.get(), sql, {alternate});
      if (name) break;
    }
  }
  return name;
}

std::optional<std::string> QVXcodeHelper::requestKeyForUSR(const std::string& usr) {
  auto [entry, isNew] = usrCache_.try_emplace(usr);
  if (!isNew) return entry->second;
  const bool fromSearchIndex = usrInSearchIndex();
  // The flag outlives the handle: a handle dropped since it was probed is
  // opened again, and a handle that cannot be opened finds nothing.
  initDocsetDB();
  if (fromSearchIndex) {
    if (!docsetDB_) return entry->second;
    QVResultSet row = docsetDB_->executeQuery("SELECT path FROM searchIndex WHERE usr = ? LIMIT 1", {usr});
    if (row.next()) {
      entry->second = requestKeyOfEntryPath(row.stringForColumn(0).value_or(""));
      // An entry path that names no request key is no answer, not a miss.
      if (!entry->second) {
        usrCache_.erase(entry);
        return std::nullopt;
      }
    }
    return entry->second;
  }
  entry->second = firstText(docsetDB_.get(), "SELECT request_key FROM cache WHERE usr = ? LIMIT 1", {usr});
  return entry->second;
}

std::optional<std::string> QVXcodeHelper::requestKeyForRequestKeyAlias(const std::string& alias) {
  if (!docsetDBHasRequestAliases()) return std::nullopt;
  initDocsetDB();
  return firstText(docsetDB_.get(), "SELECT request_key FROM cache WHERE request_key_alias = ? LIMIT 1", {alias});
}

std::optional<std::string> QVXcodeHelper::aliasRequestKeyForRequestKey(const std::string& requestKey) {
  auto [entry, isNew] = requestKeyAliasCache_.try_emplace(requestKey);
  if (!isNew) return entry->second;
  if (!docsetDBHasRequestAliases()) {
    requestKeyAliasCache_.erase(entry);
    return std::nullopt;
  }
  initDocsetDB();
  entry->second =
      firstText(docsetDB_.get(), "SELECT request_key_alias FROM cache WHERE request_key = ? LIMIT 1", {requestKey});
  return entry->second;
}

// ---- lookups in map.db ----

std::optional<std::string> QVXcodeHelper::requestKeyForReferencePath(const std::string& referencePath,
                                                                     const std::string& language) {
  // The refs layout stores reference paths without their "documentation/" head.
  constexpr std::string_view head = "documentation/";
  const bool refs = isXcode9();
  std::string_view path = referencePath;
  if (refs && path.starts_with(head)) path.remove_prefix(head.size());

  auto [entry, isNew] = requestKeyReferencePathCache_[language].try_emplace(std::string(path));
  if (!isNew) return entry->second;
  QVDatabase* map = lookupMapDB();
  const std::string_view languageCode = sourceLanguage(language);
  std::optional<std::string>& key = entry->second;
  key = firstText(map,
                  refs ? "SELECT uuid FROM map WHERE reference_path = ? AND source_language = ? LIMIT 1"
                       : "SELECT request_key FROM map WHERE reference_path = ? AND source_language = ? LIMIT 1",
                  {path, languageCode});
  if (!key) {
    // Older stores name members "<folder>/<number>-<name>": find the page
    // whose last component ends in "-" and the asked one.
    auto [folder, last] = splitLastComponent(path);
    if (!last.empty()) {
      const std::string pattern = likeLiteral(folder) + "/%-" + likeLiteral(last);
      key = firstText(
          map,
          refs ? "SELECT uuid FROM map WHERE reference_path LIKE ? ESCAPE '\\' AND source_language = ? LIMIT 1"
               : "SELECT request_key FROM map WHERE reference_path LIKE ? ESCAPE '\\' AND source_language = ? LIMIT 1",
          {std::string_view(pattern), languageCode});
    }
  }
  return key;
}

std::optional<std::string> QVXcodeHelper::requestKeyForTopicId(const std::string& topicId, const std::string& language) {
  LookupCache<std::string>& cache = topicIdCache_[language];
  auto [entry, isNew] = cache.try_emplace(topicId);
  if (!isNew) return entry->second;
  std::optional<std::string>& key = entry->second;
  const bool refs = isXcode9();
  if (language == "any") {
    // A page already found in either language answers without a query.
    for (const char* known : {"swift", "occ"}) {
      if (auto languageCache = topicIdCache_.find(known); languageCache != topicIdCache_.end()) {
        if (auto hit = languageCache->second.find(topicId); hit != languageCache->second.end() && hit->second) {
          key = hit->second;
          return key;
        }
      }
    }
    key = firstText(lookupMapDB(),
                    refs ? "SELECT uuid FROM map WHERE topic_id = ? AND source_language < 2 LIMIT 1"
                         : "SELECT request_key FROM map WHERE topic_id = ? AND source_language < 2 LIMIT 1",
                    {topicId});
  } else {
    key = firstText(lookupMapDB(),
                    refs ? "SELECT uuid FROM map WHERE topic_id = ? AND source_language = ? LIMIT 1"
                         : "SELECT request_key FROM map WHERE topic_id = ? AND source_language = ? LIMIT 1",
                    {topicId, sourceLanguage(language)});
  }
  return key;
}

// ---- alternate spellings ----

std::optional<std::string> QVXcodeHelper::otherLanguageRequestKey(std::string_view requestKey) {
  const bool swift = QVString::hasCaseInsensitivePrefix(requestKey, "ls/");
  if (!swift && !QVString::hasCaseInsensitivePrefix(requestKey, "lc/")) return std::nullopt;
  return (swift ? "lc/" : "ls/") + QVString::substringFromQuorIndex(requestKey, 3);
}

std::vector<std::string> QVXcodeHelper::possibleAlternatesForRequestKey(std::string_view requestKey) {
  std::vector<std::string> alternates;
  for (const auto& [a, b] : kRequestKeyAlternatePairs) {
    // Found without regard to case, replaced only where the case matches:
    // a key holding a spelling in other letters comes back unchanged.
    if (isReplaceable(a) && QVString::contains(requestKey, a)) {
      alternates.push_back(replacingOccurrences(requestKey, a, b));
    } else if (isReplaceable(b) && QVString::contains(requestKey, b)) {
      alternates.push_back(replacingOccurrences(requestKey, b, a));
    }
  }
  std::string key(requestKey);
  alternates.push_back(key + "-swift." + "struct");
  alternates.push_back(key + "-swift." + "enum");
  if (key.find('_') != std::string::npos) alternates.push_back(replacingOccurrences(key, "_", "-"));
  return alternates;
}
