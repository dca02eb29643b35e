// The escapers both renderers write page data through: each place in a page
// has its own set of characters, and every one is replaced in a single pass
// (a replacement is never escaped again).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "fixtures/TimeGrowth.h"
#include "render/QVEscape.h"

namespace {

struct EscapeCase {
  const char* escaper;
  std::string (*escape)(std::string_view);
  std::string_view text;
  std::string_view expected;
};

std::string renderedText(std::string_view text) { return QVEscape::renderedText(std::string(text)); }
std::string attributeValue(std::string_view text) { return QVEscape::attributeValue(std::string(text)); }
std::string addressInComment(std::string_view text) { return QVEscape::addressInComment(std::string(text)); }
std::string classicPlainText(std::string_view text) { return QVEscape::classicPlainText(std::string(text)); }

// One line holding every character any of the escapers replaces.
constexpr std::string_view kEverything = "a&b<c>d'e\"f\\g\u201Ch\x01i\x7Fj";

const EscapeCase kCases[] = {
    {"textContent", QVEscape::textContent, kEverything, "a&amp;b&lt;c&gt;d'e\"f\\g\u201Ch\x01i\x7Fj"},
    {"textContent", QVEscape::textContent, "&amp; &lt;", "&amp;amp; &amp;lt;"},
    {"textContent", QVEscape::textContent, "plain", "plain"},
    {"textContent", QVEscape::textContent, "", ""},
    {"renderedText", renderedText, kEverything, "a&amp;b&lt;c&gt;d'e\"f\\g\"h\x01i\x7Fj"},
    // Other characters led by the same byte, and a quote cut short, stay.
    {"renderedText", renderedText, "\u201D \u2013 \u201C\u201C", "\u201D \u2013 \"\""},
    {"renderedText", renderedText, "end \xE2\x80", "end \xE2\x80"},
    {"textOrAttributeValue", QVEscape::textOrAttributeValue, kEverything,
     "a&amp;b&lt;c&gt;d&#39;e&quot;f\\g\u201Ch\x01i\x7Fj"},
    {"attributeValue", attributeValue, kEverything, "a&b<c>d&#39;e&quot;f\\g\u201Ch\x01i\x7Fj"},
    {"attributeValue", attributeValue, "&quot;", "&quot;"},
    {"classicElementText", QVEscape::classicElementText, kEverything, "a&b&lt;c>d'e\"f\\g\u201Ch\x01i\x7Fj"},
    {"classicPlainText", classicPlainText, kEverything, "a&b&lt;c&gt;d&#39;e&quot;f\\g\u201Ch\x01i\x7Fj"},
    // The references the store wrote read as they did.
    {"classicPlainText", classicPlainText, "Array&lt;Element&gt; &amp; &#39;", "Array&lt;Element&gt; &amp; &#39;"},
    {"textKeepingAmpersands", QVEscape::textKeepingAmpersands, kEverything,
     "a&b&lt;c&gt;d'e\"f\\g\u201Ch\x01i\x7Fj"},
    {"javaScriptStringInAttribute", QVEscape::javaScriptStringInAttribute, kEverything,
     "a\\x26b<c>d\\x27e&quot;f\\x5cg\u201Ch\\x01i\\x7fj"},
    {"javaScriptStringInAttribute", QVEscape::javaScriptStringInAttribute, "a\nb\tc", "a\\x0ab\\x09c"},
    {"fileURLInScriptAttribute", QVEscape::fileURLInScriptAttribute, kEverything,
     "a%26b%3Cc%3Ed%27e%22f%5Cg\u201Ch%01i%7Fj"},
    {"fileURLInScriptAttribute", QVEscape::fileURLInScriptAttribute, "file:///a b/%20.html",
     "file:///a b/%20.html"},
    {"addressInComment", addressInComment, "https://x/--><!--a&b", "https://x/--%3E%3C!--a&b"},
};

TEST(Escape, EachPlaceReplacesItsOwnCharactersOnce) {
  for (const EscapeCase& row : kCases) {
    EXPECT_EQ(row.escape(row.text), row.expected) << row.escaper << " of \"" << row.text << "\"";
  }
}

TEST(Escape, TextContentIsDecodedInOnePass) {
  // A decoded "&" never begins another reference: chained replacements
  // ("&amp;" first, then "&lt;") would read "&amp;lt;" as "<".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"&amp;lt;", "&lt;"},
      {"&amp;gt;", "&gt;"},
      {"&amp;amp;", "&amp;"},
      {"&amp;amp;lt;", "&amp;lt;"},
      {"a&lt;b&gt;c&amp;d", "a<b>c&d"},
      {"&&lt;&&gt;&", "&<&>&"},
      // Only the references textContent writes are undone.
      {"&quot;&#39;&apos;&#60;&nbsp;", "&quot;&#39;&apos;&#60;&nbsp;"},
      {"&amp &lt &gt &AMP;", "&amp &lt &gt &AMP;"},
      {"trailing &am", "trailing &am"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(QVEscape::decodedTextContent(text), expected) << text;
  // Whatever a text holds, it comes back from its text content.
  for (const std::string_view text : {kEverything, std::string_view("&amp;lt; &lt;&gt; &&amp;")}) {
    EXPECT_EQ(QVEscape::decodedTextContent(QVEscape::textContent(text)), text) << text;
  }
}

// Character references that a browser decodes in an attribute before its
// script runs, spelling a quote, a backslash or a line break.
constexpr std::string_view kReferenceSpellings[] = {"&#39;", "&#x27;", "&#X27;", "&apos;", "&quot;", "&#34",
                                                    "&#34;", "&#92;", "&#92", "&#x5c;", "&bsol;", "&NewLine;",
                                                    "&#10;", "&amp;#39;"};

TEST(Escape, NoCharacterReferenceReachesAScriptInAnAttribute) {
  for (const std::string_view spelling : kReferenceSpellings) {
    // What follows is no ";", so that "&#34" and "&#92" stay without one.
    const std::string text = "#" + std::string(spelling) + "+alert(document.domain)//";
    const std::string rest = std::string(spelling.substr(1)) + "+alert(document.domain)//";
    // Every "&" of the text becomes the script's own escape, so the browser
    // finds no reference; only the escaper's "&quot;" is left for it.
    EXPECT_EQ(QVEscape::javaScriptStringInAttribute(text), "#\\x26" + rest) << spelling;
    // A file URL says the same with a percent escape.
    EXPECT_EQ(QVEscape::fileURLInScriptAttribute(text), "#%26" + rest) << spelling;
  }
  // A quote of the text is the attribute's one reference, and the only "&".
  EXPECT_EQ(QVEscape::javaScriptStringInAttribute("\"&quot;\""), "&quot;\\x26quot;&quot;");
}

TEST(Escape, NulAndBytesOfAnyValuePassThrough) {
  const std::string bytes("a\0b\xFF<", 5);
  EXPECT_EQ(QVEscape::textContent(bytes), std::string("a\0b\xFF&lt;", 8));
  EXPECT_EQ(QVEscape::javaScriptStringInAttribute(bytes), std::string("a\\x00b\xFF<", 8));
}

TEST(Escape, LongTextsAreEscapedInOnePass) {
  // Replacing in place moves the rest of the text at every replacement:
  // time growing with the square of the length.
  const std::string small(8 << 10, '<');
  const std::string large(8 * small.size(), '<');
  const vantel::test::TimeGrowth growth = vantel::test::timeGrowth([&] { QVEscape::textContent(small); },
                                                                   [&] { QVEscape::textContent(large); });
  ASSERT_LT(growth.ratio(), vantel::test::kMostGrowthAtEightTimes) << growth;
  // Quadratic work would take minutes on this; one pass is immediate.
  const std::string text(1 << 20, '<');
  const std::string escaped = QVEscape::textContent(text);
  ASSERT_EQ(escaped.size(), text.size() * 4);
  EXPECT_EQ(escaped.substr(escaped.size() - 8), "&lt;&lt;");
}

}  // namespace
