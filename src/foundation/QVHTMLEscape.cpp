// Escaping text for HTML with an entity table.
#include <algorithm>

#include "foundation/QVHTML.h"
#include "foundation/QVStringDetail.h"

// Defined constexpr so the static_assert below can check its order; stringByEscapingForHTML uses
// it, so only these 33 code units ever become entities there.
constexpr std::array<HTMLEntityEntry, 33> basicHTMLEntityTable = {{
    {"&quot;", 34},     {"&amp;", 38},      {"&apos;", 39},    {"&lt;", 60},       {"&gt;", 62},
    {"&OElig;", 338},   {"&oelig;", 339},   {"&Scaron;", 352}, {"&scaron;", 353},  {"&Yuml;", 376},
    {"&circ;", 710},    {"&tilde;", 732},   {"&ensp;", 8194},  {"&emsp;", 8195},   {"&thinsp;", 8201},
    {"&zwnj;", 8204},   {"&zwj;", 8205},    {"&lrm;", 8206},   {"&rlm;", 8207},    {"&ndash;", 8211},
    {"&mdash;", 8212},  {"&lsquo;", 8216},  {"&rsquo;", 8217}, {"&sbquo;", 8218},  {"&ldquo;", 8220},
    {"&rdquo;", 8221},  {"&bdquo;", 8222},  {"&dagger;", 8224}, {"&Dagger;", 8225}, {"&permil;", 8240},
    {"&lsaquo;", 8249}, {"&rsaquo;", 8250}, {"&euro;", 8364},
}};

namespace {

// Strictly ascending order also rules out two rows for one code unit, so the lower_bound in
// gtm_stringByEscapingHTMLUsingTable finds at most one match.
constexpr bool sortedByCodeUnit(std::span<const HTMLEntityEntry> table) {
  for (size_t i = 1; i < table.size(); ++i) {
    if (table[i - 1].codeUnit >= table[i].codeUnit) return false;
  }
  return true;
}
static_assert(sortedByCodeUnit(basicHTMLEntityTable), "the entity table is sorted by code unit");

}  // namespace

namespace QVString {

std::string gtm_stringByEscapingHTMLUsingTable(std::string_view text, std::span<const HTMLEntityEntry> table,
                                               bool escapingUnicode) {
  using namespace QVStringDetail;
  std::string out;
  // Reserving an eighth more than the input is only a size hint; out grows as entities need.
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size();) {
    const Char c = decodeAt(text, i);
    const char32_t value = visible(c.value);
    // The table is searched by the value that visible() answers, while the unmatched, unescaped
    // case copies the character's original bytes from text.
    const auto row = std::lower_bound(table.begin(), table.end(), value,
                                      [](const HTMLEntityEntry& entry, char32_t unit) { return entry.codeUnit < unit; });
    if (row != table.end() && row->codeUnit == value) {
      out += row->entity;
    } else if (escapingUnicode && value > 127) {
      out += "&#";
      out += std::to_string(static_cast<uint32_t>(value));
      out += ';';
    } else {
      out += text.substr(i, c.bytes);
    }
    i += c.bytes;
  }
  return out;
}

std::string stringByEscapingForHTML(std::string_view text) {
  return gtm_stringByEscapingHTMLUsingTable(text, basicHTMLEntityTable, false);
}

std::string stringByEscapingForAsciiHTML(std::string_view text) {
  return gtm_stringByEscapingHTMLUsingTable(text, fullHTMLEntityTable, true);
}

}  // namespace QVString
