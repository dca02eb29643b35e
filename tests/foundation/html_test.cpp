/*
 * Tests QVString's HTML and URL text helpers and the shared entity table. Tag removal is checked
 * against fixed cases and against a reference that repeats passes of the pattern "<[^<>]*>" on
 * random strings. The table is checked for order, size and that every row decodes back to its own
 * code unit. Reference decoding runs through two entry points that must agree, and percent-escape
 * decoding is tried with and without valid UTF-8. Each test stands alone, and every failure
 * message shows the input that caused it.
 */
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "foundation/QVHTML.h"
#include "foundation/QVString.h"

namespace {

// One input and the exact output the function under test must give for it.
struct Case {
  std::string input;
  std::string expected;
};

// The removal as the regular expression "<[^<>]*>" does it: every match of a
// pass removed, passes repeated until nothing matches.
std::string removeTagsPassByPass(std::string text) {
  // Each pass copies text into next without its matched tags, and the loop ends on the first pass
  // that removes nothing. For "<<b>>", pass one drops "<b>" and leaves "<>", pass two leaves "",
  // and pass three removes nothing.
  for (;;) {
    std::string next;
    bool removed = false;
    for (size_t i = 0; i < text.size();) {
      if (text[i] == '<') {
        // The scan stops at the first '<' or '>'. Only a '>' closes a tag; on a second '<' the
        // first one is copied as text, and the next round starts at that second '<'.
        size_t j = i + 1;
        while (j < text.size() && text[j] != '<' && text[j] != '>') ++j;
        if (j < text.size() && text[j] == '>') {
          i = j + 1;
          removed = true;
          continue;
        }
      }
      next += text[i++];
    }
    if (!removed) return text;
    text = next;
  }
}

}  // namespace

// Only spans holding no inner '<' or '>' are tags, but removals repeat. For "<a<b>c>d", "<b>" goes
// first, leaving "<ac>d", which then becomes "d". "1 < 2 > 0" loses "< 2 >", and a lone '<' or '>'
// stays.
TEST(RemovingTags, RemovesTagsUntilNoneIsLeft) {
  const Case cases[] = {
      {"a<b>bold</b>c", "aboldc"},
      {"<<b>>", ""},
      {"<a<b>c>d", "d"},
      {"<<a>", "<"},
      {"<a>>", ">"},
      {"a < b", "a < b"},
      {"x<y", "x<y"},
      {"a > b", "a > b"},
      {"1 < 2 > 0", "1  0"},
      {"<a href=\"x\">link</a> &amp;", "link &amp;"},
      {"<p\nclass='x'>two\nlines</p>", "two\nlines"},
      {"\xc3\xa9<i>\xc3\xbc</i>", "\xc3\xa9\xc3\xbc"},
      {"no tags", "no tags"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(QVString::stringByRemovingTags(c.input), c.expected) << c.input;
}

// Seed 7 makes the 20000 strings the same on every run. Each is 0 to 15 characters long, drawn
// from '<', '>', 'a' and space.
TEST(RemovingTags, OnePassAgreesWithRepeatedPasses) {
  std::mt19937 random(7);
  const char alphabet[] = "<>a ";
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 16, ' ');
    // The modulus 4 skips the array's fifth element, the terminating zero.
    for (char& c : text) c = alphabet[random() % 4];
    ASSERT_EQ(QVString::stringByRemovingTags(text), removeTagsPassByPass(text)) << text;
  }
}

TEST(EntityTable, HoldsTheHTML401ReferencesAndApos) {
  ASSERT_EQ(fullHTMLEntityTable.size(), 253u);
  std::set<std::string_view> entities;
  for (size_t i = 0; i < fullHTMLEntityTable.size(); ++i) {
    const auto& row = fullHTMLEntityTable[i];
    if (i > 0) {
      EXPECT_LT(fullHTMLEntityTable[i - 1].codeUnit, row.codeUnit) << "sorted, one row per code unit";
    }
    EXPECT_TRUE(entities.insert(row.entity).second) << row.entity;
    // A fatal check, so that front() and back() below only run on entities long enough for both.
    ASSERT_GE(row.entity.size(), 4u);
    EXPECT_LE(row.entity.size(), 10u) << row.entity;
    EXPECT_EQ(row.entity.front(), '&');
    EXPECT_EQ(row.entity.back(), ';');
    // Every row decodes to its code unit.
    EXPECT_EQ(QVString::unescapeString(row.entity), QVString::fromUTF16(std::u16string(1, row.codeUnit)));
  }
  const std::pair<std::string_view, char16_t> expectedEnds[] = {
      {"&quot;", 34}, {"&amp;", 38}, {"&apos;", 39}, {"&lt;", 60}, {"&gt;", 62}, {"&nbsp;", 160},
      {"&spades;", 9824}, {"&clubs;", 9827}, {"&hearts;", 9829}, {"&diams;", 9830}};
  for (size_t i = 0; i < 10; ++i) {
    // The first six rows and the last four are checked: i = 6 maps to size - 4 = 249 and i = 9 to
    // 252, the final row.
    const auto& row = fullHTMLEntityTable[i < 6 ? i : fullHTMLEntityTable.size() - 10 + i];
    EXPECT_EQ(row.entity, expectedEnds[i].first);
    EXPECT_EQ(row.codeUnit, expectedEnds[i].second);
  }
}

