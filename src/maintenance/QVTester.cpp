#include "maintenance/QVTester.h"

#include <chrono>
#include <filesystem>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVDictionary.h"
#include "foundation/QVExit.h"
#include "foundation/QVFormat.h"
#include "foundation/QVJSON.h"
#include "foundation/QVOutput.h"
#include "foundation/QVPaths.h"
#include "foundation/QVPlist.h"
#include "foundation/QVRenderingError.h"
#include "foundation/QVScratch.h"
#include "foundation/QVString.h"
#include "foundation/QVStringCase.h"
#include "render/classic/QVViewer.h"
#include "render/nodes/QVXcode12Viewer.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Every key of short-key page JSON the classic renderer knows.
const std::unordered_set<std::string_view>& knownKeys() {
  static const std::unordered_set<std::string_view> keys = {
      "a", "ab", "al", "ae", "at", "b", "cg", "c", "cl", "co", "cs", "cd", "cr", "d", "de", "ds", "f", "g",
      "h", "i", "im", "in", "ir", "is", "it", "k", "l", "ls", "md", "nm", "mp", "ms", "n", "nt", "o", "of",
      "op", "p", "pa", "pm", "pr", "ps", "pt", "px", "di", "r", "ro", "rv", "s", "sa", "t", "tb", "u", "ur",
      "v", "vl", "w", "x", "y", "1x", "2x", "d1x", "d2x", "xp", "availabilityConstraints", "du", "rp", "hi",
      "fd", "swift", "occ", "vr", "termsOfUse", "am", "introducedVersion", "licenses", "original",
      "privacyPolicy", "xt", "rg", "ts", "st", "mt", "re", "domain", "rop", "so", "rb", "rm", "do", "rr", "rh",
      "dv", "mx", "mn", "av", "iv", "yc", "data", "baseUrl", "cll", "ce", "copyright", "ri", "su", "roq", "als",
      "hasChildren", "legalNotices", "aty", "designated_initializer", "type", "hc", "dc", "major", "minor",
      "Index_Page", "duplicate", "rq", "mds", "inheritedBy", "deprecatedVersion", "extendedTypes", "javascript",
      "maximumLength", "modules", "diffAvailability", "change", "versions", "gmPrev", "gm",
      "ui_appearance_selector", "requires_super", "subTypes", "atd", "bt", "raw_value_type", "appleref",
      "display_name", "Generic_Constraints", "operatorFixity", "extensionConstraints"};
  return keys;
}

// Keys whose values are worth a look whenever they turn up.
bool isInterestingKey(std::string_view key) { return key == "ms"; }

// "m" of 1 is common and harmless; the platform's numbers compare by value,
// so true and 1.0 are 1 as well.
bool isOne(const json& value) {
  if (value.is_boolean()) return value.get<bool>();
  return value.is_number() && value == json(1);
}

bool isTutorial(const json& dictionary) {
  const json* kind = QVJSON::find(dictionary, "kind");
  return kind && (*kind == "project" || *kind == "learn");
}

// The stored bytes of a page as text: nullopt when there are none or they
// are not UTF-8.
std::optional<std::string> storedText(const std::optional<std::string>& requestKey) {
  if (!requestKey) return std::nullopt;
  std::optional<QVPageBytes> bytes = QVXcodeHelper::sharedXcodeHelper().cacheDataForHref(*requestKey);
  if (!bytes || !QVString::isValidUTF8(bytes->view())) return std::nullopt;
  return bytes->str();
}

// The keys tested so far with the docs version each was tested with, as the
// resume file keeps them. The file is written again every thousand keys
// with every key in it, and making its XML anew from a dictionary each time
// cost more than the walk's own work: the XML is kept ready instead, in
// three runs of entries. Those read from the file with this run's version
// never change; those read with another version stay until their key is
// tested again; those of this run follow in the order tested.
class TestedKeys {
 public:
  TestedKeys(std::optional<json> stored, std::string version) : version_(std::move(version)) {
    if (!stored || !stored->is_object()) return;
    all_ = std::move(*stored);
    for (const auto& [key, value] : all_.items()) {
      if (value != version_) {
        others_[key] = value;
      } else if (!QVPlist::appendStringEntry(kept_, key, version_)) {
        plain_ = false;
      }
    }
  }

  bool contains(const std::string& key) const {
    const json* recorded = QVJSON::find(all_, key);
    return recorded && *recorded == version_;
  }

