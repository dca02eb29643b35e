// UTF-16 positions over UTF-8 text, the bounds-safe cuts, find-and-cut and
// the text between two markers.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "fixtures/StdoutCapture.h"
#include "foundation/QVString.h"

using vantel::test::captureStdout;

namespace {

// "é" is one unit in two bytes, "日" one unit in three, "😀" (U+1F600) a
// surrogate pair in four.
constexpr const char* kMixed = "é日😀x";

// Both length and toUTF16 are held to each row, so they must treat malformed input alike. Worked:
// "a\xF0\x90\x90\x80b" is 1 + 2 (a pair for U+10400) + 1 = 4 units.
TEST(StringPositions, LengthCountsUTF16Units) {
  const struct {
    std::string text;
    int64_t units;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"é", 1},
      {"日本", 2},
      {"😀", 2},
      {kMixed, 5},
      {"a\xF0\x90\x90\x80" "b", 4},  // U+10400
      {"\xFF", 1},                  // a malformed byte stands for U+FFFD
      {"\xE2\x82", 2},              // a cut-off sequence: each byte on its own
      {"\xED\xA0\x80", 3},          // an encoded surrogate is malformed
      {std::string(100, 'a') + "é", 101},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QVString::length(c.text), c.units) << c.text;
    EXPECT_EQ(QVString::toUTF16(c.text).size(), static_cast<size_t>(c.units)) << c.text;
  }
}

// A malformed byte becomes U+FFFD, and so does every lone surrogate: a high one at the end, a low
// one at the start, or a low one before a high one, which gives two replacements rather than a
// pair.
TEST(StringPositions, UTF16ConversionRoundTripsAndRepairsHalfPairs) {
  EXPECT_EQ(QVString::toUTF16(kMixed), u"é日😀x");
  EXPECT_EQ(QVString::fromUTF16(u"é日😀x"), kMixed);
  EXPECT_EQ(QVString::toUTF16("a\xFF"), u"a\uFFFD");
  EXPECT_EQ(QVString::fromUTF16(std::u16string(u"a") + char16_t(0xD83D)), "a\uFFFD");
  EXPECT_EQ(QVString::fromUTF16(std::u16string(1, char16_t(0xDE00)) + u"b"), "\uFFFDb");
  EXPECT_EQ(QVString::fromUTF16(std::u16string{char16_t(0xDE00), char16_t(0xD83D)}), "\uFFFD\uFFFD");
}

// Worked on kMixed, whose characters take 2, 3, 4 and 1 bytes: index 1 is byte 2, index 2 is byte
// 5, index 3 falls inside the pair and maps back to its start at 5, index 4 is byte 9 and 5 the
// end at 10. Negative indexes clamp to 0, large ones to the byte size, and offset 500 maps to
// length 5.
TEST(StringPositions, ByteOffsetsAndIndexesAgree) {
  const std::string text = kMixed;
  const struct {
    int64_t index;
    size_t byte;
  } cases[] = {{-3, 0}, {0, 0}, {1, 2}, {2, 5}, {3, 5} /* inside the pair */, {4, 9}, {5, 10}, {99, 10}};
  for (const auto& c : cases) EXPECT_EQ(QVString::byteOffsetOfIndex(text, c.index), c.byte) << c.index;
  EXPECT_EQ(QVString::indexOfByteOffset(text, 5), 2);
  EXPECT_EQ(QVString::indexOfByteOffset(text, 9), 4);
  EXPECT_EQ(QVString::indexOfByteOffset(text, 500), 5);
}

// Overlong forms, encoded surrogates, values above U+10FFFF, lead bytes from F5, stray
// continuation bytes and sequences cut off at the end all fail, while U+10FFFF itself passes.
TEST(StringPositions, ValidUTF8IsStrict) {
  EXPECT_TRUE(QVString::isValidUTF8(""));
  EXPECT_TRUE(QVString::isValidUTF8(kMixed));
  EXPECT_TRUE(QVString::isValidUTF8("\xF4\x8F\xBF\xBF"));  // U+10FFFF
  for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
                          "\x80", "\xC3", "abc\xE6\x97"}) {
    EXPECT_FALSE(QVString::isValidUTF8(bad)) << bad;
  }
}

