// Character sets, trimming, counting, the download progress text, URL
// escaping and the UTF-8 / Mac OS Roman decoding of child output.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/QVString.h"

namespace {

// Every code point is tested against all five sets. Blanks hold no line breaks, and
// whitespaceAndNewlines is the union of the two. Decimal digits come from any script, including
// beyond the BMP. Alphanumerics also take non-decimal numbers such as ² and ½, and combining
// marks. U+200B and the out-of-range 0x110000 belong to no set.
TEST(StringCharacterSets, Membership) {
  const auto digits = QVCharacterSet::decimalDigits();
  const auto blanks = QVCharacterSet::whitespace();
  const auto breaks = QVCharacterSet::newlines();
  const auto white = QVCharacterSet::whitespaceAndNewlines();
  const auto alnum = QVCharacterSet::alphanumerics();
  const struct {
    char32_t c;
    bool digit, blank, lineBreak, whiteSpace, alphanumeric;
  } cases[] = {
      {U'0', true, false, false, false, true},
      {U'9', true, false, false, false, true},
      {U'\u0663', true, false, false, false, true},   // ARABIC-INDIC DIGIT THREE
      {U'\uFF11', true, false, false, false, true},   // FULLWIDTH DIGIT ONE
      {U'\U0001D7CE', true, false, false, false, true},  // MATHEMATICAL BOLD DIGIT ZERO
      {U'\u00B2', false, false, false, false, true},  // SUPERSCRIPT TWO: a number, no decimal digit
      {U'\u00BD', false, false, false, false, true},
      {U'a', false, false, false, false, true},
      {U'Z', false, false, false, false, true},
      {U'é', false, false, false, false, true},
      {U'\u0301', false, false, false, false, true},  // combining mark
      {U'_', false, false, false, false, false},
      {U'-', false, false, false, false, false},
      {U' ', false, true, false, true, false},
      {U'\t', false, true, false, true, false},
      {U'\u00A0', false, true, false, true, false},   // NO-BREAK SPACE
      {U'\u2003', false, true, false, true, false},   // EM SPACE
      {U'\u3000', false, true, false, true, false},   // IDEOGRAPHIC SPACE
      {U'\u200B', false, false, false, false, false}, // ZERO WIDTH SPACE is no white space
      {U'\n', false, false, true, true, false},
      {U'\v', false, false, true, true, false},
      {U'\f', false, false, true, true, false},
      {U'\r', false, false, true, true, false},
      {U'\u0085', false, false, true, true, false},
      {U'\u2028', false, false, true, true, false},
      {U'\u2029', false, false, true, true, false},
      {U'\uFFFD', false, false, false, false, false},
      {char32_t(0x110000), false, false, false, false, false},
  };
  for (const auto& c : cases) {
    const auto code = static_cast<uint32_t>(c.c);
    EXPECT_EQ(digits.contains(c.c), c.digit) << std::hex << code;
    EXPECT_EQ(blanks.contains(c.c), c.blank) << std::hex << code;
    EXPECT_EQ(breaks.contains(c.c), c.lineBreak) << std::hex << code;
    EXPECT_EQ(white.contains(c.c), c.whiteSpace) << std::hex << code;
    EXPECT_EQ(alnum.contains(c.c), c.alphanumeric) << std::hex << code;
  }
  // Members are read from UTF-8 as whole code points, and duplicates collapse. The emoji is one
  // member, so its lone high surrogate 0xD83D is not in the set.
  const auto listed = QVCharacterSet::withCharacters("ba😀a");
  EXPECT_TRUE(listed.contains(U'a'));
  EXPECT_TRUE(listed.contains(U'b'));
  EXPECT_TRUE(listed.contains(U'😀'));
  EXPECT_FALSE(listed.contains(U'c'));
  EXPECT_FALSE(listed.contains(char32_t(0xD83D)));
}

TEST(StringCharacterSets, Count) {
  const struct {
    std::string text;
    QVCharacterSet set;
    int64_t expected;
  } cases[] = {
      {"a1b22", QVCharacterSet::decimalDigits(), 3},
      {"", QVCharacterSet::decimalDigits(), 0},
      {"٣x😀1", QVCharacterSet::decimalDigits(), 2},
      {"😀a😀", QVCharacterSet::withCharacters("😀"), 2},
      {"a b\u00A0c\n", QVCharacterSet::whitespace(), 2},
      {"a\r\nb\u2028", QVCharacterSet::newlines(), 3},
      {"\xFF?", QVCharacterSet::withCharacters("\uFFFD"), 1},  // a malformed byte reads as U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(QVString::countOfCharactersInSet(c.text, c.set), c.expected) << c.text;
}

// Characters are removed from both ends while they are white space or line breaks. U+200B is
// neither, so it stays. A malformed byte stops trimming on its side, so it stays in the result.
TEST(StringTrim, UnicodeWhiteSpaceAtBothEnds) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"  a b \n", "a b"},
      {"\t\r\n\v\f ", ""},
      {"\u00A0x\u3000", "x"},
      {"\u2028x y\u2029\u0085", "x y"},
      {"\u2003\u202F\u205F\u1680x", "x"},
      {"x\u200B", "x\u200B"},
      {"\u00A0", ""},
      {" 😀 ", "😀"},
      {" \xFF" "a\xE2\x80 ", "\xFF" "a\xE2\x80"},  // malformed bytes are kept, not trimmed
      {"\xC2", "\xC2"},
  };
  for (const auto& c : cases) EXPECT_EQ(QVString::trimWhitespace(c.text), c.expected) << c.text;
}

