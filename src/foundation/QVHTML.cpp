/*
 * Turns markup into plain text: tags are stripped in one stack-based pass, HTML character
 * references are decoded by a right-to-left scan over UTF-16 code units, and percent escapes are
 * decoded with a punctuation-only fallback. Named references are looked up in a copy of
 * fullHTMLEntityTable sorted by entity text, built on first use, and numeric ones are read by
 * readNumber. The entity table itself is defined here and checked at compile time to be strictly
 * ascending by code unit, which the binary search of the escaping helpers relies on.
 */
#include "foundation/QVHTML.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/QVString.h"

// Strictly ascending code units let gtm_stringByEscapingHTMLUsingTable binary-search by code unit;
// decodeNamedReference builds its own copy sorted by entity text for the opposite lookup.
constexpr std::array<HTMLEntityEntry, 253> fullHTMLEntityTable = {{
    {"&quot;", 34}, {"&amp;", 38}, {"&apos;", 39}, {"&lt;", 60},
    {"&gt;", 62}, {"&nbsp;", 160}, {"&iexcl;", 161}, {"&cent;", 162},
    {"&pound;", 163}, {"&curren;", 164}, {"&yen;", 165}, {"&brvbar;", 166},
    {"&sect;", 167}, {"&uml;", 168}, {"&copy;", 169}, {"&ordf;", 170},
    {"&laquo;", 171}, {"&not;", 172}, {"&shy;", 173}, {"&reg;", 174},
    {"&macr;", 175}, {"&deg;", 176}, {"&plusmn;", 177}, {"&sup2;", 178},
    {"&sup3;", 179}, {"&acute;", 180}, {"&micro;", 181}, {"&para;", 182},
    {"&middot;", 183}, {"&cedil;", 184}, {"&sup1;", 185}, {"&ordm;", 186},
    {"&raquo;", 187}, {"&frac14;", 188}, {"&frac12;", 189}, {"&frac34;", 190},
    {"&iquest;", 191}, {"&Agrave;", 192}, {"&Aacute;", 193}, {"&Acirc;", 194},
    {"&Atilde;", 195}, {"&Auml;", 196}, {"&Aring;", 197}, {"&AElig;", 198},
    {"&Ccedil;", 199}, {"&Egrave;", 200}, {"&Eacute;", 201}, {"&Ecirc;", 202},
    {"&Euml;", 203}, {"&Igrave;", 204}, {"&Iacute;", 205}, {"&Icirc;", 206},
    {"&Iuml;", 207}, {"&ETH;", 208}, {"&Ntilde;", 209}, {"&Ograve;", 210},
    {"&Oacute;", 211}, {"&Ocirc;", 212}, {"&Otilde;", 213}, {"&Ouml;", 214},
    {"&times;", 215}, {"&Oslash;", 216}, {"&Ugrave;", 217}, {"&Uacute;", 218},
    {"&Ucirc;", 219}, {"&Uuml;", 220}, {"&Yacute;", 221}, {"&THORN;", 222},
    {"&szlig;", 223}, {"&agrave;", 224}, {"&aacute;", 225}, {"&acirc;", 226},
    {"&atilde;", 227}, {"&auml;", 228}, {"&aring;", 229}, {"&aelig;", 230},
    {"&ccedil;", 231}, {"&egrave;", 232}, {"&eacute;", 233}, {"&ecirc;", 234},
    {"&euml;", 235}, {"&igrave;", 236}, {"&iacute;", 237}, {"&icirc;", 238},
    {"&iuml;", 239}, {"&eth;", 240}, {"&ntilde;", 241}, {"&ograve;", 242},
    {"&oacute;", 243}, {"&ocirc;", 244}, {"&otilde;", 245}, {"&ouml;", 246},
    {"&divide;", 247}, {"&oslash;", 248}, {"&ugrave;", 249}, {"&uacute;", 250},
    {"&ucirc;", 251}, {"&uuml;", 252}, {"&yacute;", 253}, {"&thorn;", 254},
    {"&yuml;", 255}, {"&OElig;", 338}, {"&oelig;", 339}, {"&Scaron;", 352},
    {"&scaron;", 353}, {"&Yuml;", 376}, {"&fnof;", 402}, {"&circ;", 710},
    {"&tilde;", 732}, {"&Alpha;", 913}, {"&Beta;", 914}, {"&Gamma;", 915},
    {"&Delta;", 916}, {"&Epsilon;", 917}, {"&Zeta;", 918}, {"&Eta;", 919},
    {"&Theta;", 920}, {"&Iota;", 921}, {"&Kappa;", 922}, {"&Lambda;", 923},
    {"&Mu;", 924}, {"&Nu;", 925}, {"&Xi;", 926}, {"&Omicron;", 927},
    {"&Pi;", 928}, {"&Rho;", 929}, {"&Sigma;", 931}, {"&Tau;", 932},
    {"&Upsilon;", 933}, {"&Phi;", 934}, {"&Chi;", 935}, {"&Psi;", 936},
    {"&Omega;", 937}, {"&alpha;", 945}, {"&beta;", 946}, {"&gamma;", 947},
    {"&delta;", 948}, {"&epsilon;", 949}, {"&zeta;", 950}, {"&eta;", 951},
    {"&theta;", 952}, {"&iota;", 953}, {"&kappa;", 954}, {"&lambda;", 955},
    {"&mu;", 956}, {"&nu;", 957}, {"&xi;", 958}, {"&omicron;", 959},
    {"&pi;", 960}, {"&rho;", 961}, {"&sigmaf;", 962}, {"&sigma;", 963},
    {"&tau;", 964}, {"&upsilon;", 965}, {"&phi;", 966}, {"&chi;", 967},
    {"&psi;", 968}, {"&omega;", 969}, {"&thetasym;", 977}, {"&upsih;", 978},
    {"&piv;", 982}, {"&ensp;", 8194}, {"&emsp;", 8195}, {"&thinsp;", 8201},
    {"&zwnj;", 8204}, {"&zwj;", 8205}, {"&lrm;", 8206}, {"&rlm;", 8207},
    {"&ndash;", 8211}, {"&mdash;", 8212}, {"&lsquo;", 8216}, {"&rsquo;", 8217},
    {"&sbquo;", 8218}, {"&ldquo;", 8220}, {"&rdquo;", 8221}, {"&bdquo;", 8222},
    {"&dagger;", 8224}, {"&Dagger;", 8225}, {"&bull;", 8226}, {"&hellip;", 8230},
    {"&permil;", 8240}, {"&prime;", 8242}, {"&Prime;", 8243}, {"&lsaquo;", 8249},
    {"&rsaquo;", 8250}, {"&oline;", 8254}, {"&frasl;", 8260}, {"&euro;", 8364},
    {"&image;", 8465}, {"&weierp;", 8472}, {"&real;", 8476}, {"&trade;", 8482},
    {"&alefsym;", 8501}, {"&larr;", 8592}, {"&uarr;", 8593}, {"&rarr;", 8594},
    {"&darr;", 8595}, {"&harr;", 8596}, {"&crarr;", 8629}, {"&lArr;", 8656},
    {"&uArr;", 8657}, {"&rArr;", 8658}, {"&dArr;", 8659}, {"&hArr;", 8660},
    {"&forall;", 8704}, {"&part;", 8706}, {"&exist;", 8707}, {"&empty;", 8709},
    {"&nabla;", 8711}, {"&isin;", 8712}, {"&notin;", 8713}, {"&ni;", 8715},
    {"&prod;", 8719}, {"&sum;", 8721}, {"&minus;", 8722}, {"&lowast;", 8727},
    {"&radic;", 8730}, {"&prop;", 8733}, {"&infin;", 8734}, {"&ang;", 8736},
    {"&and;", 8743}, {"&or;", 8744}, {"&cap;", 8745}, {"&cup;", 8746},
    {"&int;", 8747}, {"&there4;", 8756}, {"&sim;", 8764}, {"&cong;", 8773},
    {"&asymp;", 8776}, {"&ne;", 8800}, {"&equiv;", 8801}, {"&le;", 8804},
    {"&ge;", 8805}, {"&sub;", 8834}, {"&sup;", 8835}, {"&nsub;", 8836},
    {"&sube;", 8838}, {"&supe;", 8839}, {"&oplus;", 8853}, {"&otimes;", 8855},
    {"&perp;", 8869}, {"&sdot;", 8901}, {"&lceil;", 8968}, {"&rceil;", 8969},
    {"&lfloor;", 8970}, {"&rfloor;", 8971}, {"&lang;", 9001}, {"&rang;", 9002},
    {"&loz;", 9674}, {"&spades;", 9824}, {"&clubs;", 9827}, {"&hearts;", 9829},
    {"&diams;", 9830},
}};