// Both unescaping functions must give the same result. Names are case-sensitive, and a numeric
// reference decodes only to a value from 1 to 65534. A surrogate half alone becomes the
// replacement character.
TEST(Unescaping, DecodesReferencesAsThePageTextsNeed) {
  const Case cases[] = {
      {"&lt;tag&gt; &amp;amp;", "<tag> &amp;"},  // a produced "&" is not decoded again
      {"&am&amp;p;", "&am&p;"},
      {"&lt;&#38;lt;", "<&lt;"},
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#0;", "&#0;"},
      {"&#65535;", "&#65535;"},
      {"&#65534;", "\xef\xbf\xbe"},
      {"&#x1F600;", "&#x1F600;"},
      {"&#12a;", "&#12a;"},
      {"&#-65;", "&#-65;"},
      {"&#+65;", "A"},
      {"&# 65;", "A"},
      {"&#65 ;", "&#65 ;"},
      {"&#x 41;", "A"},
      {"&#x0x41;", "A"},
      {"&#x;", "&#x;"},
      {"&#;", "&#;"},
      {"&#0000065;", "A"},             // 10 code units
      {"&#00000065;", "&#00000065;"},  // 11 code units
      {"&#99999999999999999999;", "&#99999999999999999999;"},
      {"&AMP;", "&AMP;"},
      {"&thetasym;", "\xcf\x91"},
      {"&nbsp;&euro;", "\xc2\xa0\xe2\x82\xac"},
      {"&amp", "&amp"},
      {"a & b; c", "a & b; c"},
      {"&&amp;", "&&"},
      {"&unknown;", "&unknown;"},
      {"\xc3\xa9 &lt; \xf0\x9f\x98\x80", "\xc3\xa9 < \xf0\x9f\x98\x80"},
      // Code units of a surrogate pair combine; a lone half cannot be UTF-8.
      {"&#xD83D;&#xDE00;", "\xf0\x9f\x98\x80"},
      {"&#55357;&#56832;", "\xf0\x9f\x98\x80"},
      {"&#xD83D;", "\xef\xbf\xbd"},
      {"&#xDE00;x&#xD83D;", "\xef\xbf\xbdx\xef\xbf\xbd"},
      {"no references", "no references"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QVString::unescapeString(c.input), c.expected) << c.input;
    EXPECT_EQ(QVString::stringByUnescapingFromHTML(c.input), c.expected) << c.input;
  }
}

// Each repeat yields a kept bare '&', a decoded "&lt;", a decoded "&#x1;" and a kept "&gt" that
// lacks its ';'. 2000 repeats check that long runs of complete and partial references still decode
// correctly.
TEST(Unescaping, ManyAdjacentReferences) {
  std::string text, expected;
  for (int i = 0; i < 2000; ++i) {
    text += "&&lt;&#x1;x&gt";
    expected += "&<\x01x&gt";
  }
  EXPECT_EQ(QVString::unescapeString(text), expected);
}

// When the decoded bytes are valid UTF-8, every well-formed escape decodes exactly once, so
// "%252F" gives "%2F", not "/". Otherwise only upper-case punctuation escapes decode, so
// "%FF%2f%2F" gives "%FF%2f/".
TEST(PercentEscapes, DecodeAsUTF8OrFallBackToPunctuation) {
  const Case cases[] = {
      {"a%20b", "a b"},
      {"%E4%B8%AD", "\xe4\xb8\xad"},
      {"%e4%b8%ad", "\xe4\xb8\xad"},
      {"%C3%A9t%C3%A9", "\xc3\xa9t\xc3\xa9"},
      {"%252F", "%2F"},
      {"%00", std::string(1, '\0')},
      {"100%", "100%"},
      {"%", "%"},
      {"%2", "%2"},
      {"%zz%20", "%zz "},
      {"no escapes", "no escapes"},
      // Not UTF-8: only the punctuation map applies, upper-case escapes only,
      // each decoded once.
      {"%FF%20x", "%FF x"},
      {"%C3", "%C3"},
      {"%ED%A0%80", "%ED%A0%80"},  // a surrogate is not UTF-8
      {"%FF%2f%2F", "%FF%2f/"},
      {"%FF%252F", "%FF%2F"},
      {"%FF%E4%B8%AD", "%FF%E4%B8%AD"},
      {"%FF%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%23%5B%5D%20%25%2D%22%5C",
       "%FF!*'();:@&=+$,/?#[] %-\"\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(QVString::stringByReplacingPercentEscapes(c.input), c.expected) << c.input;
}
