#include "maintenance/QVDocsetDump.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "docset/QVDocsetWriter.h"
#include "docset/QVIndexer.h"
#include "docstore/QVXcodeHelper.h"
#include "foundation/QVCommandLineParser.h"
#include "foundation/QVData.h"
#include "foundation/QVExit.h"
#include "foundation/QVFormat.h"
#include "foundation/QVJSON.h"
#include "foundation/QVOutput.h"
#include "foundation/QVPaths.h"
#include "foundation/QVPlist.h"
#include "foundation/QVScratch.h"
#include "render/classic/QVViewer.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Where the program lies inside a docset.
constexpr std::string_view kDocumentsInDocset = "/Contents/Resources/Documents";

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool isSymbolicLinkAt(int folder, const std::string& name) {
  struct stat info {};
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = path.find('/', start);
    parts.emplace_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Whether `path` lies in `folder` or is it, by their real locations.
bool liesWithin(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  const fs::path realPath = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const fs::path realFolder = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  const fs::path relative = realPath.lexically_relative(realFolder);
  return !relative.empty() && *relative.begin() != "..";
}

[[noreturn]] void failWrite() { QVExit::exitWithLine(QVDocsetWriter::kWriteFailedLine, 1); }

// A page's JSON with readable keys, pretty-printed; empty when the request
// names no page or fails.
std::string pageJSONText(QVViewer& viewer) {
  json page;
  try {
    page = viewer.grabJSON();
  } catch (const std::exception&) {
    return "";
  }
  if (!page.is_object()) return "";
  QVXcodeHelper::sharedXcodeHelper().makeJSONHumanReadable(page);
  return QVJSON::prettyPrinted(page);
}

}  // namespace

QVDocsetDump& QVDocsetDump::sharedDump() {
  static QVDocsetDump* dump = new QVDocsetDump;  // kept to the end of the process
  return *dump;
}

std::string QVDocsetDump::progressLine(int64_t n, int64_t total) {
  return QVFormat::format(kGeneratingFormat, {static_cast<double>(n) / static_cast<double>(total) * 90.0 + 10.0});
}

bool QVDocsetDump::isSafeRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return false;
  for (const std::string& part : components(path)) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

