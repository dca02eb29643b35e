#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "foundation/QVStringCase.h"

namespace {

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

// Lists people read are sorted as a reader expects, not by code points: case
// does not count, accents do, and a stable sort keeps ties in their order.
TEST(StringCase, LocalizedCompareIgnoresCaseButNotAccents) {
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
      {"ÉTÉ", "été", 0},  // case only
      {"cote", "côte", -1},              // the accent counts
      {"éclair", "Zebra", -1},           // unlike code point order
      {"Zebra", "éclair", 1},
      {"é", "é", 0},  // canonically equivalent spellings
      {"a", "ab", -1},
      {"", "", 0},
      {"", "a", -1},
      {"item2", "item10", 1},  // no numeric ordering
  };
  for (const auto& c : cases) {
    const int answer = QVString::localizedCaseInsensitiveCompare(c.text, c.other);
    EXPECT_EQ((answer > 0) - (answer < 0), c.expected) << c.text << " / " << c.other;
  }
  std::vector<std::string> names = {"beta", "Alpha", "ALPHA", "alpha", "Álpha"};
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return QVString::localizedCaseInsensitiveCompare(a, b) < 0;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "ALPHA", "alpha", "Álpha", "beta"}));
}

}  // namespace
