// Case-insensitive tests (simple case folding per code point) and regular
// expressions.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/StdoutCapture.h"
#include "foundation/QVString.h"

using vantel::test::captureStdout;

namespace {

TEST(StringCaseFolding, Contains) {
  const struct {
    std::string text;
    std::string needle;
    bool expected;
  } cases[] = {
      {"x?docc_file=y", "DOCC_FILE=", true},
      {"x?DOCC_FILE=y", "docc_file=", true},
      {"abc", "", false},
      {"", "", false},
      {"", "a", false},
      {"ab", "abc", false},
      // Simple folding: "ß" stays "ß", capital sharp s folds to it.
      {"Straße", "STRASSE", false},
      {"STRASSE", "straße", false},
      {"STRAẞE", "straße", true},
      // Greek: capital, small and final sigma all fold to σ.
      {"ΟΔΥΣΣΕΥΣ", "οδυσσευς", true},
      {"Σ", "ς", true},
      {"ς", "σ", true},
      // Turkish letters follow the default folding, not the Turkish one:
      // "I" is "i"; dotless ı and dotted İ fold to nothing else.
      {"ıi", "I", true},
      {"ı", "I", false},
      {"İstanbul", "istanbul", false},
      {"İstanbul", "İSTANBUL", true},
      {"\u212A", "k", true},       // KELVIN SIGN
      {"\u017F", "S", true},       // LONG S
      {"x\u01C5y", "\u01C6", true},  // title-case Dž folds to dž
      {"x\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", true},  // Deseret, outside the BMP
      {"e\u0301", "é", false},     // canonical equivalence is not applied
      {"😀X", "😀x", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QVString::contains(c.text, c.needle), c.expected) << c.text << " / " << c.needle;
  }
}

TEST(StringCaseFolding, ContainsAnyGoesInOrder) {
  EXPECT_TRUE(QVString::containsAny("a DOCC b", {"x", "docc"}));
  EXPECT_TRUE(QVString::containsAny("a DOCC b", {"", "B"}));
  EXPECT_FALSE(QVString::containsAny("a DOCC b", {"x", "", "c d"}));
  EXPECT_FALSE(QVString::containsAny("a DOCC b", {}));
}

TEST(StringCaseFolding, PrefixSuffixEqual) {
  using Test = bool (*)(std::string_view, std::optional<std::string_view>);
  const struct {
    const char* name;
    Test test;
    std::string text;
    std::optional<std::string> other;
    bool expected;
  } cases[] = {
      {"prefix", QVString::hasCaseInsensitivePrefix, "", "", false},
      {"prefix", QVString::hasCaseInsensitivePrefix, "abc", "", false},
      {"prefix", QVString::hasCaseInsensitivePrefix, "abc", std::nullopt, false},
      {"prefix", QVString::hasCaseInsensitivePrefix, "ABCdef", "abc", true},
      {"prefix", QVString::hasCaseInsensitivePrefix, "ABCdef", "ABCdef", true},
      {"prefix", QVString::hasCaseInsensitivePrefix, "xabc", "abc", false},
      {"prefix", QVString::hasCaseInsensitivePrefix, "ab", "abc", false},
      {"prefix", QVString::hasCaseInsensitivePrefix, "ÉCOLE", "école", true},
      {"prefix", QVString::hasCaseInsensitivePrefix, "\u212Aelvin", "KEL", true},
      {"suffix", QVString::hasCaseInsensitiveSuffix, "", "", false},
      {"suffix", QVString::hasCaseInsensitiveSuffix, "abc", std::nullopt, false},
      {"suffix", QVString::hasCaseInsensitiveSuffix, "file.PNG", ".png", true},
      {"suffix", QVString::hasCaseInsensitiveSuffix, "png.x", ".png", false},
      {"suffix", QVString::hasCaseInsensitiveSuffix, "c", "abc", false},
      {"suffix", QVString::hasCaseInsensitiveSuffix, "the \u212A", " k", true},
      {"suffix", QVString::hasCaseInsensitiveSuffix, "x😀Σ", "😀ς", true},
      {"equal", QVString::isCaseInsensitiveEqual, "", std::nullopt, false},
      {"equal", QVString::isCaseInsensitiveEqual, "", "", true},
      {"equal", QVString::isCaseInsensitiveEqual, "ABC", "abc", true},
      {"equal", QVString::isCaseInsensitiveEqual, "abc", "abcd", false},
      {"equal", QVString::isCaseInsensitiveEqual, "abcd", "abc", false},
      {"equal", QVString::isCaseInsensitiveEqual, "Straße", "STRASSE", false},
      {"equal", QVString::isCaseInsensitiveEqual, "ς", "Σ", true},
      {"equal", QVString::isCaseInsensitiveEqual, "\u212A", "k", true},
      {"equal", QVString::isCaseInsensitiveEqual, "I", "ı", false},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> other;
    if (c.other) other = *c.other;
    EXPECT_EQ(c.test(c.text, other), c.expected) << c.name << "(" << c.text << ", " << c.other.value_or("nil") << ")";
  }
}

TEST(StringCompare, CaseInsensitiveOrderByUTF16CodeUnits) {
  const struct {
    std::string text;
    std::string other;
    int expected;  // the sign
  } cases[] = {
      {"apple", "Banana", -1},
      {"Banana", "apple", 1},
      {"ABC", "abc", 0},
      {"", "", 0},
      {"", "a", -1},
      {"ab", "a", 1},
      {"Zebra", "\u00E9clair", -1},  // no collation: "é" comes after every ASCII letter
      {"\u03A3", "\u03C2", 0},  // simple case folding, as the equality test
      {"\u212A", "k", 0},
      {"Stra\u00DFe", "STRASSE", 1},  // "ß" is not "ss"
      // UTF-16 order: a character beyond the BMP (high surrogate D83D) sorts
      // before U+FF21, which its code point would follow.
      {"\U0001F600", "\uFF21", -1},
      {"\uFF21", "\U0001F600", 1},
      {"x\xFF", "x\xFE", 0},  // malformed bytes both read as U+FFFD
  };
  for (const auto& c : cases) {
    const int answer = QVString::caseInsensitiveCompare(c.text, c.other);
    EXPECT_EQ((answer > 0) - (answer < 0), c.expected) << c.text << " / " << c.other;
  }
}

TEST(StringRegex, FirstMatchWithTheFixedOptions) {
  const struct {
    std::string text;
    std::string pattern;
    QVRange expected;
  } cases[] = {
      {"Hello\nWorld", "^world$", {6, 5}},   // anchors at lines, ignoring case
      {"a\nb", "a.b", {0, 3}},               // "." crosses line breaks
      {"a\u2028b", "A.B", {0, 3}},
      {"abc", "x+", {}},
      {"é😀abc", "ABC", {3, 3}},             // UTF-16 units
      {"😀😀", "(?:\\x{1F600})$", {2, 2}},
      {"aaa", "a*?", {0, 0}},
      {"", "^$", {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QVString::rangeOfRegex(c.text, c.pattern), c.expected) << c.text << " / " << c.pattern;
  }
}

TEST(StringRegex, FirstCaptureStaysOnItsLine) {
  const struct {
    std::string text;
    std::string pattern;
    std::optional<std::string> expected;
  } cases[] = {
      {"import X\nlet pkg = Package(\n", "let (.*?) = Package", "pkg"},
      {"LET Lib = package(", "let (.*?) = Package", "Lib"},          // ignoring case
      {"let a\nb = Package(", "let (.*?) = Package", std::nullopt},  // "." stops at a line break
      {"let a = x\nlet b = Package(", "let (.*?) = Package", "b"},
      {"let  = Package(", "let (.*?) = Package", ""},                // an empty group is a group
      {"var p = Package(", "let (.*?) = Package", std::nullopt},
      {"ab", "^b", std::nullopt},
      {"a\nb", "^(b)$", "b"},                                         // anchors at lines
      {"let é😀 = Package", "let (.*?) = Package", "é😀"},
      {"let x = Package", "let .*? = Package", std::nullopt},         // no group
      {"ab", "a(x)?b", std::nullopt},                                 // the group took no part
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QVString::firstRegexCapture(c.text, c.pattern), c.expected) << c.text << " / " << c.pattern;
  }
  std::optional<std::string> capture = std::string("untouched");
  const std::string printed = captureStdout([&] { capture = QVString::firstRegexCapture("abc", "(abc"); });
  EXPECT_EQ(capture, std::nullopt);
  EXPECT_EQ(printed.rfind("Error building regex: U_REGEX_MISMATCHED_PAREN", 0), 0u) << printed;
}

TEST(StringRegex, PatternThatDoesNotCompilePrintsItsErrorAndCallStack) {
  for (const char* pattern : {"(abc", "[z-a]", "*"}) {
    QVRange range;
    const std::string printed = captureStdout([&] { range = QVString::rangeOfRegex("abc", pattern); });
    EXPECT_EQ(range, (QVRange{0, 0})) << pattern;
    EXPECT_EQ(printed.rfind("Error building regex: U_REGEX_", 0), 0u) << printed;
    const auto stack = printed.find(". Call stack: (\n    \"");
    ASSERT_NE(stack, std::string::npos) << printed;
    EXPECT_NE(printed.find(pattern), std::string::npos) << printed;
    EXPECT_GT(std::count(printed.begin() + static_cast<ptrdiff_t>(stack), printed.end(), '\n'), 2);
    EXPECT_TRUE(printed.ends_with("\"\n)\n")) << printed;
  }
  const std::string missingParen = captureStdout([] { QVString::rangeOfRegex("", "(abc"); });
  EXPECT_EQ(missingParen.rfind("Error building regex: U_REGEX_MISMATCHED_PAREN", 0), 0u) << missingParen;
}

TEST(StringRegex, CallStackListsFrames) {
  const std::string stack = QVString::callStackDescription();
  EXPECT_TRUE(stack.starts_with("(\n    \"")) << stack;
  EXPECT_TRUE(stack.ends_with("\"\n)")) << stack;
  EXPECT_GT(std::count(stack.begin(), stack.end(), '\n'), 2);
}

}  // namespace

