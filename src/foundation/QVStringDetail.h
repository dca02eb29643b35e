#pragma once
// UTF-8 stepping shared by the string helpers. Positions are byte offsets
// that always sit on a character boundary; a byte that does not begin a
// well-formed sequence is a character of its own (one UTF-16 unit, shown as
// U+FFFD), so forward and backward stepping agree on every boundary.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace QVStringDetail {

// Code points from here up stand for one malformed byte (kMalformed + byte):
// they compare equal only to the same byte and never fold.
inline constexpr char32_t kMalformed = 0x110000;

struct Char {
  char32_t value;
  unsigned bytes;
};

inline bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

inline Char decodeAt(std::string_view text, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  const size_t left = text.size() - at;
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1};
  const Char bad{kMalformed + b0, 1};
  if (b0 < 0xC2) return bad;
  if (b0 < 0xE0) {
    if (left < 2 || !isContinuation(p[1])) return bad;
    return {char32_t((b0 & 0x1F) << 6 | (p[1] & 0x3F)), 2};
  }
  if (b0 < 0xF0) {
    if (left < 3) return bad;
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
    if (p[1] < lo || p[1] > hi || !isContinuation(p[2])) return bad;
    return {char32_t((b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)), 3};
  }
  if (b0 < 0xF5) {
    if (left < 4) return bad;
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (p[1] < lo || p[1] > hi || !isContinuation(p[2]) || !isContinuation(p[3])) return bad;
    return {char32_t((b0 & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F)), 4};
  }
  return bad;
}

// The boundary before `at` (at > floor, floor itself a boundary).
inline size_t stepBack(std::string_view text, size_t at, size_t floor) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  if (p[at - 1] < 0x80) return at - 1;
  for (size_t q = at - 1;; --q) {
    if (!isContinuation(p[q])) {
      return decodeAt(text, q).bytes == at - q ? q : at - 1;
    }
    if (q == floor || at - q >= 4) return at - 1;
  }
}

// `text` without the characters that `drop` answers true for at either end.
template <class Predicate>
std::string_view trimmedBy(std::string_view text, Predicate drop) {
  size_t begin = 0, end = text.size();
  while (begin < end) {
    const Char c = decodeAt(text, begin);
    if (!drop(c.value)) break;
    begin += c.bytes;
  }
  while (end > begin) {
    const size_t previous = stepBack(text, end, begin);
    if (!drop(decodeAt(text, previous).value)) break;
    end = previous;
  }
  return text.substr(begin, end - begin);
}

inline unsigned utf16Width(char32_t c) { return c >= 0x10000 && c < kMalformed ? 2 : 1; }

// The code point a malformed byte stands for in UTF-16.
inline char32_t visible(char32_t c) { return c >= kMalformed ? 0xFFFD : c; }

inline bool asciiWord(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return (w & 0x8080808080808080ull) == 0;
}

// Length of the ASCII run at the start of `text`.
inline size_t asciiPrefix(std::string_view text) {
  size_t i = 0;
  while (i + 8 <= text.size() && asciiWord(text.data() + i)) i += 8;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

inline int64_t utf16Length(std::string_view text) {
  size_t i = 0;
  int64_t units = 0;
  while (i < text.size()) {
    const size_t run = asciiPrefix(text.substr(i));
    i += run;
    units += static_cast<int64_t>(run);
    if (i >= text.size()) break;
    const Char c = decodeAt(text, i);
    i += c.bytes;
    units += utf16Width(c.value);
  }
  return units;
}

struct Position {
  size_t byte;
  int64_t units;  // UTF-16 units before `byte`
};

// Walks to UTF-16 index `index` (>= 0). Stops at the text's end, or at the
// start of a surrogate pair that the index falls inside.
inline Position locate(std::string_view text, int64_t index) {
  size_t i = 0;
  int64_t units = 0;
  while (i < text.size() && units < index) {
    const auto want = static_cast<uint64_t>(index - units);
    const size_t room = static_cast<size_t>(std::min<uint64_t>(want, text.size() - i));
    const size_t run = asciiPrefix(text.substr(i, room));
    i += run;
    units += static_cast<int64_t>(run);
    if (i >= text.size() || units >= index) break;
    const Char c = decodeAt(text, i);
    const unsigned width = utf16Width(c.value);
    if (units + width > index) break;
    i += c.bytes;
    units += width;
  }
  return {i, units};
}

// Simple case folding; ASCII without a table look-up.
char32_t fold(char32_t c);

// A match as byte offsets into the searched text.
struct ByteMatch {
  size_t begin;
  size_t end;
};

// Searches `needle` with the rules of QVSearchOptions (an unsigned mask of
// them) in the byte window [from, to) of `text`, both ends on character
// boundaries. An empty needle is never found.
std::optional<ByteMatch> findInBytes(std::string_view text, std::string_view needle, unsigned options, size_t from,
                                     size_t to);

}  // namespace QVStringDetail
