// Text-editing helpers: line starts, indentation, runs of characters, copies
// of code units and the cursor-key presses to a location.
#include <gtest/gtest.h>

#include <string>

#include "foundation/QVStringMore.h"

using namespace QVString;

namespace {

// Lines at 0 ("line one"), 9 ("  \tindented", ended by CR LF) and 22 ("last").
const std::string kText = "line one\n  \tindented\r\nlast";

TEST(StringEditing, LineStartsAndIndentation) {
  const struct {
    int64_t location, lineStart;
    QVRange indentation;
    std::string indentationText;
  } cases[] = {
      {0, 0, {0, 0}, ""},         {8, 0, {0, 0}, ""},         {9, 9, {9, 3}, "  \t"},
      {15, 9, {9, 3}, "  \t"},    {20, 9, {9, 3}, "  \t"},    {21, 9, {9, 3}, "  \t"},  // the LF of CR LF
      {22, 22, {22, 0}, ""},      {26, 22, {22, 0}, ""},      {999, 22, {22, 0}, ""},
      {-1, 22, {22, 0}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(lineStartForRange(kText, {c.location, 0}), c.lineStart);
    std::string indentation = "unset";
    EXPECT_EQ(rangeOfWhitespaceStringAtBeginningOfLineForRange(kText, {c.location, 0}, &indentation), c.indentation);
    EXPECT_EQ(indentation, c.indentationText);
    EXPECT_EQ(rangeOfWhitespaceStringAtBeginningOfLineForRange(kText, {c.location, 0}), c.indentation);
  }
  // Indentation of characters wider than one byte, on a line after U+2028.
  EXPECT_EQ(rangeOfWhitespaceStringAtBeginningOfLineForRange("x\u2028\u3000\u00A0y", {3, 0}), (QVRange{2, 2}));
}

TEST(StringEditing, RunsOfCharacters) {
  const QVCharacterSet digits = QVCharacterSet::decimalDigits();
  const struct {
    QVSearchOptions options;
    QVRange within;
    QVRange found;
  } cases[] = {
      {QVSearchNone, {0, 7}, {1, 2}},
      {QVSearchBackwards, {0, 7}, {4, 2}},
      {QVSearchAnchored, {0, 7}, {}},
      {QVSearchAnchored, {1, 6}, {1, 2}},
      {QVSearchAnchored | QVSearchBackwards, {0, 7}, {}},
      {QVSearchAnchored | QVSearchBackwards, {0, 6}, {4, 2}},
      {QVSearchNone, {2, 1}, {2, 1}},     // the run is cut by the range
      {QVSearchNone, {3, 99}, {4, 2}},    // clipped
      {QVSearchNone, {7, 3}, {}},
      {QVSearchNone, {-1, 3}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.options << " {" << c.within.location << ", " << c.within.length << "}");
    EXPECT_EQ(rangeOfCharactersFromSet("a12b34c", digits, c.options, c.within), c.found);
  }

  std::string run = "unset";
  EXPECT_EQ(rangeOfCharactersFromSet(kText, QVCharacterSet::whitespace(), 4, &run), (QVRange{4, 1}));
  EXPECT_EQ(run, " ");
  EXPECT_EQ(rangeOfCharactersFromSet(kText, QVCharacterSet::whitespace(), 5, &run), (QVRange{9, 3}));
  EXPECT_EQ(run, "  \t");
  EXPECT_EQ(rangeOfCharactersFromSet(kText, QVCharacterSet::whitespace(), 12, &run), (QVRange{}));
  EXPECT_EQ(run, "");
  EXPECT_EQ(rangeOfCharactersFromSet("😀😀x", QVCharacterSet::withCharacters("😀"), 1, nullptr), (QVRange{0, 4}));
}

TEST(StringEditing, CopiesOfCodeUnitsAreClipped) {
  EXPECT_EQ(copyOfCharactersInRange("a😀b", {1, 2}), u"😀");
  EXPECT_EQ(copyOfCharactersInRange("a😀b", {1, 1}), std::u16string(1, char16_t(0xD83D)));
  EXPECT_EQ(copyOfCharactersInRange("a😀b", {2, 99}), (std::u16string{char16_t(0xDE00), u'b'}));
  EXPECT_EQ(copyOfCharactersInRange("a😀b", {4, 1}), u"");
  EXPECT_EQ(copyOfCharactersInRange("a😀b", {-1, 2}), u"");
  EXPECT_EQ(copyOfCharactersInRange("", {0, 5}), u"");
}

TEST(StringEditing, CursorKeyPresses) {
  // The cursor starts at the end of "lastline" (column 8).
  const std::string text = "abcdef\nxy\nlastline";
  const struct {
    int64_t location, up, left, right;
  } cases[] = {
      {2, 2, 4, 0},    // up twice lands on column 6, the end of "abcdef"
      {6, 2, 0, 0},
      {8, 1, 1, 0},    // "xy" is short: column 2, then one left
      {12, 0, 6, 0},
      {18, 0, 0, 0},
      {0, 2, 6, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    int64_t up = -1, left = -1, right = -1;
    ASSERT_TRUE(numberOfUpKeyPresses(text, &up, &left, &right, {c.location, 0}));
    EXPECT_EQ(up, c.up);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
  }
  int64_t up = -1, left = -1, right = -1;
  ASSERT_TRUE(numberOfUpKeyPresses("abcdefgh\nab", &up, &left, &right, {6, 0}));
  EXPECT_EQ(up, 1);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 4);  // up lands on column 2, the target is column 6
  ASSERT_TRUE(numberOfUpKeyPresses("😀😀x\r\nab", &up, &left, &right, {2, 0}));
  EXPECT_EQ(up, 1);
  EXPECT_EQ(left, 1);  // column 2 to column 1: one press over a pair

  up = left = right = -1;
  EXPECT_FALSE(numberOfUpKeyPresses(text, &up, &left, &right, {19, 0}));
  EXPECT_FALSE(numberOfUpKeyPresses(text, &up, &left, &right, {-1, 0}));
  EXPECT_EQ(up, -1);
  const std::string manyLines = std::string(100, '\n') + "x";
  EXPECT_FALSE(numberOfUpKeyPresses(manyLines, &up, &left, &right, {0, 0}));
  EXPECT_TRUE(numberOfUpKeyPresses(manyLines, &up, &left, &right, {1, 0}));
  EXPECT_EQ(up, 99);
}

}  // namespace
