// Page JSON: finding a page's bytes under its key or the keys it may be
// stored under, parsing them, applying the language variants of render JSON,
// and the readable names of the short keys of older pages.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVDictionary.h"
#include "foundation/QVExit.h"
#include "foundation/QVJSON.h"
#include "foundation/QVString.h"

namespace {

using nlohmann::json;

// Text handed to QVExit::exitWithLine, with status 1, when a patch operation's op is neither
// "replace" nor "add".
constexpr std::string_view kUnknownPatchOperation = "Error: Encountered unknown patch operation.";

// Short keys of older pages and their readable names. makeJSONHumanReadable turns the spaces into
// underscores, so "ab" becomes "Adopted_By". A list longer than the stated size of 62 fails to
// compile.
constexpr std::array<std::pair<std::string_view, std::string_view>, 62> kShortKeyNames = {{
    {"a", "Abstract"},
    {"ab", "Adopted By"},
    {"al", "Alternative Text"},
    {"ae", "App Extension"},
    {"at", "Attributes"},
    {"b", "Beta"},
    {"cg", "Category"},
    {"c", "Children"},
    {"cl", "Code Listing"},
    {"co", "Conformance"},
    {"cs", "Constraints"},
    {"cd", "Container ID"},
    {"cr", "Current"},
    {"d", "Declaration"},
    {"de", "Deprecated"},
    {"ds", "Deprecation Summary"},
    {"f", "References"},
    {"g", "Generics"},
    {"h", "Height"},
    {"i", "id"},
    {"im", "Import Statement"},
    {"in", "Inheritance"},
    {"ir", "Introduced"},
    {"is", "ids"},
    {"it", "Typedef"},
    {"k", "Kind"},
    {"l", "Language"},
    {"ls", "Languages"},
    {"md", "Module"},
    {"nm", "Name"},
    {"mp", "Media Output"},
    {"ms", "Message"},
    {"n", "Display Name"},
    {"nt", "Nested Types"},
    {"o", "Discussion"},
    {"of", "Operator Fixity"},
    {"op", "Optional"},
    {"p", "Platform"},
    {"pa", "Parent"},
    {"pm", "Protocol Implementation"},
    {"pr", "Parameters"},
    {"ps", "Platforms"},
    {"pt", "Paths"},
    {"px", "Protocol Extension"},
    {"r", "Role"},
    {"ro", "Read Only"},
    {"rv", "Return Value"},
    {"s", "Symbols"},
    {"sa", "See Also"},
    {"t", "Title"},
    {"tb", "Table"},
    {"u", "USR"},
    {"ur", "URL"},
    {"v", "App Extension Availability"},
    {"vl", "Value"},
    {"rq", "Required"},
    {"w", "Width"},
    {"x", "Content"},
    {"y", "Availability"},
    {"1x", "@1x Scale"},
    {"2x", "@2x Scale"},
    {"hi", "Hierarchy"},
}};

// The text that a number or a boolean shows in a readable description.
std::optional<std::string> textForm(const json& value) {
  // Strings, null and containers give no text and are left as they are. Booleans become "1" or
  // "0".
  switch (value.type()) {
    case json::value_t::boolean:
      return value.get<bool>() ? "1" : "0";
    case json::value_t::number_integer:
      return std::to_string(value.get<int64_t>());
    case json::value_t::number_unsigned:
      return std::to_string(value.get<uint64_t>());
    case json::value_t::number_float: {
      char buffer[32];
      // Sixteen significant digits, so 0.5 gives "0.5" and 1e20 gives "1e+20".
      std::snprintf(buffer, sizeof buffer, "%.16g", value.get<double>());
      return std::string(buffer);
    }
    default:
      return std::nullopt;
  }
}

bool isContainer(const json& value) { return value.is_object() || value.is_array(); }

// True when one of the override's traits names `language` exactly.
bool overrideApplies(const json& override, std::string_view language) {
  // An override without a traits array never applies. Traits without a string interfaceLanguage
  // are passed over.
  const json* traits = QVJSON::find(override, "traits");
  if (!traits || !traits->is_array()) return false;
  for (const json& trait : *traits) {
    const json* interfaceLanguage = QVJSON::find(trait, "interfaceLanguage");
    if (interfaceLanguage && interfaceLanguage->is_string() &&
        interfaceLanguage->get_ref<const std::string&>() == language) {
      return true;
    }
  }
  return false;
}

void applyPatchOperation(json& page, const json& operation) {
  if (!operation.is_object()) return;
  const json* op = QVJSON::find(operation, "op");
  const bool isReplace = op && op->is_string() && op->get_ref<const std::string&>() == "replace";
  const bool isAdd = op && op->is_string() && op->get_ref<const std::string&>() == "add";
  // The op is checked before value and path, so an unknown op reaches QVExit::exitWithLine even in
  // an operation that the next check would skip.
  if (!isReplace && !isAdd) QVExit::exitWithLine(kUnknownPatchOperation, 1);
  const json* value = QVJSON::find(operation, "value");
  const json* path = QVJSON::find(operation, "path");
  // A missing value, or a path that is absent, not a string or empty, skips the operation without
  // any message.
  if (!value || !path || !path->is_string() || path->get_ref<const std::string&>().empty()) return;
  if (isReplace) {
    QVDictionary::setObject(page, *value, path->get_ref<const std::string&>());
  } else {
    QVDictionary::addObject(page, *value, path->get_ref<const std::string&>());
  }
}

}  // namespace

