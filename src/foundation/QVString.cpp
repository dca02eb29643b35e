// Positions, search, cutting and the case-insensitive tests.
//
// Everything works on the UTF-8 bytes directly and converts to UTF-16
// positions only where a caller sees one: these helpers run per key over
// hundreds of thousands of pages, and nearly all of that text is ASCII.
#include "foundation/QVString.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/QVOutput.h"
#include "foundation/QVStringDetail.h"

namespace QVStringDetail {

// Simple case folding of one code point. ASCII letters shift by 0x20 without calling into ICU, so
// 'A' (0x41) becomes 'a' (0x61). Values at or above kMalformed are returned unchanged and never
// reach u_foldCase. All other values use ICU's default simple folding, which maps one code point
// to one code point.
char32_t fold(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
  if (c >= kMalformed) return c;
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

}  // namespace QVStringDetail

namespace {

using namespace QVStringDetail;

// A hit as the half-open byte span [begin, end) of the searched text.
struct Match {
  size_t begin;
  size_t end;
};

// A range as the platform holds it: unsigned, so a negative location or
// length reads as a huge one.
struct UnsignedRange {
  uint64_t location;
  uint64_t length;
  // Saturates instead of wrapping. A location of 2^64-1 with length 5 would wrap to a small end;
  // here the end is UINT64_MAX, so the range still lies past any text.
  uint64_t end() const { return length > UINT64_MAX - location ? UINT64_MAX : location + length; }
  bool operator==(const UnsignedRange&) const = default;
};

// Reinterprets the signed fields bit for bit, so location -1 becomes 2^64-1 and length -2 becomes
// 2^64-2.
UnsignedRange unsignedRange(QVRange r) {
  return {static_cast<uint64_t>(r.location), static_cast<uint64_t>(r.length)};
}

// Overlap of two ranges. Ranges that do not touch give {0, 0}; ranges that only touch give an
// empty range at the shared edge. Example: {2, 10} with {0, 6} starts at max(2, 0) = 2 and ends at
// min(12, 6) = 6, giving {2, 4}.
UnsignedRange intersection(UnsignedRange a, UnsignedRange b) {
  if (a.end() < b.location || b.end() < a.location) return {0, 0};
  const uint64_t location = std::max(a.location, b.location);
  return {location, std::min(a.end(), b.end()) - location};
}

// Clamps an unsigned position so it can be passed to locate as a signed index. 2^64-1 becomes
// INT64_MAX, which still lies beyond any text.
int64_t walkLimit(uint64_t index) {
  return static_cast<int64_t>(std::min<uint64_t>(index, INT64_MAX));
}

// Resumes a walk from a known position instead of from byte 0. It locates the remaining index -
// start.units units in the tail, then adds the start's byte and unit counts back.
Position locateFrom(std::string_view text, Position start, int64_t index) {
  const Position rest = locate(text.substr(start.byte), index - start.units);
  return {start.byte + rest.byte, start.units + rest.units};
}

// The byte window of a UTF-16 range, clipped to the text. `length` is set
// to the text's length in UTF-16 units when the range reaches past the end
// (the only case in which clipping can change it).
struct Window {
  Position begin;
  Position end;
  std::optional<int64_t> length;
};

// The start is located from byte 0 and the end from the start, so the text is walked once. length
// is filled whenever the end lands on the text's last byte, including a range that ends exactly
// there. A range ending inside the text leaves length empty.
Window windowOf(std::string_view text, UnsignedRange range) {
  Window w;
  w.begin = locate(text, walkLimit(range.location));
  w.end = locateFrom(text, w.begin, walkLimit(range.end()));
  if (w.end.byte == text.size()) w.length = w.end.units;
  return w;
}

// Prints the unsigned values, so a negative input shows as a number near 2^64. 64 bytes hold two
// 20-digit numbers and the punctuation.
std::string describe(UnsignedRange r) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "{%llu, %llu}", static_cast<unsigned long long>(r.location),
                static_cast<unsigned long long>(r.length));
  return buffer;
}

// One code point per decoded character, folded when asked. This lets matchForward and
// matchBackward compare the needle per character. The byte count bounds the number of code points,
// so the reserve is enough.
std::u32string codePoints(std::string_view text, bool foldCase) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Char c = decodeAt(text, i);
    out.push_back(foldCase ? fold(c.value) : c.value);
    i += c.bytes;
  }
  return out;
}

