#pragma once
// What a docset holds, independent of how it is written: the two Info.plist
// key sets, the index schema, the rules for names in the index and the
// grammar of entry paths. The host reads all of these; the store lookups and
// the renderers read the entry paths and the inheritance lists back.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace QVDocsetFormat {

// ---- docSet.dsidx ----

// Run in this order, in one exclusive transaction, on a new index.
inline constexpr std::array<std::string_view, 7> kSchemaStatements = {
    "CREATE TABLE searchIndex(id INTEGER PRIMARY KEY, name TEXT, type TEXT, path TEXT)",
    "CREATE UNIQUE INDEX anchor ON searchIndex (name, type, path);",
    "CREATE TABLE cache(id INTEGER PRIMARY KEY, name TEXT, request_key TEXT, inheritance BLOB, usr TEXT, "
    "request_key_alias TEXT)",
    "CREATE INDEX requestKey ON cache (request_key);",
    "CREATE INDEX name ON cache (name);",
    "CREATE INDEX usrIndex ON cache (usr);",
    "CREATE INDEX request_key_alias ON cache (request_key_alias);",
};
inline constexpr std::string_view kInsertSearchIndexSQL = "INSERT INTO searchIndex(name, type, path) VALUES (?, ?, ?)";
inline constexpr std::string_view kInsertCacheSQL =
    "INSERT INTO cache(name, request_key, inheritance, usr, request_key_alias) VALUES (?, ?, ?, ?, ?)";

// The longest name the host lists, in UTF-16 units.
inline constexpr int64_t kMaxNameLength = 200;

// The name as it goes into the index: cut to its first 200 UTF-16 units (a
// surrogate pair at the cut is dropped whole rather than split), then every
// "\n" removed. nullopt when another line break ("\r", U+2028, ...) remains:
// such a name is not indexed.
std::optional<std::string> indexName(std::string_view name);

// The inheritance list of a page as stored in the `cache` table: compact JSON
// of `legacyInheritance` (the page's "in") when it is a non-empty array, else
// of `xcode12Inheritance` when that is; nullopt (stored as NULL) otherwise.
std::optional<std::string> inheritanceList(const nlohmann::json& legacyInheritance,
                                           const nlohmann::json& xcode12Inheritance);

// ---- entry paths ----

inline constexpr std::string_view kRequestKeyEntryPrefix = "quor-apple-api://load?request_key=";
inline constexpr std::string_view kDocCEntryPrefix = "quor-apple-api://load?docc_file=";
inline constexpr std::string_view kLanguageMarker = "<quor_entry_language=";
inline constexpr std::string_view kMenuDescriptionMarker = "<quor_entry_menuDescription=";
inline constexpr std::string_view kNameMarker = "<quor_entry_name=";
inline constexpr std::string_view kExpandedNameMarker = "<quor_entry_expandedName=";

// "quor-apple-api://load?request_key=" and the canonical key with "&" and "#"
// written as "%26" and "%23" (nothing else is escaped).
std::string requestKeyEntryBase(std::string_view canonicalRequestKey);
// "quor-apple-api://load?docc_file=" and the JSON file's path relative to the
// archive's data/documentation folder, with "&", "#" and "%" written as
// "%26", "%23" and "%25" (nothing else is escaped).
std::string doccEntryBase(std::string_view relativeJSONPath);
// The whole entry path: the base, then "#<quor_entry_language=swift|occ>",
// the menu description (already percent-escaped by the caller), the name
// percent-escaped and, when not empty, the expanded name percent-escaped.
std::string entryPath(std::string_view base, bool isSwift, std::string_view escapedMenuDescription,
                      std::string_view name, std::string_view expandedName = {});

// ---- Info.plist ----

// Text for an XML element: "&", "<" and ">" as entities, and characters XML
// cannot hold at all (most control characters, U+FFFE, U+FFFF, bytes that
// are no UTF-8) as U+FFFD.
std::string xmlEscaped(std::string_view text);

struct StoreInfo {
  std::string docsVersion;  // the store's docs version string
  bool isXcode12 = false;   // the chosen Xcode is 12 or later
  bool isDump = false;      // the docset export's variant
};

struct DocCInfo {
  std::string docsetName;
  std::string archiveDir;       // the DocC archive folder (index/index.json is read from it)
  int64_t quorBuildNumber = 0;  // the host's build number
};

std::string storeInfoPlist(const StoreInfo& info);
std::string doccInfoPlist(const DocCInfo& info);

// The DocC index page: from host build 1107 on, the top page that the
// archive's index/index.json names, as a docc_file URL: the landing page
// data/documentation.json of a merged archive ("../documentation.json") when
// the first top-level Swift path is "/documentation" and that file is there,
// else the first top-level Swift path holding "documentation/", cut after
// it; otherwise, or when there is none, "noindex.html".
std::string doccIndexFilePath(const std::string& archiveDir, int64_t quorBuildNumber);

}  // namespace QVDocsetFormat
