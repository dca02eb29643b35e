/*
 * Checks the Unicode case helpers against tables of text and expected output: lowercaseString with
 * full mappings, final sigma and malformed bytes, and capitalizedString with its rule for where
 * words begin.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/QVStringCase.h"

namespace {

// A malformed byte comes out as U+FFFD, and "ß" is left as it is by lowercasing.
TEST(StringCase, LowercaseMapsEveryLetter) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"MyKit/Thing", "mykit/thing"},
      {"'...(_:)-2G346", "'...(_:)-2g346"},
      {"\u00C9T\u00C9", "\u00E9t\u00E9"},
      {"\u0130", "i\u0307"},                         // full mapping, no locale
      {"\u03A3\u0391\u03A3", "\u03C3\u03B1\u03C2"},  // final sigma
      {"Stra\u00DFe", "stra\u00DFe"},
      {"", ""},
      {std::string("A\xFF") + "B", "a\uFFFDb"},
  };
  for (const auto& [text, lower] : cases) EXPECT_EQ(QVString::lowercaseString(text), lower) << text;
}

// Only white space starts a word, so "item-list" keeps its lower-case l, and the rest of each word
// is lowered, as "WARNING" shows.
TEST(StringCase, CapitalizedWordsAreDelimitedByWhiteSpaceOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"note", "Note"},
      {"WARNING", "Warning"},
      {"tip of the day", "Tip Of The Day"},
      {"an item-list", "An Item-list"},
      {"two\tlines\nhere", "Two\tLines\nHere"},
      {"  leading", "  Leading"},
      {"\u00E9cole \u00C9T\u00C9", "\u00C9cole \u00C9t\u00E9"},
      {"\u01C6emal", "\u01C5emal"},  // title case, not upper case
      {"", ""},
  };
  for (const auto& [text, capitalized] : cases) EXPECT_EQ(QVString::capitalizedString(text), capitalized) << text;
}

}  // namespace
