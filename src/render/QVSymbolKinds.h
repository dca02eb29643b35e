#pragma once
// The symbol-kind maps that both page renderers and the indexers classify
// entries with.
//
// Kinds are compared lower-cased; an unknown kind or none gives none. The
// two maps are separate tables that disagree on purpose (the kind map types
// "clconst" as "Property" and subscripts as "Script"); use the one the
// caller's output needs. Answers point at static text.
#include <optional>
#include <string_view>

namespace QVSymbolKinds {

// Symbol kind, short ("instm") or long ("instance method"), to the entry
// type of index rows and anchors ("Method"), always a registry singular.
std::optional<std::string_view> quorType(std::optional<std::string_view> kind);

// Short symbol kind to the display name a page shows above its title
// ("Instance Method"); long kinds are not known here.
std::optional<std::string_view> humanType(std::optional<std::string_view> kind);

}  // namespace QVSymbolKinds
