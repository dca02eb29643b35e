// Text-editing helpers: lines of a text, runs of characters around a
// location, and the cursor-key presses that reach a location.
#include <algorithm>

#include "foundation/QVStringDetail.h"
#include "foundation/QVStringMore.h"

using namespace QVStringDetail;

namespace {

// Line terminators of text editing; CR LF is one terminator.
bool isLineTerminator(char32_t c) { return c == 0x0A || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029; }

// A location as the platform reads it: unsigned, so a negative one is past
// the end; then clipped to the text.
Position clippedPosition(std::string_view text, int64_t location) {
  // A negative location becomes INT64_MAX, so locate walks to the end. For example, -1 on "abc"
  // gives byte 3.
  return locate(text, location < 0 ? INT64_MAX : location);
}

// The byte where the line holding byte `at` begins.
size_t lineStartByte(std::string_view text, size_t at) {
  // The LF of a CR LF belongs to the line the CR ends.
  if (at > 0 && at < text.size() && text[at] == '\n' && text[at - 1] == '\r') --at;
  // Steps back one character at a time until the previous one is a terminator, so the result is 0
  // or the byte just after a terminator.
  while (at > 0) {
    const size_t previous = stepBack(text, at, 0);
    if (isLineTerminator(decodeAt(text, previous).value)) break;
    at = previous;
  }
  return at;
}

// The byte where the line beginning at `start` ends (before its terminator).
size_t lineEndByte(std::string_view text, size_t start) {
  while (start < text.size()) {
    const Char c = decodeAt(text, start);
    if (isLineTerminator(c.value)) break;
    start += c.bytes;
  }
  return start;
}

// Counts code points, with a malformed byte counting as one, not UTF-16 units. Both from and to
// must be character boundaries.
int64_t charactersBetween(std::string_view text, size_t from, size_t to) {
  int64_t count = 0;
  for (size_t i = from; i < to; i += decodeAt(text, i).bytes) ++count;
  return count;
}

bool isBlankOrTab(char32_t c) {
  // Built once, on first use. The set holds tab and space separators but no line breaks, so the
  // scan stops at the end of the line.
  static const QVCharacterSet whitespace = QVCharacterSet::whitespace();
  return whitespace.contains(c);
}

}  // namespace

