#pragma once
// Letter case of whole texts, as the platform's string class changes it:
// full Unicode case mappings, independent of any locale; and the order of
// texts for lists people read.
#include <string>
#include <string_view>

namespace QVString {

// Every letter in lower case ("Straße" stays, "ΣΑΣ" becomes "σας").
std::string lowercaseString(std::string_view text);

// Every letter in upper case ("Straße" becomes "STRASSE").
std::string uppercaseString(std::string_view text);

// Each word's first character in title case and every other character in
// lower case; words are delimited by white space and line breaks only, so
// "an item-list" becomes "An Item-list".
std::string capitalizedString(std::string_view text);

// The order of two texts as a reader expects it in a sorted list: by the
// Unicode root collation at secondary strength, so letter case does not
// count but accents do ("apple" < "Banana" < "cherry", "cote" < "côte" <
// "Côte" ties with "côte"). Negative, 0 or positive; equal texts answer 0,
// so a stable sort keeps their order. Malformed UTF-8 compares as U+FFFD.
int localizedCaseInsensitiveCompare(std::string_view text, std::string_view other);

}  // namespace QVString
