// The request: which page the internal URL names, read from a DocC archive
// or fetched from the documentation store.
#include <climits>
#include <cstdlib>
#include <vector>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVData.h"
#include "foundation/QVHTML.h"
#include "foundation/QVJSON.h"
#include "foundation/QVPaths.h"
#include "foundation/QVString.h"
#include "render/nodes/QVNodeValues.h"
#include "render/nodes/QVXcode12Viewer.h"

namespace {

constexpr std::string_view kNoRequestKey =
    "<div class='container' style='margin-top:20px'><h3>Error: 404 Not Found</h3><p>Request key does not exist in "
    "Xcode's database.</p></div>";
constexpr std::string_view kNoMetadata =
    "<div class='container' style='margin-top:20px'><h3>Error: 404 Not Found</h3><p>Metadata does not exist in "
    "Xcode's database. Try to reinstall the Apple API Reference docset from Preferences > Downloads.</p></div>"
    "<script>var link = document.getElementById('swiftlink'); link.href = window.location.href.replace('lc/', "
    "'ls/').replace('language=occ', 'language=swift');</script>";
constexpr std::string_view kDocCFileMissing =
    "<div class='container' style='margin-top:20px'><h3>Error: 404 Not Found</h3><p>The DocC file could not be "
    "loaded: %@.</p></div>";
constexpr std::string_view kUnknownMetadata = "Error: Unknown error while processing metadata.";

// "." and ".." resolved within the text, runs of "/" collapsed; ".." above
// the root of an absolute path stays at the root.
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

std::optional<std::string> realPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

// The bytes of the file at `path` when it lies inside the folder `root` once
// both are resolved (symbolic links included); nullopt otherwise.
std::optional<std::string> readInsideFolder(const std::string& root, const std::string& path) {
  if (path.find('\0') != std::string::npos || root.find('\0') != std::string::npos) return std::nullopt;
  std::optional<std::string> realRoot = realPath(root.empty() ? "." : root);
  std::optional<std::string> realFile = realPath(path);
  if (!realRoot || !realFile) return std::nullopt;
  const std::string prefix = realRoot->ends_with('/') ? *realRoot : *realRoot + "/";
  if (!realFile->starts_with(prefix)) return std::nullopt;
  return QVData::contentsOfRegularFile(*realFile);
}

}  // namespace

nlohmann::json QVXcode12Viewer::grabJSON() {
  setDesiredLanguage(QVPageURL::queryValue(url(), "language"));
  if (QVString::contains(url(), "docc_file=")) return grabDocCJSON();
  return grabStoreJSON();
}

nlohmann::json QVXcode12Viewer::grabDocCJSON() {
  auto decodedValue = [this](std::string_view key) {
    return QVString::stringByReplacingPercentEscapes(QVPageURL::queryValue(url(), key).value_or(""));
  };
  setBasePath(decodedValue("base_path"));
  setDocCFile(decodedValue("docc_file"));
  // The archive is the folder holding the docset that base_path names; its
  // pages may only be read from inside it ("../tutorials/..." is inside).
  const std::string archive = QVPaths::deletingLastPathComponent(*basePath());
  setDocCFullPath(lexicallyNormal(
      QVPaths::appendingPathComponent(QVPaths::appendingPathComponent(archive, "data/documentation"), *docCFile())));

  if (std::optional<std::string> bytes = readInsideFolder(archive, *docCFullPath())) {
    if (std::optional<nlohmann::json> page = QVJSON::parse(*bytes)) {
      if (page->is_string()) return QVNodeValues::escapeHTML(page->get_ref<const std::string&>());
      return std::move(QVXcodeHelper::applyVariantOverrides(*page, desiredLanguage()));
    }
  }
  // The path is shown as text; a NUL, which no file name holds, as it came.
  std::string shownPath = QVNodeValues::escapeHTML(*docCFullPath());
  QVNodeValues::replaceOccurrences(shownPath, std::string_view("\0", 1), "%00");
  return QVFormat::format(kDocCFileMissing, {shownPath});
}

nlohmann::json QVXcode12Viewer::grabStoreJSON() {
  // A store page is no DocC page, whatever this instance rendered before.
  setBasePath(std::nullopt);
  setDocCFile(std::nullopt);
  setDocCFullPath(std::nullopt);

  if (QVString::contains(url(), "index_page=1")) {
    setUrl(QVString::contains(url(), "&language=occ") ? "quor-apple-api://load?request_key=ac&language=occ"
                                                      : "quor-apple-api://load?request_key=as&language=swift");
  }
  std::optional<std::string> key = QVPageURL::queryValue(url(), "request_key");
  if (key && (key->find("%26") != std::string::npos || key->find("%23") != std::string::npos)) {
    QVNodeValues::replaceOccurrences(*key, "%26", "&");
    QVNodeValues::replaceOccurrences(*key, "%23", "#");
  }
  setRequestKey(key);
  if (!key || key->empty()) return std::string(kNoRequestKey);

  QVXcodeHelper& store = QVXcodeHelper::sharedXcodeHelper();
  if (key->find('/') == std::string::npos) {
    std::optional<std::string> canonical = store.requestKeyForRequestKeyAlias(*key);
    if (canonical && !canonical->empty()) {
      key = std::move(canonical);
      setRequestKey(key);
    }
  }
  std::optional<nlohmann::json> page = store.jsonForHref(*key, desiredLanguage());
  if (!page) return std::string(kNoMetadata);
  if (page->is_object()) return std::move(*page);
  if (page->is_string()) return QVNodeValues::escapeHTML(page->get_ref<const std::string&>());
  return std::string(kUnknownMetadata);
}
