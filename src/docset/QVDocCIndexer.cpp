#include "docset/QVDocCIndexer.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "docset/QVDocsetWriter.h"
#include "docset/QVEntryClassification.h"
#include "foundation/QVCommandLineParser.h"
#include "foundation/QVData.h"
#include "foundation/QVExit.h"
#include "foundation/QVFormat.h"
#include "foundation/QVJSON.h"
#include "foundation/QVPaths.h"
#include "foundation/QVScratch.h"
#include "foundation/QVString.h"

namespace {

std::string deletingPathExtension(std::string_view name) {
  std::string_view extension = QVPaths::pathExtension(name);
  return std::string(extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1));
}

using PageVisitor = std::function<void(const std::string& relativePath, std::string_view bytes)>;

// Visits every regular file with the extension "json" (any case) below the
// folder open as `dir`, in sorted order, a folder's files at the folder's
// place. Links, to files or folders, are not followed: an archive may come
// from any package, and its pages are read from the archive alone.
void walkPages(int dir, const std::string& prefix, const PageVisitor& visit) {
  DIR* listing = ::fdopendir(dir);
  if (listing == nullptr) {
    ::close(dir);
    return;
  }
  std::vector<std::pair<std::string, unsigned char>> entries;
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.emplace_back(name, entry->d_type);
  }
  std::sort(entries.begin(), entries.end());
  const int fd = ::dirfd(listing);
  for (auto& [name, type] : entries) {
    if (type == DT_UNKNOWN) {
      struct stat info{};
      if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
    }
    std::string relativePath = prefix + name;
    if (type == DT_DIR) {
      int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) walkPages(child, relativePath + "/", visit);
    } else if (type == DT_REG && QVString::isCaseInsensitiveEqual(QVPaths::pathExtension(name), "json")) {
      // Unreadable files count as empty, and empty text is no page.
      std::optional<std::string> bytes = QVData::contentsOfRegularFileAt(fd, name);
      visit(relativePath, bytes ? std::string_view(*bytes) : std::string_view());
    }
  }
  ::closedir(listing);
}

// data/documentation of the archive, reached without following a link; -1
// when it is not there.
int openPagesFolder(const std::string& archiveDir) {
  int archive = ::open(archiveDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (archive < 0) return -1;
  int data = ::openat(archive, "data", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  ::close(archive);
  if (data < 0) return -1;
  int documentation = ::openat(data, "documentation", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  ::close(data);
  return documentation;
}

}  // namespace

std::string QVDocCIndexer::docsetNameFor(std::string_view displayName, const std::optional<std::string>& packageName) {
  if (!packageName || packageName->empty() || QVString::contains(displayName, *packageName)) {
    return std::string(displayName);
  }
  return QVFormat::format("%@ : %@", {*packageName, displayName});
}

std::string QVDocCIndexer::docsetDir() const {
  return QVPaths::appendingPathComponent(workingDir_, deletingPathExtension(QVPaths::lastPathComponent(workingDir_)) + ".docset");
}

void QVDocCIndexer::startIndexing() {
  const std::string metadataPath = QVPaths::appendingPathComponent(workingDir_, "metadata.json");
  std::optional<nlohmann::json> metadata = QVJSON::parse(QVData::contentsOfRegularFile(metadataPath).value_or(""));
  const nlohmann::json* displayName = metadata ? QVJSON::find(*metadata, "bundleDisplayName") : nullptr;
  if (displayName == nullptr || !displayName->is_string() || displayName->get_ref<const std::string&>().empty()) {
    QVExit::exitWithLine(QVFormat::format(kMissingNameFormat, {metadataPath}), 1);
  }
  docsetName_ = docsetNameFor(displayName->get_ref<const std::string&>(), packageName_);

  const QVCommandLineParser& settings = QVCommandLineParser::sharedParser();
  QVDocsetWriter writer(QVDocsetWriter::Kind::DocC, docsetDir());
  writer.prepareFolder(settings.ownPath());
  writer.writeInfoPlist(QVDocsetFormat::DocCInfo{docsetName_, workingDir_, settings.quorBuildNumber()});
  writer.initDB();

  int dir = openPagesFolder(workingDir_);
  if (dir >= 0) {
    int64_t pageFiles = 0;
    walkPages(dir, "", [&writer, &pageFiles](const std::string& relativePath, std::string_view bytes) {
      QVScratch::stopPoint("docc", ++pageFiles);
      std::optional<nlohmann::json> page = QVJSON::parse(bytes);
      if (!page || !page->is_object()) return;
      QVEntryClassification entry = QVEntryClassifier::classifyDocCPage(*page, {relativePath});
      if (!entry.errorLine.empty()) QVExit::exitWithLine(entry.errorLine, 1);
      for (const QVIndexRow& row : entry.rows) writer.insertName(row.name, row.type, row.path);
    });
  }
  writer.finish();
}
