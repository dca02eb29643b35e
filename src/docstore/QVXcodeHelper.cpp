// The store search, the settings file and the version flags.
#include "docstore/QVXcodeHelper.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "foundation/GBCommandLineParser.h"
#include "foundation/QVCommandLineParser.h"
#include "foundation/QVPaths.h"
#include "foundation/QVPlist.h"
#include "foundation/QVString.h"
#include "foundation/QVTask.h"

namespace fs = std::filesystem;

namespace {

// Joined onto an Xcode bundle path to give the store root; each entry directly under that root is
// a candidate store folder.
constexpr const char* kStoreRoot = "Contents/SharedFrameworks/DNTDocumentationSupport.framework/Versions/A/Resources";
constexpr const char* kXcodeSelect = "/usr/bin/xcode-select";
constexpr const char* kStoredXcodePath = "storedXcodePath";
constexpr const char* kStoredXcodeDocsPath = "storedXcodeDocsPath";

// The text of a string value, or nullopt (a number counts as its decimal text).
std::optional<std::string> textValue(const nlohmann::json& dictionary, const char* key) {
  // A non-object dictionary or a missing key gives nullopt; an integer value becomes its decimal
  // text (20008 gives "20008"), while floats, booleans, arrays and objects give nullopt.
  if (!dictionary.is_object()) return std::nullopt;
  auto found = dictionary.find(key);
  if (found == dictionary.end()) return std::nullopt;
  if (found->is_string()) return found->get<std::string>();
  if (found->is_number_integer()) return std::to_string(found->get<int64_t>());
  return std::nullopt;
}

// A missing or unreadable settings file, or one whose top level is not a dictionary, reads as an
// empty object, so every lookup in it simply misses.
nlohmann::json readSettings() {
  std::optional<nlohmann::json> settings = QVPlist::readFile(QVXcodeHelper::settingsFilePath());
  if (!settings || !settings->is_object()) return nlohmann::json::object();
  return *settings;
}

// An empty path is false without touching the file system; the error_code form makes an unreadable
// path count as absent instead of throwing.
bool exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(path, ec);
}

// The xcode-select answer: a developer folder inside an application bundle
// stands for that bundle.
std::string bundleOfDeveloperFolder(const std::string& answer) {
  // The last ".app" in any case is cut after, so "/Applications/Xcode.app/Contents/Developer"
  // gives "/Applications/Xcode.app"; an answer without ".app", such as a command-line tools
  // folder, is returned unchanged.
  QVRange app = QVString::rangeOfString(answer, ".app", QVSearchCaseInsensitive | QVSearchBackwards);
  if (!app.found()) return answer;
  return QVString::substringToQuorIndex(answer, app.location) + ".app";
}

}  // namespace

QVXcodeHelper& QVXcodeHelper::sharedXcodeHelper() {
  // The lambda runs once, under the guard of the function-local static, so setUp finishes before
  // any caller gets the reference.
  static QVXcodeHelper& helper = []() -> QVXcodeHelper& {
    static QVXcodeHelper instance;
    instance.setUp();
    return instance;
  }();
  return helper;
}

QVXcodeHelper::QVXcodeHelper() = default;
QVXcodeHelper::~QVXcodeHelper() = default;

void QVXcodeHelper::setUp() { getXcode8Path(); }

std::string QVXcodeHelper::settingsFilePath() {
  return QVPaths::appendingPathComponent(QVPaths::homeDirectory(), "Library/Application Support/Quor/.vantel.plist");
}

std::string QVXcodeHelper::storeRootForXcodePath(const std::string& xcodePath) {
  return QVPaths::appendingPathComponent(xcodePath, kStoreRoot);
}

std::optional<std::string> QVXcodeHelper::xcodeSelectAnswer() const {
  std::string answer;
  // When the tool can be executed, a nonzero exit status of "xcode-select -p" means no answer;
  // DEVELOPER_DIR is read only when the tool is not executable.
  if (access(kXcodeSelect, X_OK) == 0) {
    if (QVTask::launchTaskWithLaunchPath(kXcodeSelect, {"-p"}, std::nullopt, &answer) != 0) return std::nullopt;
  } else {
    // Without the tool, the variable it would honour stands for its answer.
    const char* developerDir = std::getenv("DEVELOPER_DIR");
    if (!developerDir) return std::nullopt;
    answer = QVString::trimWhitespace(developerDir);
  }
  // An empty answer from either route counts as none.
  if (answer.empty()) return std::nullopt;
  return answer;
}

