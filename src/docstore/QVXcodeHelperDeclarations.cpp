// Declaration text for index rows and previews: the declaration taken out of
// either page dialect, and its short form made by fixed text rules applied in
// a fixed order. The rules decide what the docset shows for every symbol, so
// each step is kept exactly as the index has always been built, including
// which tests ignore letter case and which cuts do not.
#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVExit.h"
#include "foundation/QVHTML.h"
#include "foundation/QVJSON.h"
#include "foundation/QVOutput.h"
#include "foundation/QVString.h"

namespace {

using nlohmann::json;

// Stands for every "->" while tags are removed, so that the ">" of an arrow
// never closes a tag.
constexpr std::string_view kArrowPlaceholder = "QUORRETURNSYMBOLDSUIAFUI";

constexpr std::string_view kUnknownDeclaration = "Error: Encountered entry with unknown declaration.";

// Every occurrence of `from`, left to right and never overlapping, becomes `to`.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  size_t at = text.find(from);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  size_t done = 0;
  for (; at != std::string::npos; at = text.find(from, done)) {
    out.append(text, done, at - done);
    out.append(to);
    done = at + from.size();
  }
  out.append(text, done, std::string::npos);
  text = std::move(out);
}

// The text left when groups opened by `open` and closed by `close` that hold
// neither character are removed, again and again until none is left. One
// pass with a stack of open positions gives the same text: each closing
// character removes everything back to the nearest open character not yet
// closed, and is left alone when there is none.
std::string withoutNestedGroups(std::string_view text, char open, char close) {
  std::string out;
  out.reserve(text.size());
  std::vector<size_t> opens;  // positions in `out`
  for (char c : text) {
    if (c == close && !opens.empty()) {
      out.resize(opens.back());
      opens.pop_back();
      continue;
    }
    if (c == open) opens.push_back(out.size());
    out.push_back(c);
  }
  return out;
}

// Keeps the part before the last ") where " and closes the parameter list
// again, dropping a generic where clause.
void dropWhereClause(std::string& text) {
  if (QVString::contains(text, ") where ")) {
    text = QVString::substringToLastOccurrenceOfString(text, ") where ") + ")";
  }
}

[[noreturn]] void unknownDeclaration() { QVExit::exitWithLine(kUnknownDeclaration, 1); }

// Ends the run unless the shortened text has a shape that the index can show.
void checkShape(std::string& text, std::string_view type, bool forMainIndex) {
  const bool isCallable = type == "Method" || type == "Function" || type == "Constructor" || type == "Operator" ||
                          type == "Script";
  if (isCallable) {
    if (QVString::contains(text, "convenience init")) text = QVString::substringFromString(text, "convenience ");
    for (std::string_view head : {"@objc ", "override ", "required ", "nonisolated ", "dynamic "}) {
      if (text.starts_with(head)) text.erase(0, head.size());
    }
    // A blank before the parameter list (or anywhere, without one) means an
    // unknown keyword is still there.
    const bool blankInName = text.find(' ') < text.find('(');
    if (blankInName && type != "Operator" && type != "Script") unknownDeclaration();
    if (!text.ends_with(')') && type != "Script" && forMainIndex &&
        !QVString::isCaseInsensitiveEqual(text, "deinit")) {
      unknownDeclaration();
    }
  } else if (type == "Property") {
    const size_t colon = text.find(": ");
    if (colon != std::string::npos && text.find(' ') < colon) unknownDeclaration();
  }
}

// The first element of an array member, or nullptr.
const json* firstElementOf(const json* value, std::string_view key) {
  const json* array = value ? QVJSON::find(*value, key) : nullptr;
  if (!array || !array->is_array() || array->empty()) return nullptr;
  return &array->front();
}

}  // namespace

bool QVXcodeHelper::shouldShortenDeclarationForType(std::string_view type) {
  static constexpr std::array<std::string_view, 6> kMemberTypes = {"Method",      "Function", "Property",
                                                                   "Constructor", "Script",   "Operator"};
  for (std::string_view member : kMemberTypes) {
    if (type == member) return true;
  }
  return false;
}

