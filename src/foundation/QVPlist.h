#pragma once
// Property lists (XML or binary) read into and written from JSON values:
// dictionaries, arrays, strings, integers, reals and booleans. Data values
// read as their raw bytes in a string, dates as null.
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace QVPlist {

// nullopt when the bytes are not a property list.
std::optional<nlohmann::json> parse(std::string_view bytes);
// A file larger than this is not read: the lists the program reads hold a
// few kilobytes, and one inside a DocC archive may hold anything.
inline constexpr size_t kMaxFileBytes = size_t(16) << 20;
// nullopt when the file is missing, unreadable, larger than kMaxFileBytes or
// not a property list.
std::optional<nlohmann::json> readFile(const std::string& path);
// XML form of `value`.
std::string toXML(const nlohmann::json& value);
// Writes the XML form beside `path` and renames it into place, so readers never
// see half a file. False on failure (nothing is left behind).
bool writeFileAtomically(const std::string& path, const nlohmann::json& value);

// A dictionary of texts kept ready as XML, for one that is written again
// and again as it grows: appendStringEntry adds the entry of `key` and
// `value` to `entries` as toXML writes it, or returns false and adds nothing
// when either holds a control character or is not UTF-8 (toXML leaves those
// to the library). stringDictionaryXML makes the document of the runs of
// entries, in their order; a key must occur once in all of them.
bool appendStringEntry(std::string& entries, std::string_view key, std::string_view value);
std::string stringDictionaryXML(std::initializer_list<std::string_view> entryRuns);
// Writes `bytes` beside `path` and renames them into place. False on
// failure (nothing is left behind).
bool writeBytesAtomically(const std::string& path, std::string_view bytes);

// Sets string values in the dictionary of the property list at `path` (made
// when missing or not a dictionary), keeping every other key and its type,
// and writes it atomically as XML. False on failure.
bool setStringsInFileAtomically(const std::string& path,
                                const std::vector<std::pair<std::string, std::string>>& values);

// Sets the boolean `key` in the dictionary of the existing property list at
// `path`, keeping every other key and its type, and writes it atomically as
// XML. False when the file is missing, is no dictionary or cannot be written.
bool setBooleanInFileAtomically(const std::string& path, const std::string& key, bool value);

}  // namespace QVPlist
