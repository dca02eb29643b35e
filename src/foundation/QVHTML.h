#pragma once
// Markup to plain text: removing tags, decoding HTML character references and
// percent escapes. The entity table is shared with the HTML escaping helpers.
#include <array>
#include <span>
#include <string>
#include <string_view>

// One named character reference: the entity text with its ampersand and
// semicolon, and the UTF-16 code unit it stands for.
struct HTMLEntityEntry {
  std::string_view entity;
  char16_t codeUnit;
};

// The 252 named character references of HTML 4.01 (Latin-1, symbols and
// Greek, and the special set) plus "&apos;", sorted ascending by code unit,
// one row per code unit.
extern const std::array<HTMLEntityEntry, 253> fullHTMLEntityTable;

// "&quot;", "&amp;", "&apos;", "&lt;", "&gt;" and the other 28 entities of
// the HTML 4.01 special set, sorted the same way.
extern const std::array<HTMLEntityEntry, 33> basicHTMLEntityTable;

namespace QVString {

// The text with every tag ("<" and ">" around anything without angle
// brackets) removed, again and again until none is left, so markup that only
// becomes a tag once an inner one is gone goes too. Character references stay.
std::string stringByRemovingTags(std::string_view text);

// The text with its character references decoded: the named references of
// fullHTMLEntityTable (exact case) and numeric ones ("&#65;", "&#x41;") for
// code units 1 to 65534. References are decoded as UTF-16 code units, so two
// that give the halves of a surrogate pair make one character, and a half
// without its partner becomes U+FFFD. A decoded "&" is never decoded again;
// anything invalid or unknown stays as written.
std::string unescapeString(std::string_view text);
std::string stringByUnescapingFromHTML(std::string_view text);

// The text with every "%" and two hexadecimal digits decoded as UTF-8 bytes
// (a "%" without two digits stays). When the bytes are not valid UTF-8, the
// text with only the escapes of URL punctuation decoded instead ("%20" a
// blank, "%2F" a slash...).
std::string stringByReplacingPercentEscapes(std::string_view text);

// Replaces each UTF-16 code unit found in `table` (sorted by code unit) by
// its entity text. With `escapingUnicode`, every other character above 127
// becomes a decimal reference: one per character, so a character outside the
// BMP is written as its code point ("&#128512;"), never as two references to
// surrogate halves, which HTML parsers reject.
std::string gtm_stringByEscapingHTMLUsingTable(std::string_view text, std::span<const HTMLEntityEntry> table,
                                               bool escapingUnicode);
// With basicHTMLEntityTable, no numeric references.
std::string stringByEscapingForHTML(std::string_view text);
// With fullHTMLEntityTable and numeric references above 127: ASCII output.
std::string stringByEscapingForAsciiHTML(std::string_view text);

}  // namespace QVString
