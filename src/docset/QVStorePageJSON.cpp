#include "docset/QVStorePageJSON.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <simdjson.h>

#include "foundation/QVJSON.h"

namespace {

using nlohmann::json;
namespace dom = simdjson::dom;

// Page members that only the renderers read.
constexpr std::array<std::string_view, 7> kNotIndexed = {
    "abstract", "topicSections", "seeAlsoSections", "sections", "defaultImplementationsSections", "variantOverrides",
    "schemaVersion"};

bool isNotIndexed(std::string_view key) {
  for (std::string_view member : kNotIndexed) {
    if (key == member) return true;
  }
  return false;
}

// The value as nlohmann's parser builds it: a number without sign or
// fraction is unsigned, and of repeated keys the last one holds.
json whole(dom::element element) {
  switch (element.type()) {
    case dom::element_type::ARRAY: {
      json array = json::array();
      for (dom::element child : dom::array(element)) array.push_back(whole(child));
      return array;
    }
    case dom::element_type::OBJECT: {
      json object = json::object();
      for (dom::key_value_pair member : dom::object(element)) object[std::string(member.key)] = whole(member.value);
      return object;
    }
    case dom::element_type::INT64: {
      const int64_t number = int64_t(element);
      return number >= 0 ? json(static_cast<uint64_t>(number)) : json(number);
    }
    case dom::element_type::UINT64:
      return json(uint64_t(element));
    case dom::element_type::DOUBLE:
      return json(double(element));
    case dom::element_type::STRING:
      return json(std::string(std::string_view(element)));
    case dom::element_type::BOOL:
      return json(bool(element));
    case dom::element_type::NULL_VALUE:
      break;
  }
  return json(nullptr);
}

// How a member is read: whole, or reduced to what the index reads of it.
using Reader = json (*)(dom::element);

// An object's members named, each read its way; anything but an object whole.
json membersOf(dom::element element, std::initializer_list<std::pair<std::string_view, Reader>> kept) {
  if (element.type() != dom::element_type::OBJECT) return whole(element);
  json object = json::object();
  for (dom::key_value_pair member : dom::object(element)) {
    for (const auto& [name, read] : kept) {
      if (member.key == name) object[std::string(member.key)] = read(member.value);
    }
  }
  return object;
}

// Each element of an array read `read`'s way; anything but an array whole.
json eachOf(dom::element element, Reader read) {
  if (element.type() != dom::element_type::ARRAY) return whole(element);
  json array = json::array();
  for (dom::element child : dom::array(element)) array.push_back(read(child));
  return array;
}

// Declaration tokens: only their texts make the declaration.
json tokens(dom::element element) {
  return eachOf(element, [](dom::element token) { return membersOf(token, {{"text", whole}}); });
}

json primaryContentSections(dom::element element) {
  return eachOf(element, [](dom::element section) {
    return membersOf(section, {{"kind", whole}, {"declarations", [](dom::element declarations) {
                                  return eachOf(declarations, [](dom::element declaration) {
                                    return membersOf(declaration, {{"tokens", tokens}});
                                  });
                                }}});
  });
}

json metadata(dom::element element) {
  return membersOf(element, {{"title", whole},
                             {"symbolKind", whole},
                             {"roleHeading", whole},
                             {"role", whole},
                             {"fragments", tokens},
                             {"supportedLanguages", whole}});
}

// Every text in `element`, at any depth.
void collectTexts(dom::element element, std::vector<std::string_view>& texts) {
  switch (element.type()) {
    case dom::element_type::STRING:
      texts.push_back(std::string_view(element));
      break;
    case dom::element_type::ARRAY:
      for (dom::element child : dom::array(element)) collectTexts(child, texts);
      break;
    case dom::element_type::OBJECT:
      for (dom::key_value_pair member : dom::object(element)) collectTexts(member.value, texts);
      break;
    default:
      break;
  }
}

// The titles of the references that the page's hierarchy or relationships
// name (the parent and the inherited classes are among them). `named` is
// sorted: a class's page may list thousands of subclasses and references.
json namedReferenceTitles(dom::element references, const std::vector<std::string_view>& named) {
  if (references.type() != dom::element_type::OBJECT) return whole(references);
  json titles = json::object();
  for (dom::key_value_pair entry : dom::object(references)) {
    if (!std::binary_search(named.begin(), named.end(), entry.key)) continue;
    if (entry.value.type() != dom::element_type::OBJECT) {
      titles[std::string(entry.key)] = whole(entry.value);
      continue;
    }
    json reduced = json::object();
    for (dom::key_value_pair member : dom::object(entry.value)) {
      if (member.key == "title") reduced["title"] = whole(member.value);
    }
    titles[std::string(entry.key)] = std::move(reduced);
  }
  return titles;
}

json page(dom::element root) {
  if (root.type() != dom::element_type::OBJECT) return whole(root);
  // Of repeated keys the last one holds.
  std::optional<dom::element> hierarchy, relationships;
  for (dom::key_value_pair member : dom::object(root)) {
    if (member.key == "hierarchy") hierarchy = member.value;
    if (member.key == "relationshipsSections") relationships = member.value;
  }
  std::vector<std::string_view> named;
  if (hierarchy) collectTexts(*hierarchy, named);
  if (relationships) collectTexts(*relationships, named);
  std::sort(named.begin(), named.end());

  json page = json::object();
  for (dom::key_value_pair member : dom::object(root)) {
    if (isNotIndexed(member.key)) continue;
    json& slot = page[std::string(member.key)];
    if (member.key == "references") {
      slot = namedReferenceTitles(member.value, named);
    } else if (member.key == "primaryContentSections") {
      slot = primaryContentSections(member.value);
    } else if (member.key == "metadata") {
      slot = metadata(member.value);
    } else {
      slot = whole(member.value);
    }
  }
  return page;
}

}  // namespace

namespace QVStorePageJSON {

std::optional<json> parse(std::string_view bytes) {
  // One parser for the run: its buffers grow to the largest page and stay.
  static dom::parser* parser = [] {
    auto* made = new dom::parser;
    if (made->allocate(64 * 1024, QVJSON::maximumDepth) != simdjson::SUCCESS) {
      delete made;
      return static_cast<dom::parser*>(nullptr);
    }
    return made;
  }();
  if (parser != nullptr) {
    dom::element root;
    if (parser->parse(bytes.data(), bytes.size(), /*realloc_if_needed=*/true).get(root) == simdjson::SUCCESS) {
      return page(root);
    }
  }
  return QVJSON::parse(bytes);
}

}  // namespace QVStorePageJSON
