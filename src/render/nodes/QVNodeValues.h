#pragma once
// Readings of render-JSON values the way the node handlers need them, and
// the guards that keep page data from breaking out of the HTML it is written
// into.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "foundation/QVJSON.h"

namespace QVNodeValues {

// The integer reading of a value, as the platform's number and text classes
// answer it: absent 0; a boolean 0 or 1; a floating-point number truncated
// toward zero and held at the signed 64-bit limits (NaN 0); a text by its
// leading integer (optional blanks and sign, then digits). Null, arrays and
// objects have no reading: QVRenderingError.
int64_t integerValue(const nlohmann::json* value);

// The boolean reading: absent false; a number true when not zero; a text true
// when, after blanks, a sign and zeros, it begins with Y, y, T, t or 1 to 9.
// Null, arrays and objects: QVRenderingError.
bool boolValue(const nlohmann::json* value);

// The floating-point reading: absent 0; a boolean 0 or 1; a number as it
// stands; a text by its leading decimal number (optional blanks and sign,
// digits with an optional fraction and exponent; 0 without one, infinite
// when too large). Null, arrays and objects: QVRenderingError.
double doubleValue(const nlohmann::json* value);

// Whether a browser would run the URL as script or take it as inline
// content: the scheme javascript:, data: or vbscript: in any letter case,
// after leading blanks and control characters, with tabs and line breaks
// anywhere before the colon ignored, as browsers parse URLs.
bool isScriptingURL(std::string_view url);

// A text value as it stands; nullptr for anything else.
inline const std::string* textOf(const nlohmann::json* value) {
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// Whether a value is the text `text`, exactly.
inline bool isText(const nlohmann::json* value, std::string_view text) {
  const std::string* found = textOf(value);
  return found && *found == text;
}

// A value the page may leave out: absent or null.
inline const nlohmann::json* present(const nlohmann::json* value) {
  return value && !value->is_null() ? value : nullptr;
}

// A value that the handlers leave out: absent, or an empty text.
bool isAbsentOrEmpty(const nlohmann::json* value);

// The value when it is an object; QVRenderingError otherwise.
const nlohmann::json& asObject(const nlohmann::json& value);

// Throws QVRenderingError for a list that is not an array.
[[noreturn]] void throwNotAList();

// A list the page may leave out: absent or null is none (nullptr), anything
// but an array aborts the page.
inline const nlohmann::json* optionalList(const nlohmann::json* value) {
  value = present(value);
  if (value && !value->is_array()) throwNotAList();
  return value;
}

// Calls `each` for every element of a list, of any kind; an absent list has
// none, and anything but an array aborts the page.
template <class Each>
void forEachElement(const nlohmann::json* list, Each each) {
  if (!list) return;
  if (!list->is_array()) throwNotAList();
  for (const nlohmann::json& element : *list) each(element);
}

// As forEachElement, for a list whose elements must all be objects.
template <class Each>
void forEachObject(const nlohmann::json* list, Each each) {
  forEachElement(list, [&](const nlohmann::json& element) { each(asObject(element)); });
}

// The member `key` of the page's "metadata"; nullptr when either is absent
// (a metadata value that is not an object has no members).
inline const nlohmann::json* metadataValue(const nlohmann::json& page, std::string_view key) {
  const nlohmann::json* metadata = QVJSON::find(page, "metadata");
  return metadata ? QVJSON::find(*metadata, key) : nullptr;
}

// As metadataValue, where null counts as absent and a "metadata" that is
// there but not an object aborts the page.
inline const nlohmann::json* checkedMetadataValue(const nlohmann::json& page, std::string_view key) {
  const nlohmann::json* metadata = present(QVJSON::find(page, "metadata"));
  return metadata ? present(QVJSON::find(asObject(*metadata), key)) : nullptr;
}

// Ready HTML as one line of the page, without a copy through a format.
inline void appendLine(std::string& output, std::string_view html) {
  output += html;
  output += '\n';
}

// Replaces every occurrence of `from` (compared with case), left to right;
// the replacement is never searched again. One pass, whatever the count.
void replaceOccurrences(std::string& text, std::string_view from, std::string_view to);

}  // namespace QVNodeValues
