#pragma once
// Markup to plain text: removing tags, decoding HTML character references and
// percent escapes. The entity table is shared with the HTML escaping helpers.
#include <array>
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

}  // namespace QVString
