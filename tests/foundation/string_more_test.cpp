// The further string helpers: full-text-search keys, one-line cutting and
// formatting helpers, markers, overlap, edit distance, package names and
// line limits.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <optional>
#include <string>
#include <vector>

#include "fixtures/StdoutCapture.h"
#include "foundation/QVStringMore.h"

using namespace QVString;

namespace {

// One row of a table of one-line examples: what was called, its answer and
// the answer expected.
struct Example {
  // got is filled when the table is built, before any check runs; the optional lets plain-string
  // answers share the table with answers that may be nullopt.
  std::string call;
  std::optional<std::string> got;
  std::optional<std::string> expected;
};

// The call label goes into the trace, so a failure names its example.
void checkExamples(const std::vector<Example>& examples) {
  for (const Example& e : examples) {
    SCOPED_TRACE(e.call);
    EXPECT_EQ(e.got, e.expected);
  }
}

// After lowercasing, ASCII letters, digits and the blank stay and other units are written as
// numbers in backquotes, so "." becomes `46` and each half of an emoji gets its own number.
// FTSPrefix drops the last unit, and allFTSSuffixes joins with blanks each suffix from the second
// unit on: "b c", " c" and "c" make "b c  c c".
TEST(StringFTS, LowerCasesAndWritesEveryOtherCodeUnitAsANumber) {
  const struct {
    std::string text, replaced, prefix, suffixes;
  } cases[] = {
      {"", "", "", ""},
      {"x", "x", "", ""},
      {"Ab c", "ab c", "ab ", "b c  c c"},
      {"a.b", "a`46`b", "a`46`", "`46`b b"},
      {"A_1\t", "a`95`1`9`", "a`95`1", "`95`1`9` 1`9` `9`"},
      {"\u2764", "`32`", "", ""},                 // written as a blank's number
      {"\u2764\u2764", "`32``32`", "`32`", "`32`"},
      {"É", "`233`", "", ""},                     // lower-cased first
      {"\u0130", "i`775`", "", ""},               // full mapping: "i" and a combining dot
      {"😀", "`55357``56832`", "`55357`", "`56832`"},  // per code unit, ASCII out
      {"a😀", "a`55357``56832`", "a`55357`", "`55357``56832` `56832`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(stringByReplacingSpecialFTSCharacters(c.text), c.replaced);
    EXPECT_EQ(FTSPrefix(c.text), c.prefix);
    EXPECT_EQ(allFTSSuffixes(c.text), c.suffixes);
  }
}

// firstComponent splits at blanks but not tabs, and a leading blank gives an empty part.
// tagFromTagQuery drops two units, a cut inside a pair moving to its start. characterBeforeSuffix
// matches case and rejects an empty suffix. trimNewline strips line breaks, U+2028 included, but
// keeps blanks. stringByRemovingWhitespaces removes only the plain blank.
// stringByClearingCharactersFromSet removes the run of members starting at its index, if any.
TEST(StringMore, CuttingAndTesting) {
  checkExamples({
      {"firstComponent 'init with: x'", firstComponentSeparatedByWhitespace("init with: x"), "init"},
      {"firstComponent 'single'", firstComponentSeparatedByWhitespace("single"), "single"},
      {"firstComponent tab", firstComponentSeparatedByWhitespace("\tx y"), "\tx"},
      {"firstComponent leading blank", firstComponentSeparatedByWhitespace(" lead"), ""},
      {"tagFromTagQuery 't:swift'", tagFromTagQuery("t:swift"), "swift"},
      {"tagFromTagQuery short", tagFromTagQuery("t"), ""},
      {"tagFromTagQuery inside a pair", tagFromTagQuery("a😀b"), "😀b"},
      {"tagFromTagQuery after a pair", tagFromTagQuery("😀x"), "x"},
      {"characterBeforeSuffix", characterBeforeSuffix("Foo*", "*"), "o"},
      {"characterBeforeSuffix whole", characterBeforeSuffix("*", "*"), ""},
      {"characterBeforeSuffix absent", characterBeforeSuffix("Foo", "*"), std::nullopt},
      {"characterBeforeSuffix case", characterBeforeSuffix("aB", "b"), std::nullopt},
      {"characterBeforeSuffix empty suffix", characterBeforeSuffix("ab", ""), std::nullopt},
      {"characterBeforeSuffix pair", characterBeforeSuffix("a😀**", "**"), "😀"},
      {"removePrefixIfExists", removePrefixIfExists("NSString", "NS"), "String"},
      {"removePrefixIfExists case", removePrefixIfExists("nsString", "NS"), "nsString"},
      {"substringFromCaseInsensitiveString", substringFromCaseInsensitiveString("Key=Value", "KEY="), "Value"},
      {"substringFromCaseInsensitiveString absent", substringFromCaseInsensitiveString("abc", "x"), "abc"},
      {"trimNewline", trimNewline("\n\r a \n\u2028"), " a "},
      {"stringByRemovingWhitespaces", stringByRemovingWhitespaces("a b\tc\u00A0d  "), "ab\tc\u00A0d"},
      {"stringByDeletingSymbols", stringByDeletingSymbols("a-b_c 1é!\u0301"), "abc1é\u0301"},
      {"stringByRemovingSymbols", stringByRemovingSymbols("x.y"), "xy"},
      {"firstChar pair", firstChar("😀a"), "😀"},
      {"firstChar empty", firstChar(""), ""},
      {"firstChar malformed", firstChar("\xFF"), "\uFFFD"},
      {"formatPlural 1", formatPlural("page", 1), "page"},
      {"formatPlural 0", formatPlural("page", 0), "pages"},
      {"formatPlural -1", formatPlural("page", -1), "pages"},
      {"lowercaseString", lowercaseString("ÀB\u03a3"), "àbς"},
      {"uppercaseString", uppercaseString("straße"), "STRASSE"},
      {"stringByMakingFirstCharUppercase", stringByMakingFirstCharUppercase("abc"), "Abc"},
      {"stringByMakingFirstCharUppercase sharp s", stringByMakingFirstCharUppercase("ßa"), "SSa"},
      {"stringByMakingFirstCharUppercase pair", stringByMakingFirstCharUppercase("😀a"), "😀a"},
      {"capitalizeFirstWord", capitalizeFirstWord("hELLO wORLD"), "Hello wORLD"},
      {"capitalizeFirstWord sharp s", capitalizeFirstWord("ßX y"), "Ssx y"},
      {"capitalizeFirstWord leading blank", capitalizeFirstWord(" ab"), " ab"},
      {"stringByClearingCharactersFromSet",
       stringByClearingCharactersFromSet("ab \t cd", QVCharacterSet::whitespace(), 2), "abcd"},
      {"stringByClearingCharactersFromSet no member",
       stringByClearingCharactersFromSet("ab cd", QVCharacterSet::whitespace(), 0), "ab cd"},
      {"stringByClearingCharactersFromSet past the end",
       stringByClearingCharactersFromSet("ab ", QVCharacterSet::whitespace(), 9), "ab "},
      {"stringByClearingCharactersFromSet negative",
       stringByClearingCharactersFromSet(" ab", QVCharacterSet::whitespace(), -1), " ab"},
  });
}

TEST(StringMore, SmallFormats) {
  // Wildcards go around every character, an escape stays with what it escapes and a trailing
  // escape is doubled. Hyphen case writes each capital as a hyphen and its lower case, so a
  // leading capital gives a leading hyphen. Numbering is dropped for numbers, a letter with a dot
  // or Appendix and its letter in any case, but not for a bare capital or a number alone.
  checkExamples({
      {"bytes 0", stringByFormattingBytes(0), "0/0 KB"},
      {"bytes negative", stringByFormattingBytes(-5), "0/0 KB"},
      {"bytes 512", stringByFormattingBytes(512), "0.50 KB"},
      {"bytes 1 MiB", stringByFormattingBytes(1024 * 1024), "1024.00 KB"},
      {"bytes 1.5 MiB", stringByFormattingBytes(1536 * 1024), "1.50 MB"},
      {"bytes 2048 TiB", stringByFormattingBytes(int64_t{2048} << 40), "2048.00 TB"},
      {"URLEncodedString_ch", URLEncodedString_ch("a b&c/é~-._"), "a+b%26c%2F%C3%A9~-._"},
      {"URLEncodedString_ch high byte", URLEncodedString_ch("\xFF\x01"), "%FF%01"},
      {"regex escape", stringByEscapingRegExSpecialCharacters("a.b\\d(x)"), "a\\.b\\\\d\\(x\\)"},
      {"regex escape all", stringByEscapingRegExSpecialCharacters("{}[]()^$.|*+?-"),
       "\\{\\}\\[\\]\\(\\)\\^\\$\\.\\|\\*\\+\\?-"},
      {"wildcards", stringByAddingWildcardsEverywhere("abc", U'\\'), "%a%b%c%"},
      {"wildcards escape", stringByAddingWildcardsEverywhere("a\\_b", U'\\'), "%a%\\_%b%"},
      {"wildcards pair", stringByAddingWildcardsEverywhere("😀x", U'\\'), "%😀%x%"},
      {"wildcards empty", stringByAddingWildcardsEverywhere("", U'\\'), "%"},
      {"wildcards trailing escape", stringByAddingWildcardsEverywhere("a\\", U'\\'), "%a%\\\\%"},
      {"hyphen case", stringByConvertingCamelCaseToHyphenCase("fooBar"), "foo-bar"},
      {"hyphen case leading capital", stringByConvertingCamelCaseToHyphenCase("FooBar"), "-foo-bar"},
      {"hyphen case acronym", stringByConvertingCamelCaseToHyphenCase("URL"), "-u-r-l"},
      {"hyphen case accents", stringByConvertingCamelCaseToHyphenCase("ÉtéX"), "-été-x"},
      {"toc number", stringByRemovingTableOfContentsNumbering("1.2 Intro"), "Intro"},
      {"toc letter", stringByRemovingTableOfContentsNumbering("A. Basics of it"), "Basics of it"},
      {"toc appendix", stringByRemovingTableOfContentsNumbering("Appendix B Tools"), "Tools"},
      {"toc appendix case", stringByRemovingTableOfContentsNumbering("APPENDIX C: Tools x"), "Tools x"},
      {"toc plain", stringByRemovingTableOfContentsNumbering("Intro"), "Intro"},
      {"toc capital without dot", stringByRemovingTableOfContentsNumbering("B Tools"), "B Tools"},
      {"toc number alone", stringByRemovingTableOfContentsNumbering("12"), "12"},
      {"encode empty", encode(""), ""},
      {"encode 1", encode("f"), "Zg=="},
      {"encode 2", encode("fo"), "Zm8="},
      {"encode 3", encode("foo"), "Zm9v"},
      {"encode high bytes", encode(std::string("\xFF\x00\xFE", 3)), "/wD+"},
  });
}

// An address needs a last part of two or more letters, so "c" and "c1" fail, and a trailing blank,
// a line break or an underscore in the domain also fail.
TEST(StringMore, Predicates) {
  const struct {
    std::string text;
    bool email;
  } emails[] = {
      {"a@b.cd", true},      {"A@B.CD", true},      {"a.b+c@d-e.f.gh", true}, {"a@b.c", false},
      {"a@b.cd ", false},    {"@b.cd", false},      {"a@b_c.de", false},      {"x\n@b.cd", false},
      {"a@b.c1", false},     {"", false},
  };
  for (const auto& e : emails) EXPECT_EQ(isValidEmail(e.text), e.email) << e.text;

  // Type names match exactly, case included, so "module" is neither kind.
  for (const char* type : {"Category", "Library", "Package", "Module", "File", "Namespace"}) {
    EXPECT_TRUE(isPackageType(type)) << type;
    EXPECT_FALSE(isClassType(type)) << type;
  }
  for (const char* type : {"Class", "Element", "Tag", "Trait", "Object"}) {
    EXPECT_TRUE(isClassType(type)) << type;
    EXPECT_FALSE(isPackageType(type)) << type;
  }
  EXPECT_FALSE(isPackageType("module"));
  EXPECT_FALSE(isClassType(""));

  // Texts with no letters pass both case tests, and "1a" passes both first-character tests.
  EXPECT_TRUE(isLowercase("abc 1"));
  EXPECT_TRUE(isLowercase("123"));  // no letters
  EXPECT_TRUE(isLowercase("ß"));
  EXPECT_FALSE(isLowercase("aBc"));
  EXPECT_TRUE(isUppercase("ABC"));
  EXPECT_TRUE(isUppercase("123"));
  EXPECT_FALSE(isUppercase("ß"));  // its upper-case form is "SS"
  EXPECT_TRUE(firstCharIsUppercase("Abc"));
  EXPECT_FALSE(firstCharIsUppercase("abc"));
  EXPECT_TRUE(firstCharIsLowercase("abC"));
  EXPECT_TRUE(firstCharIsUppercase("1a"));
  EXPECT_TRUE(firstCharIsLowercase("1a"));

  // The texts agree when they end in the same count of the given character, zero included; the
  // emoji row counts whole characters.
  EXPECT_TRUE(hasSameLastCharactersWithString("a**", "b**", U'*'));
  EXPECT_FALSE(hasSameLastCharactersWithString("a*", "b**", U'*'));
  EXPECT_FALSE(hasSameLastCharactersWithString("a*", "b", U'*'));
  EXPECT_TRUE(hasSameLastCharactersWithString("a", "b", U'*'));
  EXPECT_TRUE(hasSameLastCharactersWithString("😀😀", "x😀😀", U'😀'));

  EXPECT_TRUE(containsRegex("Hello World", "w.rld"));
  EXPECT_TRUE(containsRegex("abc", "^"));  // an empty match at 0 is a match
  EXPECT_FALSE(containsRegex("abc", "x"));
  bool broken = true;
  const std::string printed = vantel::test::captureStdout([&] { broken = containsRegex("abc", "(unclosed"); });
  EXPECT_FALSE(broken);  // the {0, 0} of a pattern that does not compile is no match
  EXPECT_TRUE(printed.starts_with("Error building regex: ")) << printed;
  // Both containment checks ignore case; objectContainingSelfInArray answers the first element
  // that contains the text.
  EXPECT_TRUE(isContainedByAny("bar", {"x", "FOOBAR"}));
  EXPECT_FALSE(isContainedByAny("bar", {}));
  EXPECT_EQ(objectContainingSelfInArray("bar", {"x", "FooBar", "bar"}), "FooBar");
  EXPECT_EQ(objectContainingSelfInArray("bar", {"x"}), std::nullopt);
}

// Matches do not overlap, so "aaaa" holds two "aa". With Anchored the count runs only while
// matches follow each other from the start: in "xXyx" the x at 0 and X at 1 count and the y ends
// the run, giving 2.
TEST(StringMore, CountsAndRanges) {
  EXPECT_EQ(countOccurrencesOfString("aaaa", "aa", QVSearchNone), 2);
  EXPECT_EQ(countOccurrencesOfString("aaa", "aa", QVSearchBackwards), 1);
  EXPECT_EQ(countOccurrencesOfString("AaA", "a", QVSearchCaseInsensitive), 3);
  EXPECT_EQ(countOccurrencesOfString("abab", "AB", QVSearchNone), 0);
  EXPECT_EQ(countOccurrencesOfString("xXyx", "x", QVSearchCaseInsensitive | QVSearchAnchored), 2);
  EXPECT_EQ(countOccurrencesOfString("abc", "", QVSearchNone), 0);

  // The count is of lines, one more than the breaks: CR LF counts as two, so "a\r\nb" gives 3, and
  // a trailing newline adds an empty line.
  const struct {
    std::string text;
    int64_t pieces;
  } newlines[] = {{"", 1}, {"a", 1}, {"a\nb", 2}, {"a\r\nb", 3}, {"a\u2028b\u0085c", 3}, {"a\n", 2}};
  for (const auto& c : newlines) EXPECT_EQ(countNewLines(c.text), c.pieces) << c.text;

  // Matches ignore case and are located in UTF-16 units: in "😀x😀X" each emoji takes two units,
  // putting the matches at 2 and 5.
  EXPECT_EQ(rangesOfString("aXbxX", "x"), (std::vector<QVRange>{{1, 1}, {3, 1}, {4, 1}}));
  EXPECT_EQ(rangesOfString("😀x😀X", "x"), (std::vector<QVRange>{{2, 1}, {5, 1}}));
  EXPECT_EQ(rangesOfString("xxx", "xx"), (std::vector<QVRange>{{0, 2}}));
  EXPECT_TRUE(rangesOfString("abc", "").empty());

  // One index per matching unit, so a member that is a pair yields both its units, 2 and 3.
  EXPECT_EQ(rangesOfCharactersFromSet("a1😀2", QVCharacterSet::decimalDigits()), (std::vector<int64_t>{1, 4}));
  EXPECT_EQ(rangesOfCharactersFromSet("a1😀2", QVCharacterSet::withCharacters("😀")), (std::vector<int64_t>{2, 3}));

  // Deleted runs are appended after what the vector held, located in the original text: "12" at
  // {1, 2}, the pair at 3 and 4, "3" at 5 and "4" at 7.
  std::vector<QVRange> removed{{99, 1}};
  EXPECT_EQ(stringByDeletingCharactersInSet("a12😀3b4", QVCharacterSet::decimalDigits(), &removed), "a😀b");
  EXPECT_EQ(removed, (std::vector<QVRange>{{99, 1}, {1, 2}, {5, 1}, {7, 1}}));
  EXPECT_EQ(stringByRemovingCharactersInSet("a-b", QVCharacterSet::withCharacters("-")), "ab");
}

// When the end marker is missing, a true last argument gives nullopt and false gives the text
// unchanged; an empty pair still takes the new text.
TEST(StringMore, Markers) {
  EXPECT_EQ(stringByReplacingSubstringBetweenString("x<B>old</B>y", "<b>", "</b>", "new", false), "x<B>new</B>y");
  EXPECT_EQ(stringByReplacingSubstringBetweenString("x<b>old", "<b>", "</b>", "new", true), std::nullopt);
  EXPECT_EQ(stringByReplacingSubstringBetweenString("x<b>old", "<b>", "</b>", "new", false), "x<b>old");
  EXPECT_EQ(stringByReplacingSubstringBetweenString("<b></b>", "<b>", "</b>", "in", true), "<b>in</b>");
  // The options steer the start-marker search, so Backwards replaces the inside of the last pair.
  EXPECT_EQ(stringByReplacingSubtringBetweenString("<b>1</b><b>2</b>", "<b>", "</b>", "X", QVSearchBackwards, true),
            "<b>1</b><b>X</b>");
  EXPECT_EQ(stringByReplacingSubtringBetweenString("a[1]", "[", "]", "", QVSearchNone, true), "a[]");

  // Each closed pair is collected in order, an empty one included; the unclosed "[c" is dropped.
  EXPECT_EQ(allOccurrencesOfSubstringsBetweenString("[a][b]x[][c", "[", "]"),
            (std::vector<std::string>{"a", "b", ""}));
  EXPECT_TRUE(allOccurrencesOfSubstringsBetweenString("abc", "[", "]").empty());

  // The start marker opens the first level whatever its text, as the comment row shows; tags named
  // tag then open and close levels, case ignored and a blank before ">" allowed, while "<divider>"
  // and "<p/>" do not count. The end location is one past the closing ">", so "😀<b>x</b>" gives 2
  // and 10. With no balanced end or an empty tag, the answer is nullopt and both locations read
  // -1.
  const struct {
    std::string text, start, tag;
    std::optional<std::string> span;
    int64_t startLocation, endLocation;
  } spans[] = {
      {"a<div id=x><div>in</div></div>tail", "<div id=x>", "div", "<div id=x><div>in</div></div>", 1, 30},
      {"<DIV id=x>a</div >b", "<div id=X>", "div", "<DIV id=x>a</div >", 0, 18},
      {"<p a><p/>x</p>", "<p a>", "p", "<p a><p/>x</p>", 0, 14},
      {"<!-- m --><b>x</b></div>rest", "<!-- m -->", "div", "<!-- m --><b>x</b></div>", 0, 24},
      {"<div x><divider></divider></div>", "<div x>", "div", "<div x><divider></divider></div>", 0, 32},
      {"😀<b>x</b>", "<b>", "b", "<b>x</b>", 2, 10},
      {"<div x><div></div>", "<div x>", "div", std::nullopt, -1, -1},
      {"<div x>a</div", "<div x>", "div", std::nullopt, -1, -1},
      {"<div>", "<span>", "div", std::nullopt, -1, -1},
      {"<div>x</div>", "<div>", "", std::nullopt, -1, -1},
  };
  for (const auto& s : spans) {
    SCOPED_TRACE(s.text);
    int64_t startLocation = -1, endLocation = -1;
    EXPECT_EQ(substringBeginningAtString(s.text, s.start, s.tag, &startLocation, &endLocation), s.span);
    EXPECT_EQ(startLocation, s.startLocation);
    EXPECT_EQ(endLocation, s.endLocation);
  }
}

// The intersection is the longest end of the first text that begins the second, and the union is
// the first text plus the rest of the second. Worked: "abcde" ends in "cde", which begins "cdefg",
// so the union adds only "fg".
TEST(StringMore, OverlapAndDistance) {
  const struct {
    std::string text, other, intersection, unionText;
  } overlaps[] = {
      {"abcde", "cdefg", "cde", "abcdefg"}, {"abc", "xyz", "", "abcxyz"},    {"aaa", "aaaa", "aaa", "aaaa"},
      {"abc", "", "", "abc"},               {"", "abc", "", "abc"},          {"xé", "éy", "é", "xéy"},
      {"abab", "abab", "abab", "abab"},     {"aabaab", "aab", "aab", "aabaab"},
  };
  for (const auto& o : overlaps) {
    SCOPED_TRACE(o.text + " / " + o.other);
    EXPECT_EQ(stringByIntersectingWithString(o.text, o.other), o.intersection);
    EXPECT_EQ(stringByFormingUnionWithString(o.text, o.other), o.unionText);
  }

  // The distance ignores case and counts UTF-16 units, so the emoji against "x" costs 2, and an
  // empty text on either side gives 0. With a limit of 3, an answer of 3 or more comes back as 99,
  // while "abc" to "abcde" stays 2.
  EXPECT_EQ(distanceFromString("kitten", "sitting"), 3.0f);
  EXPECT_EQ(distanceFromString("Flaw", "lawn"), 2.0f);
  EXPECT_EQ(distanceFromString("ABC", "abc"), 0.0f);
  EXPECT_EQ(distanceFromString("", "abc"), 0.0f);
  EXPECT_EQ(distanceFromString("abc", ""), 0.0f);
  EXPECT_EQ(distanceFromString("😀", "x"), 2.0f);  // code units
  EXPECT_EQ(snippetDistanceFromString("kitten", "sitting"), 3.0f);
  EXPECT_EQ(distanceFromString("abc", "abcdef", 3), 99.0f);
  EXPECT_EQ(distanceFromString("abcdef", "abc", 3), 99.0f);
  EXPECT_EQ(distanceFromString("abc", "abcde", 3), 2.0f);
  EXPECT_EQ(smallestOf(3, -1, 2), -1);
}

TEST(StringMore, DistanceOfLongTextsNeedsLittleMemory) {
  // A full matrix of these two texts would take 144 MB at the least; two rows
  // take some kilobytes.
  const std::string a(6000, 'a');
  std::string b(6000, 'a');
  b[3000] = 'b';
  b.back() = 'c';
  // ru_maxrss is the peak resident size so far, so its growth across the call bounds the extra
  // memory the call needed; the edits at 3000 and at the end make the distance 2.
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ(distanceFromString(a, b), 2.0f);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 40 * 1024);  // kilobytes
}

// Delimiters inside parentheses are not split on, however deep. The package prefix is matched
// ignoring case and removed with its delimiter, and the common package is the shared run of
// leading components. shortenJavaMethod drops qualifiers and generic arguments, nested ones too,
// but keeps array brackets and varargs.
TEST(StringPackages, ComponentsOfDelimitedNames) {
  checkExamples({
      {"last", lastPackageComponent("a.b.C", "."), "C"},
      {"last with arguments", lastPackageComponent("a.b.c(x.y, z.w)", "."), "c(x.y, z.w)"},
      {"last nested arguments", lastPackageComponent("a.b(c.d(e.f))", "."), "b(c.d(e.f))"},
      {"last single", lastPackageComponent("C", "."), "C"},
      {"last other delimiter", lastPackageComponent("A::B::C", "::"), "C"},
      {"last two", lastTwoPackageComponents("a.b.C", "."), "b.C"},
      {"last two single", lastTwoPackageComponents("C", "."), "C"},
      {"last two with arguments", lastTwoPackageComponents("a.b.c(x.y)", "."), "b.c(x.y)"},
      {"last unbalanced", lastPackageComponent("a.b)", "."), "b)"},
      {"delete last", stringByDeletingLastPackageComponent("a.b.C", "."), "a.b"},
      {"delete last with arguments", stringByDeletingLastPackageComponent("a.b.c(x.y)", "."), "a.b"},
      {"delete last single", stringByDeletingLastPackageComponent("C", "."), std::nullopt},
      {"depending on package", packageComponentsDependingOnPackage("com.Example.Foo", "COM.example"), "Foo"},
      {"depending on other package", packageComponentsDependingOnPackage("org.x", "com"), "org.x"},
      {"depending on the package itself", packageComponentsDependingOnPackage("com", "com"), ""},
      {"depending on no package", packageComponentsDependingOnPackage("com.x", ""), "com.x"},
      {"common", commonPackageInStringArray({"a.b.C", "a.b.D", "a.b.e.F"}, "."), "a.b"},
      {"common none", commonPackageInStringArray({"a.C", "b.D"}, "."), ""},
      {"common one", commonPackageInStringArray({"a.b.C(x.y)"}, "."), "a.b"},
      {"common empty", commonPackageInStringArray({}, "."), ""},
      {"java generics", shortenJavaMethod("m(java.util.List<java.lang.String>, int)"), "m(List, int)"},
      {"java names", shortenJavaMethod("sort(java.util.List<T> list, java.util.Comparator<? super T> c)"),
       "sort(List list, Comparator c)"},
      {"java nested generics", shortenJavaMethod("put(java.util.Map<K, java.util.List<V>> m)"), "put(Map m)"},
      {"java arrays and varargs", shortenJavaMethod("f(java.lang.String[] a, java.lang.Object... rest)"),
       "f(String[] a, Object... rest)"},
      {"java no parameters", shortenJavaMethod("run()"), "run()"},
      {"java no list", shortenJavaMethod("plain"), "plain"},
  });
}

// CR LF counts as two breaks and kept lines are joined by "\n", so the first two lines of "a\r\nb"
// give "a\n". A limit at or above the line count returns the text unchanged, zero an empty text,
// and a negative limit the whole text.
TEST(StringLines, LimitsKeepTheFirstOrLastLines) {
  const struct {
    std::string text;
    int64_t lines;
    std::string first, last;
  } cases[] = {
      {"a\nb\nc", 2, "a\nb", "b\nc"},
      {"a\nb\nc", 3, "a\nb\nc", "a\nb\nc"},
      {"a\r\nb", 2, "a\n", "\nb"},  // CR LF makes two breaks
      {"a\r\nb", 3, "a\r\nb", "a\r\nb"},
      {"a\rb\u2029c", 1, "a", "c"},
      {"a\nb", 0, "", ""},
      {"a\nb", -1, "a\nb", "a\nb"},
      {"", 1, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.lines));
    EXPECT_EQ(stringByLimitingLinesTo(c.text, c.lines), c.first);
    EXPECT_EQ(stringByBackwardsLimitingLinesTo(c.text, c.lines), c.last);
  }

