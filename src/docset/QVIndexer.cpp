#include "docset/QVIndexer.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "docset/QVDocsetFormat.h"
#include "docset/QVDocsetWriter.h"
#include "docset/QVEntryClassification.h"
#include "docset/QVIndexerDownload.h"
#include "docset/QVStorePageJSON.h"
#include "docstore/QVXcodeHelper.h"
#include "foundation/QVCommandLineParser.h"
#include "foundation/QVData.h"
#include "foundation/QVDatabase.h"
#include "foundation/QVDictionary.h"
#include "foundation/QVExit.h"
#include "foundation/QVFormat.h"
#include "foundation/QVJSON.h"
#include "foundation/QVOutput.h"
#include "foundation/QVPaths.h"
#include "foundation/QVScratch.h"

namespace {

using nlohmann::json;

std::optional<std::string_view> textOf(const json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string_view(value->get_ref<const std::string&>());
}

// The `cache` row's inheritance list: the page's "in" when it has elements,
// else the render JSON's inheritance (only worked out when needed).
std::optional<std::string> inheritanceOf(const json& page) {
  const json* legacy = QVJSON::find(page, "in");
  if (legacy != nullptr && legacy->is_array() && !legacy->empty()) {
    return QVDocsetFormat::inheritanceList(*legacy, json());
  }
  return QVDocsetFormat::inheritanceList(json(), QVDictionary::xcode12Inheritance(page));
}

// Page keys of the cache.db at `path`, counted as the walk's key list counts
// them, through a handle of its own: the run's own copy of the store cannot
// tell whether Xcode's changed meanwhile.
size_t pageKeyCount(const std::string& path) {
  if (path.empty()) return 0;
  std::unique_ptr<QVDatabase> db = QVDatabase::open(path, QVDatabase::Mode::ReadOnly);
  if (!db) return 0;
  return QVXcodeHelper::requestKeysOfCacheDB(*db, /*inStoreOrder=*/false).size();
}

// The state of one walk over the store.
class StoreWalk {
 public:
  StoreWalk(QVXcodeHelper& xcode, QVDocsetWriter& writer, int64_t build, bool isXcode12, bool isDump)
      : xcode_(xcode), writer_(writer), build_(build), isXcode12_(isXcode12), isDump_(isDump) {}

  // Writes the rows of every page; answers the number of keys walked.
  size_t walk() {
    const std::vector<std::string> keys = xcode_.allRequestKeys();
    const int64_t total = static_cast<int64_t>(keys.size()) * (isDump_ ? 10 : 1);
    const bool refsLayout = xcode_.isXcode9();
    int64_t n = 0;
    for (const std::string& key : keys) {
      ++n;
      QVScratch::stopPoint("store", n);
      if (n % QVIndexer::kProgressInterval == 0) {
        // Pages of a blob are cached together when the blob is decoded; let
        // them go now and then, or the whole store would pile up in memory.
        xcode_.emptyDataCache();
        if (build_ >= QVIndexer::kProgressBuild) QVOutput::printLine(QVIndexer::progressLine(n, total));
      }
      indexPage(key, refsLayout);
    }
    return keys.size();
  }

  // Whether any key of the walk gave a page.
  bool readAnyPage() const { return pagesRead_ > 0; }

  // The getters of Objective-C properties, after every page's own rows: a
  // getter the walk listed already, also as a method, is not listed again
  // (the writer itself passes over a row that is already there).
  void insertGetters() {
    for (const QVIndexRow& getter : getters_) {
      if (writer_.wasAdded(getter.name, "Method", getter.path)) continue;
      writer_.insertName(getter.name, getter.type, getter.path);
    }
    getters_.clear();
  }