// An index past the end or negative gives an empty string. An index inside the pair moves to its
// start, so index 3 of kMixed gives the same "😀x" as index 2.
TEST(StringCut, FromIndex) {
  const struct {
    std::string text;
    int64_t index;
    std::string expected;
  } cases[] = {
      {"", 0, ""},      {"abc", 0, "abc"}, {"abc", 1, "bc"},     {"abc", 3, ""},          {"abc", 7, ""},
      {"abc", -1, ""},  {kMixed, 1, "日😀x"}, {kMixed, 2, "😀x"}, {kMixed, 3, "😀x"}, {kMixed, 4, "x"},
      {kMixed, 5, ""},  {"😀", 1, "😀"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QVString::substringFromQuorIndex(c.text, c.index), c.expected) << c.text << " @" << c.index;
  }
}

// Unlike the cut from an index, a negative or too large index keeps the whole text. An end inside
// a pair also moves to the pair's start, so index 3 of kMixed stops before the emoji.
TEST(StringCut, ToIndex) {
  const struct {
    std::string text;
    int64_t index;
    std::string expected;
  } cases[] = {
      {"", 0, ""},        {"abc", 0, ""},         {"abc", 2, "ab"}, {"abc", 3, "abc"}, {"abc", 5, "abc"},
      {"abc", -1, "abc"}, {kMixed, 1, "é"},       {kMixed, 3, "é日"}, {kMixed, 4, "é日😀"}, {"a😀", 3, "a😀"},
      {"😀", 1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QVString::substringToQuorIndex(c.text, c.index), c.expected) << c.text << " @" << c.index;
  }
}

// Each row gives the clipped result and the line printed: the requested range, then the clipped
// one. A range that fits, or an empty one at the very end, prints nothing, and neither does an
// empty text. Negative values print as the large unsigned numbers shown. Worked: kMixed has 5
// units, so {1, 10} clips to {1, 5 - 1} = {1, 4}.
TEST(StringCut, WithRangeClipsAndReportsClipping) {
  const struct {
    std::string text;
    QVRange range;
    std::string expected;
    std::string printed;
  } cases[] = {
      {"abcdef", {2, 10}, "cdef", "substringWithRange exception:{2, 10} - {2, 4} for abcdef\n"},
      {"", {2, 10}, "", ""},
      {"abcdef", {1, 2}, "bc", ""},
      {"abcdef", {0, 6}, "abcdef", ""},
      {"abcdef", {6, 0}, "", ""},
      {"abcdef", {6, 2}, "", "substringWithRange exception:{6, 2} - {6, 0} for abcdef\n"},
      {"abcdef", {9, 1}, "", "substringWithRange exception:{9, 1} - {0, 0} for abcdef\n"},
      {"abc", {-1, 1}, "", "substringWithRange exception:{18446744073709551615, 1} - {0, 0} for abc\n"},
      {"abc", {1, -1}, "bc", "substringWithRange exception:{1, 18446744073709551615} - {1, 2} for abc\n"},
      {"abc", {QVNotFound, 0}, "", "substringWithRange exception:{9223372036854775807, 0} - {0, 0} for abc\n"},
      {"日本語", {1, 1}, "本", ""},
      {"a\nb", {1, 5}, "\nb", "substringWithRange exception:{1, 5} - {1, 2} for a\nb\n"},
      // Counted in UTF-16 units: the clipped length is 4, not the 9 bytes.
      {kMixed, {1, 10}, "日😀x", "substringWithRange exception:{1, 10} - {1, 4} for é日😀x\n"},
      // Cuts inside the pair move to its start.
      {"a😀b", {1, 2}, "😀", ""},
      {"a😀b", {1, 1}, "", ""},
      {"a😀b", {2, 2}, "😀b", ""},
      {"a😀b", {2, 1}, "😀", ""},
  };
  // stdout is captured per call so that each row's message, or its absence, is checked on its own.
  for (const auto& c : cases) {
    std::string got;
    const std::string printed = captureStdout([&] { got = QVString::substringWithQuorRange(c.text, c.range); });
    EXPECT_EQ(got, c.expected) << c.text << " {" << c.range.location << ", " << c.range.length << "}";
    EXPECT_EQ(printed, c.printed) << c.text;
  }
}

