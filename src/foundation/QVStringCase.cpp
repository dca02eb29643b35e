/*
 * Changes the letter case of UTF-8 texts. lowercaseString and uppercaseString both go through
 * mapped: when every byte is ASCII it swaps only A–Z or a–z in place, and otherwise it converts to
 * an ICU UnicodeString and applies root-locale full case mapping. capitalizedString always decodes
 * to UTF-16 and gathers non-delimiter code points into a word. At each delimiter, and at the end,
 * it writes the word's first code point in title case and the rest in lower case. Delimiters are
 * copied unchanged.
 */
#include "foundation/QVStringCase.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace QVString {
namespace {

bool isASCII(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Unicode white space and the controls LF, VT, FF, CR and NEL end a word. Punctuation does not, so
// "item-list" stays one word.
bool delimitsWords(UChar32 c) {
  return u_isUWhiteSpace(c) || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85;
}

std::string mapped(std::string_view text, bool upper) {
  // This path never calls ICU. For example, "abC" with upper set gives "ABC".
  if (isASCII(text)) {
    std::string result(text);
    for (char& c : result) {
      if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
  }
  // fromUTF8 turns malformed UTF-8 into U+FFFD, so this path can change bytes even where no letter
  // changes case.
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (upper) {
    unicode.toUpper(icu::Locale::getRoot());
  } else {
    unicode.toLower(icu::Locale::getRoot());
  }
  std::string result;
  unicode.toUTF8String(result);
  return result;
}

}  // namespace

std::string lowercaseString(std::string_view text) { return mapped(text, false); }

std::string uppercaseString(std::string_view text) { return mapped(text, true); }

std::string capitalizedString(std::string_view text) {
  const icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString result;
  icu::UnicodeString word;
  auto flushWord = [&] {
    if (word.isEmpty()) return;
    const UChar32 first = word.char32At(0);
    // U16_LENGTH is 2 for a supplementary first code point, so rest starts after the whole
    // surrogate pair.
    icu::UnicodeString rest = word.tempSubString(U16_LENGTH(first));
    // The first code point gets a one-to-one title mapping and the rest gets full lower-casing.
    // For example, "hELLO" becomes "H" followed by "ello".
    result.append(u_totitle(first));
    result.append(rest.toLower(icu::Locale::getRoot()));
    word.remove();
  };
  for (int32_t i = 0; i < source.length();) {
    const UChar32 c = source.char32At(i);
    if (delimitsWords(c)) {
      flushWord();
      result.append(c);
    } else {
      word.append(c);
    }
    i += U16_LENGTH(c);
  }
  flushWord();
  std::string out;
  result.toUTF8String(out);
  return out;
}

}  // namespace QVString
