#pragma once
// Accessors over page JSON that answer the same question for both page
// dialects (the short-key pages of older stores and render JSON), DocC paths
// into a page, and two small JSON helpers.
//
// Absence is nullopt or nullptr, never an exception; a JSON null is a value,
// not an absence.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace QVDictionary {

// ---- dialect accessors ----

// "l" when it is a non-empty text, else "identifier" -> "interfaceLanguage".
std::optional<std::string> apple_language(const nlohmann::json& page);
// "t" -> "x" trimmed of white space and line breaks when that is not empty,
// else "metadata" -> "title" trimmed.
std::optional<std::string> apple_title(const nlohmann::json& page);
// "ls" when it is an array with an element; else every "interfaceLanguage" in
// the "traits" of the "variants", each once, in the order first met; when
// there is none, "metadata" -> "supportedLanguages" as it stands.
std::optional<nlohmann::json> apple_languages(const nlohmann::json& page);
// The "paths" of the first variant with a trait whose "interfaceLanguage" is
// exactly `language`.
std::optional<nlohmann::json> pathsForLanguageVariant(const nlohmann::json& page, std::string_view language);
// The inheritance list of a render-JSON page: for each identifier of the first
// "inheritsFrom" relationships section, {"identifier", "title"} with the title
// of that identifier's reference ("title" left out when there is none). An
// empty array without such a section.
nlohmann::json xcode12Inheritance(const nlohmann::json& page);
// Unexpected keys are never reported: always false.
inline bool checkForAnyKeysOtherThan(const nlohmann::json&, std::initializer_list<std::string_view>) { return false; }

// ---- DocC paths ----
// A path is "/"-separated ("/metadata/title"); in a component "~1" stands for
// a "/" inside a key. The last component names the target: a member of an
// object, or an element of an array when it is all digits (anything else
// addresses nothing in an array). A path without "/" names a member of the
// root.

// The value at the path; nullptr when there is none.
const nlohmann::json* valueForDocCPath(const nlohmann::json& root, std::string_view path);
nlohmann::json* valueForDocCPath(nlohmann::json& root, std::string_view path);
// With a value: stores it at the path (adding or replacing an object member,
// replacing an existing array element; a path that cannot be walked changes
// nothing) and answers nullptr. Without one: answers the value at the path.
nlohmann::json* setValue(nlohmann::json& root, std::optional<nlohmann::json> value, std::string_view path);
// "replace": stores the value at the path, a null value too (a variant
// override replaces what its language lacks with null).
void setObject(nlohmann::json& root, nlohmann::json value, std::string_view path);
// "add": appends the value to the array at the path. A last component without
// letters ("-", "3") names the array's end, so it is dropped, unless the
// shortened path holds an object. Where there is no array, a one-element
// array holding the value is stored; an object is never replaced. A null
// value changes nothing.
void addObject(nlohmann::json& root, nlohmann::json value, std::string_view path);

}  // namespace QVDictionary

namespace QVObject {

// A copy of an array or object with every container inside copied too (an
// independent tree); nullopt for anything else.
std::optional<nlohmann::json> qv_deepMutableCopy(const nlohmann::json& object);

}  // namespace QVObject

namespace QVArray {

// The `key` member of each element, in order, joined with `separator`. Texts
// are taken as they are, numbers as their JSON text; elements that are not
// objects, lack the key or hold anything else are left out.
std::string dictionaryComponentsJoinedByString(const nlohmann::json& array, std::string_view separator,
                                               std::string_view key);

}  // namespace QVArray