// A search or cut result is never half a character, for any range.
TEST(StringCut, NoCutSplitsACharacter) {
  // "a😀é😀" has 1 + 2 + 1 + 2 = 6 units, and the loops try every location and length that stay
  // within it.
  const std::string text = "a😀é😀";
  const int64_t n = QVString::length(text);
  for (int64_t location = 0; location <= n; ++location) {
    for (int64_t length = 0; location + length <= n; ++length) {
      const std::string part = QVString::substringWithQuorRange(text, {location, length});
      EXPECT_TRUE(QVString::isValidUTF8(part)) << location << "," << length;
      // A start inside a pair moves back and takes the whole pair, so a part may run one unit
      // over: {2, 1} on this text gives the 2-unit "😀".
      EXPECT_LE(QVString::length(part), length + 1);
    }
    EXPECT_TRUE(QVString::isValidUTF8(QVString::substringFromQuorIndex(text, location)));
    EXPECT_TRUE(QVString::isValidUTF8(QVString::substringToQuorIndex(text, location)));
  }
}

using Cut = std::function<std::optional<std::string>(std::string_view, std::string_view)>;

// Wraps a cut that always answers a string so that it fits the Cut type beside the ReturningNil
// forms; the optional it returns is always engaged.
template <std::string (*F)(std::string_view, std::string_view)>
std::optional<std::string> always(std::string_view text, std::string_view marker) {
  return F(text, marker);
}

// The plain forms answer the whole text when the marker is absent or empty, and the ReturningNil
// forms answer nullopt instead. Only forms named CaseInsensitive ignore case, so "ab" misses
// "xAbc". The byte A9 inside "é" is not found, but the same byte standing alone is.
TEST(StringFindAndCut, Table) {
  const struct {
    const char* name;
    Cut cut;
    std::string text;
    std::string marker;
    std::optional<std::string> expected;
  } cases[] = {
      {"to", always<QVString::substringToString>, "a#b#c", "#", "a"},
      {"to", always<QVString::substringToString>, "#a", "#", ""},
      {"to", always<QVString::substringToString>, "abc", "#", "abc"},
      {"to", always<QVString::substringToString>, "abc", "", "abc"},
      {"to", always<QVString::substringToString>, "xAbc", "ab", "xAbc"},
      {"to", always<QVString::substringToString>, "é日#😀", "#", "é日"},
      {"toNil", QVString::substringToStringReturningNil, "a#b", "#", "a"},
      {"toNil", QVString::substringToStringReturningNil, "#b", "#", ""},
      {"toNil", QVString::substringToStringReturningNil, "ab", "#", std::nullopt},
      {"toNil", QVString::substringToStringReturningNil, "ab", "", std::nullopt},
      {"toCI", always<QVString::substringToCaseInsensitiveString>, "HelloWORLDx", "world", "Hello"},
      {"toCI", always<QVString::substringToCaseInsensitiveString>, "Hello", "xyz", "Hello"},
      {"toLast", always<QVString::substringToLastOccurrenceOfString>, "a/b/c", "/", "a/b"},
      {"toLast", always<QVString::substringToLastOccurrenceOfString>, "abc", "/", "abc"},
      {"toLast", always<QVString::substringToLastOccurrenceOfString>, "A/b/c", "a", "A/b/c"},
      {"from", always<QVString::substringFromString>, "a#b#c", "#", "b#c"},
      {"from", always<QVString::substringFromString>, "ab#", "#", ""},
      {"from", always<QVString::substringFromString>, "abc", "#", "abc"},
      {"from", always<QVString::substringFromString>, "x?docc_file=a", "DOCC_FILE=", "x?docc_file=a"},
      {"from", always<QVString::substringFromString>, "x😀y😀z", "😀", "y😀z"},
      // A marker byte inside a character ("é" is C3 A9) is no match.
      {"from", always<QVString::substringFromString>, "\xC3\xA9x", "\xA9", "\xC3\xA9x"},
      {"from", always<QVString::substringFromString>, "a\xA9x", "\xA9", "x"},
      {"fromNil", QVString::substringFromStringReturningNil, "abc", "#", std::nullopt},
      {"fromNil", QVString::substringFromStringReturningNil, "a#", "#", ""},
      {"fromCINil", QVString::caseInsensitiveSubstringFromStringReturningNil, "x?DOCC_File=y", "docc_file=", "y"},
      {"fromCINil", QVString::caseInsensitiveSubstringFromStringReturningNil, "abc", "x", std::nullopt},
      {"fromCINil", QVString::caseInsensitiveSubstringFromStringReturningNil, "abc", "", std::nullopt},
      {"fromLast", always<QVString::substringFromLastOccurrenceOfString>, "a/b/c", "/", "c"},
      {"fromLast", always<QVString::substringFromLastOccurrenceOfString>, "a/b/", "/", ""},
      {"fromLast", always<QVString::substringFromLastOccurrenceOfString>, "abc", "/", "abc"},
      {"fromLast", always<QVString::substringFromLastOccurrenceOfString>, "x😀y😀z", "😀", "z"},
      {"fromLastNil", QVString::substringFromLastOccurrenceOfStringReturningNil, "a/b/c", "/", "c"},
      {"fromLastNil", QVString::substringFromLastOccurrenceOfStringReturningNil, "abc", "/", std::nullopt},
      {"fromLastNil", QVString::substringFromLastOccurrenceOfStringReturningNil, "a/", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.cut(c.text, c.marker), c.expected) << c.name << "(" << c.text << ", " << c.marker << ")";
  }
}

