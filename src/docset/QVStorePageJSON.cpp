#include "docset/QVStorePageJSON.h"

#include <array>
#include <string>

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

// Each object member of `element` reduced to the members named; anything
// else as it stands.
json withMembersOfEach(dom::element element, bool isObjectOfEntries, std::initializer_list<std::string_view> kept) {
  auto reduce = [&kept](dom::element entry) {
    if (entry.type() != dom::element_type::OBJECT) return whole(entry);
    json reduced = json::object();
    for (dom::key_value_pair member : dom::object(entry)) {
      for (std::string_view name : kept) {
        if (member.key == name) reduced[std::string(member.key)] = whole(member.value);
      }
    }
    return reduced;
  };
  if (isObjectOfEntries && element.type() == dom::element_type::OBJECT) {
    json object = json::object();
    for (dom::key_value_pair member : dom::object(element)) object[std::string(member.key)] = reduce(member.value);
    return object;
  }
  if (!isObjectOfEntries && element.type() == dom::element_type::ARRAY) {
    json array = json::array();
    for (dom::element child : dom::array(element)) array.push_back(reduce(child));
    return array;
  }
  return whole(element);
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

json page(dom::element root) {
  if (root.type() != dom::element_type::OBJECT) return whole(root);
  json page = json::object();
  for (dom::key_value_pair member : dom::object(root)) {
    if (isRenderersOnly(member.key)) continue;
    json& slot = page[std::string(member.key)];
    if (member.key == "references") {
      slot = withMembersOfEach(member.value, /*isObjectOfEntries=*/true, {"title"});
    } else if (member.key == "primaryContentSections") {
      slot = withMembersOfEach(member.value, /*isObjectOfEntries=*/false, {"kind", "declarations"});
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
