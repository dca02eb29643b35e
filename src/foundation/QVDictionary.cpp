/*
 * Reads page JSON in two dialects: short keys such as "l", "t" and "ls" are tried first, and the
 * render-JSON fields are the fallback. Every DocC path operation goes through resolve(), which
 * walks all components but the last with child() and keeps the last, unescaped, as the target key.
 * valueForDocCPath looks that key up. setValue writes it, setObject forwards to setValue with a
 * null too, and addObject first decides whether the last component names an array's end, using
 * containsLetter.
 */
#include "foundation/QVDictionary.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include <unicode/uchar.h>

#include "foundation/QVJSON.h"
#include "foundation/QVString.h"
#include "foundation/QVStringDetail.h"

using nlohmann::json;

namespace {

const json* member(const json& value, std::string_view key) { return QVJSON::find(value, key); }

// Any non-string, including a JSON null, counts as absent, so callers fall through to their next
// source.
const std::string* text(const json* value) {
  return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

// ---- DocC paths ----

std::string unescapeComponent(std::string_view component) {
  // Only "~1" is unescaped; "a~1b" becomes "a/b", while "~0" or a lone "~" stays as written.
  std::string result;
  result.reserve(component.size());
  for (size_t i = 0; i < component.size(); ++i) {
    if (component[i] == '~' && i + 1 < component.size() && component[i + 1] == '1') {
      result += '/';
      ++i;
    } else {
      result += component[i];
    }
  }
  return result;
}

// Only an all-digit component addresses an array element.
std::optional<size_t> arrayIndex(std::string_view component) {
  // For example, "12" gives 12. "1a" fails the end check, and "-1", " 1" and an index too big for
  // size_t fail in from_chars.
  if (component.empty()) return std::nullopt;
  size_t index = 0;
  auto [end, error] = std::from_chars(component.data(), component.data() + component.size(), index);
  // from_chars reads digits only: no sign, no blank, no overflow.
  if (error != std::errc() || end != component.data() + component.size()) return std::nullopt;
  return index;
}

template <class Json>
Json* child(Json& node, std::string_view component) {
  // Scalars have no children. An array index must be all digits and below size(), so "3" on a
  // three-element array is nullptr.
  if (node.is_object()) return QVJSON::find(node, component);
  if (node.is_array()) {
    auto index = arrayIndex(component);
    return index && *index < node.size() ? &node[*index] : nullptr;
  }
  return nullptr;
}

// Where a path points: the container walked to and the target's key.
template <class Json>
struct Target {
  Json* container;
  std::string key;
};

template <class Json>
Target<Json> resolve(Json& root, std::string_view path) {
  // Tracing "/metadata/title": the last slash is at 9, so the way is "/metadata" and the key is
  // "title". The empty component before the first slash is skipped, and "metadata" is walked.
  // Empty components are skipped, so "//a" resolves like "/a". A path without "/" leaves the
  // container at the root. A missing step nulls the container and ends the walk.
  const size_t slash = path.rfind('/');
  const std::string_view way = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  Target<Json> target{&root, unescapeComponent(slash == std::string_view::npos ? path : path.substr(slash + 1))};
  size_t start = 0;
  while (start <= way.size() && target.container != nullptr) {
    size_t stop = way.find('/', start);
    if (stop == std::string_view::npos) stop = way.size();
    if (stop > start) target.container = child(*target.container, unescapeComponent(way.substr(start, stop - start)));
    start = stop + 1;
  }
  return target;
}

// Letters are the general categories L and M.
bool containsLetter(std::string_view component) {
  for (size_t at = 0; at < component.size();) {
    const auto c = QVStringDetail::decodeAt(component, at);
    at += c.bytes;
    // Malformed sequences are stepped over by their byte count and never count as letters.
    if (c.value < QVStringDetail::kMalformed && (U_GET_GC_MASK(static_cast<UChar32>(c.value)) & (U_GC_L_MASK | U_GC_M_MASK))) {
      return true;
    }
  }
  return false;
}

}  // namespace

namespace QVDictionary {

std::optional<std::string> apple_language(const json& page) {
  // An empty "l" falls through to the render-JSON identifier.
  if (const std::string* language = text(member(page, "l")); language != nullptr && !language->empty()) {
    return *language;
  }
  if (const json* identifier = member(page, "identifier")) {
    if (const std::string* language = text(member(*identifier, "interfaceLanguage"))) return *language;
  }
  return std::nullopt;
}

std::optional<std::string> apple_title(const json& page) {
  if (const json* title = member(page, "t")) {
    if (const std::string* x = text(member(*title, "x"))) {
      std::string trimmed = QVString::trimWhitespace(*x);
      // A whitespace-only short title falls through. The metadata title, however, is returned
      // trimmed even when that leaves it empty.
      if (!trimmed.empty()) return trimmed;
    }
  }
  if (const json* metadata = member(page, "metadata")) {
    if (const std::string* title = text(member(*metadata, "title"))) return QVString::trimWhitespace(*title);
  }
  return std::nullopt;
}

std::optional<json> apple_languages(const json& page) {
  if (const json* languages = member(page, "ls"); languages != nullptr && languages->is_array() && !languages->empty()) {
    // "ls" is returned whatever its elements are; only a missing, non-array or empty "ls" leads to
    // collecting from the variants.
    return *languages;
  }
  json collected = json::array();
  if (const json* variants = member(page, "variants"); variants != nullptr && variants->is_array()) {
    for (const json& variant : *variants) {
      const json* traits = member(variant, "traits");
      if (traits == nullptr || !traits->is_array()) continue;
      for (const json& trait : *traits) {
        const std::string* language = text(member(trait, "interfaceLanguage"));
        // std::find compares each stored element with the string, so duplicates across variants
        // are kept once, at their first position.
        if (language != nullptr && std::find(collected.begin(), collected.end(), *language) == collected.end()) {
          collected.push_back(*language);
        }
      }
    }
  }
  if (!collected.empty()) return collected;
  if (const json* metadata = member(page, "metadata")) {
    if (const json* supported = member(*metadata, "supportedLanguages")) return *supported;
  }
  return std::nullopt;
}

std::optional<json> pathsForLanguageVariant(const json& page, std::string_view language) {
  const json* variants = member(page, "variants");
  if (variants == nullptr || !variants->is_array()) return std::nullopt;
  for (const json& variant : *variants) {
    const json* traits = member(variant, "traits");
    if (traits == nullptr || !traits->is_array()) continue;
    const bool matches = std::any_of(traits->begin(), traits->end(), [&](const json& trait) {
      const std::string* traitLanguage = text(member(trait, "interfaceLanguage"));
      return traitLanguage != nullptr && *traitLanguage == language;
    });
    if (!matches) continue;
    // The first matching variant decides: when it has no "paths", later variants are not tried.
    if (const json* paths = member(variant, "paths")) return *paths;
    return std::nullopt;
  }
  return std::nullopt;
}

json xcode12Inheritance(const json& page) {
  json inheritance = json::array();
  const json* sections = member(page, "relationshipsSections");
  if (sections == nullptr || !sections->is_array()) return inheritance;
  const json* references = member(page, "references");
  for (const json& section : *sections) {
    const std::string* type = text(member(section, "type"));
    if (type == nullptr || *type != "inheritsFrom") continue;
    const json* identifiers = member(section, "identifiers");
    // A matching section without an identifiers array ends the search with an empty list.
    if (identifiers == nullptr || !identifiers->is_array()) break;
    for (const json& identifier : *identifiers) {
      json entry = json::object();
      // The identifier is copied as it stands, even when it is not a string; a title is looked up
      // only for string identifiers.
      entry["identifier"] = identifier;
      const std::string* key = text(&identifier);
      const json* reference = key != nullptr && references != nullptr ? member(*references, *key) : nullptr;
      if (reference != nullptr) {
        if (const json* title = member(*reference, "title")) entry["title"] = *title;
      }
      inheritance.push_back(std::move(entry));
    }
    // Only the first "inheritsFrom" section is used.
    break;
  }
  return inheritance;
}

const json* valueForDocCPath(const json& root, std::string_view path) {
  auto target = resolve(root, path);
  return target.container != nullptr ? child(*target.container, target.key) : nullptr;
}

json* valueForDocCPath(json& root, std::string_view path) {
  auto target = resolve(root, path);
  return target.container != nullptr ? child(*target.container, target.key) : nullptr;
}

json* setValue(json& root, std::optional<json> value, std::string_view path) {
  if (!value) return valueForDocCPath(root, path);
  auto target = resolve(root, path);
  if (target.container == nullptr) return nullptr;
  // An object gets the member added or replaced. An array only has an existing element replaced,
  // and a scalar container is left alone. With a value, the answer is nullptr in every case.
  if (target.container->is_object()) {
    (*target.container)[target.key] = std::move(*value);
  } else if (target.container->is_array()) {
    if (json* element = child(*target.container, target.key)) *element = std::move(*value);
  }
  return nullptr;
}

void setObject(json& root, json value, std::string_view path) {
  // A null replacement stores the null: variant overrides replace sections
  // that a language lacks with null, and skipping them would leave the other
  // language's sections on the page.
  setValue(root, std::move(value), path);
}

void addObject(json& root, json value, std::string_view path) {
  if (value.is_null()) return;
  std::string_view target = path;
  const size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) {
    const std::string_view last = path.substr(slash + 1);
    // For example, "/a/items/-" has no letter in "-", so when "/a/items" is missing or an array
    // the target becomes "/a/items". When "/a/items" holds an object, the target stays
    // "/a/items/-", naming a member called "-". "/a/items" itself contains letters and is kept
    // whole.
    if (!last.empty() && !containsLetter(last)) {
      // "-" or an index names the end of the array the shortened path holds.
      // When that holds an object, the component is a member's name instead.
      const json* shortened = valueForDocCPath(root, path.substr(0, slash));
      if (shortened == nullptr || !shortened->is_object()) target = path.substr(0, slash);
    }
  }
  json* existing = valueForDocCPath(root, target);
  if (existing != nullptr && existing->is_array()) {
    existing->push_back(std::move(value));
    return;
  }
  if (existing != nullptr && existing->is_object()) return;
  json array = json::array();
  array.push_back(std::move(value));
  // setValue stores the new array only where its parent is an object, or where an existing array
  // element is replaced; otherwise nothing changes.
  setValue(root, std::move(array), target);
}

}  // namespace QVDictionary

namespace QVObject {

std::optional<json> qv_deepMutableCopy(const json& object) {
  if (!object.is_array() && !object.is_object()) return std::nullopt;
  // A nlohmann::json copy duplicates the whole tree, so the result shares nothing with `object`.
  return object;
}

}  // namespace QVObject

namespace QVArray {

std::string dictionaryComponentsJoinedByString(const json& array, std::string_view separator, std::string_view key) {
  std::string joined;
  if (!array.is_array()) return joined;
  bool first = true;
  for (const json& element : array) {
    const json* value = member(element, key);
    if (value == nullptr || !(value->is_string() || value->is_number())) continue;
    // Skipped elements add no separator; a separator goes only between values actually taken.
    if (!first) joined += separator;
    first = false;
    // dump() gives numbers their JSON text, so 3 becomes "3" and 2.5 becomes "2.5".
    joined += value->is_string() ? value->get_ref<const std::string&>() : value->dump();
  }
  return joined;
}

}  // namespace QVArray