  void add(const std::string& key) {
    all_[key] = version_;
    others_.erase(key);
    if (plain_ && !QVPlist::appendStringEntry(added_, key, version_)) plain_ = false;
  }

  // Atomically: a run stopped while writing must not lose what was tested.
  void write(const std::string& path) const {
    std::string others;
    bool plain = plain_;
    for (const auto& [key, value] : others_.items()) {
      if (!plain) break;
      plain = value.is_string() && QVPlist::appendStringEntry(others, key, value.get_ref<const std::string&>());
    }
    if (plain) {
      QVPlist::writeBytesAtomically(path, QVPlist::stringDictionaryXML({kept_, others, added_}));
    } else {
      QVPlist::writeFileAtomically(path, all_);
    }
  }

 private:
  std::string version_;
  json all_ = json::object();
  json others_ = json::object();
  std::string kept_;
  std::string added_;
  bool plain_ = true;  // every entry has its XML in the runs
};

// The scratch copies of the databases of the store under test (the store the
// run adopted), which stay its databases for the rest of the run; its blobs
// and version flags are still read where they lie. The folder goes when the
// run ends, also with an error line or stopped by the host (QVScratch).
class ScratchDatabases {
 public:
  ScratchDatabases() : folder_(QVTester::scratchFolderPrefix(), QVScratch::Folder::Unique{}) {
    QVXcodeHelper& xcode = QVXcodeHelper::sharedXcodeHelper();
    // Never ~/Library itself: without it there is no folder, and nothing is copied.
    const bool made = !folder_.path().empty();
    QVStoreFiles store = xcode.storeFiles();
    for (std::string* database : {&store.cacheDBPath, &store.mapDBPath}) {
      if (database->empty() || !made) continue;
      const std::string copy = (fs::path(folder_.path()) / fs::path(*database).filename()).string();
      // A database that cannot be copied (no ~/Library) is read where it lies.
      std::error_code ec;
      if (fs::copy_file(*database, copy, fs::copy_options::overwrite_existing, ec)) {
        *database = copy;
      } else {
        // A half-written copy must not be taken for the database.
        fs::remove(copy, ec);
      }
    }
    xcode.adoptStore(std::move(store));
    if (made) xcode.addIndexesToDatabasesAtPath(folder_.path());
  }
  // Closes the store's databases before the folder goes.
  ~ScratchDatabases() {
    QVXcodeHelper& xcode = QVXcodeHelper::sharedXcodeHelper();
    xcode.setMapDB(nullptr);
    xcode.setCacheDB(nullptr);
  }
  ScratchDatabases(const ScratchDatabases&) = delete;
  ScratchDatabases& operator=(const ScratchDatabases&) = delete;

 private:
  QVScratch::Folder folder_;
};

// The longest render so far, and the most inheritances.
struct Maxima {
  double seconds = 0;
  std::optional<std::string> secondsKey;
  int64_t inheritances = 0;
  std::optional<std::string> inheritancesKey;
};

}  // namespace

QVTester& QVTester::sharedTester() {
  static QVTester* tester = new QVTester;  // kept to the end of the process
  return *tester;
}

std::string QVTester::checkVersion(const std::optional<std::string>& docsVersion) {
  return QVFormat::format("%@ - checkVersion 105", {docsVersion});
}

std::string QVTester::resumeFilePath() {
  return QVPaths::appendingPathComponent(QVPaths::homeDirectory(), "Library/.quor_apple_vantel.plist");
}

std::string QVTester::scratchFolderPrefix() {
  return QVPaths::appendingPathComponent(QVPaths::homeDirectory(), "Library/.quor_test_apple_databases.");
}

bool QVTester::isKnownKey(std::string_view key) { return knownKeys().contains(key); }

