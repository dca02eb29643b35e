// Escaping text for HTML with the basic and the full entity tables.
#include <gtest/gtest.h>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "foundation/QVHTML.h"

using namespace QVString;

namespace {

// The text libxml2's HTML parser reads from `html`, or nullopt when it
// reported an error.
std::optional<std::string> parsedText(const std::string& html) {
  xmlResetLastError();
  const std::string document = "<html><body><p>" + html + "</p></body></html>";
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      htmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, "UTF-8",
                     HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET),
      &xmlFreeDoc);
  if (!doc) return std::nullopt;
  const xmlError* error = xmlGetLastError();
  if (error && error->level >= XML_ERR_ERROR) return std::nullopt;
  xmlChar* content = xmlNodeGetContent(xmlDocGetRootElement(doc.get()));
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

TEST(HTMLEscape, BasicAndFullTables) {
  const struct {
    std::string text, forHTML, forAsciiHTML;
  } cases[] = {
      {"", "", ""},
      {"plain", "plain", "plain"},
      {"a<b>&\"'", "a&lt;b&gt;&amp;&quot;&apos;", "a&lt;b&gt;&amp;&quot;&apos;"},
      {"Œ€—", "&OElig;&euro;&mdash;", "&OElig;&euro;&mdash;"},
      {"é\u00A0", "é\u00A0", "&eacute;&nbsp;"},
      {"中", "中", "&#20013;"},
      {"😀", "😀", "&#128512;"},  // one reference to the code point
      {"\xFF", "\xFF", "&#65533;"},
      {"&amp;", "&amp;amp;", "&amp;amp;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(stringByEscapingForHTML(c.text), c.forHTML);
    EXPECT_EQ(stringByEscapingForAsciiHTML(c.text), c.forAsciiHTML);
  }
  EXPECT_EQ(gtm_stringByEscapingHTMLUsingTable("é😀<", fullHTMLEntityTable, false), "&eacute;😀&lt;");
  EXPECT_EQ(gtm_stringByEscapingHTMLUsingTable("é😀<", basicHTMLEntityTable, true), "&#233;&#128512;&lt;");
  EXPECT_EQ(gtm_stringByEscapingHTMLUsingTable("<", {}, false), "<");

  // The basic table is a subset of the full one, entity for entity.
  for (const HTMLEntityEntry& row : basicHTMLEntityTable) {
    const auto full = std::find_if(fullHTMLEntityTable.begin(), fullHTMLEntityTable.end(),
                                   [&](const HTMLEntityEntry& other) { return other.codeUnit == row.codeUnit; });
    ASSERT_NE(full, fullHTMLEntityTable.end()) << row.entity;
    EXPECT_EQ(full->entity, row.entity);
  }
}

TEST(HTMLEscape, AnHTMLParserReadsTheTextBack) {
  for (const std::string text : {"a<b>&\"' Œ€—", "é\u00A0中", "😀 and 𝄞", "\u2028\u00AD"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parsedText(stringByEscapingForHTML(text)), text);
    EXPECT_EQ(parsedText(stringByEscapingForAsciiHTML(text)), text);
  }
  // What surrogate halves as two references would give instead.
  EXPECT_NE(parsedText("&#55357;&#56832;"), "😀");
}

}  // namespace
