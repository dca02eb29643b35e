// Case mapping, full-text-search keys, removing characters, cutting and
// testing, markers, overlap, edit distance, small formats and letters.
#include "foundation/QVStringMore.h"

#include <unicode/uchar.h>
#include <unicode/uregex.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <random>

#include "foundation/QVStringDetail.h"

using namespace QVStringDetail;

namespace {


// Full case mapping of UTF-16 text in the root locale.
std::u16string mapCase(std::u16string_view text, bool upper) {
  // Empty texts, and texts too long for ICU's int32_t lengths after growth, come back unchanged.
  // The first try uses a buffer of the input's size. Full mappings can lengthen a text (ß becomes
  // SS), so on overflow the length ICU reports sizes a second try. Any other failure returns the
  // input unchanged.
  if (text.empty() || text.size() > INT32_MAX / 3) return std::u16string(text);
  auto map = upper ? u_strToUpper : u_strToLower;
  std::u16string out(text.size(), u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = map(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                          reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return std::u16string(text);
}

// The character at byte `at` as text of its own: a byte that is not UTF-8
// becomes U+FFFD.
std::string pieceAt(std::string_view text, size_t at, unsigned bytes) {
  const Char c = decodeAt(text, at);
  // A malformed byte is replaced by U+FFFD. Otherwise bytes is taken as the character's length.
  if (c.value >= kMalformed) return "\xEF\xBF\xBD";
  return std::string(text.substr(at, bytes));
}

// The line-break characters that cut texts into lines and pieces.
bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Byte ranges of the pieces the line-break characters cut the text into.
std::vector<std::string_view> linePieces(std::string_view text) {
  // Each break character ends one piece, so N breaks give N+1 pieces. CR LF therefore leaves an
  // empty piece between its two characters: "a\r\nb" gives "a", "" and "b". An empty text gives
  // one empty piece.
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    const Char c = decodeAt(text, i);
    if (isLineBreak(c.value)) {
      pieces.push_back(text.substr(start, i - start));
      start = i + c.bytes;
    }
    i += c.bytes;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// Joins the pieces in [from, to) with LF, whatever breaks the source had.
std::string joinLines(const std::vector<std::string_view>& pieces, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += '\n';
    out += pieces[i];
  }
  return out;
}

// The text is fully lowercased first. ASCII digits, lower-case letters and space are kept, and
// every other UTF-16 unit becomes its decimal value between backquotes; for example, "A-b" gives
// "a`45`b". Unit 10084 is written as `32`, and a surrogate pair gives two numbers.
std::string ftsOfUnits(std::u16string_view units) {
  const std::u16string lower = mapCase(units, false);
  std::string out;
  out.reserve(lower.size());
  for (const char16_t unit : lower) {
    if ((unit >= '0' && unit <= '9') || (unit >= 'a' && unit <= 'z') || unit == ' ') {
      out += static_cast<char>(unit);
    } else {
      out += '`';
      out += std::to_string(unit == 10084 ? 32 : static_cast<int>(unit));
      out += '`';
    }
  }
  return out;
}

int64_t unitsOf(std::string_view text) { return QVString::length(text); }

// The length of the longest border: the longest beginning of `pattern` that
// `text` ends with (Knuth-Morris-Pratt over the bytes), moved down to a
// character boundary of `pattern`.
size_t overlapBytes(std::string_view text, std::string_view pattern) {
  if (pattern.empty() || text.empty()) return 0;
  // failure[k] is the length of the longest proper border of the pattern's first k bytes.
  std::vector<size_t> failure(pattern.size() + 1, 0);
  for (size_t i = 1, k = 0; i < pattern.size(); ++i) {
    while (k > 0 && pattern[i] != pattern[k]) k = failure[k];
    if (pattern[i] == pattern[k]) ++k;
    failure[i + 1] = k;
  }
  // Only the last min(|text|, |pattern|) bytes of the text can take part.
  const std::string_view tail = text.substr(text.size() - std::min(text.size(), pattern.size()));
  size_t k = 0;
  // k is the length of the longest prefix of the pattern that ends the tail read so far. A
  // complete match first falls back through failure so that k can keep extending.
  for (const char c : tail) {
    while (k > 0 && (k == pattern.size() || c != pattern[k])) k = failure[k];
    if (c == pattern[k]) ++k;
  }
  while (k > 0 && k < pattern.size() && isContinuation(static_cast<unsigned char>(pattern[k]))) k = failure[k];
  // A border that would end inside a multi-byte character of the pattern drops to a shorter
  // border. For example, text "xxab" and pattern "abc" give 2.
  return k;
}

std::optional<std::string> replaceBetween(std::string_view text, std::string_view start, std::string_view end,
                                          std::string_view replacement, unsigned options, bool returnNil) {
  // The opening marker is searched with the caller's options plus case insensitivity. The closing
  // marker is searched only case-insensitively, starting at the opening's end. Only the text
  // between them is replaced and both markers stay: "<b>x</b>" with "y" gives "<b>y</b>".
  const auto opening = findInBytes(text, start, options | QVSearchCaseInsensitive, 0, text.size());
  const auto closing =
      opening ? findInBytes(text, end, QVSearchCaseInsensitive, opening->end, text.size()) : std::nullopt;
  // If either marker is missing, the result is nullopt when returnNil is set and an unchanged copy
  // otherwise.
  if (!closing) return returnNil ? std::nullopt : std::optional<std::string>(std::string(text));
  std::string out(text.substr(0, opening->end));
  out += replacement;
  out += text.substr(closing->begin);
  return out;
}

bool caseInsensitiveEqualAt(std::string_view text, size_t at, std::string_view word) {
  // Compares only when at least word.size() bytes remain after at.
  return at + word.size() <= text.size() && QVString::isCaseInsensitiveEqual(text.substr(at, word.size()), word);
}

bool isTagNameEnd(std::string_view text, size_t at) {
  // The end of the text also ends a tag name.
  if (at >= text.size()) return true;
  const char c = text[at];
  return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isUppercaseLetter(char32_t c) {
  // ASCII is answered without ICU. Title-case letters count as upper case, and malformed codes are
  // no letters.
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  if (c >= kMalformed) return false;
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_UPPERCASE_LETTER || type == U_TITLECASE_LETTER;
}

}  // namespace

namespace QVString {

// ---- full-text-search keys ----

std::string stringByReplacingSpecialFTSCharacters(std::string_view text) { return ftsOfUnits(toUTF16(text)); }

std::string FTSPrefix(std::string_view text) {
  const std::u16string units = toUTF16(text);
  // Drops the last UTF-16 unit before making the key, so "abc" gives the key of "ab". A text under
  // two units gives empty.
  if (units.size() < 2) return {};
  return ftsOfUnits(std::u16string_view(units).substr(0, units.size() - 1));
}

std::string allFTSSuffixes(std::string_view text) {
  const std::u16string units = toUTF16(text);
  if (units.size() < 2) return {};
  std::u16string joined;
  // Joins, with spaces, every suffix that starts after the first unit. For example, "abc" gives
  // the key of "bc c".
  for (size_t i = 1; i < units.size(); ++i) {
    if (i > 1) joined += u' ';
    joined.append(units, i);
  }
  return ftsOfUnits(joined);
}

// ---- removing characters ----

std::string stringByDeletingCharactersInSet(std::string_view text, const QVCharacterSet& set) {
  return stringByDeletingCharactersInSet(text, set, nullptr);
}

std::string stringByDeletingCharactersInSet(std::string_view text, const QVCharacterSet& set,
                                            std::vector<QVRange>* removedRanges) {
  std::string out;
  out.reserve(text.size());
  int64_t units = 0;
  std::optional<QVRange> run;
  // Removed characters are reported in UTF-16 units of the original text, and neighbouring removed
  // characters merge into one range. For example, deleting digits from "a12b3" gives "ab" with
  // ranges {1, 2} and {4, 1}.
  for (size_t i = 0; i < text.size();) {
    const Char c = decodeAt(text, i);
    const unsigned width = utf16Width(c.value);
    // Membership tests a malformed byte as U+FFFD, but a kept character is copied with its
    // original bytes.
    if (set.contains(visible(c.value))) {
      if (run) {
        run->length += width;
      } else {
        run = QVRange{units, width};
      }
    } else {
      if (run && removedRanges) removedRanges->push_back(*run);
      run.reset();
      out.append(text.substr(i, c.bytes));
    }
    units += width;
    i += c.bytes;
  }
  if (run && removedRanges) removedRanges->push_back(*run);
  return out;
}

std::string stringByDeletingSymbols(std::string_view text) {
  // Keeps letters, marks and numbers of any script. A malformed byte is tested as U+FFFD and
  // dropped.
  static const QVCharacterSet alphanumerics = QVCharacterSet::alphanumerics();
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Char c = decodeAt(text, i);
    if (alphanumerics.contains(visible(c.value))) out.append(text.substr(i, c.bytes));
    i += c.bytes;
  }
  return out;
}

std::string stringByRemovingWhitespaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Only U+0020 is removed. Tabs, line breaks and other spaces stay.
    if (c != ' ') out += c;
  }
  return out;
}

std::string stringByClearingCharactersFromSet(std::string_view text, const QVCharacterSet& set, int64_t location) {
  // Deletes the run of members that starts exactly at the UTF-16 location, and deletes nothing if
  // the character there is not a member. A location inside a surrogate pair starts at that pair. A
  // location at or past the end, or a negative one, changes nothing.
  if (location < 0) return std::string(text);
  const size_t begin = locate(text, location).byte;
  size_t end = begin;
  while (end < text.size()) {
    const Char c = decodeAt(text, end);
    if (!set.contains(visible(c.value))) break;
    end += c.bytes;
  }
  std::string out(text.substr(0, begin));
  out += text.substr(end);
  return out;
}

// ---- cutting and testing ----

std::string firstComponentSeparatedByWhitespace(std::string_view text) {
  // Returns the text up to the first space, or the whole text when there is no space.
  return std::string(text.substr(0, text.find(' ')));
}

std::string tagFromTagQuery(std::string_view text) { return substringFromQuorIndex(text, 2); }

std::optional<std::string> characterBeforeSuffix(std::string_view text, std::string_view suffix) {
  // Gives nullopt when the suffix is empty or does not end the text, and an empty string when
  // nothing comes before the suffix. Otherwise it gives the last character before the suffix, with
  // U+FFFD for a malformed byte. For example, "ab.txt" with ".txt" gives "b".
  if (suffix.empty() || !text.ends_with(suffix)) return std::nullopt;
  const std::string_view rest = text.substr(0, text.size() - suffix.size());
  if (rest.empty()) return std::string();
  const size_t at = stepBack(rest, rest.size(), 0);
  return pieceAt(rest, at, static_cast<unsigned>(rest.size() - at));
}

bool hasSameLastCharactersWithString(std::string_view text, std::string_view other, char32_t charToCompare) {
  // Counts how many times charToCompare repeats at the end of each text. For example, "a!!" and
  // "b!!" with '!' give true, but "a!" and "a" give false.
  auto trailingRun = [charToCompare](std::string_view s) {
    int64_t run = 0;
    for (size_t end = s.size(); end > 0;) {
      const size_t at = stepBack(s, end, 0);
      if (visible(decodeAt(s, at).value) != charToCompare) break;
      ++run;
      end = at;
    }
    return run;
  };
  return trailingRun(text) == trailingRun(other);
}

int64_t countOccurrencesOfString(std::string_view text, std::string_view needle, QVSearchOptions options) {
  // Counts non-overlapping matches. Forwards, each search resumes at the end of the last match,
  // and backwards the window shrinks to that match's start. For example, "aaaa" with "aa" gives 2,
  // and an empty needle gives 0.
  int64_t count = 0;
  size_t from = 0, to = text.size();
  while (auto m = findInBytes(text, needle, options, from, to)) {
    ++count;
    if (options & QVSearchBackwards) {
      to = m->begin;
    } else {
      from = m->end;
    }
  }
  return count;
}

// Counts pieces rather than breaks: "a\nb" gives 2, and "" gives 1.
int64_t countNewLines(std::string_view text) { return static_cast<int64_t>(linePieces(text).size()); }

std::string substringFromCaseInsensitiveString(std::string_view text, std::string_view marker) {
  // Falls back to the whole text when the marker is not found.
  return caseInsensitiveSubstringFromStringReturningNil(text, marker).value_or(std::string(text));
}

std::string removePrefixIfExists(std::string_view text, std::string_view prefix) {
  // An empty prefix, or one that does not start the text, gives an unchanged copy.
  if (!prefix.empty() && text.starts_with(prefix)) return std::string(text.substr(prefix.size()));
  return std::string(text);
}

// Strips line-break characters at both ends only.
std::string trimNewline(std::string_view text) { return std::string(trimmedBy(text, isLineBreak)); }

bool containsRegex(std::string_view text, std::string_view pattern) {
  const QVRange found = rangeOfRegex(text, pattern);
  if (!found.found()) return false;
  if (found != QVRange{0, 0}) return true;
  // {0, 0} is also rangeOfRegex's answer for a pattern that does not
  // compile: that is no match.
  const std::u16string pattern16 = toUTF16(pattern);
  if (pattern16.size() > INT32_MAX) return false;
  UErrorCode status = U_ZERO_ERROR;
  // The pattern is compiled again with no flags, only to read the status, and the handle is closed
  // straight away. Unlike compileRegex, nothing is printed here.
  URegularExpression* regex = uregex_open(reinterpret_cast<const UChar*>(pattern16.data()),
                                          static_cast<int32_t>(pattern16.size()), 0, nullptr, &status);
  uregex_close(regex);
  return U_SUCCESS(status);
}

bool isValidEmail(std::string_view text) {
  static const std::u16string pattern = u".+@([A-Za-z0-9-]+\\.)+[A-Za-z]{2}[A-Za-z]*";
  const std::u16string text16 = toUTF16(text);
  if (text16.size() > INT32_MAX) return false;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<URegularExpression, decltype(&uregex_close)> regex(
      uregex_open(reinterpret_cast<const UChar*>(pattern.data()), static_cast<int32_t>(pattern.size()), 0, nullptr,
                  &status),
      &uregex_close);
  uregex_setText(regex.get(), reinterpret_cast<const UChar*>(text16.data()), static_cast<int32_t>(text16.size()),
                 &status);
  const bool matches = uregex_matches(regex.get(), 0, &status);
  // A failed compile or setText leaves status failed, which gives false.
  return U_SUCCESS(status) && matches;
}

bool isContainedByAny(std::string_view text, const std::vector<std::string>& array) {
  // True when text occurs in at least one element. An empty array gives false.
  return std::any_of(array.begin(), array.end(), [&](const std::string& element) { return contains(element, text); });
}

std::optional<std::string> objectContainingSelfInArray(std::string_view text, const std::vector<std::string>& array) {
  for (const std::string& element : array) {
    if (contains(element, text)) return element;
  }
  return std::nullopt;
}

std::vector<QVRange> rangesOfString(std::string_view text, std::string_view needle) {
  std::vector<QVRange> ranges;
  size_t from = 0;
  int64_t unitsBefore = 0;  // UTF-16 units before `from`
  // Finds non-overlapping, case-insensitive matches. Each UTF-16 location adds only the bytes
  // since the previous match, so the text is measured once overall. For example, "aXbx" with "x"
  // gives {1, 1} and {3, 1}.
  while (auto m = findInBytes(text, needle, QVSearchCaseInsensitive, from, text.size())) {
    const int64_t location = unitsBefore + unitsOf(text.substr(from, m->begin - from));
    const int64_t length = unitsOf(text.substr(m->begin, m->end - m->begin));
    ranges.push_back({location, length});
    from = m->end;
    unitsBefore = location + length;
  }
  return ranges;
}

std::vector<int64_t> rangesOfCharactersFromSet(std::string_view text, const QVCharacterSet& set) {
  std::vector<int64_t> indexes;
  int64_t units = 0;
  for (size_t i = 0; i < text.size();) {
    const Char c = decodeAt(text, i);
    const unsigned width = utf16Width(c.value);
    if (set.contains(visible(c.value))) {
      // A supplementary member has two UTF-16 units, so it contributes two consecutive indexes.
      for (unsigned k = 0; k < width; ++k) indexes.push_back(units + k);
    }
    units += width;
    i += c.bytes;
  }
  return indexes;
}

// ---- between markers ----

std::optional<std::string> stringByReplacingSubstringBetweenString(std::string_view text, std::string_view start,
                                                                   std::string_view end,
                                                                   std::string_view replacement, bool returnNil) {
  // Same as the variant that takes options, with no options besides case insensitivity.
  return replaceBetween(text, start, end, replacement, QVSearchNone, returnNil);
}

std::optional<std::string> stringByReplacingSubtringBetweenString(std::string_view text, std::string_view start,
                                                                  std::string_view end,
                                                                  std::string_view replacement,
                                                                  QVSearchOptions options, bool returnNil) {
  return replaceBetween(text, start, end, replacement, options, returnNil);
}

std::vector<std::string> allOccurrencesOfSubstringsBetweenString(std::string_view text, std::string_view start,
                                                                 std::string_view end) {
  std::vector<std::string> found;
  size_t from = 0;
  while (true) {
    // Each search resumes after the last closing marker. Collection stops at the first opening
    // marker that has no closing marker after it: "[a][b" with "[" and "]" gives only "a".
    const auto opening = findInBytes(text, start, QVSearchCaseInsensitive, from, text.size());
    if (!opening) break;
    const auto closing = findInBytes(text, end, QVSearchCaseInsensitive, opening->end, text.size());
    if (!closing) break;
    found.emplace_back(text.substr(opening->end, closing->begin - opening->end));
    from = closing->end;
  }
  return found;
}

std::optional<std::string> substringBeginningAtString(std::string_view text, std::string_view start,
                                                      std::string_view tag, int64_t* startLocation,
                                                      int64_t* endLocation) {
  if (tag.empty()) return std::nullopt;
  const auto opening = findInBytes(text, start, QVSearchCaseInsensitive, 0, text.size());
  if (!opening) return std::nullopt;
  int64_t depth = 0;
  // Scans every '<' from the start marker, matching the tag name case-insensitively. An opening
  // tag not ending in "/>" adds one level. The closing tag that brings the depth to zero ends the
  // result, which runs through that tag's '>'. For example, "x<div><div></div></div>y" with "<div"
  // and "div" gives "<div><div></div></div>".
  for (size_t at = text.find('<', opening->begin); at != std::string_view::npos; at = text.find('<', at + 1)) {
    const bool closing = at + 1 < text.size() && text[at + 1] == '/';
    const size_t name = at + (closing ? 2 : 1);
    if (!caseInsensitiveEqualAt(text, name, tag) || !isTagNameEnd(text, name + tag.size())) continue;
    const size_t close = text.find('>', name + tag.size());
    // A matching tag with no '>' after it ends the search with nullopt.
    if (close == std::string_view::npos) return std::nullopt;
    if (!closing) {
      if (text[close - 1] != '/') ++depth;
      continue;
    }
    // A closing tag met before any opening one also ends the result at once, because the depth
    // falls to -1.
    if (--depth > 0) continue;
    if (startLocation) *startLocation = unitsOf(text.substr(0, opening->begin));
    // Both locations are UTF-16 units from the start of the text: before the start marker, and
    // just past the closing '>'.
    if (endLocation) *endLocation = unitsOf(text.substr(0, close + 1));
    return std::string(text.substr(opening->begin, close + 1 - opening->begin));
  }
  return std::nullopt;
}

// ---- overlap ----

std::string stringByIntersectingWithString(std::string_view text, std::string_view other) {
  // Gives the longest beginning of other that text ends with. For example, "abcd" and "cdef" give
  // "cd".
  return std::string(other.substr(0, overlapBytes(text, other)));
}

std::string stringByFormingUnionWithString(std::string_view text, std::string_view other) {
  std::string out(text);
  // Appends only the part of other after the overlap, so "abcd" and "cdef" give "abcdef". With no
  // overlap, the two texts are simply joined.
  out += other.substr(overlapBytes(text, other));
  return out;
}

// ---- edit distance ----

float distanceFromString(std::string_view text, std::string_view other) {
  // Computes Levenshtein distance over the UTF-16 units of both texts after lower-casing. An empty
  // text on either side gives 0. For example, "Kitten" and "sitting" give 3.
  if (text.empty() || other.empty()) return 0;
  std::u16string a = toUTF16(lowercaseString(text));
  std::u16string b = toUTF16(lowercaseString(other));
  // Swapping so that b is the shorter keeps the two rows at the shorter length plus one.
  if (a.size() < b.size()) std::swap(a, b);
  // Two rows over the shorter text.
  std::vector<size_t> previous(b.size() + 1), current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    const char16_t unit = a[i - 1];
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t substitution = previous[j - 1] + (unit == b[j - 1] ? 0 : 1);
      // previous[j] + 1 drops a unit of a, and current[j - 1] + 1 inserts a unit of b.
      const size_t insertion = std::min(previous[j], current[j - 1]) + 1;
      current[j] = std::min(insertion, substitution);
    }
    previous.swap(current);
  }
  return static_cast<float>(previous[b.size()]);
}