// The unit comes from the total alone, and the done value is shown in it. A total of MiB+1 is just
// over 1024 KB, so it switches to MB and 1536 KiB shows as 1.50. TB is the largest unit, so 2048
// TiB stays 2048.00 TB. A zero or negative total gives "0/0 KB" with no decimals.
TEST(StringDownloadProgress, CommonUnitOfTheTotal) {
  constexpr int64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024, TiB = GiB * 1024;
  const struct {
    int64_t done, total;
    const char* expected;
  } cases[] = {
      {512, 2048, "0.50/2.00 KB"},
      {3 * MiB, GiB + GiB / 2, "0.00/1.50 GB"},
      {5, 0, "0/0 KB"},
      {5, -1, "0/0 KB"},
      {2048 * TiB, 2048 * TiB, "2048.00/2048.00 TB"},
      {0, MiB, "0.00/1024.00 KB"},  // 1024 KB is not more than 1024
      {1536 * KiB, MiB + 1, "1.50/1.00 MB"},
      {0, 10, "0.00/0.01 KB"},
      {INT64_MAX, INT64_MAX, "8388608.00/8388608.00 TB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QVString::stringByFormattingDownloadProgress(c.done, c.total), c.expected) << c.done << "/" << c.total;
  }
}

// Input is escaped byte by byte. Reserved delimiters and unreserved ASCII are kept. Space, quotes,
// '#', '%', brackets, control bytes and every byte above 0x7F become uppercase %XX, including a
// lone malformed 0xFF.
TEST(StringPercentEscapes, LegacyURLSet) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"azAZ09", "azAZ09"},
      {"!$&'()*+,-./:;=?@_~", "!$&'()*+,-./:;=?@_~"},
      {" \"#%<>[\\]^`{|}", "%20%22%23%25%3C%3E%5B%5C%5D%5E%60%7B%7C%7D"},
      {std::string("\0\x01\x1F\x7F", 4), "%00%01%1F%7F"},
      {"é", "%C3%A9"},
      {"a b/😀", "a%20b/%F0%9F%98%80"},
      {"\xFF", "%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(QVString::stringByAddingPercentEscapes(c.text), c.expected) << c.text;
}

// Only letters, digits and -._~ survive. '+' becomes %2B, so a query parser cannot read it as a
// space, and '%' becomes %25.
TEST(StringPercentEscapes, QueryValueKeepsOnlyUnreserved) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"azAZ09-._~", "azAZ09-._~"},
      {"c++ a&b=c #x", "c%2B%2B%20a%26b%3Dc%20%23x"},
      {"!$'()*,/:;?@%", "%21%24%27%28%29%2A%2C%2F%3A%3B%3F%40%25"},
      {"é", "%C3%A9"},
  };
  for (const auto& c : cases) EXPECT_EQ(QVString::stringByAddingQueryValueEscapes(c.text), c.expected) << c.text;
}

// Input that is valid UTF-8 as a whole is kept. Otherwise every byte is decoded as Mac OS Roman,
// so even the valid "é" prefix in "\xC3\xA9\xFF" turns into two characters. An encoded surrogate
// fails the UTF-8 test. The result must be valid UTF-8 in every case.
TEST(StringDecode, UTF8ElseMacRoman) {
  const struct {
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"héllo 😀", "héllo 😀"},
      {"caf\x8E", "café"},
      {"\xA5 item", "• item"},
      {"\xC3\xA9\xFF", "√©ˇ"},  // not UTF-8 as a whole: every byte is one character
      {"\xD2quoted\xD3", "“quoted”"},
      {"\xED\xA0\x80", "Ì†Ä"},  // an encoded surrogate is no UTF-8
  };
  for (const auto& c : cases) {
    const std::string text = QVString::decodeUTF8OrMacRoman(c.bytes);
    EXPECT_EQ(text, c.expected) << c.bytes;
    EXPECT_TRUE(QVString::isValidUTF8(text));
  }
  // The 256 bytes together are not valid UTF-8, so each byte becomes one character, giving a
  // length of 256. The ASCII half maps to itself.
  std::string every;
  for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
  const std::string all = QVString::decodeUTF8OrMacRoman(every);
  EXPECT_EQ(QVString::length(all), 256);
  EXPECT_EQ(all.substr(0, 128), every.substr(0, 128));
}

}  // namespace
