// The request: which page the internal URL names, read from a DocC archive
// or fetched from the documentation store.
#include "docstore/QVXcodeHelper.h"
#include "foundation/QVHTML.h"
#include "foundation/QVJSON.h"
#include "foundation/QVPaths.h"
#include "foundation/QVString.h"
#include "render/QVEscape.h"
#include "render/nodes/QVDocCFiles.h"
#include "render/nodes/QVNodeValues.h"
#include "render/nodes/QVXcode12Viewer.h"

namespace {

// These are returned as the page in place of JSON when the requested page cannot be found or
// processed.
constexpr std::string_view kNoRequestKey =
    "<div class='container' style='margin-top:20px'><h3>Error: 404 Not Found</h3><p>Request key does not exist in "
    "Xcode's database.</p></div>";
constexpr std::string_view kNoMetadata =
    "<div class='container' style='margin-top:20px'><h3>Error: 404 Not Found</h3><p>Metadata does not exist in "
    "Xcode's database. Try to reinstall the Apple API Reference docset from Preferences > Downloads.</p></div>"
    "<script>var link = document.getElementById('swiftlink'); link.href = window.location.href.replace('lc/', "
    "'ls/').replace('language=occ', 'language=swift');</script>";
// The %@ is filled with the escaped file path by QVFormat::format when the DocC file cannot be
// read.
constexpr std::string_view kDocCFileMissing =
    "<div class='container' style='margin-top:20px'><h3>Error: 404 Not Found</h3><p>The DocC file could not be "
    "loaded: %@.</p></div>";
constexpr std::string_view kUnknownMetadata = "Error: Unknown error while processing metadata.";

// One observer serves the whole program, and nullptr means none. It is told the full path after
// each successful DocC file read.
QVXcode12Viewer::DocCFileReadObserver docCFileReadObserver = nullptr;

}  // namespace

void QVXcode12Viewer::setDocCFileReadObserver(DocCFileReadObserver observer) { docCFileReadObserver = observer; }

nlohmann::json QVXcode12Viewer::grabJSON() {
  // The desired language is set before choosing a source, so that both the archive and the store
  // read it.
  setDesiredLanguage(QVPageURL::queryValue(url(), "language"));
  // Any URL that contains "docc_file=" anywhere is read from a DocC archive.
  if (QVString::contains(url(), "docc_file=")) return grabDocCJSON();
  return grabStoreJSON();
}

std::string QVXcode12Viewer::docCFullPathFor(std::string_view basePath, std::string_view docCFile) {
  // The path is the archive path, then "data/documentation", then the DocC file, normalized
  // lexically. This lets "../tutorials/x.json" resolve beside the documentation folder.
  return QVDocCFiles::lexicallyNormal(QVPaths::appendingPathComponent(
      QVPaths::appendingPathComponent(QVDocCFiles::archivePath(basePath), "data/documentation"), docCFile));
}

nlohmann::json QVXcode12Viewer::grabDocCJSON() {
  auto decodedValue = [this](std::string_view key) {
    // An absent parameter becomes the empty string before its percent escapes are decoded.
    return QVString::stringByReplacingPercentEscapes(QVPageURL::queryValue(url(), key).value_or(""));
  };
  setBasePath(decodedValue("base_path"));
  setDocCFile(decodedValue("docc_file"));
  // The archive is the folder holding the docset that base_path names; its
  // pages may only be read from inside it ("../tutorials/..." is inside).
  const std::string archive = QVDocCFiles::archivePath(*basePath());
  // The full path is stored before the read, so the observer and the error message both see it.
  setDocCFullPath(docCFullPathFor(*basePath(), *docCFile()));

  if (std::optional<std::string> bytes =
          QVDocCFiles::contentsOfFileInsideFolder(archive, *docCFullPath(), QVDocCFiles::kMaxPageFileBytes).bytes) {
    if (docCFileReadObserver) docCFileReadObserver(*docCFullPath());
    if (std::optional<nlohmann::json> page = QVJSON::parse(*bytes)) {
      // A page that parses to a JSON string is returned escaped as text. Any other parsed value
      // goes through the variant overrides for the desired language.
      if (page->is_string()) return QVEscape::textOrAttributeValue(page->get_ref<const std::string&>());
      return std::move(QVXcodeHelper::applyVariantOverrides(*page, desiredLanguage()));
    }
  }
  // The path is shown as text; a NUL, which no file name holds, as it came.
  std::string shownPath = QVEscape::textOrAttributeValue(*docCFullPath());
  // Unreadable or unparseable files both end here. The NUL is replaced after escaping, so "%00"
  // appears in the message.
  QVNodeValues::replaceOccurrences(shownPath, std::string_view("\0", 1), "%00");
  return QVFormat::format(kDocCFileMissing, {shownPath});
}

std::optional<std::string> QVXcode12Viewer::requestKeyInURL(std::string_view url) {
  std::optional<std::string> key = QVPageURL::queryValue(url, "request_key");
  // Only %26 and %23 are decoded, to "&" and "#", and other escapes stay. For example, "a%26b%2Fc"
  // gives "a&b%2Fc".
  if (key && (key->find("%26") != std::string::npos || key->find("%23") != std::string::npos)) {
    QVNodeValues::replaceOccurrences(*key, "%26", "&");
    QVNodeValues::replaceOccurrences(*key, "%23", "#");
  }
  return key;
}

nlohmann::json QVXcode12Viewer::grabStoreJSON() {
  // A store page is no DocC page, whatever this instance rendered before.
  setBasePath(std::nullopt);
  setDocCFile(std::nullopt);
  setDocCFullPath(std::nullopt);

  // An index page is replaced by a fixed key. It uses "ac" when the URL holds "&language=occ" and
  // "as" otherwise.
  if (QVString::contains(url(), "index_page=1")) {
    setUrl(QVString::contains(url(), "&language=occ") ? "quor-apple-api://load?request_key=ac&language=occ"
                                                      : "quor-apple-api://load?request_key=as&language=swift");
  }
  std::optional<std::string> key = requestKeyInURL(url());
  setRequestKey(key);
  // The request key has already been stored by the time an absent or empty key returns the
  // message.
  if (!key || key->empty()) return std::string(kNoRequestKey);

  QVXcodeHelper& store = QVXcodeHelper::sharedXcodeHelper();
  // Only keys without a "/" are looked up as aliases. An empty or failed alias leaves the key as
  // it was.
  if (key->find('/') == std::string::npos) {
    std::optional<std::string> canonical = store.requestKeyForRequestKeyAlias(*key);
    if (canonical && !canonical->empty()) {
      key = std::move(canonical);
      setRequestKey(key);
    }
  }
  std::optional<nlohmann::json> page = store.jsonForHref(*key, desiredLanguage());
  if (!page) return std::string(kNoMetadata);
  // An object page is returned as is, a text page is escaped, and any other value gives the
  // generic error.
  if (page->is_object()) return std::move(*page);
  if (page->is_string()) return QVEscape::textOrAttributeValue(page->get_ref<const std::string&>());
  return std::string(kUnknownMetadata);
}
