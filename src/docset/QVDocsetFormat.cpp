/*
 * Turns page data into the docset's index values and Info.plist text. Names are cut and checked
 * for the index, and inheritance lists become compact JSON. Entry paths are a base URL followed by
 * marker segments, and both property lists are built through PlistText, which escapes each string
 * value with xmlEscaped. doccIndexFilePath reads the archive's index/index.json to pick the DocC
 * plist's index page, and falls back to kNoDocCIndex whenever a file, key or type is missing.
 */
#include "docset/QVDocsetFormat.h"

#include "foundation/QVData.h"
#include "foundation/QVJSON.h"
#include "foundation/QVString.h"
#include "foundation/QVStringDetail.h"
#include "foundation/QVToolVersions.h"
#include "render/nodes/QVDocCFiles.h"

namespace QVDocsetFormat {
namespace {

constexpr std::string_view kStackOverflowKeyword =
    "[macos] or [ios] or [tvos] or [watchos] or [watchkit] or [apple-watch] or [visionos]";
// Every fallback in doccIndexFilePath returns this name.
constexpr std::string_view kNoDocCIndex = "noindex.html";

// Builds the one-dictionary property list, keys in the order they are added.
class PlistText {
 public:
  PlistText() {
    // The header opens the single dict. Keys added by string and yes go inside it, and finish
    // appends the closing tags.
    text_ =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n";
  }
  PlistText& string(std::string_view key, std::string_view value) {
    addKey(key);
    text_ += "\t<string>";
    // Only values are escaped; addKey appends keys as given, so a key must already be valid XML
    // text.
    text_ += xmlEscaped(value);
    text_ += "</string>\n";
    return *this;
  }
  PlistText& yes(std::string_view key) {
    addKey(key);
    text_ += "\t<true/>\n";
    return *this;
  }
  // Builds the result from a copy of text_ plus the closing tags and leaves text_ as it was.
  std::string finish() { return text_ + "</dict>\n</plist>\n"; }

 private:
  void addKey(std::string_view key) {
    text_ += "\t<key>";
    text_ += key;
    text_ += "</key>\n";
  }
  std::string text_;
};

}  // namespace

std::optional<std::string> indexName(std::string_view name) {
  // UTF-16 never needs more units than UTF-8 needs bytes, so short names skip the cut.
  std::string cut = static_cast<int64_t>(name.size()) > kMaxNameLength
                        ? QVString::substringToQuorIndex(name, kMaxNameLength)
                        : std::string(name);
  // Only "\n" is stripped. Other line breaks are counted afterwards, so "a\nb" is indexed as "ab"
  // but "a\rb" yields nullopt.
  std::erase(cut, '\n');
  if (QVString::countOfCharactersInSet(cut, QVCharacterSet::newlines()) > 0) return std::nullopt;
  return cut;
}

std::optional<std::string> inheritanceList(const nlohmann::json& legacyInheritance,
                                           const nlohmann::json& xcode12Inheritance) {
  const nlohmann::json* list = nullptr;
  // The legacy list wins even when both are non-empty arrays; a non-array or an empty array falls
  // through to the next.
  if (legacyInheritance.is_array() && !legacyInheritance.empty()) {
    list = &legacyInheritance;
  } else if (xcode12Inheritance.is_array() && !xcode12Inheritance.empty()) {
    list = &xcode12Inheritance;
  }
  if (!list) return std::nullopt;
  // An indent of -1 gives output with no newlines or indentation. Invalid UTF-8 inside strings
  // becomes U+FFFD rather than making dump throw.
  return list->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string requestKeyEntryBase(std::string_view canonicalRequestKey) {
  return std::string(kRequestKeyEntryPrefix) + QVString::stringByEscapingQueryDelimiters(canonicalRequestKey);
}

std::string doccEntryBase(std::string_view relativeJSONPath) {
  // DocC names an operator's page by the operator ("&&(_:_:).json"), and the
  // viewer decodes every escape of the file's name.
  return std::string(kDocCEntryPrefix) + QVString::stringByEscapingQueryDelimiters(relativeJSONPath, true);
}

std::string entryPath(std::string_view base, bool isSwift, std::string_view escapedMenuDescription,
                      std::string_view name, std::string_view expandedName) {
  std::string path;
  // The 3× allows every byte of a name to become a three-character "%XX" escape. reserve only
  // sizes the buffer, so a longer path still grows.
  path.reserve(base.size() + escapedMenuDescription.size() + 3 * name.size() + 3 * expandedName.size() + 100);
  path += base;
  path += '#';
  path += kLanguageMarker;
  // For example, base "B", Swift, menu "d", name "n" and no expanded name give
  // "B#<quor_entry_language=swift><quor_entry_menuDescription=d><quor_entry_name=n>".
  path += isSwift ? "swift" : "occ";
  path += '>';
  path += kMenuDescriptionMarker;
  path += escapedMenuDescription;
  path += '>';
  path += kNameMarker;
  path += QVString::stringByAddingPercentEscapes(name);
  path += '>';
  if (!expandedName.empty()) {
    path += kExpandedNameMarker;
    path += QVString::stringByAddingPercentEscapes(expandedName);
    path += '>';
  }
  return path;
}

std::string xmlEscaped(std::string_view text) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    // decodeAt yields the code point and how many bytes it took, and the loop advances by that
    // count.
    const QVStringDetail::Char c = QVStringDetail::decodeAt(text, at);
    if (c.value == '&') {
      out += "&amp;";
    } else if (c.value == '<') {
      out += "&lt;";
    } else if (c.value == '>') {
      out += "&gt;";
    } else if ((c.value < 0x20 && c.value != '\t' && c.value != '\n' && c.value != '\r') || c.value == 0xFFFE ||
               c.value == 0xFFFF || c.value >= QVStringDetail::kMalformed) {
      out += kReplacement;
    } else {
      // Characters that are kept are copied as their original bytes, not re-encoded.
      out += text.substr(at, c.bytes);
    }
    at += c.bytes;
  }
  return out;
}

