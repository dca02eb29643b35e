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
#include "render/nodes/QVDocCFiles.h"

namespace {

std::string deletingPathExtension(std::string_view name) {
  std::string_view extension = QVPaths::pathExtension(name);
  return std::string(extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1));
}

using PageVisitor = std::function<void(const std::string& relativePath, std::string_view bytes)>;

// An open that failed for want of descriptors or memory: passing the folder
// or page over would lose it without a word, so the walk fails instead.
bool outOfResources(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

struct FolderEntry {
  std::string name;
  unsigned char type;  // DT_DIR, DT_REG, ... as the listing tells
  bool operator<(const FolderEntry& other) const { return name < other.name; }
};

// The entries of the folder open as `dir`, sorted by name, through a
// descriptor of the listing's own; nullopt when it cannot be listed.
std::optional<std::vector<FolderEntry>> listFolder(int dir) {
  const int own = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = own < 0 ? nullptr : ::fdopendir(own);
  if (listing == nullptr) {
    const int error = errno;
    if (own >= 0) ::close(own);
    errno = error;
    return std::nullopt;
  }
  std::vector<FolderEntry> entries;
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), entry->d_type});
  }
  ::closedir(listing);
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Visits every regular file with the extension "json" (any case) below the
// folder open as `root` (taken over and closed), in sorted order, a folder's
// files at the folder's place. Links, to files or folders, are not followed:
// an archive may come from any package, and its pages are read from the
// archive alone. The walk goes down into a folder from its parent and back up
// through "..", holding one folder open however deep the tree; false when it
// cannot go on (no descriptors left, or a folder moved away meanwhile).
bool walkPages(int root, const PageVisitor& visit) {
  struct Level {
    std::vector<FolderEntry> entries;
    size_t next = 0;
    std::string prefix;  // relative path of the folder, "" or ending in "/"
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::vector<Level> levels;
  int dir = root;  // the folder of levels.back()
  // Lists the folder open as `fd` as the new deepest level.
  auto enter = [&levels](int fd, std::string prefix) {
    struct stat info{};
    if (::fstat(fd, &info) != 0) return false;
    std::optional<std::vector<FolderEntry>> entries = listFolder(fd);
    if (!entries) return false;
    levels.push_back({std::move(*entries), 0, std::move(prefix), info.st_dev, info.st_ino});
    return true;
  };
  if (!enter(dir, "")) {
    const bool failed = outOfResources(errno);
    ::close(dir);
    return !failed;
  }

  while (true) {
    Level& level = levels.back();
    if (level.next == level.entries.size()) {
      levels.pop_back();
      if (levels.empty()) break;
      const int parent = ::openat(dir, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(dir);
      dir = parent;
      struct stat info{};
      if (dir < 0 || ::fstat(dir, &info) != 0 || info.st_dev != levels.back().device ||
          info.st_ino != levels.back().inode) {
        if (dir >= 0) ::close(dir);
        return false;
      }
      continue;
    }
    FolderEntry& entry = level.entries[level.next++];
    if (entry.type == DT_UNKNOWN) {
      struct stat info{};
      if (::fstatat(dir, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      entry.type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
    }
    if (entry.type == DT_DIR) {
      const int child = ::openat(dir, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // A folder that went away or became a link meanwhile is no folder of
      // the archive.
      if (child < 0) {
        if (outOfResources(errno)) break;
        continue;
      }
      if (!enter(child, level.prefix + entry.name + "/")) {
        const int error = errno;
        ::close(child);
        if (outOfResources(error)) break;
        continue;
      }
      ::close(dir);
      dir = child;
    } else if (entry.type == DT_REG && QVString::isCaseInsensitiveEqual(QVPaths::pathExtension(entry.name), "json")) {
      // Unreadable files count as empty, and empty text is no page; so does
      // a file larger than a view reads, which would cost its size here.
      errno = 0;
      std::optional<std::string> bytes =
          QVData::contentsOfRegularFileAt(dir, entry.name, QVDocCFiles::kMaxPageFileBytes);
      if (!bytes && outOfResources(errno)) break;
      visit(level.prefix + entry.name, bytes ? std::string_view(*bytes) : std::string_view());
    }
  }
  ::close(dir);
  return levels.empty();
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
  // A file of a few names; one larger than a page counts as unreadable.
  std::optional<nlohmann::json> metadata = QVJSON::parse(
      QVData::contentsOfRegularFile(metadataPath, QVDocCFiles::kMaxPageFileBytes).bytes.value_or(""));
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
  if (dir < 0 && outOfResources(errno)) QVExit::exitWithLine(QVDocsetWriter::kWriteFailedLine, 1);
  if (dir >= 0) {
    int64_t pageFiles = 0;
    const bool walked = walkPages(dir, [&writer, &pageFiles](const std::string& relativePath, std::string_view bytes) {
      QVScratch::stopPoint("docc", ++pageFiles);
      std::optional<nlohmann::json> page = QVJSON::parse(bytes);
      if (!page || !page->is_object()) return;
      QVEntryClassification entry = QVEntryClassifier::classifyDocCPage(*page, {relativePath});
      if (!entry.errorLine.empty()) QVExit::exitWithLine(entry.errorLine, 1);
      for (const QVIndexRow& row : entry.rows) writer.insertName(row.name, row.type, row.path);
    });
    // A docset without some of the archive's pages must not pass for whole.
    if (!walked) QVExit::exitWithLine(QVDocsetWriter::kWriteFailedLine, 1);
  }
  writer.finish();
}
