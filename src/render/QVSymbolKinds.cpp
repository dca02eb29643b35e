/*
 * Answers the two symbol-kind lookups from hash tables built on first use from literal rows. Both
 * public functions go through lookUpLowerCased, which lower-cases the kind and returns the table's
 * value. Pure ASCII is lower-cased in a stack buffer; any other text goes through ICU. Keys and
 * values are string literals, so each answer stays valid after the call. Every key in both tables
 * is already lower-case, which is why the input is folded and the tables are not.
 */
#include "render/QVSymbolKinds.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

using KindTable = std::unordered_map<std::string_view, std::string_view>;
using KindRow = std::pair<std::string_view, std::string_view>;

// The kinds are disjoint across the rows, so a hash lookup answers exactly
// what testing the rows in order would.
KindTable makeTable(std::initializer_list<KindRow> rows) {
  // emplace keeps the first row for a repeated key, so a duplicate kind added later in a list
  // would be ignored rather than replace the earlier type.
  KindTable table;
  table.reserve(rows.size());
  for (const KindRow& row : rows) table.emplace(row.first, row.second);
  return table;
}

const KindTable& quorTypes() {
  // A function-local static: it is built on the first call, and the language makes that
  // initialisation thread-safe. Short index kinds and long spelled-out kinds sit side by side, so
  // "instm" and "instance method" both map to "Method".
  static const KindTable table = makeTable({
      {"data", "Constant"},
      {"framework", "Framework"}, {"module", "Framework"},
      {"sample code", "Sample"},
      {"tdef", "Type"}, {"type alias", "Type"}, {"intftdef", "Type"},
      {"generic type alias", "Type"}, {"associated type", "Type"}, {"associatedtype", "Type"},
      {"typealias", "Type"}, {"type", "Type"},
      {"func", "Function"}, {"function", "Function"}, {"generic function", "Function"},
      {"op", "Operator"}, {"opfunc", "Operator"}, {"operator", "Operator"},
      {"intfopfunc", "Operator"}, {"generic operator", "Operator"},
      {"macro", "Macro"},
      {"extension", "Extension"},
      {"enum", "Enum"}, {"enumeration", "Enum"}, {"generic enumeration", "Enum"},
      {"enumelt", "Constant"}, {"econst", "Constant"}, {"global variable", "Constant"},
      {"enumeration case", "Constant"}, {"case", "Constant"}, {"let", "Constant"},
      {"static let", "Constant"},
      {"var", "Variable"}, {"static var", "Variable"}, {"ivar", "Variable"},
      {"object", "Object"},
      {"struct", "Struct"}, {"tag", "Struct"}, {"structure", "Struct"},
      {"generic structure", "Struct"},
      {"union", "Union"},
      {"cl", "Class"}, {"class", "Class"}, {"generic class", "Class"},
      {"cat", "Category"}, {"dictionary", "Category"},
      {"intf", "Protocol"}, {"protocol", "Protocol"},
      {"enumctr", "Constructor"}, {"structctr", "Constructor"}, {"instctr", "Constructor"},
      {"intfctr", "Constructor"}, {"initializer", "Constructor"},
      {"generic initializer", "Constructor"}, {"init", "Constructor"},
      {"enumm", "Method"}, {"structm", "Method"}, {"instm", "Method"}, {"intfm", "Method"},
      {"instance method", "Method"}, {"generic instance method", "Method"},
      {"type method", "Method"}, {"method", "Method"}, {"deinit", "Method"}, {"+", "Method"},
      {"-", "Method"},
      {"enump", "Property"}, {"structp", "Property"}, {"instp", "Property"}, {"intfp", "Property"},
      {"unionp", "Property"}, {"type property", "Property"}, {"instance property", "Property"},
      {"property list key", "Property"}, {"property", "Property"},
      {"enumsub", "Script"}, {"structsub", "Script"}, {"instsub", "Script"}, {"intfsub", "Script"},
      {"subscript", "Script"}, {"generic subscript", "Script"}, {"instance subscript", "Script"},
      {"kw", "Keyword"},
      {"enumcm", "Method"}, {"structcm", "Method"}, {"clm", "Method"}, {"intfcm", "Method"},
      {"generic type method", "Method"},
      {"enumdata", "Property"}, {"structdata", "Property"}, {"cldata", "Property"},
      {"clconst", "Property"}, {"intfdata", "Property"},
      {"pseudo", "Property"}, {"schema", "Property"}, {"subschema", "Property"},
      {"httppost", "Request"}, {"httpget", "Request"}, {"httpdelete", "Request"},
      {"httpput", "Request"},
      {"dict", "Object"}, {"device management profile", "Object"},
      {"device management command", "Object"},
      {"namespace", "Namespace"},
  });
  return table;
}