std::vector<std::string> QVXcodeHelper::getAllPossibleXcodePaths(const std::optional<std::string>& preferredPath) const {
  std::vector<std::string> candidates;
  // Only the first occurrence is kept, so the order of preference holds: when xcode-select already
  // names /Applications/Xcode.app, the literal added last is skipped.
  auto add = [&](const std::string& path) {
    if (std::find(candidates.begin(), candidates.end(), path) == candidates.end()) candidates.push_back(path);
  };
  if (std::optional<std::string> answer = xcodeSelectAnswer()) add(bundleOfDeveloperFolder(*answer));
  // The application registry (by bundle identifier, then by name) has no
  // counterpart here: both lookups answer nothing.
  if (preferredPath && !preferredPath->empty()) add(*preferredPath);
  const std::string home = QVPaths::homeDirectory();
  add(QVPaths::appendingPathComponent(home, "Applications/Xcode-beta.app"));
  add("/Applications/Xcode-beta.app");
  add(QVPaths::appendingPathComponent(home, "Applications/Xcode.app"));
  add("/Applications/Xcode.app");
  return candidates;
}

bool QVXcodeHelper::probeStoreFolder(const std::string& folder) const {
  std::error_code ec;
  // The cheap file checks come before opening the database, so a folder without cache.db never
  // opens one.
  if (!fs::is_directory(folder, ec) || !fs::is_regular_file(QVPaths::appendingPathComponent(folder, "cache.db"), ec)) return false;
  std::unique_ptr<QVDatabase> db = QVDatabase::open(QVPaths::appendingPathComponent(folder, "cache.db"), QVDatabase::Mode::ReadOnly);
  if (!db) return false;
  // The refs table decides the layout; the oldest stores have only response. A folder is usable
  // only when its table has at least one row, so an empty store is passed over.
  QVResultSet count = db->tableExists("refs") ? db->executeQuery("SELECT COUNT(uuid) FROM refs")
                                              : db->executeQuery("SELECT COUNT(request_key) FROM response");
  return count.next() && count.int64ForColumn(0) > 0;
}

void QVXcodeHelper::rememberStore(const std::string& xcodePath, const std::string& docsPath) const {
  // The file is read again and edited in place, so that keys other programs
  // keep in it survive with their types. The folder belongs to the host; when
  // it is missing nothing is remembered.
  QVPlist::setStringsInFileAtomically(settingsFilePath(),
                                      {{kStoredXcodePath, xcodePath}, {kStoredXcodeDocsPath, docsPath}});
}

void QVXcodeHelper::getXcode8Path() {
  nlohmann::json settings = readSettings();
  std::string storedXcodePath = textValue(settings, kStoredXcodePath).value_or("");
  std::string storedDocsPath = textValue(settings, kStoredXcodeDocsPath).value_or("");

  std::optional<std::string> preferred;
  // The remembered pair is used only when both values are present and the docs folder still
  // exists; otherwise the search runs with no preferred path.
  if (!storedXcodePath.empty() && !storedDocsPath.empty() && exists(storedDocsPath)) {
    // A page view must be quick: trust what an earlier run found.
    if (QVCommandLineParser::sharedParser().boolValueForOption("view")) {
      xcodePath_ = storedXcodePath;
      xcodeDocsPath_ = storedDocsPath;
      return;
    }
    // Otherwise the stored Xcode only joins the candidates, after the xcode-select answer.
    preferred = storedXcodePath;
  }

  for (const std::string& candidate : getAllPossibleXcodePaths(preferred)) {
    const std::string root = storeRootForXcodePath(candidate);
    std::vector<std::string> names;
    std::error_code ec;
    // A missing or unreadable root sets ec and lists nothing; increment(ec) ends the loop at the
    // first error instead of throwing.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    // Listings come in no fixed order here; sorting keeps runs repeatable.
    std::sort(names.begin(), names.end());
    // "external" is always tried first, even when the listing lacks it, in which case its probe
    // fails on is_directory; {"a","external","z"} becomes {"external","a","z"}.
    std::erase(names, "external");
    names.insert(names.begin(), "external");
    for (const std::string& name : names) {
      const std::string folder = QVPaths::appendingPathComponent(root, name);
      bool chosen = false;
      // A database error while probing counts as an unusable folder, so the search moves on to the
      // next one.
      try {
        chosen = probeStoreFolder(folder);
      } catch (const std::exception&) {
        chosen = false;
      }
      if (!chosen) continue;
      // The first usable folder wins and is written to the settings before it is set; when no
      // candidate has one, xcodePath_ and xcodeDocsPath_ keep whatever they held.
      rememberStore(candidate, folder);
      xcodePath_ = candidate;
      xcodeDocsPath_ = folder;
      return;
    }
  }
}

// ---- versions ----

std::optional<std::string> QVXcodeHelper::xcodeDocsVersionAtDocsPath(const std::string& docsPath) const {
  // version.plist sits one folder above the store folder: ".../Resources/external" reads
  // ".../Resources/version.plist".
  std::optional<nlohmann::json> plist = QVPlist::readFile(QVPaths::appendingPathComponent(QVPaths::deletingLastPathComponent(docsPath), "version.plist"));
  if (!plist) return std::nullopt;
  std::optional<std::string> source = textValue(*plist, "SourceVersion");
  if (!source) return std::nullopt;
  // A missing part reads "(null)", so that such a store keeps one name from
  // run to run (docsets and the mirror's prebuilt indexes are named by it).
  std::string version = *source + "-" + textValue(*plist, "BuildVersion").value_or("(null)") + "-" +
                        textValue(*plist, "CFBundleVersion").value_or("(null)");
  // SourceVersion "a/b", no BuildVersion and CFBundleVersion 20008 give "a-b-(null)-20008".
  std::replace(version.begin(), version.end(), '/', '-');
  return version;
}