std::string storeInfoPlist(const StoreInfo& info) {
  // isXcode12 takes precedence, so a dump for Xcode 12 still gets "noIndex.html".
  std::string_view indexFilePath = info.isXcode12 ? "noIndex.html"
                                   : info.isDump  ? "index.html"
                                                  : "quor-apple-api://load?index_page=1";
  PlistText plist;
  plist.string("CFBundleIdentifier", "apple")
      .string("CFBundleName", "Apple API Reference")
      .string("QuorDocSetFamily", "quortoc2")
      .string("QuorDocSetDeclaredInStyle", "originalName")
      .string("QuorDocSetNameShorteningFamily", "apple")
      .string("DocSetPlatformFamily", "apple")
      .yes("isQuorDocset")
      .string("QuorStackOverflowKeyword", kStackOverflowKeyword)
      .string("quorIndexFilePath", indexFilePath)
      .string("XcodeDocsVersion", info.docsVersion);
  // Only the dump variant gets this key, and it comes last, after XcodeDocsVersion.
  if (info.isDump) plist.yes("QuorDocSetIsGeneratedForiOSCompatibility");
  return plist.finish();
}

std::string doccInfoPlist(const DocCInfo& info) {
  // For example "G - V" when the generator version is "G" and the viewer version is "V".
  std::string toolVersion =
      std::string(QVToolVersions::kGeneratorVersion) + " - " + std::string(QVToolVersions::kViewerVersion);
  return PlistText()
      .string("CFBundleIdentifier", "docc")
      .string("CFBundleName", info.docsetName)
      .string("QuorDocSetFamily", "quortoc2")
      .string("QuorDocSetDeclaredInStyle", "originalName")
      .string("QuorDocSetNameShorteningFamily", "apple")
      .string("DocSetPlatformFamily", "docc")
      .yes("isQuorDocset")
      .string("QuorStackOverflowKeyword", kStackOverflowKeyword)
      .string("quorIndexFilePath", doccIndexFilePath(info.archiveDir, info.quorBuildNumber))
      .string("QuorToolGeneratorVersion", toolVersion)
      .yes("QuorDocSetFTSNotSupported")
      .string("QuorBuildNumber", std::to_string(info.quorBuildNumber))
      .finish();
}

std::string doccIndexFilePath(const std::string& archiveDir, int64_t quorBuildNumber) {
  // Builds before 1107 always get the fallback, and the archive is never read.
  if (quorBuildNumber < 1107) return std::string(kNoDocCIndex);
  // The whole navigation of the archive, some 160 bytes a page: a file
  // larger than the bound is not read, as if it were missing.
  constexpr size_t kMaxIndexFileBytes = size_t(64) << 20;
  std::optional<std::string> bytes =
      QVData::contentsOfRegularFile(archiveDir + "/index/index.json", kMaxIndexFileBytes).bytes;
  if (!bytes) return std::string(kNoDocCIndex);
  std::optional<nlohmann::json> parsed = QVJSON::parse(*bytes);
  if (!parsed || !parsed->is_object()) return std::string(kNoDocCIndex);
  const nlohmann::json& index = *parsed;
  auto languages = index.find("interfaceLanguages");
  if (languages == index.end() || !languages->is_object()) return std::string(kNoDocCIndex);
  auto swift = languages->find("swift");
  if (swift == languages->end() || !swift->is_array()) return std::string(kNoDocCIndex);
  // An archive merged from several modules lists its landing page first,
  // as "/documentation" above the modules, and keeps it beside their folder:
  // data/documentation.json.
  const nlohmann::json* firstPath = swift->empty() ? nullptr : QVJSON::find(swift->front(), "path");
  // The path must be exactly "/documentation" and the file must exist. docc_file paths are
  // relative to data/documentation, so "../documentation.json" reaches data/documentation.json.
  if (firstPath && firstPath->is_string() && *firstPath == "/documentation" &&
      QVDocCFiles::isRegularFileInsideFolder(archiveDir, archiveDir + "/data/documentation.json")) {
    return std::string(kDocCEntryPrefix) + "../documentation.json";
  }
  // The top page is the first one under documentation/: an archive may list
  // its tutorials first, and their pages are not under data/documentation,
  // where the index page is read from.
  for (const nlohmann::json& top : *swift) {
    const nlohmann::json* path = QVJSON::find(top, "path");
    // Entries with no string "path" are skipped rather than ending the search.
    if (path == nullptr || !path->is_string()) continue;
    std::optional<std::string> page =
        QVString::substringFromStringReturningNil(path->get_ref<const std::string&>(), "documentation/");
    if (!page) continue;
    // A path that ends right at "documentation/" stops the search with the fallback; later entries
    // are not tried.
    if (page->empty()) break;
    return std::string(kDocCEntryPrefix) + QVString::stringByEscapingQueryDelimiters(*page) + ".json";
  }
  return std::string(kNoDocCIndex);
}

}  // namespace QVDocsetFormat
