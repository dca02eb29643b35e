#pragma once
// The string helpers every subsystem cuts, tests and searches text with.
// Text is UTF-8; every index, length and range counts UTF-16 code units, as
// the page data and the host count them. Absence is answered by nullopt, by
// the unchanged text, by the empty text or by the not-found range, never by
// an exception.
#include <cstddef>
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

// Search options, combinable with |. Case-insensitive search compares code
// points after simple case folding ("ẞ" finds "ß", "Σ" finds "ς"; "ß" does
// not find "ss", and "I" folds to "i", never to dotless "ı"). Canonically
// equivalent spellings ("é" and "e" + U+0301) are not matched with each
// other, so Literal changes nothing. Backwards finds the last occurrence;
// Anchored requires the match at the start (with Backwards: at the end).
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

// A set of characters (Unicode code points) for counting and scanning.
// Membership of a character outside the BMP is decided for the whole
// character, never for one of its surrogates.
class QVCharacterSet {
 public:
  // General category Nd.
  static QVCharacterSet decimalDigits();
  // General category Zs and the tab: blanks, without line breaks.
  static QVCharacterSet whitespace();
  // U+000A to U+000D, U+0085, U+2028 and U+2029.
  static QVCharacterSet newlines();
  // Unicode White_Space: blanks and line breaks (NBSP, U+2028, U+3000 ...).
  static QVCharacterSet whitespaceAndNewlines();
  // General categories L*, M* and N*.
  static QVCharacterSet alphanumerics();
  // Exactly the characters of `characters` (UTF-8).
  static QVCharacterSet withCharacters(std::string_view characters);

  bool contains(char32_t c) const;

 private:
  enum class Kind { decimalDigits, whitespace, newlines, whitespaceAndNewlines, alphanumerics, listed };
  explicit QVCharacterSet(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::u32string listed_;  // sorted, for Kind::listed
};

namespace QVString {

// ---- UTF-16 positions over UTF-8 text ----
// Bytes that are not well-formed UTF-8 count as one code unit each (they
// stand for U+FFFD), so every function below agrees on positions.

// Length in UTF-16 code units.
int64_t length(std::string_view text);
std::u16string toUTF16(std::string_view text);
// Unpaired surrogates become U+FFFD, since UTF-8 text cannot hold them.
std::string fromUTF16(std::u16string_view text);
// Searches with the rules of QVSearchOptions; `within` limits the search to a
// range of the text (clipped; an edge inside a surrogate pair moves to the
// pair's start). Empty `needle`: not found.
QVRange rangeOfString(std::string_view text, std::string_view needle,
                      QVSearchOptions options = QVSearchNone,
                      std::optional<QVRange> within = std::nullopt);
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view bytes);
// The bytes with each byte that does not begin a well-formed character (by
// isValidUTF8's rules) replaced by U+FFFD, one for each, as positions below
// count them; every other byte, ASCII markup among them, stays.
std::string stringByReplacingMalformedUTF8(std::string_view bytes);
// Byte offset of UTF-16 index `index`, clamped to [0, size]; an index inside a
// surrogate pair gives the pair's start.
size_t byteOffsetOfIndex(std::string_view text, int64_t index);
// UTF-16 index of a byte offset (clamped to the text) at a character boundary.
int64_t indexOfByteOffset(std::string_view text, size_t offset);

// ---- bounds-safe cutting ----
// Indexes and lengths are unsigned on the platform the callers were written
// for, so a negative one reads as a huge one: past the end. A cut inside a
// surrogate pair moves to the pair's start, so no half pair is produced.
// From: index 0 gives the text, at or past the length the empty text.
std::string substringFromQuorIndex(std::string_view text, int64_t index);
// To: index 0 gives the empty text, at or past the length the text.
std::string substringToQuorIndex(std::string_view text, int64_t index);
// The range clipped to the text; when clipping changed it, prints
// "substringWithRange exception:{2, 10} - {2, 4} for <text>". Empty text:
// the empty text, without a line.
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
// The start marker is searched with `options` plus case-insensitive; the end
// marker case-insensitively after it, `options` not applied. `end` nullopt:
// everything after the start marker. `startLocation` (where the start marker
// begins) is set once it is found, `endLocation` (where the end marker ends)
// once that is found; either may be null.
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
// The order of two texts compared without regard to case (simple case
// folding per character, as isCaseInsensitiveEqual), by UTF-16 code units:
// negative, 0 or positive. No locale and no collation: "apple" < "Banana" <
// "cherry", and "Zebra" < "éclair".
int caseInsensitiveCompare(std::string_view text, std::string_view other);
// Order for lists a reader scans (SDK names, index page entries): the
// locale-independent root collation at secondary strength, so case is
// ignored and accents count after letters ("éclair" sorts between "eclair"
// and "Zebra"): negative, 0 or positive.
int localizedCaseInsensitiveCompare(std::string_view text, std::string_view other);
// Case-insensitive, "." matches line breaks, "^"/"$" match at every line.
// A pattern that does not compile prints a diagnostic and answers {0, 0}.
QVRange rangeOfRegex(std::string_view text, std::string_view pattern);
// Group 1 of the first match of `pattern`: case-insensitive, "^"/"$" match at
// every line, and "." does not match a line break (unlike rangeOfRegex).
// nullopt when nothing matches, the pattern has no group or the group took
// no part; a pattern that does not compile prints rangeOfRegex's diagnostic.
std::optional<std::string> firstRegexCapture(std::string_view text, std::string_view pattern);
// Members of `set` in the text; a member outside the BMP counts once.
int64_t countOfCharactersInSet(std::string_view text, const QVCharacterSet& set);

// ---- other ----
std::string trimWhitespace(std::string_view text);
std::string stringByFormattingDownloadProgress(int64_t doneBytes, int64_t totalBytes);
// Legacy URL escaping: ASCII letters, digits and !$&'()*+,-./:;=?@_~ stay,
// every other byte of the UTF-8 text becomes %XX (upper-case hex).
std::string stringByAddingPercentEscapes(std::string_view text);
// The text as the value of a URL query component: only the unreserved
// characters (ASCII letters, digits, "-", ".", "_", "~") stay, every other
// byte becomes %XX, so that "&", "=", "+" and "#" cannot split or end it.
std::string stringByAddingQueryValueEscapes(std::string_view text);
// A path as a value of an internal page URL ("quor-apple-api://load?..."),
// whose reader ends a value at the next "&" and the URL at the first "#":
// each of these becomes "%26" or "%23", nothing else changes. With
// `escapingPercent`, a "%" becomes "%25" too: for a path that must come back
// byte for byte from a reader that decodes every escape (a file's name),
// unlike a link's address, whose escapes keep their meaning.
std::string stringByEscapingQueryDelimiters(std::string_view path, bool escapingPercent = false);
// Percent encoding that keeps only letters, marks and digits
// (QVCharacterSet::alphanumerics()); every other character becomes %XX per
// UTF-8 byte, upper-case hex. Anchors and page comments name pages this way.
std::string stringByAddingPercentEncodingKeepingAlphanumerics(std::string_view text);
// The bytes as they are when they are valid UTF-8, else read as Mac OS Roman,
// one character per byte.
std::string decodeUTF8OrMacRoman(std::string_view bytes);
// The current thread's call stack, one frame per line in a parenthesised,
// comma-separated list, for the diagnostics that carry one.
std::string callStackDescription();

}  // namespace QVString
