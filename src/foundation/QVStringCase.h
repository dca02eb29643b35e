#pragma once
// Letter case of whole texts, as the platform's string class changes it:
// full Unicode case mappings, independent of any locale.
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

}  // namespace QVString
