#pragma once
// Escaping page data for the place in a page it is written to. Both page
// renderers write through these, so each place has one rule: text content,
// an attribute value, code inside <pre>, a JavaScript string inside an
// attribute, an address inside a comment. Every function is one pass over
// its input; a text with nothing to escape comes back as it is.
#include <string>
#include <string_view>

namespace QVEscape {

// Text content, code inside <pre> included: "&", "<" and ">" as character
// references, nothing else, so the text opens no markup and shows as written.
std::string textContent(std::string_view text);

// Text content read back as the characters it stands for: the references
// textContent writes ("&amp;", "&lt;", "&gt;") become "&", "<" and ">", in
// one pass, so a decoded "&" never begins another reference: "&amp;lt;"
// gives "&lt;". Every other "&" stays as it is. Links taken from page text
// (request keys, outside addresses) are read through this.
std::string decodedTextContent(std::string_view text);

// Text content as the render-node renderer writes a checked value
// (renderText) and the code it shows as such: textContent, and the opening
// curly quote (U+201C) straightened to '"'. Values written only escaped use
// textContent and keep their curly quotes.
std::string renderedText(std::string text);

// Text content that can stand in a quoted attribute as well: "&", "<", ">",
// "'" and '"' as character references.
std::string textOrAttributeValue(std::string_view text);

// A value already fit for markup written into a single- or double-quoted
// attribute: "'" becomes "&#39;", '"' becomes "&quot;". Nothing else changes,
// so character references in the value are not escaped again.
std::string attributeValue(std::string text);

// Classic page data written as the text of an element: "<" as "&lt;", so it
// opens no markup. "&" stays, since the store writes character references
// of its own, and so does ">", which is plain text outside a tag.
std::string classicElementText(std::string_view text);

// Classic page data written as text where it could have been markup (a
// title or display name that is no content XML): "<", ">", '"' and "'" as
// character references, so it opens no element and ends no attribute,
// wherever it stands. "&" stays: the store writes character references in
// such text, and "Array&lt;Element&gt;" must read as it does.
std::string classicPlainText(std::string text);

// A heading whose character references were decoded, shown as text again:
// "<" and ">" as references; "&" stays as the decoded text has it.
std::string textKeepingAmpersands(std::string_view text);

// A text made a JavaScript string inside a double-quoted attribute: "\", "'",
// "&" and control characters as JavaScript hexadecimal escapes ("\x27",
// "\x26"), and '"' as "&quot;". The browser decodes the attribute before
// the script reads it; with no "&" of the text left, no character reference
// in it ("&#39;", "&apos;", "&#92") can become a quote or a backslash.
std::string javaScriptStringInAttribute(std::string_view text);

// A file URL inside a JavaScript string inside a quoted attribute: quotes,
// backslashes, "<", ">", "&" (the browser decodes references in the
// attribute before the script sees it) and control characters as %XX, which
// a file URL reads the same.
std::string fileURLInScriptAttribute(std::string_view url);

// A page address inside an HTML comment: "<" and ">" percent-encoded, so
// page data can never close the comment ("-->", "--!>") or open another
// ("<!--"). The address reads the same.
std::string addressInComment(std::string address);

}  // namespace QVEscape