  // Rows that name their parent by key get the parent's title from this
  // run's pages, which the `cache` rows just written hold: the title of the
  // last page filed under a key, and the store key of the first (as the
  // store lookups answer it). The running program's own docset may belong to
  // another store and is not asked. Updates run in a transaction of their own.
  void fixParentPlaceholders() {
    QVDatabase& db = writer_.searchIndexDB();
    using Answers = std::unordered_map<std::string, std::optional<std::string>>;
    auto lookup = [&db](Answers& answers, const char* query, const std::string& key) {
      auto [slot, isNew] = answers.try_emplace(key);
      if (isNew) {
        QVResultSet row = db.executeQuery(query, {key});
        if (row.next()) slot->second = row.stringForColumn(0);
      }
      return slot->second;
    };
    Answers titles, aliases;
    QVIndexer::TitleSources sources;
    sources.title = [&](const std::string& key) {
      return lookup(titles, "SELECT name FROM cache WHERE request_key = ? ORDER BY id DESC LIMIT 1", key);
    };
    sources.alias = [&](const std::string& key) {
      return lookup(aliases, "SELECT request_key_alias FROM cache WHERE request_key = ? LIMIT 1", key);
    };

    std::vector<std::pair<int64_t, std::string>> updates;
    {
      QVResultSet rows = db.executeQuery("SELECT id, path FROM searchIndex WHERE path LIKE '%name_for_requestKey%'");
      while (rows.next()) {
        std::optional<std::string> path = rows.stringForColumn(1);
        if (!path) continue;
        if (std::optional<std::string> fixed = QVIndexer::pathWithParentTitle(*path, sources)) {
          updates.emplace_back(rows.int64ForColumn(0), std::move(*fixed));
        }
      }
    }

    db.beginExclusiveTransaction();
    for (const auto& [id, path] : updates) {
      if (db.executeUpdate("UPDATE searchIndex SET path = ? WHERE id = ?", {std::string_view(path), id})) continue;
      // The row as fixed is there already (a twin page): drop this one
      // rather than keep its placeholder.
      if (sqlite3_extended_errcode(db.handle()) == SQLITE_CONSTRAINT_UNIQUE) {
        db.executeUpdate("DELETE FROM searchIndex WHERE id = ?", {id});
      }
    }
  }

 private:
  void indexPage(const std::string& key, bool refsLayout) {
    // Read as jsonForHref reads it, without a language: no variant applies.
    std::optional<QVPageBytes> bytes = xcode_.pageBytesForHref(key, std::nullopt);
    if (!bytes) return;
    std::optional<json> page = QVStorePageJSON::parse(bytes->view());
    if (!page) return;
    ++pagesRead_;
    if (!page->is_object()) return;

    const std::string canonicalKey = QVIndexer::canonicalRequestKey(*page, key);
    QVEntryClassification entry =
        QVEntryClassifier::classifyStorePage(*page, QVStorePage{canonicalKey, build_, isXcode12_});
    if (!entry.errorLine.empty()) QVExit::exitWithLine(entry.errorLine, 1);

    if (entry.getsCacheRow) {
      const std::string& title = *entry.title;
      const std::optional<std::string> inheritance = inheritanceOf(*page);
      writer_.insertCacheRow(title, canonicalKey,
                             inheritance ? std::optional<std::string_view>(*inheritance) : std::nullopt,
                             textOf(QVJSON::find(*page, "u")), key);
    }
    // One page per blob: its bytes are of no more use once the page is read.
    if (entry.passedTitleSkips && !refsLayout) xcode_.emptyDataCache();

    for (const QVIndexRow& row : entry.rows) writer_.insertName(row.name, row.type, row.path);
    if (entry.getter) getters_.push_back(std::move(*entry.getter));
  }

  QVXcodeHelper& xcode_;
  QVDocsetWriter& writer_;
  const int64_t build_;
  const bool isXcode12_;
  const bool isDump_;
  int64_t pagesRead_ = 0;
  std::vector<QVIndexRow> getters_;
};

}  // namespace

QVIndexer& QVIndexer::sharedIndexer() {
  static QVIndexer* indexer = new QVIndexer;  // kept to the end of the process
  return *indexer;
}

std::string QVIndexer::canonicalRequestKey(const json& page, std::string_view storeKey) {
  const json* identifier = QVJSON::find(page, "identifier");
  const std::optional<std::string_view> url = textOf(identifier ? QVJSON::find(*identifier, "url") : nullptr);
  if (!url || url->empty()) return std::string(storeKey);

  const std::optional<std::string_view> language = textOf(QVJSON::find(*identifier, "interfaceLanguage"));
  std::string key = language == "occ" ? "lc/" : language == "swift" ? "ls/" : "";
  key.reserve(key.size() + url->size());
  constexpr std::string_view kAppleDocumentation = "doc://com.apple.documentation/";
  size_t done = 0;
  for (size_t at = url->find(kAppleDocumentation); at != std::string_view::npos;
       at = url->find(kAppleDocumentation, done)) {
    key.append(url->substr(done, at - done));
    done = at + kAppleDocumentation.size();
  }
  key.append(url->substr(done));
  return key;
}