TEST(LocalizedCompare, IgnoresCaseAndWeighsAccentsAfterLetters) {
  auto order = [](std::string_view a, std::string_view b) { return QVString::localizedCaseInsensitiveCompare(a, b); };
  EXPECT_LT(order("apple", "Banana"), 0);
  EXPECT_EQ(order("iOS", "IOS"), 0);
  EXPECT_LT(order("eclair", "éclair"), 0);
  EXPECT_LT(order("éclair", "Zebra"), 0);
  EXPECT_LT(order("macOS", "tvOS"), 0);
  EXPECT_GT(order("watchOS", "visionOS"), 0);
  EXPECT_LT(order("", "a"), 0);
}

// Lists people read are sorted as a reader expects, not by code points: case
// does not count, accents do, and a stable sort keeps ties in their order.
TEST(LocalizedCompare, StableSortsKeepTiesAndEquivalentSpellingsTie) {
  const struct {
    std::string text;
    std::string other;
    int expected;  // the sign
  } cases[] = {
      {"apple", "Banana", -1},
      {"Banana", "apple", 1},
      {"iOS", "macOS", -1},
      {"macos", "iOS", 1},
      {"watchOS", "tvOS", 1},
      {"ABC", "abc", 0},
      {"\u00C9T\u00C9", "\u00E9t\u00E9", 0},  // case only
      {"cote", "c\u00F4te", -1},              // the accent counts
      {"\u00E9clair", "Zebra", -1},           // unlike code point order
      {"Zebra", "\u00E9clair", 1},
      {"e\u0301", "\u00E9", 0},  // canonically equivalent spellings
      {"a", "ab", -1},
      {"", "", 0},
      {"", "a", -1},
      {"item2", "item10", 1},  // no numeric ordering
  };
  for (const auto& c : cases) {
    const int answer = QVString::localizedCaseInsensitiveCompare(c.text, c.other);
    EXPECT_EQ((answer > 0) - (answer < 0), c.expected) << c.text << " / " << c.other;
  }
  std::vector<std::string> names = {"beta", "Alpha", "ALPHA", "alpha", "\u00C1lpha"};
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return QVString::localizedCaseInsensitiveCompare(a, b) < 0;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "ALPHA", "alpha", "\u00C1lpha", "beta"}));
}
