#pragma once
// Page JSON as the store indexer reads it. The indexer parses every page of
// the store, most of whose bytes are prose, topic lists and references that
// no index row needs; building all of that as a tree costs more than the rest
// of the walk together. Here a page is validated whole by a fast parser and
// only what the entry classification and the `cache` row read is built:
//
//   - everything but the members that only the renderers read ("abstract",
//     "topicSections", "seeAlsoSections", "sections",
//     "defaultImplementationsSections", "variantOverrides", "schemaVersion");
//   - of "references", the entries whose identifiers the page's "hierarchy"
//     or "relationshipsSections" name (its parent, the classes it inherits
//     from), each with its "title" alone;
//   - of "metadata", "title", "symbolKind", "roleHeading", "role",
//     "supportedLanguages" and the "fragments";
//   - of each "primaryContentSections" element, its "kind" and the "tokens"
//     of its "declarations";
//   - of declaration tokens and fragments, their "text".
//
// A reader of page JSON added to the classification must find its members
// here (the tests compare the classification of every fixture and corpus
// page read this way and read whole).
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace QVStorePageJSON {

// The page of `bytes`, nullopt exactly when QVJSON::parse gives nullopt: a
// text the fast parser refuses (numbers beyond 64 bits, a byte order mark,
// surrogate escapes, nesting deeper than QVJSON's limit...) is read whole by
// QVJSON::parse instead, which then decides.
std::optional<nlohmann::json> parse(std::string_view bytes);

}  // namespace QVStorePageJSON
