#include "docset/QVDocsetFormat.h"

#include <fstream>
#include <iterator>

#include "foundation/QVString.h"
#include "maintenance/QVUpdateChecker.h"

namespace QVString {  // TEMP until the string helpers land
std::string stringByAddingPercentEscapes(std::string_view text);
}

namespace QVDocsetFormat {
namespace {

// Length in bytes of the UTF-8 sequence starting at `at`, or 1 for a byte
// that starts no valid sequence (it then counts as one unit, as its
// replacement character would).
size_t sequenceLength(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 1;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// The longest prefix of at most `maxUnits` UTF-16 units that ends on a
// character boundary.
std::string_view prefixOfUnits(std::string_view text, int64_t maxUnits) {
  // UTF-16 never needs more units than UTF-8 needs bytes.
  if (static_cast<int64_t>(text.size()) <= maxUnits) return text;
  size_t at = 0;
  int64_t units = 0;
  while (at < text.size()) {
    size_t length = sequenceLength(text, at);
    int64_t width = length == 4 ? 2 : 1;
    if (units + width > maxUnits) break;
    units += width;
    at += length;
  }
  return text.substr(0, at);
}

// Characters of the platform's newline set other than "\n": "\v", "\f",
// "\r", U+0085, U+2028 and U+2029.
bool holdsOtherLineBreak(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\v' || c == '\f' || c == '\r') return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return true;
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
      unsigned char last = static_cast<unsigned char>(text[i + 2]);
      if (last == 0xA8 || last == 0xA9) return true;
    }
  }
  return false;
}

void appendReplacing(std::string& out, std::string_view text, char from, std::string_view to) {
  for (char c : text) {
    if (c == from) {
      out += to;
    } else {
      out += c;
    }
  }
}

constexpr std::string_view kStackOverflowKeyword =
    "[macos] or [ios] or [tvos] or [watchos] or [watchkit] or [apple-watch] or [visionos]";
constexpr std::string_view kNoDocCIndex = "noindex.html";

// Builds the one-dictionary property list, keys in the order they are added.
class PlistText {
 public:
  PlistText() {
    text_ =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n";
  }
  PlistText& string(std::string_view key, std::string_view value) {
    addKey(key);
    text_ += "\t<string>";
    text_ += xmlEscaped(value);
    text_ += "</string>\n";
    return *this;
  }
  PlistText& yes(std::string_view key) {
    addKey(key);
    text_ += "\t<true/>\n";
    return *this;
  }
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
  std::string_view cut = prefixOfUnits(name, kMaxNameLength);
  std::string result;
  result.reserve(cut.size());
  for (char c : cut) {
    if (c != '\n') result += c;
  }
  if (holdsOtherLineBreak(result)) return std::nullopt;
  return result;
}

std::optional<std::string> inheritanceList(const nlohmann::json& legacyInheritance,
                                           const nlohmann::json& xcode12Inheritance) {
  const nlohmann::json* list = nullptr;
  if (legacyInheritance.is_array() && !legacyInheritance.empty()) {
    list = &legacyInheritance;
  } else if (xcode12Inheritance.is_array() && !xcode12Inheritance.empty()) {
    list = &xcode12Inheritance;
  }
  if (!list) return std::nullopt;
  return list->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string requestKeyEntryBase(std::string_view canonicalRequestKey) {
  std::string base(kRequestKeyEntryPrefix);
  std::string ampersandsEscaped;
  appendReplacing(ampersandsEscaped, canonicalRequestKey, '&', "%26");
  appendReplacing(base, ampersandsEscaped, '#', "%23");
  return base;
}

std::string doccEntryBase(std::string_view relativeJSONPath) {
  std::string base(kDocCEntryPrefix);
  base += relativeJSONPath;
  return base;
}

std::string entryPath(std::string_view base, bool isSwift, std::string_view escapedMenuDescription,
                      std::string_view name, std::string_view expandedName) {
  std::string path;
  path.reserve(base.size() + escapedMenuDescription.size() + 3 * name.size() + 3 * expandedName.size() + 100);
  path += base;
  path += '#';
  path += kLanguageMarker;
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
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          out += "\xEF\xBF\xBD";
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string storeInfoPlist(const StoreInfo& info) {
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
  if (info.isDump) plist.yes("QuorDocSetIsGeneratedForiOSCompatibility");
  return plist.finish();
}

std::string doccInfoPlist(const DocCInfo& info) {
  std::string toolVersion = std::string(QVUpdateChecker::toolGeneratorVersion) + " - " +
                            std::string(QVUpdateChecker::toolViewerVersion);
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
  if (quorBuildNumber < 1107) return std::string(kNoDocCIndex);
  std::ifstream in(archiveDir + "/index/index.json", std::ios::binary);
  if (!in) return std::string(kNoDocCIndex);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  nlohmann::json index = nlohmann::json::parse(bytes, nullptr, false);
  if (!index.is_object()) return std::string(kNoDocCIndex);
  auto languages = index.find("interfaceLanguages");
  if (languages == index.end() || !languages->is_object()) return std::string(kNoDocCIndex);
  auto swift = languages->find("swift");
  if (swift == languages->end() || !swift->is_array() || swift->empty() || !(*swift)[0].is_object()) {
    return std::string(kNoDocCIndex);
  }
  auto path = (*swift)[0].find("path");
  if (path == (*swift)[0].end() || !path->is_string()) return std::string(kNoDocCIndex);
  std::string page = QVString::substringFromString(path->get_ref<const std::string&>(), "documentation/");
  if (page.empty()) return std::string(kNoDocCIndex);
  return std::string(kDocCEntryPrefix) + page + ".json";
}

}  // namespace QVDocsetFormat