const KindTable& humanTypes() {
  // Only short kinds have rows here, and some kinds the other table knows, such as "var", "kw" and
  // "namespace", have none, so they give no display name.
  static const KindTable table = makeTable({
      {"data", "Global Constant"},
      {"tdef", "Type Alias"},
      {"intftdef", "Associated Type"},
      {"func", "Global Function"},
      {"op", "Operator Function"}, {"opfunc", "Operator Function"},
      {"intfopfunc", "Operator Function"},
      {"macro", "Macro"},
      {"enum", "Enumeration"},
      {"enumelt", "Enumeration Case"}, {"econst", "Enumeration Case"},
      {"struct", "Structure"}, {"tag", "Structure"},
      {"union", "Union"},
      {"cl", "Class"},
      {"cat", "Category"},
      {"intf", "Protocol"},
      {"enumctr", "Initializer"}, {"structctr", "Initializer"}, {"instctr", "Initializer"},
      {"intfctr", "Initializer"},
      {"enumm", "Instance Method"}, {"structm", "Instance Method"}, {"instm", "Instance Method"},
      {"intfm", "Instance Method"},
      {"enump", "Instance Property"}, {"structp", "Instance Property"},
      {"instp", "Instance Property"}, {"intfp", "Instance Property"},
      {"unionp", "Instance Property"},
      {"enumsub", "Instance Subscript"}, {"structsub", "Instance Subscript"},
      {"instsub", "Instance Subscript"}, {"intfsub", "Instance Subscript"},
      {"enumcm", "Type Method"}, {"structcm", "Type Method"}, {"clm", "Type Method"},
      {"intfcm", "Type Method"},
      {"enumdata", "Type Property"}, {"structdata", "Type Property"}, {"cldata", "Type Property"},
      {"clconst", "Type Property"}, {"intfdata", "Type Property"},
      {"httppost", "Request"}, {"httpget", "Request"}, {"httpdelete", "Request"},
      {"httpput", "Request"},
      {"dict", "Object"},
  });
  return table;
}

// Every kind of both tables is shorter than this, so longer ASCII text can
// be rejected without lower-casing it.
constexpr size_t kLongestKind = 32;

std::optional<std::string_view> lookUpLowerCased(const KindTable& table,
                                                 std::optional<std::string_view> kind) {
  // No kind in means no answer out. An empty text counts as ASCII and reaches the lookup, where ""
  // matches no row.
  if (!kind) return std::nullopt;
  auto answer = [&table](std::string_view key) -> std::optional<std::string_view> {
    auto it = table.find(key);
    if (it == table.end()) return std::nullopt;
    return it->second;
  };
  // Checked byte by byte: any byte of 0x80 or above sends the text to the ICU path, because a
  // multi-byte character may lower-case to an ASCII key.
  const bool ascii = std::all_of(kind->begin(), kind->end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    // The common case, once per index row: lower-case on the stack.
    if (kind->size() > kLongestKind) return std::nullopt;
    // The length check above keeps the copy within these 32 bytes: a 33-byte ASCII kind returns
    // none before anything is copied, and that is no loss because no key is that long.
    char lower[kLongestKind];
    // Only A–Z are folded. Other ASCII bytes, such as space, '+' and '-', pass through, so
    // "Instance Method" becomes "instance method" and "+" stays "+".
    std::transform(kind->begin(), kind->end(), lower, [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    // The view points into the stack buffer, which is fine because only the table's value, a
    // literal, leaves this function.
    return answer(std::string_view(lower, kind->size()));
  }
  // Full Unicode lower-casing, as the store's kinds are compared: the Kelvin
  // sign, for one, lower-cases to an ASCII "k".
  std::string lower;
  // The root locale keeps the folding language-neutral, so locale-specific rules such as the
  // Turkish dotted i do not change the key.
  icu::UnicodeString::fromUTF8(*kind).toLower(icu::Locale::getRoot()).toUTF8String(lower);
  return answer(lower);
}

}  // namespace

namespace QVSymbolKinds {

std::optional<std::string_view> quorType(std::optional<std::string_view> kind) {
  // For example, "INSTM" and "Instance Method" both give "Method", while an unknown kind gives
  // none.
  return lookUpLowerCased(quorTypes(), kind);
}

std::optional<std::string_view> humanType(std::optional<std::string_view> kind) {
  // "INSTM" gives "Instance Method", but "instance method" gives none because long kinds have no
  // row in this table.
  return lookUpLowerCased(humanTypes(), kind);
}

}  // namespace QVSymbolKinds