float distanceFromString(std::string_view text, std::string_view other, int64_t dummyLimit) {
  const int64_t difference = unitsOf(text) - unitsOf(other);
  // When the UTF-16 lengths differ by dummyLimit or more, 99 is returned without computing. For
  // example, a limit of 3 with lengths 10 and 7 gives 99.
  if (difference >= dummyLimit || -difference >= dummyLimit) return 99.0f;
  return distanceFromString(text, other);
}

// Returns the least of the three values.
int32_t smallestOf(int32_t a, int32_t b, int32_t c) { return std::min({a, b, c}); }

// ---- lines ----

std::string stringByBackwardsLimitingLinesTo(std::string_view text, int64_t lines) {
  const auto pieces = linePieces(text);
  // A negative count, or one at least the number of pieces, returns the text unchanged. Otherwise
  // the last pieces are joined by LF, so "a\nb\nc" with 2 gives "b\nc", and 0 gives "".
  if (lines < 0 || static_cast<uint64_t>(lines) >= pieces.size()) return std::string(text);
  return joinLines(pieces, pieces.size() - static_cast<size_t>(lines), pieces.size());
}

std::string stringByLimitingLinesTo(std::string_view text, int64_t lines) {
  const auto pieces = linePieces(text);
  if (lines < 0 || static_cast<uint64_t>(lines) >= pieces.size()) return std::string(text);
  // Keeps the first pieces joined by LF. For example, "a\nb\nc" with 1 gives "a".
  return joinLines(pieces, 0, static_cast<size_t>(lines));
}

