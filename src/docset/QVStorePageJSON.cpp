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

constexpr std::array<std::string_view, 6> kRenderersOnly = {
    "abstract", "topicSections", "seeAlsoSections", "sections", "defaultImplementationsSections", "variantOverrides"};

bool isRenderersOnly(std::string_view key) {
  for (std::string_view member : kRenderersOnly) {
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

// Each object element of an array reduced to the members named; anything
// else as it stands.
json withMembersOfEach(dom::element element, std::initializer_list<std::string_view> kept) {
  if (element.type() != dom::element_type::ARRAY) return whole(element);
  json array = json::array();
  for (dom::element entry : dom::array(element)) {
    if (entry.type() != dom::element_type::OBJECT) {
      array.push_back(whole(entry));
      continue;
    }
    json reduced = json::object();
    for (dom::key_value_pair member : dom::object(entry)) {
      for (std::string_view name : kept) {
        if (member.key == name) reduced[std::string(member.key)] = whole(member.value);
      }
    }
    array.push_back(std::move(reduced));
  }
  return array;
}

// An object without the members named; anything else as it stands.
json without(dom::element element, std::initializer_list<std::string_view> dropped) {
  if (element.type() != dom::element_type::OBJECT) return whole(element);
  json object = json::object();
  for (dom::key_value_pair member : dom::object(element)) {
    bool keep = true;
    for (std::string_view name : dropped) keep = keep && member.key != name;
    if (keep) object[std::string(member.key)] = whole(member.value);
  }
  return object;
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
// name (the parent and the inherited classes are among them).
json namedReferenceTitles(dom::element references, const std::vector<std::string_view>& named) {
  if (references.type() != dom::element_type::OBJECT) return whole(references);
  json titles = json::object();
  for (dom::key_value_pair entry : dom::object(references)) {
    if (std::find(named.begin(), named.end(), entry.key) == named.end()) continue;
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

  json page = json::object();
  for (dom::key_value_pair member : dom::object(root)) {
    if (isRenderersOnly(member.key)) continue;
    json& slot = page[std::string(member.key)];
    if (member.key == "references") {
      slot = namedReferenceTitles(member.value, named);
    } else if (member.key == "primaryContentSections") {
      slot = withMembersOfEach(member.value, {"kind", "declarations"});
    } else if (member.key == "metadata") {
      slot = without(member.value, {"platforms", "modules", "navigatorTitle", "externalID", "images"});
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
