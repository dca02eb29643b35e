#pragma once
// The inheritance tree both renderers show: the entries a page names, each
// followed by the list the docset index stores for that entry's page, depth
// first. The renderers differ only in how entries are ordered, where an
// entry keeps its page id and how that id finds the stored list; the walk,
// its loop guard and its limits are the same for both.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace QVInheritanceTree {

// Stored lists that name each other could grow a tree without end: none
// holds entries more than kMaximumDepth levels deep (the given entries are
// the first level) or more than kMaximumEntries entries. No real hierarchy
// comes near either.
inline constexpr int64_t kMaximumDepth = 64;
inline constexpr size_t kMaximumEntries = 4096;

struct Source {
  // The entries of a list in the order they are shown; may abort the page.
  std::function<std::vector<const nlohmann::json*>(const nlohmann::json& list)> orderedEntries;
  // The page id of an entry; aborts the page when it has none.
  std::function<std::string(const nlohmann::json& entry)> pageId;
  // The list stored for the page with that id; nullptr when there is none.
  std::function<std::shared_ptr<const nlohmann::json>(const std::string& pageId)> storedList;
};

// Copies of the entries of `list` and of the lists stored for their pages,
// each copy with "indentLevel": `indentLevel` for the given entries, one more
// on each level below. An entry whose page is among those being expanded
// above it is listed and not expanded again.
nlohmann::json expand(const nlohmann::json& list, int64_t indentLevel, const Source& source);

}  // namespace QVInheritanceTree