namespace {

// Checked at compile time by the static_assert below: a pair out of order or two rows with the
// same code unit fail the build.
constexpr bool sortedByCodeUnit() {
  for (size_t i = 1; i < fullHTMLEntityTable.size(); ++i) {
    if (fullHTMLEntityTable[i - 1].codeUnit >= fullHTMLEntityTable[i].codeUnit) return false;
  }
  return true;
}
static_assert(sortedByCodeUnit(), "the entity table is sorted by code unit, one row per code unit");

// ---- character references ----

// The characters NSScanner-style number reading skips before a number: blanks
// and line breaks (general categories Zs, Zl and Zp, U+0009 to U+000D and
// U+0085).
bool isSkippedSpace(char16_t c) {
  // U+00A0, U+1680, U+2000 to U+200A, U+202F, U+205F and U+3000 are the Zs characters besides the
  // blank; U+2028 and U+2029 are Zl and Zp.
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x202F: case 0x205F: case 0x3000: case 0x2028: case 0x2029:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The value of one hexadecimal digit in either case, or -1 for anything else; readNumber itself
// rejects digits of 10 and up when reading decimal.
int hexDigit(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the whole of `digits` as a number: leading blanks, then a sign
// (decimal) or a "0x" prefix (hexadecimal), then at least one digit, then
// nothing. Too large a number saturates, which is out of range anyway.
std::optional<int64_t> readNumber(std::u16string_view digits, bool hexadecimal) {
  size_t i = 0;
  while (i < digits.size() && isSkippedSpace(digits[i])) ++i;
  // A sign is read only in decimal, so "&#x-41;" fails; in hexadecimal an optional "0x" or "0X"
  // may follow, so "&#x0x41;" reads 0x41.
  bool negative = false;
  if (hexadecimal) {
    if (i + 1 < digits.size() && digits[i] == '0' && (digits[i + 1] == 'x' || digits[i + 1] == 'X')) i += 2;
  } else if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) {
    negative = digits[i] == '-';
    ++i;
  }
  const int base = hexadecimal ? 16 : 10;
  const size_t first = i;
  int64_t value = 0;
  for (; i < digits.size(); ++i) {
    const int digit = hexDigit(digits[i]);
    // Any non-digit, trailing blanks included, rejects the whole reference, so "&#65 ;" stays as
    // written.
    if (digit < 0 || digit >= base) return std::nullopt;
    // Capping at 2^40 keeps value * 16 + digit far from int64_t overflow for any run of digits,
    // and the capped value is still above 65534, so decodeNumericReference rejects it.
    value = std::min<int64_t>(value * base + digit, INT64_C(1) << 40);
  }
  // No digit after the blanks, sign or prefix, as in "&#x;" or "&#-;", is not a number.
  if (i == first) return std::nullopt;
  return negative ? -value : value;
}

std::optional<char16_t> decodeNumericReference(std::u16string_view reference) {
  // reference: "&#" ... ";"
  const bool hexadecimal = reference[2] == 'x' || reference[2] == 'X';
  const size_t start = hexadecimal ? 3 : 2;
  auto value = readNumber(reference.substr(start, reference.size() - 1 - start), hexadecimal);
  // Zero, negatives and anything past 65534 stay undecoded; "&#65;" answers 'A', while "&#55357;"
  // (0xD83D) answers a surrogate half as it stands.
  if (!value || *value < 1 || *value > 65534) return std::nullopt;
  return static_cast<char16_t>(*value);
}

std::optional<char16_t> decodeNamedReference(std::u16string_view reference) {
  // Built once, on first use, as a copy of fullHTMLEntityTable sorted by entity text so a
  // reference is found by binary search; std::string_view compares bytes, so the match is
  // case-sensitive and "&AMP;" is not found.
  static const std::vector<HTMLEntityEntry> byEntity = [] {
    std::vector<HTMLEntityEntry> rows(fullHTMLEntityTable.begin(), fullHTMLEntityTable.end());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.entity < b.entity; });
    return rows;
  }();
  char ascii[16];
  // References longer than 16 code units cannot be table entries and are refused before the copy;
  // unescapeString never passes more than 10.
  if (reference.size() > sizeof ascii) return std::nullopt;
  for (size_t i = 0; i < reference.size(); ++i) {
    // Entity texts are ASCII, so any code unit of 0x80 or above means no match, and narrowing the
    // rest to char is exact.
    if (reference[i] >= 0x80) return std::nullopt;
    ascii[i] = static_cast<char>(reference[i]);
  }
  const std::string_view entity(ascii, reference.size());
  auto found = std::lower_bound(byEntity.begin(), byEntity.end(), entity,
                                [](const HTMLEntityEntry& row, std::string_view key) { return row.entity < key; });
  // lower_bound lands on the first row not below the key; only an exactly equal row is a match.
  if (found == byEntity.end() || found->entity != entity) return std::nullopt;
  return found->codeUnit;
}