// ---- small formats ----

std::string stringByFormattingBytes(int64_t bytes) {
  static const char* const units[] = {"KB", "MB", "GB", "TB"};
  // Uses the same unit steps as the download text, but with a single value. For example, 1536
  // bytes give "1.50 KB". Zero or negative values give "0/0 KB".
  double total = static_cast<double>(bytes) / 1024;
  if (total <= 0) return "0/0 KB";
  int unit = 0;
  while (total > 1024.0 && unit < 3) {
    total /= 1024;
    ++unit;
  }
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%4.2f %s", total, units[unit]);
  return buffer;
}

std::string formatPlural(std::string_view text, int64_t count) {
  std::string out(text);
  // Appends 's' for every count but 1, including 0 and negative counts.
  if (count != 1) out += 's';
  return out;
}

std::string URLEncodedString_ch(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Each space becomes '+', ASCII letters, digits and "-._~" stay, and every other byte becomes
  // %XX. For example, "a b&" gives "a+b%26".
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == ' ') {
      out += '+';
    } else if ((b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') || b == '-' || b == '.' ||
               b == '_' || b == '~') {
      out += ch;
    } else {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 0xF];
    }
  }
  return out;
}

std::string stringByEscapingRegExSpecialCharacters(std::string_view text) {
  static constexpr std::string_view special = "{}[]()^$.|*+?";
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  // Puts a backslash before each listed metacharacter and doubles each backslash, so "a.b" gives
  // "a\.b". Other bytes pass unchanged.
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else {
      if (special.find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
  }
  return out;
}

std::string stringByAddingWildcardsEverywhere(std::string_view text, char32_t escapeCharacter) {
  // Puts '%' at the start and after each character. An escape character is joined to the character
  // after it with no '%' between them, and a trailing one is doubled. For example, with '\',
  // "a\_b" gives "%a%\_%b%".
  std::string out = "%";
  out.reserve(text.size() * 2 + 1);
  for (size_t i = 0; i < text.size();) {
    const Char c = decodeAt(text, i);
    const std::string_view character = text.substr(i, c.bytes);
    i += c.bytes;
    out += character;
    // The comparison is made with visible(), so a malformed byte compares as U+FFFD.
    if (visible(c.value) == escapeCharacter) {
      if (i < text.size()) {
        const Char next = decodeAt(text, i);
        out += text.substr(i, next.bytes);
        i += next.bytes;
      } else {
        out += character;
      }
    }
    out += '%';
  }
  return out;
}

std::string stringByConvertingCamelCaseToHyphenCase(std::string_view text) {
  std::string hyphenated;
  hyphenated.reserve(text.size() + text.size() / 4);
  for (size_t i = 0; i < text.size();) {
    const Char c = decodeAt(text, i);
    // A hyphen goes before each upper- or title-case letter, and then the whole text is
    // lowercased. For example, "fooBar" gives "foo-bar", and a leading capital gives a leading
    // hyphen: "Foo" gives "-foo".
    if (isUppercaseLetter(c.value)) hyphenated += '-';
    hyphenated += text.substr(i, c.bytes);
    i += c.bytes;
  }
  return lowercaseString(hyphenated);
}

std::string stringByRemovingTableOfContentsNumbering(std::string_view text) {
  size_t labelEnd = 0;
  // The label is "Appendix " in any case, a leading digit, or a capital A–Z followed by '.'.
  // Everything after the first space following the label is returned: "1.2 Intro" gives "Intro",
  // and "Appendix A Notes" gives "Notes".
  if (hasCaseInsensitivePrefix(text, "Appendix ")) {
    labelEnd = std::string_view("Appendix ").size();
  } else {
    const bool digit = !text.empty() && text[0] >= '0' && text[0] <= '9';
    const bool letter = text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && text[1] == '.';
    if (!digit && !letter) return std::string(text);
  }
  const size_t blank = text.find(' ', labelEnd);
  // A text with no label, or with no space after it, is returned unchanged.
  if (blank == std::string_view::npos) return std::string(text);
  return std::string(text.substr(blank + 1));
}

std::string encode(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Turns each full group of three bytes into four alphabet characters, six bits each. For
  // example, "Man" gives "TWFu".
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16 |
                       static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8 |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += alphabet[n >> 18];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  // One or two leftover bytes are padded with '='. For example, "M" gives "TQ==".
  if (const size_t rest = bytes.size() - i; rest > 0) {
    uint32_t n = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16;
    if (rest == 2) n |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
    out += alphabet[n >> 18];
    out += alphabet[(n >> 12) & 63];
    out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string randomStringWithLength(int64_t length) {
  // Each thread has its own generator, seeded once from random_device. A zero or negative length
  // gives an empty string.
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> letter(0, 25);
  std::string out;
  for (int64_t i = 0; i < length; ++i) out += static_cast<char>('a' + letter(generator));
  return out;
}

// ---- letters and case ----

std::string firstChar(std::string_view text) {
  if (text.empty()) return {};
  // A malformed first byte gives U+FFFD.
  return pieceAt(text, 0, decodeAt(text, 0).bytes);
}

void enumerateLettersUsingBlock(std::string_view text, const std::function<void(std::string_view letter)>& block) {
  for (size_t i = 0; i < text.size();) {
    const unsigned bytes = decodeAt(text, i).bytes;
    // Each character is passed on its own, with a malformed byte as U+FFFD.
    block(pieceAt(text, i, bytes));
    i += bytes;
  }
}

void reverseEnumerateLettersUsingBlock(std::string_view text,
                                       const std::function<void(std::string_view letter)>& block) {
  for (size_t end = text.size(); end > 0;) {
    // stepBack finds the same boundaries as forward stepping, so the characters come out as the
    // forward walk gives them, in reverse order.
    const size_t at = stepBack(text, end, 0);
    block(pieceAt(text, at, static_cast<unsigned>(end - at)));
    end = at;
  }
}

bool isLowercase(std::string_view text) {
  const std::u16string units = toUTF16(text);
  // True when full lower-casing leaves the UTF-16 text unchanged. Texts with no letters, and the
  // empty text, therefore count as both lower and upper case.
  return mapCase(units, false) == units;
}

bool isUppercase(std::string_view text) {
  const std::u16string units = toUTF16(text);
  return mapCase(units, true) == units;
}

// A leading digit, a mark or an empty text gives true for both tests.
bool firstCharIsUppercase(std::string_view text) { return isUppercase(firstChar(text)); }
bool firstCharIsLowercase(std::string_view text) { return isLowercase(firstChar(text)); }

std::string stringByMakingFirstCharUppercase(std::string_view text) {
  if (text.empty()) return {};
  const unsigned bytes = decodeAt(text, 0).bytes;
  // Full upper-casing can lengthen the first character; for example, "ßa" gives "SSa". The rest of
  // the text is unchanged.
  std::string out = uppercaseString(pieceAt(text, 0, bytes));
  out += text.substr(bytes);
  return out;
}

std::string capitalizeFirstWord(std::string_view text) {
  if (text.empty()) return {};
  // The first word ends at the first space. A leading space returns the text as it is.
  const size_t wordEnd = std::min(text.find(' '), text.size());
  if (wordEnd == 0) return std::string(text);
  const unsigned firstBytes = decodeAt(text, 0).bytes;
  const std::u16string first = toUTF16(pieceAt(text, 0, firstBytes));
  // Allows three units for each input unit, plus four. If ICU still fails, the unchanged first
  // character is used.
  std::u16string title(first.size() * 3 + 4, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = u_strToTitle(reinterpret_cast<UChar*>(title.data()), static_cast<int32_t>(title.size()),
                                 reinterpret_cast<const UChar*>(first.data()), static_cast<int32_t>(first.size()),
                                 nullptr, "", &status);
  std::string out = U_SUCCESS(status) ? fromUTF16(std::u16string_view(title).substr(0, static_cast<size_t>(n)))
                                      : fromUTF16(first);
  // The rest of the word is lowercased, and everything from the space on stays as it is. For
  // example, "hELLO wORLD" gives "Hello wORLD".
  out += lowercaseString(text.substr(firstBytes, wordEnd - firstBytes));
  out += text.substr(wordEnd);
  return out;
}

}  // namespace QVString
