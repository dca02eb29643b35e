#include "render/QVEscape.h"

#include <array>
#include <initializer_list>
#include <utility>

namespace QVEscape {

namespace {

// What each byte is written as; an empty row leaves the byte as it is.
using Replacements = std::array<std::string_view, 256>;

constexpr Replacements replacing(std::initializer_list<std::pair<char, std::string_view>> rows) {
  Replacements table{};
  for (const auto& [byte, replacement] : rows) table[static_cast<unsigned char>(byte)] = replacement;
  return table;
}

constexpr Replacements kTextContent = replacing({{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}});
constexpr Replacements kTextOrAttribute =
    replacing({{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'\'', "&#39;"}, {'"', "&quot;"}});
constexpr Replacements kQuotes = replacing({{'\'', "&#39;"}, {'"', "&quot;"}});
constexpr Replacements kOpeningBracket = replacing({{'<', "&lt;"}});
constexpr Replacements kMarkupAndQuotes = replacing({{'<', "&lt;"}, {'>', "&gt;"}, {'\'', "&#39;"}, {'"', "&quot;"}});
constexpr Replacements kAngleBrackets = replacing({{'<', "&lt;"}, {'>', "&gt;"}});
constexpr Replacements kCommentBrackets = replacing({{'<', "%3C"}, {'>', "%3E"}});

// The first byte at or after `from` that `special` picks, or the size.
template <class Special>
size_t firstSpecial(std::string_view text, size_t from, Special special) {
  while (from < text.size() && !special(static_cast<unsigned char>(text[from]))) ++from;
  return from;
}

// The text with every byte `special` picks, from `at` (the first one) on,
// written by `write(out, text, at)`, which answers how many bytes it used.
// The bytes in between are copied in runs.
template <class Special, class Write>
std::string escapedFrom(std::string_view text, size_t at, Special special, Write write) {
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 8);
  size_t run = 0;
  while (at < text.size()) {
    out.append(text.substr(run, at - run));
    run = at + write(out, text, at);
    at = firstSpecial(text, run, special);
  }
  out.append(text.substr(run));
  return out;
}

// The text with the bytes of `table` replaced; a text holding none comes
// back as it is (a std::string moved, not copied).
template <class Text>
std::string replaced(Text text, const Replacements& table) {
  const auto special = [&table](unsigned char byte) { return !table[byte].empty(); };
  const size_t at = firstSpecial(text, 0, special);
  if (at == text.size()) return std::string(std::move(text));
  return escapedFrom(text, at, special, [&table](std::string& out, std::string_view source, size_t where) {
    out += table[static_cast<unsigned char>(source[where])];
    return size_t{1};
  });
}

bool isControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The byte as a backslash or percent escape: the prefix, two hex digits.
void appendHexEscape(std::string& out, std::string_view prefix, unsigned char byte, const char* digits) {
  out += prefix;
  out += digits[byte >> 4];
  out += digits[byte & 0xF];
}

}  // namespace

std::string textContent(std::string_view text) { return replaced(text, kTextContent); }

std::string decodedTextContent(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kReferences[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
  const auto special = [](unsigned char byte) { return byte == '&'; };
  const size_t at = firstSpecial(text, 0, special);
  if (at == text.size()) return std::string(text);
  return escapedFrom(text, at, special, [](std::string& out, std::string_view source, size_t where) {
    for (const auto& [reference, character] : kReferences) {
      if (source.substr(where).starts_with(reference)) {
        out += character;
        return reference.size();
      }
    }
    out += '&';
    return size_t{1};
  });
}

std::string renderedText(std::string text) {
  // 0xE2 leads the opening curly quote in UTF-8; other characters it leads
  // are copied as they are.
  static constexpr std::string_view kOpeningQuote = "\u201C";
  const auto special = [](unsigned char byte) { return byte == 0xE2 || !kTextContent[byte].empty(); };
  const size_t at = firstSpecial(text, 0, special);
  if (at == text.size()) return text;
  return escapedFrom(text, at, special, [](std::string& out, std::string_view source, size_t where) {
    const std::string_view entity = kTextContent[static_cast<unsigned char>(source[where])];
    if (!entity.empty()) {
      out += entity;
      return size_t{1};
    }
    if (source.substr(where, kOpeningQuote.size()) == kOpeningQuote) {
      out += '"';
      return kOpeningQuote.size();
    }
    out += source[where];
    return size_t{1};
  });
}

std::string textOrAttributeValue(std::string_view text) { return replaced(text, kTextOrAttribute); }

std::string attributeValue(std::string text) { return replaced(std::move(text), kQuotes); }

std::string classicElementText(std::string_view text) { return replaced(text, kOpeningBracket); }

std::string classicPlainText(std::string text) { return replaced(std::move(text), kMarkupAndQuotes); }

std::string textKeepingAmpersands(std::string_view text) { return replaced(text, kAngleBrackets); }

std::string javaScriptStringInAttribute(std::string_view text) {
  // "&" too: the browser decodes character references in the attribute
  // before the script reads it, so "&#39;" or "&apos;" would be a quote that
  // ends the string, and "&#92;" a backslash that escapes its end.
  const auto special = [](unsigned char byte) {
    return byte == '\\' || byte == '\'' || byte == '"' || byte == '&' || isControl(byte);
  };
  const size_t at = firstSpecial(text, 0, special);
  if (at == text.size()) return std::string(text);
  // The JavaScript escapes are themselves fit for the attribute; '"' needs
  // only the attribute's reference.
  return escapedFrom(text, at, special, [](std::string& out, std::string_view source, size_t where) {
    const auto byte = static_cast<unsigned char>(source[where]);
    if (byte == '"') {
      out += "&quot;";
    } else {
      appendHexEscape(out, "\\x", byte, "0123456789abcdef");
    }
    return size_t{1};
  });
}

std::string fileURLInScriptAttribute(std::string_view url) {
  const auto special = [](unsigned char byte) {
    return isControl(byte) || byte == '"' || byte == '\'' || byte == '\\' || byte == '<' || byte == '>' || byte == '&';
  };
  return escapedFrom(url, firstSpecial(url, 0, special), special,
                     [](std::string& out, std::string_view source, size_t where) {
                       appendHexEscape(out, "%", static_cast<unsigned char>(source[where]), "0123456789ABCDEF");
                       return size_t{1};
                     });
}

std::string addressInComment(std::string address) { return replaced(std::move(address), kCommentBrackets); }

}  // namespace QVEscape