QVDocsetDump::FileWrite QVDocsetDump::writeFileBelow(const std::string& folder, std::string_view relativePath,
                                                     std::string_view bytes) {
  if (!isSafeRelativePath(relativePath)) return FileWrite::Refused;
  Descriptor current(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) return FileWrite::Failed;
  const std::vector<std::string> parts = components(relativePath);
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& name = parts[i];
    int next = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
      if (::mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST) return FileWrite::Failed;
      next = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) return isSymbolicLinkAt(current.get(), name) ? FileWrite::Refused : FileWrite::Failed;
    current.reset(next);
  }
  const std::string& name = parts.back();
  Descriptor file(::openat(current.get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (file.get() < 0) return errno == ELOOP ? FileWrite::Refused : FileWrite::Failed;
  const bool written = QVData::writeAll(file.get(), bytes);
  // A full disk may only show when the file is closed.
  return ::close(file.release()) == 0 && written ? FileWrite::Written : FileWrite::Failed;
}

void QVDocsetDump::dump() {
  if (isHTMLDump_ || isJSONDump_) {
    exportPages();
  } else {
    convertInstalledDocset();
  }
}

void QVDocsetDump::convertInstalledDocset() {
  QVOutput::printLine(kPreparingLine);
  const std::string ownPath = QVCommandLineParser::sharedParser().ownPath();
  const size_t documents = ownPath.find(kDocumentsInDocset);
  // A program outside a docset has nothing to convert.
  if (documents == std::string::npos) failWrite();
  const fs::path source = ownPath.substr(0, documents);
  const fs::path target = QVPaths::appendingPathComponent(workingDir_, QVIndexer::kDocsetName);
  const std::string compatibilityKey(kCompatibilityKey);
  std::error_code ec;
  if (!fs::is_directory(source, ec)) failWrite();

  if (fs::equivalent(source, target, ec)) {
    // The program's own docset: copying it over itself would remove it.
    if (!QVPlist::setBooleanInFileAtomically((target / "Contents/Info.plist").string(), compatibilityKey, true)) {
      failWrite();
    }
  } else {
    // Built beside the target and swapped in whole, so that a failure
    // leaves the docset there as it was.
    const fs::path staging = QVDocsetWriter::stagingDirFor(target.string());
    if (liesWithin(staging, source)) failWrite();
    // The staging folder of a generate into the same folder: one run at a time.
    const QVScratch::Folder stagingFolder(staging.string(), QVDocsetWriter::kOneRunAtATime);
    // A stop waits one file, not the copy of a whole store.
    if (!QVDocsetWriter::copyFolder(source.string(), staging.string())) failWrite();
    if (!QVPlist::setBooleanInFileAtomically((staging / "Contents/Info.plist").string(), compatibilityKey, true)) {
      failWrite();
    }
    if (!QVDocsetWriter::replaceFolder(staging.string(), target.string())) failWrite();
    // The old docset stands at the staging name until it is removed.
    if (!QVScratch::removeTree(staging.string())) failWrite();
  }

  // The host shows the conversion as it goes.
  for (int percent = 0; percent <= 100; ++percent) {
    QVOutput::printLine(QVFormat::format(kConvertingFormat, {percent}));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

void QVDocsetDump::exportPages() {
  // The export ends by putting its docset in the place of the docset a
  // generate into the same folder makes: it holds that docset's staging name
  // for the whole run, so that neither a generate nor another export works
  // there meanwhile.
  const std::string finished = QVPaths::appendingPathComponent(workingDir_, QVIndexer::kDocsetName);
  const QVScratch::Folder finishedClaim(QVDocsetWriter::stagingDirFor(finished), QVDocsetWriter::kOneRunAtATime);
  QVXcodeHelper& xcode = QVXcodeHelper::sharedXcodeHelper();
  const std::vector<std::string> keys = xcode.allRequestKeys();

  // Removed however the export ends short of the swap, a stop while the
  // indexer finishes it included.
  const std::string incomplete = QVPaths::appendingPathComponent(workingDir_, QVIndexer::kDumpDocsetName);
  const QVScratch::Folder incompleteFolder(incomplete, QVScratch::Folder::Start::Adopted);
  QVIndexer& indexer = QVIndexer::sharedIndexer();
  indexer.setWorkingDir(workingDir_);
  indexer.setIsDump(true);
  indexer.startIndexing();

  // From here on the program lives in the new docset: pages read its
  // Resources, and lookups its index, not those of the docset around the
  // running program (whose answers and misses are forgotten).
  const std::string documents = indexer.documentsDir();
  QVCommandLineParser::sharedParser().setOwnPath(QVPaths::appendingPathComponent(documents, "Vantel"));
  xcode.forgetDocsetDB();
  QVViewer& viewer = QVViewer::sharedClassicViewer();
  viewer.setIsDumping(true);

  const bool asJSON = isJSONDump_;
  const std::string_view extension = asJSON ? ".json" : ".html";
  const int64_t total = static_cast<int64_t>(keys.size());
  int64_t n = 0;
  for (const std::string& key : keys) {
    ++n;
    QVScratch::stopPoint("export", n);
    // Only the blob the walk is in stays decoded.
    xcode.emptyDataCacheKeepingBlobOf(key);
    if (key.starts_with("io")) continue;
    if (n % kProgressInterval == 0) QVOutput::printLine(progressLine(n, total));
    // A key that would name a file outside Documents writes nothing.
    if (!isSafeRelativePath(key)) continue;
    viewer.setUrl(std::string(QVPageURL::kLoadPrefix) + "request_key=" + key);
    const std::string text = asJSON ? pageJSONText(viewer) : QVPageRenderer::pageTextForOutput(viewer.htmlOutput());
    if (text.empty()) continue;

    if (!viewer.tocEntries().empty()) {
      std::string toc;
      try {
        toc = json{{"entries", viewer.tocEntries()}}.dump();
      } catch (const json::exception&) {
        QVExit::exitWithLine(kCouldNotGenerateJSONLine, 1);
      }
      const FileWrite written = writeFileBelow(documents, key + ".html.quortoc", toc);
      if (written == FileWrite::Failed) QVExit::exitWithLine(kCouldNotSaveJSONLine, 1);
      if (written == FileWrite::Refused) continue;
    }
    if (writeFileBelow(documents, key + std::string(extension), text) == FileWrite::Failed) {
      QVExit::exitWithLine(kCouldNotSaveFileLine, 1);
    }
  }
  QVOutput::printLine(kGeneratedLine);

  if (!asJSON) {
    for (const auto& [url, file] : {std::pair{"quor-apple-api://load?index_page=1&language=swift", "index.html"},
                                    std::pair{"quor-apple-api://load?index_page=1&language=occ", "index1742.html"}}) {
      viewer.setUrl(url);
      // A docset without its index pages must not pass for a finished one.
      if (writeFileBelow(documents, file, QVPageRenderer::pageTextForOutput(viewer.htmlOutput())) ==
          FileWrite::Failed) {
        QVExit::exitWithLine(kCouldNotSaveFileLine, 1);
      }
    }
  }

  if (!QVDocsetWriter::replaceFolder(incomplete, finished)) failWrite();
  // The old docset stands at the name of the incomplete one until it is removed.
  if (!QVScratch::removeTree(incomplete)) failWrite();
}