std::string QVXcodeHelper::declarationForJSON(const json& page, std::string& type) {
  // Short-key pages: the content XML of the first declaration.
  if (const json* first = firstElementOf(&page, "d")) {
    const json* content = QVJSON::find(*first, "x");
    if (content && content->is_string()) {
      const std::string& xml = content->get_ref<const std::string&>();
      if (QVString::contains(xml, "<cl><decl.var.") && (type == "Method" || type == "Function")) type = "Property";
      return QVString::stringByRemovingTags(xml);
    }
  }
  // Render JSON: the tokens of the first declaration, else the fragments of
  // the page's metadata.
  const json* tokens = nullptr;
  if (const json* declaration = firstElementOf(firstElementOf(&page, "primaryContentSections"), "declarations")) {
    tokens = QVJSON::find(*declaration, "tokens");
  }
  if (!tokens || !tokens->is_array() || tokens->empty()) {
    const json* metadata = QVJSON::find(page, "metadata");
    tokens = metadata ? QVJSON::find(*metadata, "fragments") : nullptr;
  }
  std::string text;
  if (!tokens || !tokens->is_array()) return text;
  for (const json& token : *tokens) {
    const json* piece = QVJSON::find(token, "text");
    if (piece && piece->is_string()) text += piece->get_ref<const std::string&>();
  }
  return text;
}

std::optional<std::string> QVXcodeHelper::shortenedDeclaration(std::string_view declaration, std::string_view type,
                                                               const json& /*page*/, bool forMainIndex,
                                                               std::string* returnValue) {
  using namespace QVString;
  std::string text(declaration);
  if (text.find('&') != std::string::npos) text = stringByUnescapingFromHTML(text);
  text = trimWhitespace(text);
  if (text.empty()) return std::nullopt;

  // A back-deployment attribute stands on a line of its own.
  if (hasCaseInsensitivePrefix(text, "@_backDeploy") || hasCaseInsensitivePrefix(text, "@backDeployed(")) {
    const size_t lineBreak = text.find('\n');
    if (lineBreak == std::string::npos) {
      QVOutput::printLine("HMM");
    } else {
      text = trimWhitespace(std::string_view(text).substr(lineBreak + 1));
    }
  }

  // The declaring keyword and what precedes it (first rule that applies).
  if (hasCaseInsensitivePrefix(text, "func ")) {
    text = substringFromQuorIndex(text, 5);
  } else if (contains(text, " func ")) {
    text = substringFromString(text, "func ");
  } else if (hasCaseInsensitivePrefix(text, "var ")) {
    text = substringFromQuorIndex(text, 4);
  } else if (contains(text, " var ")) {
    text = substringFromString(text, "var ");
  } else if (hasCaseInsensitivePrefix(text, "let ")) {
    text = substringFromQuorIndex(text, 4);
  } else if (hasCaseInsensitivePrefix(text, "property list key ")) {
    text = substringFromQuorIndex(text, 18);
  } else if (contains(text, " let ")) {
    text = substringFromString(text, "let ");
  } else if (hasCaseInsensitivePrefix(text, "final ")) {
    text = substringFromQuorIndex(text, 6);
  }
  text = trimWhitespace(text);

  if (type == "Property") text = substringToLastOccurrenceOfString(text, " {");

  // The return type, when its arrow lies outside every parenthesis (a
  // closure parameter's arrow does not count).
  if (forMainIndex && contains(withoutNestedGroups(text, '(', ')'), " -> ")) {
    if (returnValue) *returnValue = substringFromLastOccurrenceOfString(text, " -> ");
    text = substringToLastOccurrenceOfString(text, " -> ");
  }

  dropWhereClause(text);

  if (text.ends_with(" throws")) text = substringToLastOccurrenceOfString(text, " throws");
  if (text.ends_with(" rethrows")) text = substringToLastOccurrenceOfString(text, " rethrows");

  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kEffectsAndAttributes = {{
      {" rethrows ", " "},
      {" throws ", " "},
      {" @noescape ", " "},
      {" @escaping ", " "},
      {"(@escaping ", "("},
      {" @autoclosure ", " "},
      {"@MainActor ", ""},
      {"@Sendable ", ""},
      {"@discardableResult ", ""},
      {"@preconcurrency ", ""},
      {") async", ")"},
  }};
  for (const auto& [from, to] : kEffectsAndAttributes) replaceAll(text, from, to);

  if (hasCaseInsensitivePrefix(text, "@nonobjc ")) text = substringFromQuorIndex(text, 9);

  dropWhereClause(text);

  // Generic clauses go, inside out; subscripts and operators keep their
  // angle brackets.
  replaceAll(text, "->", kArrowPlaceholder);
  if (type != "Script" && type != "Operator") text = stringByRemovingTags(text);
  std::string collapsed;
  collapsed.reserve(text.size());
  for (char c : text) {
    if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
    collapsed.push_back(c);
  }
  text = std::move(collapsed);
  replaceAll(text, kArrowPlaceholder, "->");

  checkShape(text, type, forMainIndex);

  if (type != "Operator" && type != "Script") std::erase(text, '`');
  return text;
}