std::optional<std::string> QVXcodeHelper::xcodeDocsVersion() const {
  if (!xcodeDocsPath_) return std::nullopt;
  return xcodeDocsVersionAtDocsPath(*xcodeDocsPath_);
}

std::optional<std::string> QVXcodeHelper::xcodeDocsBundleVersionAtDocsPath(const std::optional<std::string>& docsPath) const {
  // An empty path returns before deletingLastPathComponent could turn it into some other folder.
  if (!docsPath || docsPath->empty()) return std::nullopt;
  std::optional<nlohmann::json> plist = QVPlist::readFile(QVPaths::appendingPathComponent(QVPaths::deletingLastPathComponent(*docsPath), "version.plist"));
  if (!plist) return std::nullopt;
  return textValue(*plist, "CFBundleVersion");
}

bool QVXcodeHelper::isXcode9() {
  // The answer is kept after the first call; if cache.db cannot be opened then, false is kept and
  // is not probed again.
  if (!isXcode9_) {
    initCacheDB();
    initMapDB();
    isXcode9_ = cacheDB_ && cacheDB_->tableExists("refs");
  }
  return *isXcode9_;
}

bool QVXcodeHelper::isXcode133() {
  if (!isXcode133_) {
    // A docset carries the version.plist of the store it copied.
    const std::string plistPath = storeFiles().versionPlistPath;
    std::optional<std::string> bundleVersion;
    if (!plistPath.empty()) {
      if (std::optional<nlohmann::json> plist = QVPlist::readFile(plistPath)) {
        bundleVersion = textValue(*plist, "CFBundleVersion");
      }
    }
    // A missing plist path, an unreadable file or a missing or empty CFBundleVersion gives false,
    // kept like a true answer; "20008" and above give true.
    isXcode133_ = bundleVersion && !bundleVersion->empty() && GBCommandLineParser::integerValue(*bundleVersion) >= 20008;
  }
  return *isXcode133_;
}

bool QVXcodeHelper::checkIfXcode12AtPath(const std::optional<std::string>& xcodePath) {
  if (!xcodePath) return false;
  std::optional<nlohmann::json> info = QVPlist::readFile(QVPaths::appendingPathComponent(*xcodePath, "Contents/Info.plist"));
  if (!info) return false;
  // "1199" gives false; "1200" gives true alone; "1250" or "1300" also set isXcode125_, which
  // nothing here clears.
  int64_t version = GBCommandLineParser::integerValue(textValue(*info, "DTXcode").value_or(""));
  if (version < 1200) return false;
  if (version >= 1250) isXcode125_ = true;
  return true;
}

// ---- store files ----

std::string QVXcodeHelper::programFolder() const {
  // The folder of the program's own path as the command-line parser reports it.
  return QVPaths::deletingLastPathComponent(QVCommandLineParser::sharedParser().ownPath());
}

std::optional<std::string> QVXcodeHelper::besideProgram(const char* name) const {
  // A program started by bare name has no folder of its own to look in.
  const std::string folder = programFolder();
  if (folder.empty()) return std::nullopt;
  std::string path = QVPaths::appendingPathComponent(folder, name);
  if (!exists(path)) return std::nullopt;
  return path;
}

QVStoreFiles QVXcodeHelper::xcodeStoreFiles() const {
  // With no store found, every path is empty.
  if (!xcodeDocsPath_ || xcodeDocsPath_->empty()) return {};
  const std::string& docsPath = *xcodeDocsPath_;
  return {QVPaths::appendingPathComponent(docsPath, "map.db"), QVPaths::appendingPathComponent(docsPath, "cache.db"),
          QVPaths::appendingPathComponent(docsPath, "fs"),
          QVPaths::appendingPathComponent(QVPaths::deletingLastPathComponent(docsPath), "version.plist"), {}};
}

QVStoreFiles QVXcodeHelper::storeFiles() const {
  // An adopted store replaces everything, its docset index included, so nothing beside the program
  // is consulted.
  if (adoptedStore_) return *adoptedStore_;
  QVStoreFiles files = xcodeStoreFiles();
  // The index path comes from the program's location; then each of the four store files is
  // replaced on its own by a copy beside the program when that copy exists, so only cache.db
  // beside the program means cache.db from the copy and map.db from Xcode.
  files.docsetIndexPath = programDocsetIndexPath();
  // Each pair holds a pointer into files, so the copied binding still writes the chosen path into
  // files.
  for (auto [name, path] : {std::pair{"map.db", &files.mapDBPath}, {"cache.db", &files.cacheDBPath},
                            {"fs", &files.fsFolderPath}, {"version.plist", &files.versionPlistPath}}) {
    if (std::optional<std::string> copy = besideProgram(name)) *path = std::move(*copy);
  }
  return files;
}