// The start marker is matched ignoring case and the end is looked for only after it. A missing end
// gives nullopt, a nullopt end answers all text after the start, and an empty start or end gives
// nullopt.
TEST(StringBetween, PlainForm) {
  const struct {
    std::string text;
    std::string start;
    std::optional<std::string> end;
    std::optional<std::string> expected;
  } cases[] = {
      {"x<B>bold</B>y", "<b>", "</b>", "bold"},
      {"x<B>bold</B>y", "<b>", "</i>", std::nullopt},
      {"x<B>bold</B>y", "<b>", std::nullopt, "bold</B>y"},
      {"x<B>bold</B>y", "<i>", std::nullopt, std::nullopt},
      {"<b></b>", "<b>", "</b>", ""},
      {"]a[b]c", "[", "]", "b"},  // the end marker only counts after the start marker
      {"[a]b]", "[", "]", "a"},
      {"[a]", "[", "", std::nullopt},
      {"[a]", "", "]", std::nullopt},
      {"é<B>日😀</B>", "<b>", "</b>", "日😀"},
      {"ΑΣΑ", "α", "α", "Σ"},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> end;
    if (c.end) end = *c.end;
    EXPECT_EQ(QVString::substringBetweenString(c.text, c.start, end), c.expected) << c.text;
  }
}

// The start location is where the start marker begins and the end location is one past the end
// marker, in UTF-16 units. Worked: "</B>" spans 8 to 11 in the first text, giving 12; in the
// second the emoji takes 0 and 1 and "é" 2, so "<b>" starts at 3 and "</b>" ends at 10, giving 11.
TEST(StringBetween, ReportsLocationsInUTF16Units) {
  int64_t start = -1, end = -1;
  EXPECT_EQ(QVString::substringBetweenString("x<B>bold</B>y", "<b>", "</b>", &start, &end, QVSearchNone), "bold");
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 12);

  EXPECT_EQ(QVString::substringBetweenString("😀é<b>日</b>", "<B>", "</B>", &start, &end, QVSearchNone), "日");
  EXPECT_EQ(start, 3);
  EXPECT_EQ(end, 11);

  // The start is reported before the end marker is looked for; a missing end
  // marker leaves the end location alone.
  start = end = -1;
  EXPECT_EQ(QVString::substringBetweenString("ab[c", "[", "]", &start, &end, QVSearchNone), std::nullopt);
  EXPECT_EQ(start, 2);
  EXPECT_EQ(end, -1);
  EXPECT_EQ(QVString::substringBetweenString("ab[c", "[", std::nullopt, &start, &end, QVSearchNone), "c");
  EXPECT_EQ(end, -1);
  EXPECT_EQ(QVString::substringBetweenString("ab[c", "[", std::nullopt, nullptr, nullptr, QVSearchNone), "c");
}

// Worked for Backwards: the last "[" is at 5, and the first "]" after it closes "2" though a later
// "]" follows.
TEST(StringBetween, OptionsApplyToTheStartMarkerOnly) {
  // Backwards: the last start marker, then the first end marker after it.
  EXPECT_EQ(QVString::substringBetweenString("a[1]b[2]c]", "[", "]", QVSearchBackwards), "2");
  // Anchored: the start marker must begin the text.
  EXPECT_EQ(QVString::substringBetweenString("[x]", "[", "]", QVSearchAnchored), "x");
  EXPECT_EQ(QVString::substringBetweenString("a[x]", "[", "]", QVSearchAnchored), std::nullopt);
  // The end marker is never anchored, and always ignores case.
  EXPECT_EQ(QVString::substringBetweenString("<A>x</A>y", "<a>", "</a>", QVSearchAnchored), "x");
  EXPECT_EQ(QVString::substringBetweenString("<A>x</A>", "<a>", "</a>", QVSearchLiteral), "x");
}