namespace QVString {

// Only LF and CR split the text, and CR LF splits once. A trailing terminator gives no empty last
// line: u"a\r\nb\n" yields "a" and "b", u"a\n\nb" yields "a", "" and "b", and an empty text never
// calls block.
void qvEnumerateLinesOfCharacters(std::u16string_view characters,
                                  const std::function<void(std::u16string_view line)>& block) {
  size_t start = 0;
  for (size_t i = 0; i < characters.size(); ++i) {
    const char16_t c = characters[i];
    if (c != u'\n' && c != u'\r') continue;
    block(characters.substr(start, i - start));
    if (c == u'\r' && i + 1 < characters.size() && characters[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < characters.size()) block(characters.substr(start));
}

// The location is turned into a byte, moved back to its line's start, and turned back into a
// UTF-16 index.
int64_t lineStartForRange(std::string_view text, QVRange range) {
  const Position at = clippedPosition(text, range.location);
  return indexOfByteOffset(text, lineStartByte(text, at.byte));
}

QVRange rangeOfWhitespaceStringAtBeginningOfLineForRange(std::string_view text, QVRange range) {
  return rangeOfWhitespaceStringAtBeginningOfLineForRange(text, range, nullptr);
}

QVRange rangeOfWhitespaceStringAtBeginningOfLineForRange(std::string_view text, QVRange range,
                                                         std::string* substring) {
  // Measures from the start of the line that holds range.location, not from the location itself.
  // range.length plays no part.
  const size_t start = lineStartByte(text, clippedPosition(text, range.location).byte);
  size_t end = start;
  while (end < text.size()) {
    const Char c = decodeAt(text, end);
    if (!isBlankOrTab(c.value)) break;
    end += c.bytes;
  }
  if (substring) *substring = std::string(text.substr(start, end - start));
  return {indexOfByteOffset(text, start), length(text.substr(start, end - start))};
}

QVRange rangeOfCharactersFromSet(std::string_view text, const QVCharacterSet& set, int64_t afterLocation,
                                 std::string* substring) {
  // Searches forward from afterLocation to the end of the text. INT64_MAX as the length always
  // resolves to the end of the text, and a negative afterLocation finds nothing.
  const QVRange found = rangeOfCharactersFromSet(text, set, QVSearchNone, {afterLocation, INT64_MAX});
  if (substring) {
    *substring = found.found() ? substringWithQuorRange(text, found) : std::string();
  }
  return found;
}

QVRange rangeOfCharactersFromSet(std::string_view text, const QVCharacterSet& set, QVSearchOptions options,
                                 QVRange range) {
  // A negative location finds nothing. A negative length, or an end past INT64_MAX, means the end
  // of the text, and to is never before from.
  if (range.location < 0) return {};
  const Position begin = locate(text, range.location);
  const uint64_t end64 = static_cast<uint64_t>(range.location) + static_cast<uint64_t>(range.length);
  const Position endPosition = range.length < 0 || end64 > INT64_MAX
                                   ? Position{text.size(), 0}
                                   : locate(text, static_cast<int64_t>(end64));
  const size_t from = begin.byte, to = std::max(from, endPosition.byte);
  // A malformed byte is tested as U+FFFD.
  auto member = [&](size_t at) { return set.contains(visible(decodeAt(text, at).value)); };

  size_t runBegin = 0, runEnd = 0;
  // Backwards, the search finds the last member before to and then extends the run toward from.
  // With Anchored, the character just before to must be a member.
  if (options & QVSearchBackwards) {
    size_t at = to;
    while (at > from) {
      const size_t previous = stepBack(text, at, from);
      if (member(previous)) break;
      if (options & QVSearchAnchored) return {};
      at = previous;
    }
    // at is still from only when no member was found in the window.
    if (at == from) return {};
    runEnd = at;
    runBegin = at;
    while (runBegin > from) {
      const size_t previous = stepBack(text, runBegin, from);
      if (!member(previous)) break;
      runBegin = previous;
    }
  } else {
    // Forwards, with Anchored, the first character must be a member. The run ends at the first
    // non-member or at to. For example, digits in "ab12c" give {2, 2}.
    size_t at = from;
    while (at < to && !member(at)) {
      if (options & QVSearchAnchored) return {};
      at += decodeAt(text, at).bytes;
    }
    if (at >= to) return {};
    runBegin = at;
    runEnd = at;
    while (runEnd < to && member(runEnd)) runEnd += decodeAt(text, runEnd).bytes;
  }
  const int64_t location = indexOfByteOffset(text, runBegin);
  return {location, length(text.substr(runBegin, runEnd - runBegin))};
}

std::u16string copyOfCharactersInRange(std::string_view text, QVRange range) {
  // Works on a full UTF-16 copy. A negative location cast to unsigned is past the end and returns
  // empty. A negative length cast to unsigned takes everything to the end.
  const std::u16string units = toUTF16(text);
  const auto location = static_cast<uint64_t>(range.location);
  if (location >= units.size()) return {};
  const uint64_t room = units.size() - location;
  return units.substr(location, std::min<uint64_t>(room, static_cast<uint64_t>(range.length)));
}

bool numberOfUpKeyPresses(std::string_view text, int64_t* up, int64_t* left, int64_t* right, QVRange toReachRange) {
  // The location may equal the length, which is the end of the text. The cursor is taken to start
  // at the end of the text.
  if (toReachRange.location < 0 || toReachRange.location > length(text)) return false;
  const size_t target = locate(text, toReachRange.location).byte;
  const size_t targetLine = lineStartByte(text, target);
  const size_t lastLine = lineStartByte(text, text.size());

  int64_t lines = 0;
  // Each step skips one line and its terminator, with CR LF as one. More than 99 lines up gives
  // false.
  for (size_t at = targetLine; at < lastLine;) {
    at = lineEndByte(text, at);
    const Char terminator = decodeAt(text, at);
    at += terminator.bytes;
    if (terminator.value == '\r' && at < text.size() && text[at] == '\n') ++at;
    if (++lines > 99) return false;
  }

  const int64_t endColumn = charactersBetween(text, lastLine, text.size());
  const int64_t targetColumn = charactersBetween(text, targetLine, target);
  // Going up keeps the end column, clipped to the target line's length; with no up press the
  // column stays as it is. For example, "abc\nde" with target 1 gives up 1, endColumn 2, column
  // min(2, 3) = 2, left 1 and right 0.
  const int64_t column =
      lines == 0 ? endColumn : std::min(endColumn, charactersBetween(text, targetLine, lineEndByte(text, targetLine)));
  if (up) *up = lines;
  if (left) *left = std::max<int64_t>(0, column - targetColumn);
  if (right) *right = std::max<int64_t>(0, targetColumn - column);
  return true;
}

}  // namespace QVString
