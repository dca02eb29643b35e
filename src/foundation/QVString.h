#pragma once
// The string helpers every subsystem cuts, tests and searches text with.
// Text is UTF-8; every index, length and range counts UTF-16 code units, as
// the page data and the host count them. Absence is answered by nullopt, by
// the unchanged text, by the empty text or by the not-found range, never by
// an exception.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// "Not found": the largest signed 64-bit integer.
inline constexpr int64_t QVNotFound = std::numeric_limits<int64_t>::max();

struct QVRange {
  int64_t location = QVNotFound;
  int64_t length = 0;
  bool found() const { return location != QVNotFound; }
  bool operator==(const QVRange&) const = default;
};

// Search options, combinable with |.
enum QVSearchOptions : unsigned {
  QVSearchNone = 0,
  QVSearchCaseInsensitive = 1u << 0,
  QVSearchLiteral = 1u << 1,
  QVSearchBackwards = 1u << 2,
  QVSearchAnchored = 1u << 3,
};
inline QVSearchOptions operator|(QVSearchOptions a, QVSearchOptions b) {
  return static_cast<QVSearchOptions>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

namespace QVString {

// ---- UTF-16 positions over UTF-8 text ----
// Length in UTF-16 code units.
int64_t length(std::string_view text);
std::u16string toUTF16(std::string_view text);
// Unpaired surrogates become U+FFFD, since UTF-8 text cannot hold them.
std::string fromUTF16(std::u16string_view text);
// Searches with the platform's string-search rules; `within` limits the search
// to a range of the text (clipped). Empty `needle`: not found.
QVRange rangeOfString(std::string_view text, std::string_view needle,
                      QVSearchOptions options = QVSearchNone,
                      std::optional<QVRange> within = std::nullopt);

// ---- bounds-safe cutting ----
std::string substringFromQuorIndex(std::string_view text, int64_t index);
std::string substringToQuorIndex(std::string_view text, int64_t index);
std::string substringWithQuorRange(std::string_view text, QVRange range);

// ---- find and cut ----
std::string substringToString(std::string_view text, std::string_view marker);
std::optional<std::string> substringToStringReturningNil(std::string_view text, std::string_view marker);
std::string substringToCaseInsensitiveString(std::string_view text, std::string_view marker);
std::string substringToLastOccurrenceOfString(std::string_view text, std::string_view marker);
std::string substringFromString(std::string_view text, std::string_view marker);
std::optional<std::string> substringFromStringReturningNil(std::string_view text, std::string_view marker);
std::optional<std::string> caseInsensitiveSubstringFromStringReturningNil(std::string_view text, std::string_view marker);
std::string substringFromLastOccurrenceOfString(std::string_view text, std::string_view marker);
std::optional<std::string> substringFromLastOccurrenceOfStringReturningNil(std::string_view text, std::string_view marker);

// ---- between two markers ----
// `end` nullopt: everything after the start marker. The out-locations may be null.
std::optional<std::string> substringBetweenString(std::string_view text, std::string_view start,
                                                  std::optional<std::string_view> end,
                                                  int64_t* startLocation, int64_t* endLocation,
                                                  QVSearchOptions options);
std::optional<std::string> substringBetweenString(std::string_view text, std::string_view start,
                                                  std::optional<std::string_view> end, QVSearchOptions options);
std::optional<std::string> substringBetweenString(std::string_view text, std::string_view start,
                                                  std::optional<std::string_view> end);

// ---- tests ----
bool contains(std::string_view text, std::string_view needle);
bool containsAny(std::string_view text, const std::vector<std::string>& needles);
bool hasCaseInsensitivePrefix(std::string_view text, std::optional<std::string_view> prefix);
bool hasCaseInsensitiveSuffix(std::string_view text, std::optional<std::string_view> suffix);
bool isCaseInsensitiveEqual(std::string_view text, std::optional<std::string_view> other);
QVRange rangeOfRegex(std::string_view text, std::string_view pattern);

// ---- other ----
std::string trimWhitespace(std::string_view text);
std::string stringByFormattingDownloadProgress(int64_t doneBytes, int64_t totalBytes);

}  // namespace QVString
