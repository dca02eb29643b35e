// The parent placeholders of entry paths. While the store is walked, a page
// whose parent's title is not known yet names its parent by key in its menu
// description ("{name_for_requestKey:<key>request_key}", percent-escaped in
// the path); once every page's title is known the key is replaced by the
// parent's title.
#include <optional>
#include <string>
#include <string_view>

#include "docset/QVIndexer.h"
#include "docstore/QVXcodeHelper.h"
#include "foundation/QVPaths.h"
#include "foundation/QVString.h"

namespace {

constexpr std::string_view kOpening = "%7Bname_for_requestKey:";
constexpr std::string_view kClosing = "request_key%7D";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent escapes decoded as UTF-8; nullopt for a "%" without two hex digits
// or bytes that are no UTF-8. Such a key was not written by the walk, and
// guessing at it could only name the wrong parent.
std::optional<std::string> percentDecoded(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (!QVString::isValidUTF8(decoded)) return std::nullopt;
  return decoded;
}

// The title of the parent named `parentKey`: this run's title of the key,
// of its store key, of each alternate spelling and its store key, of the
// other language's key and its store key; failing all, a "simd_" type's own
// name; else empty.
std::string parentTitle(const std::string& parentKey, const QVIndexer::TitleSources& sources) {
  auto titleOf = [&sources](const std::string& key) -> std::optional<std::string> {
    std::optional<std::string> title = sources.title(key);
    if (title && !title->empty()) return title;
    std::optional<std::string> alias = sources.alias(key);
    if (!alias) return std::nullopt;
    title = sources.title(*alias);
    return title && !title->empty() ? title : std::nullopt;
  };
  if (std::optional<std::string> title = titleOf(parentKey)) return *title;
  for (const std::string& alternate : QVXcodeHelper::possibleAlternatesForRequestKey(parentKey)) {
    if (std::optional<std::string> title = titleOf(alternate)) return *title;
  }
  if (const std::optional<std::string> twin = QVXcodeHelper::otherLanguageRequestKey(parentKey)) {
    if (std::optional<std::string> title = titleOf(*twin)) return *title;
  }
  const std::string_view last = QVPaths::lastPathComponent(parentKey);
  if (QVString::hasCaseInsensitivePrefix(last, "simd_")) return std::string(last);
  return {};
}

}  // namespace

std::optional<std::string> QVIndexer::pathWithParentTitle(std::string_view path, const TitleSources& sources) {
  int64_t start = -1, end = -1;
  const std::optional<std::string> escapedKey =
      QVString::substringBetweenString(path, kOpening, kClosing, &start, &end, QVSearchNone);
  if (!escapedKey) return std::nullopt;
  const std::optional<std::string> parentKey = percentDecoded(*escapedKey);
  if (!parentKey || parentKey->empty()) return std::nullopt;

  const std::string title = parentTitle(*parentKey, sources);
  std::string fixed = QVString::substringToQuorIndex(path, start);
  fixed += QVString::stringByAddingPercentEscapes(title);
  fixed += QVString::substringFromQuorIndex(path, end);
  return fixed;
}
