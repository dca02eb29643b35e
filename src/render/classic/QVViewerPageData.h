#pragma once
// Readings of short-key page JSON that the classic page writers share: lists,
// texts, content values and the sort keys of relationship lists.
#include <algorithm>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QVJSON.h"
#include "foundation/QVString.h"

namespace QVViewerPageData {

// A member that is a text; nullopt for any other value or none.
inline std::optional<std::string> stringMember(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = QVJSON::find(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Roles of See Also references that name a symbol's page.
inline constexpr auto kSeeAlsoSymbolRoles = std::to_array<std::string_view>(
    {"symbol", "collectionGroup", "collection", "pseudoCollection", "pseudoSymbol", "containerSymbol"});

// A member that is there and not null.
inline const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = QVJSON::find(object, key);
  return value && !value->is_null() ? value : nullptr;
}

// A flag of page data: true, or a number other than 0.
inline bool isTrue(const nlohmann::json* value) {
  if (!value) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0;
  return false;
}

// The elements of a list, or none when the value is no list.
inline std::vector<const nlohmann::json*> elementsOf(const nlohmann::json* list) {
  std::vector<const nlohmann::json*> elements;
  if (!list || !list->is_array()) return elements;
  elements.reserve(list->size());
  for (const nlohmann::json& element : *list) elements.push_back(&element);
  return elements;
}

// Whether `text` is one of `list`.
template <size_t N>
bool isOneOf(const std::optional<std::string>& text, const std::array<std::string_view, N>& list) {
  if (!text) return false;
  for (std::string_view entry : list) {
    if (*text == entry) return true;
  }
  return false;
}

inline bool hasElements(const nlohmann::json* list) { return list && list->is_array() && !list->empty(); }

// The text of a content value ({"x": text, "f": references}) when it has
// one: its "x", present and not null. Rendering it checks that it is a text.
inline const nlohmann::json* contentText(const nlohmann::json* value) {
  if (!value) return nullptr;
  const nlohmann::json* text = QVJSON::find(*value, "x");
  return text && !text->is_null() ? text : nullptr;
}

// The text of `key` that a list is sorted by; entries without one sort first
// and fail when they are written.
inline std::string_view sortText(const nlohmann::json& entry, std::string_view key) {
  const nlohmann::json* value = QVJSON::find(entry, key);
  return value && value->is_string() ? std::string_view(value->get_ref<const std::string&>()) : std::string_view();
}

// The indent an inheritance entry is shown with: two no-break spaces for
// each of its "indentLevel".
inline std::string inheritanceIndent(const nlohmann::json& entry) {
  std::string indent;
  const nlohmann::json* level = QVJSON::find(entry, "indentLevel");
  for (int64_t i = 0; level && level->is_number_integer() && i < level->get<int64_t>(); ++i) indent += "&nbsp;&nbsp;";
  return indent;
}

// The entries of a relationship list ({"i", "nm"}) by name, without regard to
// case.
inline std::vector<const nlohmann::json*> sortedByName(const nlohmann::json* list) {
  std::vector<const nlohmann::json*> sorted = elementsOf(list);
  std::stable_sort(sorted.begin(), sorted.end(), [](const nlohmann::json* a, const nlohmann::json* b) {
    return QVString::caseInsensitiveCompare(sortText(*a, "nm"), sortText(*b, "nm")) < 0;
  });
  return sorted;
}

// Availability entries ({"p" platform, ...}) in the order a reader scans
// them: by platform name, case and accents after letters.
inline std::vector<const nlohmann::json*> sortedByPlatform(const nlohmann::json* list) {
  std::vector<const nlohmann::json*> sorted = elementsOf(list);
  std::stable_sort(sorted.begin(), sorted.end(), [](const nlohmann::json* a, const nlohmann::json* b) {
    return QVString::localizedCaseInsensitiveCompare(sortText(*a, "p"), sortText(*b, "p")) < 0;
  });
  return sorted;
}

// A generic constraint without the generic arguments and markup in angle
// brackets: each first "<" up to the nearest ">" after it goes, line breaks
// included, until no such pair is left (so "A<B<C>>" keeps one ">").
inline std::string withoutAngleBrackets(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  size_t position = 0;
  while (position < text.size()) {
    const size_t open = text.find('<', position);
    const size_t close = open == std::string_view::npos ? open : text.find('>', open + 1);
    if (close == std::string_view::npos) break;
    result.append(text.substr(position, open - position));
    position = close + 1;
  }
  result.append(text.substr(position));
  return result;
}

}  // namespace QVViewerPageData