// The end of the needle when it matches forward from `at` (a boundary).
std::optional<size_t> matchForward(std::string_view text, size_t at, size_t to, std::u32string_view needle,
                                   bool foldCase) {
  // Consumes exactly one text character per needle code point and fails at `to`, so a match never
  // runs past the window. A 3-code-point needle returns the byte after the third matched
  // character.
  for (char32_t want : needle) {
    if (at >= to) return std::nullopt;
    const Char c = decodeAt(text, at);
    if ((foldCase ? fold(c.value) : c.value) != want) return std::nullopt;
    at += c.bytes;
  }
  return at;
}

// The start of the needle when it matches backward from `at` (a boundary).
std::optional<size_t> matchBackward(std::string_view text, size_t at, size_t from, std::u32string_view needle,
                                    bool foldCase) {
  // Walks from the needle's last code point while stepBack moves to the previous character, never
  // below `from`. The returned start is the byte of the character matched to needle[0].
  for (size_t k = needle.size(); k-- > 0;) {
    if (at <= from) return std::nullopt;
    const size_t previous = stepBack(text, at, from);
    const Char c = decodeAt(text, previous);
    if ((foldCase ? fold(c.value) : c.value) != needle[k]) return std::nullopt;
    at = previous;
  }
  return at;
}

// Finds the next occurrence of any of a few byte values, keeping the next
// hit of each so that every memchr call covers new ground.
class ByteScanner {
 public:
  ByteScanner(std::string_view text, size_t to) : text_(text), to_(to) {}
  // entries_ holds four bytes and add does not check count_; searchCodePoints adds at most three.
  void add(char byte) { entries_[count_++] = {byte, 0, false}; }
  // Returns the smallest hit at or after `at` among the added bytes, or `to` when none remains. A
  // cached hit is reused while it is still at or after `at`. Example: bytes 'k' and 'K' in "xKyk".
  // next(0) finds K at 1 and k at 3 and returns 1. next(2) keeps k's 3, re-searches K from 2,
  // finds none and returns 3.
  size_t next(size_t at) {
    size_t best = to_;
    for (size_t i = 0; i < count_; ++i) {
      Entry& e = entries_[i];
      if (!e.known || e.hit < at) {
        const void* hit = at < to_ ? std::memchr(text_.data() + at, e.byte, to_ - at) : nullptr;
        e.hit = hit ? static_cast<size_t>(static_cast<const char*>(hit) - text_.data()) : to_;
        e.known = true;
      }
      best = std::min(best, e.hit);
    }
    return best;
  }

 private:
  // known is false until the first memchr for that byte; a hit equal to to_ means no further
  // occurrence.
  struct Entry {
    char byte;
    size_t hit;
    bool known;
  };
  std::string_view text_;
  size_t to_;
  Entry entries_[4];
  size_t count_ = 0;
};

// Code-point search: case folding, or a needle that is not well-formed.
std::optional<Match> searchCodePoints(std::string_view text, std::string_view needleText, unsigned options,
                                      size_t from, size_t to) {
  const bool foldCase = options & QVSearchCaseInsensitive;
  // The needle is folded once here, so each candidate only needs the text's characters folded.
  const std::u32string needle = codePoints(needleText, foldCase);
  if (options & QVSearchBackwards) {
    // Tries each character boundary from `to` downward as the match end, so the first hit is the
    // one ending last. Anchored stops after the attempt at `to`, which makes this a suffix test.
    for (size_t end = to; end > from; end = stepBack(text, end, from)) {
      if (auto begin = matchBackward(text, end, from, needle, foldCase)) return Match{*begin, end};
      if (options & QVSearchAnchored) break;
    }
    return std::nullopt;
  }
  // Anchored forward is a prefix test: a single attempt at `from`.
  if (options & QVSearchAnchored) {
    if (auto end = matchForward(text, from, to, needle, foldCase)) return Match{from, *end};
    return std::nullopt;
  }
  // search returns early for an empty needle, and a non-empty needle decodes to at least one code
  // point, so front() exists.
  const char32_t first = needle.front();
  if (first < 0x80) {
    // Only ASCII folds to ASCII, except KELVIN SIGN and LONG S, which fold to
    // "k" and "s": a match can only begin at one of a few byte values, each
    // a character boundary, which memchr finds fast.
    ByteScanner scanner(text, to);
    scanner.add(static_cast<char>(first));
    if (foldCase && first >= 'a' && first <= 'z') {
      scanner.add(static_cast<char>(first - 0x20));
      if (first == 'k') scanner.add('\xE2');  // U+212A is E2 84 AA
      if (first == 's') scanner.add('\xC5');  // U+017F is C5 BF
    }
    // After a failed candidate, resume one byte later. The scanner's cached hits keep bytes
    // already passed from being searched again.
    for (size_t at = scanner.next(from); at < to; at = scanner.next(at + 1)) {
      if (auto end = matchForward(text, at, to, needle, foldCase)) return Match{at, *end};
    }
    return std::nullopt;
  }
  // A non-ASCII first character: ASCII runs cannot begin a match.
  for (size_t at = from; at < to;) {
    at += asciiPrefix(text.substr(at, to - at));
    if (at >= to) break;
    if (auto end = matchForward(text, at, to, needle, foldCase)) return Match{at, *end};
    // Advance by one whole character after a failed attempt, so the next candidate is still a
    // boundary.
    at += decodeAt(text, at).bytes;
  }
  return std::nullopt;
}