  // Here CR LF is one break, unlike the limits above; a trailing break adds no empty line, and an
  // empty text never calls the block.
  std::vector<std::u16string> lines;
  qvEnumerateLinesOfCharacters(u"a\r\nb\rc\n\nd", [&](std::u16string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"a", u"b", u"c", u"", u"d"}));
  lines.clear();
  qvEnumerateLinesOfCharacters(u"x\n", [&](std::u16string_view line) { lines.emplace_back(line); });
  qvEnumerateLinesOfCharacters(u"", [&](std::u16string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"x"}));
}

// A malformed byte reaches the block as U+FFFD, in both directions.
TEST(StringLetters, PiecesNeverSplitASurrogatePair) {
  std::vector<std::string> forwards, backwards;
  enumerateLettersUsingBlock("a😀\xFF" "b", [&](std::string_view letter) { forwards.emplace_back(letter); });
  reverseEnumerateLettersUsingBlock("a😀\xFF" "b", [&](std::string_view letter) { backwards.emplace_back(letter); });
  EXPECT_EQ(forwards, (std::vector<std::string>{"a", "😀", "\uFFFD", "b"}));
  EXPECT_EQ(backwards, (std::vector<std::string>{"b", "\uFFFD", "😀", "a"}));

  // The random text holds only lower-case ASCII letters, and a length of zero or below gives an
  // empty text.
  std::string random = randomStringWithLength(32);
  EXPECT_EQ(random.size(), 32u);
  EXPECT_EQ(random.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
  EXPECT_EQ(randomStringWithLength(0), "");
  EXPECT_EQ(randomStringWithLength(-3), "");
}

}  // namespace
