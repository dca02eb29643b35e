/*
 * Flattens an inheritance hierarchy into one JSON array through a depth-first recursive walk, with
 * Source supplying entry order, page ids and stored lists. `ancestors` holds the page ids on the
 * current path; each is pushed before recursing and popped afterwards.
 */
#include "render/QVInheritanceTree.h"

#include <algorithm>

namespace QVInheritanceTree {

namespace {

// `ancestors` holds the page ids of the entries being expanded above `list`.
void append(const nlohmann::json& list, int64_t indentLevel, int64_t depth, std::vector<std::string>& ancestors,
            const Source& source, nlohmann::json& tree) {
  for (const nlohmann::json* entry : source.orderedEntries(list)) {
    // Checked before each push, so the tree never exceeds kMaximumEntries.
    if (tree.size() >= kMaximumEntries) return;
    std::string pageId = source.pageId(*entry);
    nlohmann::json copy = *entry;
    copy["indentLevel"] = indentLevel;
    tree.push_back(std::move(copy));
    // At depth 63, 64 >= 64 holds, so the entry is listed but not expanded; a page already on the
    // path is likewise not expanded.
    if (depth + 1 >= kMaximumDepth || std::ranges::find(ancestors, pageId) != ancestors.end()) continue;
    const std::shared_ptr<const nlohmann::json> stored = source.storedList(pageId);
    if (!stored) continue;
    ancestors.push_back(std::move(pageId));
    append(*stored, indentLevel + 1, depth + 1, ancestors, source, tree);
    ancestors.pop_back();
  }
}

}  // namespace

nlohmann::json expand(const nlohmann::json& list, int64_t indentLevel, const Source& source) {
  nlohmann::json tree = nlohmann::json::array();
  std::vector<std::string> ancestors;
  append(list, indentLevel, 0, ancestors, source, tree);
  return tree;
}

}  // namespace QVInheritanceTree