std::string QVIndexer::progressLine(int64_t n, int64_t total) {
  return QVFormat::format(kProgressFormat, {static_cast<double>(n) / static_cast<double>(total) * 100.0});
}

int64_t QVIndexer::lineFeedsInIndexFiles(const std::string& docsPath) {
  int64_t count = 0;
  for (const char* name : {"0.txt", "1.txt"}) {
    if (std::optional<std::string> bytes = QVData::contentsOfRegularFile(QVPaths::appendingPathComponent(docsPath, name))) {
      count += std::count(bytes->begin(), bytes->end(), '\n');
    }
  }
  return count;
}

int64_t QVIndexer::getIndexTotalCount() const {
  const std::optional<std::string>& docsPath = QVXcodeHelper::sharedXcodeHelper().xcodeDocsPath();
  const int64_t count = docsPath ? lineFeedsInIndexFiles(*docsPath) : 0;
  return isDump_ ? count * 10 : count;
}

void QVIndexer::startIndexing() {
  const QVCommandLineParser& settings = QVCommandLineParser::sharedParser();
  const int64_t build = settings.quorBuildNumber();
  QVXcodeHelper& xcode = QVXcodeHelper::sharedXcodeHelper();
  const std::optional<std::string> xcodePath = xcode.xcodePath();
  if (!xcodePath || !xcode.xcodeDocsPath()) {
    const std::string_view word = isDump_ ? "Converting" : isAnUpdate_ ? "Updating" : "Installing";
    QVExit::exitWithLine(QVFormat::format(kNoXcodeFormat, {word}), 1);
  }
  if (build >= kProgressBuild) QVOutput::printLine(kPreparingLine);

  // Told before anything is copied: a store this host cannot use is no
  // reason to copy it.
  const bool isXcode12 = xcode.checkIfXcode12AtPath(xcodePath);
  if (isXcode12 && build < kXcode12Build) QVExit::exitWithLine(kXcode12Line, 1);
  const std::optional<std::string> docsVersion = xcode.xcodeDocsVersion();

  QVDocsetWriter writer(QVDocsetWriter::Kind::Store,
                        QVPaths::appendingPathComponent(workingDir_, isDump_ ? kDumpDocsetName : kDocsetName));
  docsetDir_ = writer.docsetDir();
  contentsDir_ = docsetDir_ + "/Contents";
  resourcesDir_ = contentsDir_ + "/Resources";
  documentsDir_ = resourcesDir_ + "/Documents";
  binDir_ = documentsDir_ + "/bin";

  writer.prepareFolder(settings.ownPath());
  writer.copyStoreFiles(xcode.xcodeStoreFiles());
  // The copy is the store of the walk, whole: the copies beside this program,
  // and the index above it, belong to the docset being replaced when the
  // docset's own program runs. The copy's own index is being written, so the
  // walk consults none, as a run from outside any docset.
  xcode.adoptStoreCopyAt(writer.documentsDir());
  // The finished docset takes the copy and its index along: whoever reads the
  // store after this run (the docset export) finds them there.
  auto finish = [&writer, &xcode] {
    writer.finish();
    xcode.adoptStoreCopyAt(writer.documentsDir(), writer.indexPath());
  };
  writer.writeInfoPlist(QVDocsetFormat::StoreInfo{docsVersion.value_or("(null)"), isXcode12, isDump_});

  if (build >= kPrebuiltIndexBuild) {
    const std::string url = settings.bestMirror() + QVFormat::format(kPrebuiltIndexFormat, {docsVersion});
    if (QVPrebuiltIndex::adopt(url, writer)) {
      finish();
      return;
    }
  }

  writer.initDB();
  StoreWalk walk(xcode, writer, build, isXcode12, isDump_);
  const size_t keyCount = walk.walk();

  if (pageKeyCount(xcode.xcodeCacheDBPath()) != keyCount || xcode.xcodeDocsVersion() != docsVersion) {
    QVExit::exitWithLine(kIndexChangedLine, 1);
  }
  // A store with no pages makes an empty docset; one whose pages all fail to
  // read (blobs the run cannot decode) must not pass for a finished one.
  if (keyCount > 0 && !walk.readAnyPage()) QVExit::exitWithLine(kUnreadableStoreLine, 1);

  walk.insertGetters();
  writer.commit();
  walk.fixParentPlaceholders();
  finish();
  if (build >= kProgressBuild && !isDump_) QVOutput::printLine(kDoneLine);
}