// Searches `needle` in the byte window [from, to) of `text`, both ends on
// character boundaries. An empty needle is never found.
std::optional<Match> search(std::string_view text, std::string_view needle, unsigned options, size_t from,
                            size_t to) {
  // A window with from >= to, such as one clipped to nothing, also answers not found before any
  // decoding.
  if (needle.empty() || from >= to) return std::nullopt;
  // Raw byte search is only used for exact case and a well-formed needle. Otherwise the needle is
  // compared as decoded characters, so hits still start and end on boundaries.
  if ((options & QVSearchCaseInsensitive) || !QVString::isValidUTF8(needle)) {
    return searchCodePoints(text, needle, options, from, to);
  }
  // A well-formed needle begins with a lead byte and ends a character, so
  // its byte matches fall exactly on character boundaries.
  const std::string_view window = text.substr(from, to - from);
  const size_t n = needle.size();
  size_t at = std::string_view::npos;
  if (options & QVSearchAnchored) {
    if (options & QVSearchBackwards) {
      // In a 10-byte window, a 3-byte suffix starts at 10 - 3 = 7.
      if (window.ends_with(needle)) at = window.size() - n;
    } else if (window.starts_with(needle)) {
      at = 0;
    }
  } else {
    at = (options & QVSearchBackwards) ? window.rfind(needle) : window.find(needle);
  }
  if (at == std::string_view::npos) return std::nullopt;
  // Window-relative offsets become text offsets: from 5, at 2 and n 3 give {7, 10}.
  return Match{from + at, from + at + n};
}

// Searches the whole text; the find-and-cut helpers and tests use this.
std::optional<Match> searchAll(std::string_view text, std::string_view needle, unsigned options) {
  return search(text, needle, options, 0, text.size());
}

// Both copy only the text outside the match, so the marker itself is dropped.
std::string before(std::string_view text, const Match& m) { return std::string(text.substr(0, m.begin)); }
std::string after(std::string_view text, const Match& m) { return std::string(text.substr(m.end)); }

}  // namespace

// Byte-offset form of search, for callers that already hold byte positions and need no UTF-16
// conversion.
std::optional<QVStringDetail::ByteMatch> QVStringDetail::findInBytes(std::string_view text, std::string_view needle,
                                                                     unsigned options, size_t from, size_t to) {
  const auto m = search(text, needle, options, from, to);
  if (!m) return std::nullopt;
  return ByteMatch{m->begin, m->end};
}

namespace QVString {

// ---- UTF-16 positions over UTF-8 text ----

int64_t length(std::string_view text) { return utf16Length(text); }

// Copies each ASCII run unit for unit, then decodes one character and passes it through visible
// before encoding. caseInsensitiveCompare does the same, so both agree on units.
std::u16string toUTF16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t run = asciiPrefix(text.substr(i));
    out.append(text.begin() + static_cast<ptrdiff_t>(i), text.begin() + static_cast<ptrdiff_t>(i + run));
    i += run;
    if (i >= text.size()) break;
    const Char c = decodeAt(text, i);
    i += c.bytes;
    const char32_t v = visible(c.value);
    // Above the BMP, two surrogates. U+1F600 gives v - 0x10000 = 0xF600; the high unit is 0xD800 +
    // 0x3D = 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00.
    if (v >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(v));
    }
  }
  return out;
}

