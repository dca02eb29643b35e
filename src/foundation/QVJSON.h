#pragma once
// Page JSON parsing. Every page passes through here, so it is one bounded
// scan and one parse, and nothing deeper than the platform's own nesting
// limit is ever built: later walks over a parsed tree never recurse deeper.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace QVJSON {

// Containers nested deeper than this make a text unparseable.
inline constexpr int maximumDepth = 512;

// The JSON value of `bytes` (UTF-8; a top-level value of any kind is
// accepted), or nullopt when they do not parse or nest too deeply.
std::optional<nlohmann::json> parse(std::string_view bytes);

// The member `key` of an object: nullptr when `value` is not an object or has
// no such member. A member holding null answers a pointer to that null, so an
// absent key and a null value stay apart.
const nlohmann::json* find(const nlohmann::json& value, std::string_view key);
nlohmann::json* find(nlohmann::json& value, std::string_view key);

// The text of `value` in the platform's pretty form, as the host and the
// files it reads expect JSON answers to look:
//
//   [
//     {
//       "name" : "repo",
//       "url" : "https:\/\/host\/owner\/repo"
//     }
//   ]
//
// Two spaces per level, `"key" : value`, keys in UTF-16 code unit order, "/"
// written "\/", other escapes as JSON has them (control characters as
// \u00xx in lower-case hex), other characters as UTF-8. An empty container
// is "[", an empty line and "]" at its own indentation. A number without a
// fraction is written as an integer, any other in its shortest round-trip
// form. Never throws: bytes that are not UTF-8 become U+FFFD, and a number
// that is not finite becomes null. No newline follows the text.
std::string prettyPrinted(const nlohmann::json& value);

}  // namespace QVJSON
