#include "render/nodes/QVDocCFiles.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVEmbeddedImages.h"
#include "foundation/QVHTML.h"
#include "foundation/QVPaths.h"

namespace QVDocCFiles {

namespace {

std::optional<std::string> realPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

bool isSchemeCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

}  // namespace

std::string archivePath(std::string_view basePath) { return QVPaths::deletingLastPathComponent(basePath); }

std::string lexicallyNormal(std::string_view path) {
  const bool absolute = path.starts_with('/');
  std::vector<std::string_view> components;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view component = path.substr(start, end - start);
    if (component == "..") {
      if (!components.empty() && components.back() != "..") {
        components.pop_back();
      } else if (!absolute) {
        components.push_back(component);
      }
    } else if (!component.empty() && component != ".") {
      components.push_back(component);
    }
    start = end + 1;
  }
  std::string normal = absolute ? "/" : "";
  for (size_t i = 0; i < components.size(); ++i) {
    if (i > 0) normal += '/';
    normal += components[i];
  }
  return normal.empty() ? "." : normal;
}

// The resolved path of `path` when it lies inside the folder `root` once
// both are resolved; nullopt otherwise.
static std::optional<std::string> resolvedPathInsideFolder(const std::string& root, const std::string& path) {
  if (path.find('\0') != std::string::npos || root.find('\0') != std::string::npos) return std::nullopt;
  std::optional<std::string> realRoot = realPath(root.empty() ? "." : root);
  std::optional<std::string> realFile = realPath(path);
  if (!realRoot || !realFile) return std::nullopt;
  const std::string prefix = realRoot->ends_with('/') ? *realRoot : *realRoot + "/";
  if (!realFile->starts_with(prefix)) return std::nullopt;
  return realFile;
}

QVData::BoundedContents contentsOfFileInsideFolder(const std::string& root, const std::string& path,
                                                   size_t maxBytes) {
  const std::optional<std::string> resolved = resolvedPathInsideFolder(root, path);
  if (!resolved) return {};
  return QVData::contentsOfRegularFile(*resolved, maxBytes);
}

bool isRegularFileInsideFolder(const std::string& root, const std::string& path) {
  const std::optional<std::string> resolved = resolvedPathInsideFolder(root, path);
  struct stat status {};
  return resolved && ::stat(resolved->c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool isArchiveRelativeURL(std::string_view url) {
  if (url.empty() || url.starts_with("//")) return false;
  // A scheme is letters, digits, "+", "-" and "." after a first letter, up
  // to the first ":" before any "/", "?" or "#".
  for (size_t at = 0; at < url.size(); ++at) {
    const char c = url[at];
    if (c == ':') return at == 0;
    if (c == '/' || c == '?' || c == '#') return true;
    if (!isSchemeCharacter(c)) return true;
  }
  return true;
}

std::optional<std::string> imageDataURI(const std::string& archive, std::string_view url) {
  if (!isArchiveRelativeURL(url)) return std::nullopt;
  const std::string relative = QVString::stringByReplacingPercentEscapes(url);
  const std::string path = lexicallyNormal(QVPaths::appendingPathComponent(archive, relative));
  // The type is told by the name: a file of another type is never read.
  if (!QVXcodeHelper::imageSubtypeForPath(path)) return std::nullopt;
  // Pages name an image as often as they like: the page's budget decides.
  return QVEmbeddedImages::dataURI("docc:" + path, [&](size_t room) -> QVEmbeddedImages::Made {
    // A data URI is longer than the file it holds: a file larger than the
    // room cannot fit.
    QVData::BoundedContents file = contentsOfFileInsideFolder(archive, path, room);
    if (!file.bytes) return {.uri = std::nullopt, .tooLarge = file.tooLarge};
    return {.uri = QVXcodeHelper::imageDataURIForPath(path, *file.bytes), .tooLarge = false};
  });
}

}  // namespace QVDocCFiles
