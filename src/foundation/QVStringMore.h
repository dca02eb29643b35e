#pragma once
// The further string helpers: full-text-search keys, package names, line
// limits, text-editing ranges, paths, URLs and small text utilities. They
// follow the conventions of QVString.h: UTF-8 text, UTF-16 code units for
// every index, length, range and count, absence told by nullopt, by the
// unchanged text or by the not-found range. Ranges past the text are
// clipped; an empty search text is never found.
//
// Decided for Linux, where text is UTF-8: UTF-8 cannot hold a lone surrogate,
// so helpers that hand out pieces of text (firstChar, the letter
// enumerations, characterBeforeSuffix, tagFromTagQuery,
// stringByMakingFirstCharUppercase, stringByAddingWildcardsEverywhere) never
// split a surrogate pair: a character outside the BMP is one piece. Helpers
// whose output is ASCII (the full-text-search escapes) still work per code
// unit, so such a character gives the numbers of its two surrogates.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QVString.h"
#include "foundation/QVStringCase.h"

namespace QVString {

// ---- full-text-search keys ----

// Lower-cases the text, then keeps 0-9, a-z and the blank and writes every
// other UTF-16 code unit as its decimal value between backquotes ("`46`" for
// "."); U+2764 is written as "`32`". The answer is ASCII.
std::string stringByReplacingSpecialFTSCharacters(std::string_view text);
// All but the last code unit, as above; empty for texts of fewer than two.
std::string FTSPrefix(std::string_view text);
// The suffixes beginning at code unit 1, 2, ... up to the last, joined by
// blanks, as above; empty for texts of fewer than two code units.
std::string allFTSSuffixes(std::string_view text);

// ---- removing characters ----

std::string stringByDeletingCharactersInSet(std::string_view text, const QVCharacterSet& set);
inline std::string stringByRemovingCharactersInSet(std::string_view text, const QVCharacterSet& set) {
  return stringByDeletingCharactersInSet(text, set);
}
// The same, appending to `removedRanges` each removed run of members, as a
// range of the original text, in ascending order.
std::string stringByDeletingCharactersInSet(std::string_view text, const QVCharacterSet& set,
                                            std::vector<QVRange>* removedRanges);
// Without every character that is not alphanumeric (letters, marks, digits).
std::string stringByDeletingSymbols(std::string_view text);
inline std::string stringByRemovingSymbols(std::string_view text) { return stringByDeletingSymbols(text); }
// Without every blank (U+0020).
std::string stringByRemovingWhitespaces(std::string_view text);
// Removes the run of members of `set` that begins at `location`; the text
// itself when the character there is no member or the location is past the
// end.
std::string stringByClearingCharactersFromSet(std::string_view text, const QVCharacterSet& set, int64_t location);

// ---- cutting and testing ----

// The text before the first blank (U+0020); the text itself without one.
std::string firstComponentSeparatedByWhitespace(std::string_view text);
// The text from code unit 2 on (the empty text for shorter texts).
std::string tagFromTagQuery(std::string_view text);
// The one character before `suffix` when the text ends with it
// (case-sensitive); the empty text when the text is the suffix; nullopt
// when it does not end with it (or the suffix is empty).
std::optional<std::string> characterBeforeSuffix(std::string_view text, std::string_view suffix);
// True when both texts end in equally long runs of `charToCompare` (also
// when neither ends in it).
bool hasSameLastCharactersWithString(std::string_view text, std::string_view other, char32_t charToCompare);
// Non-overlapping occurrences found with `options` (Backwards counts from
// the end; Anchored counts only a run of them at the start, or end).
int64_t countOccurrencesOfString(std::string_view text, std::string_view needle, QVSearchOptions options);
// The number of pieces the line-break characters cut the text into: "a\nb"
// is 2, "" is 1, and CR LF counts as two breaks ("a\r\nb" is 3).
int64_t countNewLines(std::string_view text);
// The text after the first case-insensitive occurrence of `marker`; the text
// itself when absent.
std::string substringFromCaseInsensitiveString(std::string_view text, std::string_view marker);
// The text without `prefix` when it begins with it (case-sensitive).
std::string removePrefixIfExists(std::string_view text, std::string_view prefix);
// The text without line breaks at both ends (blanks stay).
std::string trimNewline(std::string_view text);
// True when `pattern` (as rangeOfRegex compiles it) matches somewhere; false
// for a pattern that does not compile (after rangeOfRegex's diagnostic).
bool containsRegex(std::string_view text, std::string_view pattern);
// True when the whole text matches ".+@([A-Za-z0-9-]+\.)+[A-Za-z]{2}[A-Za-z]*",
// case-sensitive ("." does not match a line break).
bool isValidEmail(std::string_view text);
// True when some element of `array` contains the text (QVString::contains).
bool isContainedByAny(std::string_view text, const std::vector<std::string>& array);
// The first element of `array` that contains the text.
std::optional<std::string> objectContainingSelfInArray(std::string_view text, const std::vector<std::string>& array);
// The ranges of all non-overlapping case-insensitive occurrences, in order.
std::vector<QVRange> rangesOfString(std::string_view text, std::string_view needle);
// The indexes of all code units belonging to `set` (both units of a member
// outside the BMP), ascending.
std::vector<int64_t> rangesOfCharactersFromSet(std::string_view text, const QVCharacterSet& set);

// ---- between markers ----

// Replaces the text between `start` and `end` (found as by
// substringBetweenString: both case-insensitive, the first end marker after
// the first start marker) with `replacement`, keeping the markers. When the
// markers are not found: nullopt when `returnNil`, else the text itself.
std::optional<std::string> stringByReplacingSubstringBetweenString(std::string_view text, std::string_view start,
                                                                   std::string_view end,
                                                                   std::string_view replacement, bool returnNil);
// The same, the start marker searched with `options` (plus case-insensitive).
std::optional<std::string> stringByReplacingSubtringBetweenString(std::string_view text, std::string_view start,
                                                                  std::string_view end,
                                                                  std::string_view replacement,
                                                                  QVSearchOptions options, bool returnNil);
// Every text between a start and the next end marker (as above), going on
// after each end marker, in order.
std::vector<std::string> allOccurrencesOfSubstringsBetweenString(std::string_view text, std::string_view start,
                                                                 std::string_view end);
// The span from the start marker (case-insensitive) through the closing tag
// that matches it: every "<tag" opening (not "<tag/>") after the marker's
// start raises the depth, every "</tag>" lowers it, and the closing tag that
// brings it to zero ends the span (so a marker that is not itself an opening
// tag ends at the first closing tag at its level). Tag names compare
// case-insensitively. nullopt when the marker is absent or never closed.
// `startLocation` gets where the marker begins, `endLocation` where the
// closing tag ends (either may be null; set only on success).
std::optional<std::string> substringBeginningAtString(std::string_view text, std::string_view start,
                                                      std::string_view tag, int64_t* startLocation,
                                                      int64_t* endLocation);

// ---- overlap ----

// The longest beginning of `other` that the text ends with; empty when none.
std::string stringByIntersectingWithString(std::string_view text, std::string_view other);
// The text followed by `other`, their overlap (as above) written once.
std::string stringByFormingUnionWithString(std::string_view text, std::string_view other);

// ---- edit distance ----

// The Levenshtein distance between the lower-cased texts, in UTF-16 code
// units; 0 when either text is empty. Memory grows with the shorter text only.
float distanceFromString(std::string_view text, std::string_view other);
inline float snippetDistanceFromString(std::string_view text, std::string_view other) {
  return distanceFromString(text, other);
}
// The distance when the lengths differ by less than `dummyLimit`; 99 otherwise.
float distanceFromString(std::string_view text, std::string_view other, int64_t dummyLimit);
int32_t smallestOf(int32_t a, int32_t b, int32_t c);

// ---- lines ----

// Only the last (or first) `lines` lines, split at every line-break
// character as countNewLines counts them (so CR LF leaves an empty line) and
// joined with "\n"; the text itself when it has no more. 0 lines give the
// empty text; a negative count reads as a huge one.
std::string stringByBackwardsLimitingLinesTo(std::string_view text, int64_t lines);
std::string stringByLimitingLinesTo(std::string_view text, int64_t lines);
// Calls `block` with each line of a UTF-16 buffer, without its end (CR, LF or
// CR LF); a last line without an end is passed too, an empty buffer passes
// nothing.
void qvEnumerateLinesOfCharacters(std::u16string_view characters,
                                  const std::function<void(std::u16string_view line)>& block);

// ---- text editing ----
// Lines end at LF, CR, CR LF, U+0085, U+2028 or U+2029; locations are
// clipped to the text.

// Where the line holding `range.location` begins.
int64_t lineStartForRange(std::string_view text, QVRange range);
// The blanks and tabs at the start of that line (length 0 when none).
QVRange rangeOfWhitespaceStringAtBeginningOfLineForRange(std::string_view text, QVRange range);
QVRange rangeOfWhitespaceStringAtBeginningOfLineForRange(std::string_view text, QVRange range,
                                                         std::string* substring);
// The first run of members of `set` at or after `afterLocation`; the
// not-found range when there is none. `substring` (may be null) gets its text.
QVRange rangeOfCharactersFromSet(std::string_view text, const QVCharacterSet& set, int64_t afterLocation,
                                 std::string* substring);
// The first run of members inside `range` (with Backwards the last run,
// with Anchored only a run touching the range's start, or end).
QVRange rangeOfCharactersFromSet(std::string_view text, const QVCharacterSet& set, QVSearchOptions options,
                                 QVRange range);
// The code units of the range, clipped to the text.
std::u16string copyOfCharactersInRange(std::string_view text, QVRange range);
// The cursor-key presses that lead from the end of the text to
// `toReachRange.location`: `up` presses to its line, then `left` or `right`
// presses along it. Pressing up keeps the cursor's column where the line is
// long enough, else puts it at the line's end; columns count characters (a
// surrogate pair is one press). False, leaving the counts untouched, when
// the location is past the end or more than 99 lines up.
bool numberOfUpKeyPresses(std::string_view text, int64_t* up, int64_t* left, int64_t* right, QVRange toReachRange);

// ---- package names ----
// A trailing argument list in parentheses ("(a.B, c.D)", from the "(" that
// matches the final ")") is set aside before a name is split at its
// delimiter and stays with the last component.

bool isPackageType(std::string_view text);  // Category, Library, Package, Module, File, Namespace
bool isClassType(std::string_view text);    // Class, Element, Tag, Trait, Object
// The last (or last two) components; the whole name when it has fewer.
std::string lastPackageComponent(std::string_view text, std::string_view delimiter);
std::string lastTwoPackageComponents(std::string_view text, std::string_view delimiter);
// For a text beginning with `package` (case-insensitive): the text after the
// package and one more character (the delimiter); otherwise the text itself.
std::string packageComponentsDependingOnPackage(std::string_view text, std::string_view package);
// All but the last component; nullopt with fewer than two.
std::optional<std::string> stringByDeletingLastPackageComponent(std::string_view text, std::string_view delimiter);
// The longest package (leading components, each name's own last component
// excluded) that all names share; empty when none or the array is empty.
std::string commonPackageInStringArray(const std::vector<std::string>& names, std::string_view delimiter);
// A method signature with its generic arguments ("<...>", nested) removed and
// each parameter type cut to its last "." component:
// "m(java.util.List<java.lang.String>, int)" gives "m(List, int)".
std::string shortenJavaMethod(std::string_view text);

// ---- small formats ----

// "%4.2f %s": the count scaled as the total of the download progress text
// (KB, MB, GB, TB; the unit stops at TB); "0/0 KB" for 0 or less.
std::string stringByFormattingBytes(int64_t bytes);
// The text with "s" appended unless `count` is 1.
std::string formatPlural(std::string_view text, int64_t count);
// Form encoding of the UTF-8 bytes: a blank as "+", ASCII letters, digits
// and "-._~" unchanged, every other byte as "%" and two upper-case hex digits.
std::string URLEncodedString_ch(std::string_view text);
// Doubles every backslash, then puts one before each of { } [ ] ( ) ^ $ . | * + ?
std::string stringByEscapingRegExSpecialCharacters(std::string_view text);
// A LIKE pattern: "%", then every character followed by "%"; an escape
// character stays together with the character after it ("a\_" with "\"
// gives "%a%\_%"). A trailing escape character with nothing after it is
// written escaped by itself, so the pattern stays well-formed.
std::string stringByAddingWildcardsEverywhere(std::string_view text, char32_t escapeCharacter);
// "-" before every upper-case letter, then everything lower-cased: a leading
// capital gives a leading "-" ("FooBar" is "-foo-bar").
std::string stringByConvertingCamelCaseToHyphenCase(std::string_view text);
// Without a leading "Appendix " label (any case) and its word, or a leading
// section number (beginning with a digit, or with a capital letter followed
// by "."), each up to and including the blank after it: "1.2 Intro" and
// "Appendix B Tools" give "Intro" and "Tools". The text itself when no blank
// follows (a bare "12" is a title, not a number).
std::string stringByRemovingTableOfContentsNumbering(std::string_view text);
// Standard Base64 with "=" padding.
std::string encode(std::string_view bytes);
// `length` random letters a to z (empty for 0 or less).
std::string randomStringWithLength(int64_t length);

// ---- letters and case ----

// The first character as text (a surrogate pair whole); empty for empty text.
std::string firstChar(std::string_view text);
// Calls `block` with each character of the text, forwards or backwards; a
// byte that is not UTF-8 is passed as U+FFFD.
void enumerateLettersUsingBlock(std::string_view text, const std::function<void(std::string_view letter)>& block);
void reverseEnumerateLettersUsingBlock(std::string_view text,
                                       const std::function<void(std::string_view letter)>& block);
// Whether the text (or its first character) equals its lower-case or
// upper-case form; texts without letters are both.
bool isLowercase(std::string_view text);
bool isUppercase(std::string_view text);
bool firstCharIsUppercase(std::string_view text);
bool firstCharIsLowercase(std::string_view text);
// The first character upper-cased (full mapping: "ß" gives "SS").
std::string stringByMakingFirstCharUppercase(std::string_view text);
// The first word (up to the first blank) with its first character in title
// case and the rest lower-cased; the rest of the text unchanged.
std::string capitalizeFirstWord(std::string_view text);

// ---- paths, docsets and files ----

// The text before the last "#"; the text itself without one.
std::string stringByDeletingPathFragment(std::string_view text);
// The text after the last "#" when something follows it.
std::optional<std::string> pathFragment(std::string_view text);
// For a path holding ".docset/Contents/Resources/Documents/": the path up to
// and including the first ".docset"; nullopt otherwise.
std::optional<std::string> docsetPath(std::string_view text);
// "iOS", "Mac" or "Unknown Platform", from DocSetPlatformFamily of
// Contents/Info.plist in the docset named by the text (a path or a "file://"
// URL): "iphoneos" and "ios" give "iOS", "macosx" and "osx" give "Mac".
std::string docsetPlatform(std::string_view text);
// The path components from the first one containing ".docset" on, joined with
// "/", when there are at least two; nullopt otherwise.
std::optional<std::string> stringByDeletingPathToDocset(std::string_view text);
// The home folder (QVPaths::homeDirectory) replaced by "~" at the start of a
// path or of a "file://" URL's path, only as a whole leading path: with home
// "/home/al", "/home/al/x" gives "~/x" and "/home/alice" stays.
std::string stringByMakingRelativeToHomeDirectory(std::string_view text);
// The reverse: a leading "~" (alone or before "/"), also after "file://".
std::string stringByExpandingTildeInURL(std::string_view text);
// `path` relative to the folder of `basePath`, with ".." steps:
// "/a/b/c.html" relative to "/a/d/e.html" is "../b/c.html"; "." for that
// folder itself. `path` unchanged when one is absolute and the other not.
std::string stringByMakingPath(std::string_view path, std::string_view basePath);
// Appends the text to the end of an existing regular file in one write,
// never creating one; a leading "~" means the home folder. False when
// nothing was written (missing file, not a regular file, no permission).
bool writeAppendToFile(std::string_view text, std::string_view path);
// "%f %ld": the modification time (seconds since 1970) and size of the file
// itself (a symbolic link is not followed); empty when it has no attributes.
std::string modificationDateAndSizeHashForFile(const std::string& path);

// ---- URLs ----

// For an "http://" URL on the maker's domain (QVHosts::kMakerDomain) or a
// subdomain of it, the same URL with "https://"; hosts compare without
// regard to case and only at a label boundary ("evilvantel.invalid" is not
// the maker's). Otherwise the text itself, or nullopt.
std::string stringByConvertingMorvikHttpURLToHttps(std::string_view text);
std::optional<std::string> stringByConvertingMorvikHttpURLToHttpsReturningNil(std::string_view text);
// The text up to the first "/" after a leading "http://" (any case); the
// text itself when there is no such prefix or no "/" after it.
std::string httpDomain(std::string_view text);
// The body of a GET of `url` (QVHTTP's rules, 90-second idle time-out) when
// it is UTF-8; nullopt otherwise.
std::optional<std::string> stringWithContentsOfURLString(std::string_view url);

}  // namespace QVString