QVShortKeyTable QVXcodeHelper::defaultEncodedToHumanJSONMappings() {
  QVShortKeyTable table;
  table.reserve(kShortKeyNames.size());
  // Each call builds a fresh table from kShortKeyNames.
  for (const auto& [key, name] : kShortKeyNames) table.emplace(key, name);
  return table;
}

json& QVXcodeHelper::applyVariantOverrides(json& page, std::optional<std::string_view> desiredLanguage) {
  // Without a language the page is returned untouched, whatever overrides it holds.
  if (!desiredLanguage) return page;
  const json* found = QVJSON::find(page, "variantOverrides");
  if (!found || !found->is_array()) return page;
  // Patches may write anywhere in the page, the overrides included, so they
  // are read from a copy taken before the first one is applied.
  const json overrides = *found;
  for (const json& override : overrides) {
    // Overrides apply in array order, and each patch's operations run in turn. A later operation
    // therefore sees what an earlier one wrote, and when two operations touch one path the last
    // one's value stays.
    if (!overrideApplies(override, *desiredLanguage)) continue;
    const json* patch = QVJSON::find(override, "patch");
    if (!patch || !patch->is_array()) continue;
    for (const json& operation : *patch) applyPatchOperation(page, operation);
  }
  return page;
}

json& QVXcodeHelper::makeJSONHumanReadable(json& value) const {
  if (value.is_array()) {
    for (json& element : value) {
      // Containers are converted in place. Scalars in arrays turn into their text, so [1, true]
      // becomes ["1", "1"].
      if (isContainer(element)) {
        makeJSONHumanReadable(element);
      } else if (auto text = textForm(element)) {
        element = std::move(*text);
      }
    }
  } else if (value.is_object()) {
    std::vector<std::string> keys;
    keys.reserve(value.size());
    // Keys are gathered first because renaming erases and inserts while the loop runs. Keys added
    // by a rename are therefore not visited again.
    for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
    for (const std::string& key : keys) {
      auto member = value.find(key);  // renames only ever remove the key at hand
      if (isContainer(*member)) {
        makeJSONHumanReadable(*member);
      } else if (auto text = textForm(*member)) {
        *member = std::move(*text);
      }
      // The member's contents are converted before the rename, so {"t": 5} ends as {"Title": "5"}.
      // Keys with no mapping keep their name.
      auto name = encodedToHumanJSONMappings_.find(key);
      if (name == encodedToHumanJSONMappings_.end()) continue;
      std::string readable = name->second;
      std::replace(readable.begin(), readable.end(), ' ', '_');
      // The value is moved out before the erase, which would otherwise destroy it. An existing key
      // with the readable name is overwritten.
      json moved = std::move(*member);
      value.erase(key);
      value[readable] = std::move(moved);
    }
  }
  return value;
}

std::optional<json> QVXcodeHelper::jsonForHref(const std::string& href, std::optional<std::string_view> desiredLanguage) {
  std::optional<QVPageBytes> bytes = pageBytesForHref(href, desiredLanguage);
  if (!bytes) return std::nullopt;
  // Bytes that don't parse give nullopt, and no overrides are tried.
  std::optional<json> page = QVJSON::parse(bytes->view());
  if (!page) return std::nullopt;
  // The same language that chose the storage key also picks the overrides.
  applyVariantOverrides(*page, desiredLanguage);
  return page;
}

std::optional<QVPageBytes> QVXcodeHelper::pageBytesForHref(const std::string& href,
                                                           std::optional<std::string_view> desiredLanguage) {
  std::string key = href;
  // Only hrefs starting with '/' get a language prefix. With "Swift" in any case,
  // "/documentation/foo" becomes "ls/documentation/foo"; any other non-empty language makes it
  // "lc/documentation/foo".
  if (desiredLanguage && !desiredLanguage->empty() && href.starts_with('/')) {
    key = (QVString::isCaseInsensitiveEqual(*desiredLanguage, "swift") ? "ls" : "lc") + href;
  }

  std::optional<QVPageBytes> bytes;
  // Tries `candidate`, then its alias; `aliasSeen` keeps the alias looked up.
  auto tryWithAlias = [&](const std::string& candidate, std::optional<std::string>& aliasSeen) {
    // cacheDataForHref caches keys that have no row, so a failed candidate is not queried in the
    // database again.
    bytes = cacheDataForHref(candidate);
    if (bytes) return true;
    aliasSeen = aliasRequestKeyForRequestKey(candidate);
    if (aliasSeen) bytes = cacheDataForHref(*aliasSeen);
    return bytes.has_value();
  };
  std::optional<std::string> alias;
  // Each alternate is tried directly and through its alias; the alias of the
  // last alternate tried (or of the key, when there were none) then has its
  // own alternates tried the same way.
  auto alternatesPass = [&](const std::string& of) {
    for (const std::string& alternate : possibleAlternatesForRequestKey(of)) {
      if (tryWithAlias(alternate, alias)) return;
    }
  };
  // Search order: the key and its alias, then each alternate of the key with its alias, then the
  // alternates of the last alias seen, and last the other-language key.
  if (!tryWithAlias(key, alias)) alternatesPass(key);
  // The alias is copied because the pass below reassigns alias as it tries candidates.
  if (!bytes && alias) alternatesPass(std::string(*alias));
  if (!bytes) {
    const std::optional<std::string> flipped = otherLanguageRequestKey(key);
    std::optional<std::string> flippedAlias;
    // The flipped key's alias goes into its own variable, so alias is left as it was. A flip that
    // yields no key, or finds nothing, ends in nullopt.
    if (!flipped || !tryWithAlias(*flipped, flippedAlias)) return std::nullopt;
  }
  return bytes;
}