// ---- percent escapes ----

// Escapes of URL punctuation, decoded when the full decoding fails. Only the
// upper-case spellings count.
constexpr std::pair<std::string_view, char> kPunctuationEscapes[] = {
    {"%21", '!'}, {"%2A", '*'}, {"%27", '\''}, {"%28", '('}, {"%29", ')'}, {"%3B", ';'},
    {"%3A", ':'}, {"%40", '@'}, {"%26", '&'}, {"%3D", '='}, {"%2B", '+'}, {"%24", '$'},
    {"%2C", ','}, {"%2F", '/'}, {"%3F", '?'}, {"%23", '#'}, {"%5B", '['}, {"%5D", ']'},
    {"%20", ' '}, {"%25", '%'}, {"%2D", '-'}, {"%22", '"'}, {"%5C", '\\'},
};

}  // namespace

namespace QVString {

std::string stringByRemovingTags(std::string_view text) {
  // Removing "<[^<>]*>" until no match is left removes exactly the "<" that
  // some later ">" closes, innermost first, with everything between them: one
  // pass with a stack of the open "<" gives the same text.
  if (text.find('<') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  // open holds, for each "<" not yet closed, its position in out, and a ">" truncates out back to
  // the newest one, dropping that "<" and everything after it: "a<b<c>d>e" is cut to "a<b" at the
  // first ">", grows to "a<bd", is cut to "a" at the second and ends "ae". An unclosed "<" and a
  // ">" with nothing open are kept.
  std::vector<size_t> open;
  for (char c : text) {
    if (c == '>' && !open.empty()) {
      out.resize(open.back());
      open.pop_back();
      continue;
    }
    if (c == '<') open.push_back(out.size());
    out += c;
  }
  return out;
}

std::string unescapeString(std::string_view text) {
  // Text without "&" is returned unconverted, skipping the UTF-16 round trip.
  if (text.find('&') == std::string_view::npos) return std::string(text);
  const std::u16string input = toUTF16(text);
  // From the last ampersand to the first: a replacement never moves a position
  // still to be visited, and the "&" it may produce is never read again. A
  // reference is at most 10 code units long, its ";" the first after its "&".
  constexpr size_t kShortest = 4, kLongest = 10;
  // A decoded reference: where it starts in input, how many code units it spans, and the single
  // code unit replacing it.
  struct Replacement {
    size_t at, length;
    char16_t unit;
  };
  std::vector<Replacement> replacements;  // last first
  size_t end = input.size();
  while (end > 0) {
    // Searching from end - 1 and then moving end to the found "&" visits each ampersand once,
    // right to left, whether or not its reference decodes.
    const size_t at = input.rfind(u'&', end - 1);
    if (at == std::u16string::npos) break;
    end = at;
    // The ";" must lie within the nine code units after the "&", so a reference spans at most
    // kLongest units; "&thetasym;" is exactly ten.
    const size_t limit = std::min(input.size(), at + kLongest);
    size_t semicolon = at + 1;
    while (semicolon < limit && input[semicolon] != u';') ++semicolon;
    if (semicolon >= limit) continue;
    const size_t length = semicolon - at + 1;
    // "&;" and "&a;" are too short for any reference and are skipped; the check also guarantees
    // index 2 for decodeNumericReference.
    if (length < kShortest) continue;
    const std::u16string_view reference(input.data() + at, length);
    // A decodable reference holds no "&" of its own, so replacements never overlap even though
    // each is found in the unmodified input.
    const auto decoded = reference[1] == u'#' ? decodeNumericReference(reference) : decodeNamedReference(reference);
    if (decoded) replacements.push_back({at, length, *decoded});
  }
  // When nothing decoded, the original bytes are answered untouched.
  if (replacements.empty()) return std::string(text);
  std::u16string output;
  output.reserve(input.size());
  size_t copied = 0;
  // Replacements were collected last first, so walking them in reverse rebuilds the text front to
  // back, copying the gap before each and skipping its length.
  for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
    output.append(input, copied, it->at - copied);
    output += it->unit;
    copied = it->at + it->length;
  }
  output.append(input, copied);
  return fromUTF16(output);
}

std::string stringByUnescapingFromHTML(std::string_view text) { return unescapeString(text); }

std::string stringByReplacingPercentEscapes(std::string_view text) {
  if (text.find('%') == std::string_view::npos) return std::string(text);
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Digits in either case decode here, and both digits must lie inside the text: at i = size - 3
    // the last two characters are still read.
    if (text[i] == '%' && i + 2 < text.size() && hexDigit(static_cast<unsigned char>(text[i + 1])) >= 0 &&
        hexDigit(static_cast<unsigned char>(text[i + 2])) >= 0) {
      decoded += static_cast<char>(hexDigit(static_cast<unsigned char>(text[i + 1])) * 16 +
                                   hexDigit(static_cast<unsigned char>(text[i + 2])));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  // Decoded bytes that form valid UTF-8 are the answer; "%E9%2F" gives a lone 0xE9 byte, which is
  // not valid UTF-8, so it goes to the fallback and becomes "%E9/".
  if (isValidUTF8(decoded)) return decoded;

  // Each escape of the map is decoded once over the text; a single scan never
  // reads a character it produced, so "%2520" becomes "%20" and stays.
  std::string fallback;
  fallback.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::string_view escape = text.substr(i, 3);
      // The three characters are compared exactly with kPunctuationEscapes, so "%2f" or "%e9" stay
      // as written.
      auto found = std::find_if(std::begin(kPunctuationEscapes), std::end(kPunctuationEscapes),
                                [&](const auto& pair) { return pair.first == escape; });
      if (found != std::end(kPunctuationEscapes)) {
        fallback += found->second;
        i += 2;
        continue;
      }
    }
    // Every character not starting a listed escape, including a "%" too near the end, is copied as
    // is.
    fallback += text[i];
  }
  return fallback;
}

}  // namespace QVString