// A default QVRange comes back for no match, an empty needle or a window past the end. A window is
// clipped and a match must lie wholly inside it: {1, 4} covers "bcab", with no whole "abc".
// Anchored with Backwards means the match must end the text. Worked: in "aé😀ΣB", Σ sits at 4, so
// "σb" is found at {4, 2}.
TEST(StringSearch, RangeOfStringCountsUTF16Units) {
  const struct {
    std::string text;
    std::string needle;
    QVSearchOptions options;
    std::optional<QVRange> within;
    QVRange expected;
  } cases[] = {
      {"abcabc", "bc", QVSearchNone, std::nullopt, {1, 2}},
      {"abcabc", "bc", QVSearchBackwards, std::nullopt, {4, 2}},
      {"abcabc", "", QVSearchNone, std::nullopt, {}},
      {"", "a", QVSearchNone, std::nullopt, {}},
      {"abcabc", "abc", QVSearchNone, QVRange{1, 5}, {3, 3}},
      {"abcabc", "abc", QVSearchNone, QVRange{1, 4}, {}},
      {"abcabc", "abc", QVSearchNone, QVRange{3, 100}, {3, 3}},
      {"abcabc", "abc", QVSearchNone, QVRange{7, 1}, {}},
      {"abcabc", "abc", QVSearchAnchored, std::nullopt, {0, 3}},
      {"abcabc", "bc", QVSearchAnchored, std::nullopt, {}},
      {"abcabc", "bc", QVSearchAnchored | QVSearchBackwards, std::nullopt, {4, 2}},
      {"abcabc", "ab", QVSearchAnchored | QVSearchBackwards, std::nullopt, {}},
      {"aé😀ΣB", "σb", QVSearchCaseInsensitive, std::nullopt, {4, 2}},
      {"aé😀ΣB", "😀", QVSearchAnchored | QVSearchBackwards, std::nullopt, {}},
      {"a😀", "😀", QVSearchAnchored | QVSearchBackwards, std::nullopt, {1, 2}},
      {"a😀b😀", "😀", QVSearchBackwards, std::nullopt, {4, 2}},
      // A window edge inside a pair moves to the pair's start, like every cut.
      {"a😀b😀", "😀", QVSearchNone, QVRange{2, 4}, {1, 2}},
      {"a😀b😀", "b😀", QVSearchNone, QVRange{0, 5}, {}},
      {"a😀b😀", "b😀", QVSearchNone, QVRange{0, 6}, {3, 3}},
      {"aXbxc", "x", QVSearchCaseInsensitive | QVSearchBackwards, std::nullopt, {3, 1}},
      {"aXbxc", "x", QVSearchCaseInsensitive | QVSearchAnchored, std::nullopt, {}},
      {"XaX", "x", QVSearchCaseInsensitive | QVSearchAnchored | QVSearchBackwards, std::nullopt, {2, 1}},
      // KELVIN SIGN: three bytes, one unit, folds to "k".
      {"x\u212Ay", "KY", QVSearchCaseInsensitive, std::nullopt, {1, 2}},
      {"x\u212Ay", "ky", QVSearchCaseInsensitive | QVSearchBackwards, std::nullopt, {1, 2}},
      {"abc\xFF" "d", "\xFF" "d", QVSearchNone, std::nullopt, {3, 2}},
      {"abc\xFF" "D", "\xFF" "d", QVSearchCaseInsensitive, std::nullopt, {3, 2}},
  };
  // Worked for the window rows: {2, 4} starts inside the first pair and moves to 1, so that pair
  // is found at {1, 2}; {0, 5} ends inside the last pair and moves back to 4, leaving "b😀" (3 to
  // 5) outside, while {0, 6} finds it.
  for (const auto& c : cases) {
    EXPECT_EQ(QVString::rangeOfString(c.text, c.needle, c.options, c.within), c.expected)
        << c.text << " / " << c.needle << " options " << c.options;
  }
}

}  // namespace