std::string fromUTF16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate followed by a low one combines, e.g. D83D DE00 gives 0x10000 + (0x3D << 10)
    // + 0x200 = 0x1F600. A lone or reversed surrogate becomes U+FFFD.
    if (c >= 0xD800 && c < 0xE000) {
      if (c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
      } else {
        c = 0xFFFD;
      }
    }
    // Encodes by value range: one byte below 0x80, two below 0x800, three below 0x10000, otherwise
    // four.
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// ASCII runs are skipped whole and only non-ASCII bytes are decoded. Empty input answers true.
bool isValidUTF8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    i += asciiPrefix(bytes.substr(i));
    if (i >= bytes.size()) break;
    const Char c = decodeAt(bytes, i);
    if (c.value >= kMalformed) return false;
    i += c.bytes;
  }
  return true;
}

// Reserves a little over the input, since each replacement is longer than a single byte.
std::string stringByReplacingMalformedUTF8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 8);
  for (size_t i = 0; i < bytes.size();) {
    const size_t ascii = asciiPrefix(bytes.substr(i));
    text.append(bytes.substr(i, ascii));
    i += ascii;
    if (i >= bytes.size()) break;
    const Char c = decodeAt(bytes, i);
    if (c.value >= kMalformed) {
      text += "\uFFFD";
    } else {
      // A well-formed character is copied as its original bytes, so the output differs from the
      // input only where decoding failed.
      text.append(bytes.substr(i, c.bytes));
    }
    i += c.bytes;
  }
  return text;
}

// Indexes at or below 0 answer 0 without walking the text.
size_t byteOffsetOfIndex(std::string_view text, int64_t index) {
  return index <= 0 ? 0 : locate(text, index).byte;
}

int64_t indexOfByteOffset(std::string_view text, size_t offset) {
  // Counts the units of the prefix; an offset past the end counts the whole text.
  return utf16Length(text.substr(0, std::min(offset, text.size())));
}

// within is converted to bytes once, and the hit is converted back by counting units before and
// inside the match. Example: in "é-x" (é is two bytes), needle "x" matches bytes {3, 4} and
// answers {2, 1}.
QVRange rangeOfString(std::string_view text, std::string_view needle, QVSearchOptions options,
                      std::optional<QVRange> within) {
  size_t from = 0, to = text.size();
  if (within) {
    const Window w = windowOf(text, unsignedRange(*within));
    from = w.begin.byte;
    to = w.end.byte;
  }
  const auto m = search(text, needle, options, from, to);
  // Not found answers the default QVRange, whose location is QVNotFound.
  if (!m) return {};
  const int64_t location = utf16Length(text.substr(0, m->begin));
  return {location, utf16Length(text.substr(m->begin, m->end - m->begin))};
}

// ---- bounds-safe cutting ----

std::string substringFromQuorIndex(std::string_view text, int64_t index) {
  // Index 0 answers without a walk. A negative index reads as past the end under the unsigned
  // convention, so it gives the empty text.
  if (index == 0) return std::string(text);
  if (index < 0) return {};
  return std::string(text.substr(locate(text, index).byte));
}

// Mirror of substringFromQuorIndex: 0 gives empty and a negative index, read as past the end,
// gives the whole text.
std::string substringToQuorIndex(std::string_view text, int64_t index) {
  if (index == 0) return {};
  if (index < 0) return std::string(text);
  return std::string(text.substr(0, locate(text, index).byte));
}

std::string substringWithQuorRange(std::string_view text, QVRange range) {
  // Returning here, before windowOf, is why empty text never prints a line.
  if (text.empty()) return {};
  const UnsignedRange requested = unsignedRange(range);
  const Window w = windowOf(text, requested);
  // Clipping can only change the range when the window reached the text's end. Example: text of 6
  // units with range {2, 10} clips to {2, 4}, prints a line, and returns units 2 to 6.
  if (w.length) {
    const UnsignedRange clipped = intersection(requested, {0, static_cast<uint64_t>(*w.length)});
    if (clipped != requested) {
      std::string line = "substringWithRange exception:";
      line += describe(requested);
      line += " - ";
      line += describe(clipped);
      line += " for ";
      line += text;
      QVOutput::printLine(line);
    }
    // A range wholly past the end clips to {0, 0} or to an empty range at the end, e.g. {10, 5} or
    // {6, 3} on 6 units; both give the empty text.
    if (clipped.length == 0) return {};
  }
  return std::string(text.substr(w.begin.byte, w.end.byte - w.begin.byte));
}