std::string QVTester::describeValue(const json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (value.is_string() || value.is_number()) return QVViewer::decimalText(value).value_or("");
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void QVTester::checkForJSONAdditions(const json& value) {
  QVPageRenderer& renderer = QVViewer::sharedViewer();
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (QVString::contains(text, "Apple News")) return;
    QVOutput::printLine(
        QVFormat::format(kStringJSONFormat, {renderer.requestKey(), text, storedText(renderer.requestKey())}));
    return;
  }
  if (value.is_array()) {
    for (const json& element : value) {
      if (element.is_structured()) checkForJSONAdditions(element);
    }
    return;
  }
  if (!value.is_object() || isTutorial(value)) return;

  auto line = [&renderer](std::string_view format, const std::string& key, const json& found) {
    return QVFormat::format(format, {key, renderer.url(), describeValue(found),
                                     QVDictionary::apple_title(renderer.json())});
  };
  // Only the classic renderer gathers reference ids.
  auto* classic = dynamic_cast<QVViewer*>(&renderer);
  for (const auto& [key, found] : value.items()) {
    if (key == "m" && isOne(found)) continue;
    if (key == "operatorFixity" && found != "prefix") {
      QVOutput::printLine(line(kOperatorFormat, key, found));
    } else if (!isKnownKey(key) && !(classic && classic->references().contains(key))) {
      QVOutput::printLine(line(kUnknownKeyFormat, key, found));
      throw QVRenderingError("unknown page JSON key");
    } else if (isInterestingKey(key)) {
      QVOutput::printLine(line(kInterestingKeyFormat, key, found));
    }
    if (found.is_structured() && key != "at") checkForJSONAdditions(found);
  }
}

void QVTester::test() {
  QVOutput::printLine(kFirstLine);
  QVXcodeHelper& xcode = QVXcodeHelper::sharedXcodeHelper();
  // Every page, blob and version flag comes from the store under test, also
  // when the program runs inside a docset built from another store. The
  // docset index stays the program's, as for the host's views.
  QVStoreFiles store = isIOS_ ? xcode.storeFiles() : xcode.xcodeStoreFiles();
  store.docsetIndexPath = xcode.docsetDBPath();
  xcode.adoptStore(std::move(store));
  const std::vector<std::string> keys = xcode.allRequestKeys();

  // Pages are exported to files named by their keys: two keys that differ
  // only in case would share a file on many file systems.
  {
    std::unordered_set<std::string> seen;
    seen.reserve(keys.size());
    for (const std::string& key : keys) {
      if (!seen.insert(QVString::lowercaseString(key)).second) {
        QVExit::exitWithLine(QVFormat::format(kCaseDuplicateFormat, {key}), 1);
      }
    }
  }

  const std::string version = checkVersion(xcode.xcodeDocsVersion());
  ScratchDatabases scratch;

  TestedKeys tested(QVPlist::readFile(resumeFilePath()), version);

  QVPageRenderer* renderer = &QVViewer::sharedClassicViewer();
  QVXcode12Viewer* nodes = nullptr;
  if (xcode.checkIfXcode12AtPath(xcode.xcodePath())) {
    nodes = &QVXcode12Viewer::sharedViewer();
    QVViewer::sharedClassicViewer().setXcode12Viewer(nodes);
    renderer = nodes;
  }

  Maxima maxima;
  const int64_t count = static_cast<int64_t>(keys.size());
  for (int64_t i = 0; i < count; ++i) {
    const std::string& key = keys[static_cast<size_t>(i)];
    const int64_t left = count - 1 - i;
    QVScratch::stopPoint("test", i + 1);
    renderer->setIsTesting(true);
    // The pages of the blobs read so far are of no more use, except those
    // of the blob the walk is in.
    xcode.emptyDataCacheKeepingBlobOf(key);

    const bool already = tested.contains(key);
    if (left % kProgressInterval == 0) {
      QVOutput::printLine(QVFormat::format(kProgressFormat, {left, already ? " - skipped" : "", maxima.seconds,
                                                             maxima.secondsKey, maxima.inheritances,
                                                             maxima.inheritancesKey}));
    }
    if (already) continue;
    tested.add(key);
    if (left % kProgressInterval == 0) tested.write(resumeFilePath());

    if (key.starts_with("io")) continue;
    renderer->setUrl(std::string(QVPageURL::kLoadPrefix) + "request_key=" + key);
    const auto started = std::chrono::steady_clock::now();
    renderer->htmlOutput();
    if (nodes) {
      nodes->resetlastTabGroupID();
    } else {
      try {
        checkForJSONAdditions(renderer->json());
      } catch (const QVRenderingError&) {
        QVExit::exitWithStatus(1);
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (seconds > maxima.seconds) {
      maxima.seconds = seconds;
      maxima.secondsKey = key;
    }
    const int64_t inheritances = static_cast<int64_t>(renderer->inheritances().size());
    if (inheritances > maxima.inheritances) {
      maxima.inheritances = inheritances;
      maxima.inheritancesKey = key;
    }
  }

  QVOutput::printLine(QVFormat::format(kMaxTimeFormat, {maxima.seconds, maxima.secondsKey}));
  QVOutput::printLine(QVFormat::format(kMaxInheritFormat, {maxima.inheritances, maxima.inheritancesKey}));
}