// ---- find and cut ----

std::string substringToString(std::string_view text, std::string_view marker) {
  // Cuts before the first exact match; a missing marker gives the whole text.
  const auto m = searchAll(text, marker, QVSearchNone);
  return m ? before(text, *m) : std::string(text);
}

// nullopt on a missing marker, so callers can tell absence from an empty prefix.
std::optional<std::string> substringToStringReturningNil(std::string_view text, std::string_view marker) {
  const auto m = searchAll(text, marker, QVSearchNone);
  if (!m) return std::nullopt;
  return before(text, *m);
}

std::string substringToCaseInsensitiveString(std::string_view text, std::string_view marker) {
  const auto m = searchAll(text, marker, QVSearchCaseInsensitive);
  return m ? before(text, *m) : std::string(text);
}

// The backwards search makes this cut before the last occurrence.
std::string substringToLastOccurrenceOfString(std::string_view text, std::string_view marker) {
  const auto m = searchAll(text, marker, QVSearchBackwards);
  return m ? before(text, *m) : std::string(text);
}

// Keeps what follows the first exact match; a missing marker gives the whole text, unlike the
// ReturningNil form.
std::string substringFromString(std::string_view text, std::string_view marker) {
  const auto m = searchAll(text, marker, QVSearchNone);
  return m ? after(text, *m) : std::string(text);
}

std::optional<std::string> substringFromStringReturningNil(std::string_view text, std::string_view marker) {
  const auto m = searchAll(text, marker, QVSearchNone);
  if (!m) return std::nullopt;
  return after(text, *m);
}

std::optional<std::string> caseInsensitiveSubstringFromStringReturningNil(std::string_view text,
                                                                          std::string_view marker) {
  const auto m = searchAll(text, marker, QVSearchCaseInsensitive);
  if (!m) return std::nullopt;
  return after(text, *m);
}

std::string substringFromLastOccurrenceOfString(std::string_view text, std::string_view marker) {
  const auto m = searchAll(text, marker, QVSearchBackwards);
  return m ? after(text, *m) : std::string(text);
}

std::optional<std::string> substringFromLastOccurrenceOfStringReturningNil(std::string_view text,
                                                                           std::string_view marker) {
  const auto m = searchAll(text, marker, QVSearchBackwards);
  if (!m) return std::nullopt;
  return after(text, *m);
}

// ---- between two markers ----

std::optional<std::string> substringBetweenString(std::string_view text, std::string_view start,
                                                  std::optional<std::string_view> end, int64_t* startLocation,
                                                  int64_t* endLocation, QVSearchOptions options) {
  const auto opening = searchAll(text, start, options | QVSearchCaseInsensitive);
  if (!opening) return std::nullopt;
  // Written before the end marker is searched, so it is set even when the call then answers
  // nullopt.
  if (startLocation) *startLocation = utf16Length(text.substr(0, opening->begin));
  if (!end) return after(text, *opening);
  // The end search begins at the start marker's end, so the markers never overlap. Example:
  // "<b>x</b>" with "<b>" and "</b>" finds opening {0, 3} and closing {4, 8}, returns "x", and
  // sets startLocation 0 and endLocation 8.
  const auto closing = search(text, *end, QVSearchCaseInsensitive, opening->end, text.size());
  if (!closing) return std::nullopt;
  if (endLocation) *endLocation = utf16Length(text.substr(0, closing->end));
  return std::string(text.substr(opening->end, closing->begin - opening->end));
}

// Forwards with no location outputs.
std::optional<std::string> substringBetweenString(std::string_view text, std::string_view start,
                                                  std::optional<std::string_view> end, QVSearchOptions options) {
  return substringBetweenString(text, start, end, nullptr, nullptr, options);
}

std::optional<std::string> substringBetweenString(std::string_view text, std::string_view start,
                                                  std::optional<std::string_view> end) {
  return substringBetweenString(text, start, end, nullptr, nullptr, QVSearchNone);
}

// ---- tests ----

bool contains(std::string_view text, std::string_view needle) {
  // Case-insensitive; because an empty needle is never found, contains(text, "") is false.
  return searchAll(text, needle, QVSearchCaseInsensitive).has_value();
}

bool containsAny(std::string_view text, const std::vector<std::string>& needles) {
  // Stops at the first needle found; an empty list gives false.
  return std::any_of(needles.begin(), needles.end(), [&](const std::string& n) { return contains(text, n); });
}

bool hasCaseInsensitivePrefix(std::string_view text, std::optional<std::string_view> prefix) {
  // An anchored forward search is a prefix test; a nullopt or empty prefix gives false.
  return prefix && searchAll(text, *prefix, QVSearchCaseInsensitive | QVSearchAnchored).has_value();
}

bool hasCaseInsensitiveSuffix(std::string_view text, std::optional<std::string_view> suffix) {
  // Anchored plus backwards is a suffix test; nullopt or empty gives false.
  return suffix &&
         searchAll(text, *suffix, QVSearchCaseInsensitive | QVSearchAnchored | QVSearchBackwards).has_value();
}

bool isCaseInsensitiveEqual(std::string_view text, std::optional<std::string_view> other) {
  if (!other) return false;
  // Identical bytes answer at once without decoding.
  if (text == *other) return true;
  size_t i = 0, j = 0;
  // Compares folded characters one by one. Byte lengths may differ, as KELVIN SIGN (three bytes)
  // equals "k" (one byte), but both texts must run out together.
  while (i < text.size() && j < other->size()) {
    const Char a = decodeAt(text, i), b = decodeAt(*other, j);
    if (fold(a.value) != fold(b.value)) return false;
    i += a.bytes;
    j += b.bytes;
  }
  return i == text.size() && j == other->size();
}

int caseInsensitiveCompare(std::string_view text, std::string_view other) {
  // Characters compare by their UTF-16 code units, as the platform orders
  // text: a character outside the BMP sorts by its high surrogate, below
  // U+E000 to U+FFFF.
  auto firstUnit = [](char32_t c) -> char32_t {
    const char32_t visibleChar = visible(c);
    return visibleChar >= 0x10000 ? 0xD800 + ((visibleChar - 0x10000) >> 10) : visibleChar;
  };
  auto secondUnit = [](char32_t c) -> char32_t {
    const char32_t visibleChar = visible(c);
    return visibleChar >= 0x10000 ? 0xDC00 + ((visibleChar - 0x10000) & 0x3FF) : 0;
  };
  // Folded values decide the order. "apple" vs "Banana" compares 'a' with 'b' and gives -1.
  // "Zebra" vs "éclair" compares 0x7A with 0xE9 and gives -1.
  size_t i = 0, j = 0;
  while (i < text.size() && j < other.size()) {
    const Char a = decodeAt(text, i), b = decodeAt(other, j);
    const char32_t x = fold(a.value), y = fold(b.value);
    if (x != y) {
      // The first units can only tie for two characters outside the BMP that share a high
      // surrogate; the low surrogate then decides.
      if (firstUnit(x) != firstUnit(y)) return firstUnit(x) < firstUnit(y) ? -1 : 1;
      if (secondUnit(x) != secondUnit(y)) return secondUnit(x) < secondUnit(y) ? -1 : 1;
      // Two malformed bytes that both stand for U+FFFD.
    }
    i += a.bytes;
    j += b.bytes;
  }
  // When one text is a prefix of the other, the shorter one sorts first.
  if (i < text.size()) return 1;
  if (j < other.size()) return -1;
  return 0;
}

}  // namespace QVString

namespace QVString {

int localizedCaseInsensitiveCompare(std::string_view text, std::string_view other) {
  // One collator for the process: comparing through it is thread-safe.
  static UCollator* const collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* root = ucol_open("", &status);
    if (U_FAILURE(status)) return static_cast<UCollator*>(nullptr);
    ucol_setStrength(root, UCOL_SECONDARY);
    return root;
  }();
  if (!collator) return caseInsensitiveCompare(text, other);
  UErrorCode status = U_ZERO_ERROR;
  // Lengths are capped at INT32_MAX because ucol_strcollUTF8 takes int32_t. A failure status also
  // falls back to caseInsensitiveCompare.
  const UCollationResult result =
      ucol_strcollUTF8(collator, text.data(), static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)),
                       other.data(), static_cast<int32_t>(std::min<size_t>(other.size(), INT32_MAX)), &status);
  if (U_FAILURE(status)) return caseInsensitiveCompare(text, other);
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

}  // namespace QVString
