/*
 * Turns one parsed documentation page into the index rows a docset gets for it. Both public entry
 * points call one private classify routine with a Source tagged Store or DocC. classify first runs
 * a fixed series of early exits: a non-object page, skipped kinds, a missing title, the
 * documentation root, skipped titles, languages other than swift and occ, and tutorial keys. The
 * result records how far the page got. It then settles the entry type, the parent title, the menu
 * description and the name, and builds the entry path. A store page may also get a twin row for
 * the other language and a getter row for an Objective-C property.
 */
#include "docset/QVEntryClassification.h"

#include <initializer_list>

#include <nlohmann/json.hpp>

#include "docset/QVDocsetFormat.h"
#include "docstore/QVXcodeHelper.h"
#include "foundation/QVDictionary.h"
#include "foundation/QVJSON.h"
#include "foundation/QVPaths.h"
#include "foundation/QVString.h"
#include "render/QVSymbolKinds.h"

namespace {

using nlohmann::json;

// ---- reading page JSON: a value of the wrong kind counts as absent ----

const json* member(const json* value, std::string_view key) {
  // Passes nullptr through, so lookups can be chained and a missing link anywhere makes the whole
  // chain answer nullptr instead of throwing.
  return value != nullptr ? QVJSON::find(*value, key) : nullptr;
}

std::optional<std::string_view> textOf(const json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  // The view points into the page's own string, so it is valid only while the page JSON lives.
  return std::string_view(value->get_ref<const std::string&>());
}

const json* firstElement(const json* value) {
  // Anything other than a non-empty array answers nullptr, which keeps chains like
  // lastElement(firstElement(...)) null-safe.
  return value != nullptr && value->is_array() && !value->empty() ? &value->front() : nullptr;
}

const json* lastElement(const json* value) {
  return value != nullptr && value->is_array() && !value->empty() ? &value->back() : nullptr;
}

bool isOneOf(std::optional<std::string_view> text, std::initializer_list<std::string_view> words) {
  // An absent text matches no word, so callers can pass an optional lookup without checking it
  // first.
  if (!text) return false;
  for (std::string_view word : words) {
    if (*text == word) return true;
  }
  return false;
}

// Absent and present-but-empty are treated alike.
bool isEmpty(std::optional<std::string_view> text) { return !text || text->empty(); }

std::string escaped(std::string_view text) { return QVString::stringByAddingPercentEscapes(text); }

// "rg", else "k", else the metadata's symbol kind, else its role heading.
std::optional<std::string_view> rawKindOf(const json& page) {
  // The first key that holds a string wins; a key holding a non-string is passed over rather than
  // returned.
  for (std::string_view key : {"rg", "k"}) {
    if (std::optional<std::string_view> kind = textOf(member(&page, key))) return kind;
  }
  const json* metadata = member(&page, "metadata");
  if (std::optional<std::string_view> kind = textOf(member(metadata, "symbolKind"))) return kind;
  return textOf(member(metadata, "roleHeading"));
}

// The title of the reference that the last element of the page's first
// hierarchy path names: the page's parent in render JSON.
std::string renderHierarchyParentTitle(const json& page) {
  // Example: hierarchy.paths [["a","b"]] gives "b", and the answer is references["b"].title; any
  // missing link answers an empty string.
  const json* paths = member(member(&page, "hierarchy"), "paths");
  std::optional<std::string_view> parent = textOf(lastElement(firstElement(paths)));
  if (!parent) return {};
  const json* reference = member(member(&page, "references"), *parent);
  return std::string(textOf(member(reference, "title")).value_or(""));
}

// The store's parent title sources before the render hierarchy: "pa", then
// the last item of the first "hi" path.
std::string shortKeyParentTitle(const json& page) {
  std::optional<std::string_view> title = textOf(member(member(member(&page, "pa"), "t"), "x"));
  // pa's text counts only when non-empty; an empty one falls through to the last item of hi's
  // first path.
  if (isEmpty(title)) title = textOf(member(member(lastElement(firstElement(member(&page, "hi"))), "t"), "x"));
  return std::string(title.value_or(""));
}

// The parent placeholder of a store page whose parent's title is not known
// yet; the store run fills it in once every title is. Empty for a page right
// under the documentation root.
std::string parentPlaceholder(std::string_view canonicalKey, std::string_view type, std::string_view title,
                              bool isObjectiveC) {
  // Example: "ls/documentation/uikit/uiview" gives the parent key "ls/documentation/uikit".
  std::string parentKey = QVPaths::deletingLastPathComponent(canonicalKey);
  // A type titled "Outer.Inner" is listed under its module, not under a
  // page named after its path.
  if (isOneOf(type, {"Object", "Struct", "Type", "Class", "Protocol", "Enum", "Constant"}) &&
      QVString::contains(title, ".")) {
    // Example: a Class titled "A.B" under "ls/documentation/uikit/a/b" gets the module "uikit" and
    // so the key "ls/documentation/uikit".
    std::string module = QVString::substringToString(QVString::substringFromString(canonicalKey, "/documentation/"), "/");
    parentKey = (isObjectiveC ? "lc/documentation/" : "ls/documentation/") + module;
  }
  // The root itself never gets a cache row (classify stops before setting getsCacheRow for it), so
  // a placeholder naming it could never be filled.
  if (parentKey == "lc/documentation" || parentKey == "ls/documentation") return {};
  // The store run's fix-up pass finds these rows by the name_for_requestKey text in their path.
  return "{name_for_requestKey:" + parentKey + "request_key}";
}

// The declaration an Objective-C property's getter is read from.
std::string propertyDeclaration(const json& page) {
  // The "d" declaration wins; the render JSON's tokens are read only when it is missing or empty.
  std::string declaration(textOf(member(firstElement(member(&page, "d")), "x")).value_or(""));
  if (!declaration.empty()) return declaration;
  const json* sections = member(&page, "primaryContentSections");
  if (sections == nullptr || !sections->is_array()) return declaration;
  for (const json& section : *sections) {
    // Only the first declarations section is read; the loop stops after it even when that section
    // has no tokens.
    if (textOf(member(&section, "kind")) != "declarations") continue;
    const json* tokens = member(firstElement(member(&section, "declarations")), "tokens");
    if (tokens != nullptr && tokens->is_array()) {
      for (const json& token : *tokens) declaration += textOf(member(&token, "text")).value_or("");
    }
    break;
  }
  return declaration;
}

// The row of an Objective-C property's custom getter ("getter=isEnabled"):
// the getter's name under the property's page.
std::optional<QVIndexRow> getterRow(const json& page, std::string_view path, std::string_view language,
                                    std::string_view menuDescription, std::string_view name) {
  // Example: "@property (getter=isEnabled) BOOL enabled;" leaves "isEnabled) BOOL enabled;", which
  // the cuts at ")", " " and "," reduce to "isEnabled".
  std::optional<std::string> afterMarker = QVString::substringFromStringReturningNil(propertyDeclaration(page), "getter=");
  if (!afterMarker) return std::nullopt;
  std::string getter = QVString::substringToString(*afterMarker, ")");
  getter = QVString::substringToString(getter, " ");
  getter = QVString::substringToString(getter, ",");
  if (getter.empty()) return std::nullopt;

  std::string getterMenu;
  std::string joinedName = ".";
  joinedName += name;
  // Example: menu "UIView.enabled" with name "enabled" gives "UIView.isEnabled". A menu without
  // any "." uses the getter alone; a dotted menu lacking ".enabled" gets no row.
  if (std::optional<std::string> owner = QVString::substringToStringReturningNil(menuDescription, joinedName)) {
    getterMenu = *owner + "." + getter;
  } else if (!QVString::contains(menuDescription, ".")) {
    getterMenu = getter;
  }
  if (getterMenu.empty()) return std::nullopt;

  // The property's own markers are cut off, so the getter row keeps the page base but carries its
  // own menu description and name.
  std::string getterPath = QVString::substringToString(path, "#<quor_entry");
  getterPath += "#";
  getterPath += QVDocsetFormat::kLanguageMarker;
  getterPath += language;
  getterPath += ">";
  getterPath += QVDocsetFormat::kMenuDescriptionMarker;
  getterPath += getterMenu;
  getterPath += ">";
  getterPath += QVDocsetFormat::kNameMarker;
  getterPath += getter;  // as it stands: the host shows it without decoding
  getterPath += ">";
  return QVIndexRow{getter, "Property", std::move(getterPath)};
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that itself contains `from` is
  // not replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool hasVariant(const json& page, std::string_view language) {
  // A variant counts only when it has a non-empty array of paths.
  std::optional<json> paths = QVDictionary::pathsForLanguageVariant(page, language);
  return paths && paths->is_array() && !paths->empty();
}

enum class Mode { Store, DocC };

struct Source {
  Mode mode;
  QVStorePage store;
  QVDocCPage docC;
};

QVEntryClassification classify(const json& page, const Source& source) {
  using namespace QVEntryClassifier;
  const bool isStore = source.mode == Mode::Store;
  // Empty for a DocC page, whose store part is defaulted; every use below is guarded by isStore.
  const std::string_view canonicalKey = source.store.canonicalRequestKey;
  QVEntryClassification result;

  // Each early return leaves rows empty; the flags set so far tell the store walk whether to write
  // a cache row and when to release page data.
  if (!page.is_object()) return result;
  if (isOneOf(textOf(member(&page, "kind")), {"project", "learn", "technologies", "overview"})) return result;

  std::optional<std::string> title = QVDictionary::apple_title(page);
  // Only a missing or empty title is a data error; the skipped kinds above end silently.
  if (!title || title->empty()) {
    result.errorLine = kUnknownNameLine;
    return result;
  }
  result.title = *title;

  if (isStore) {
    if (canonicalKey == "ls/documentation" || canonicalKey == "lc/documentation") return result;
    result.getsCacheRow = true;
  }
  // These titles keep their cache row but get no index rows.
  if (isOneOf(*title, {"Anonymous", "Defines", "Miscellaneous Defines"})) return result;
  result.passedTitleSkips = true;

  std::string parentTitle;
  if (isStore) parentTitle = shortKeyParentTitle(page);

  const std::optional<std::string> language = QVDictionary::apple_language(page);
  const bool isSwift = language == "swift";
  const bool isObjectiveC = language == "occ";
  if (!isSwift && !isObjectiveC) return result;
  if (isStore && (canonicalKey.starts_with("ls/tutorials/") || canonicalKey.starts_with("lc/tutorials/"))) {
    return result;
  }

  // ---- entry type ----
  const std::optional<std::string_view> rawKind = rawKindOf(page);
  std::string type(QVSymbolKinds::quorType(rawKind).value_or(""));
  // Below host build 1013 an ivar page ends the run with the upgrade line; from 1013 on it is
  // classified like any other kind.
  if (isStore && rawKind == "ivar" && source.store.quorBuildNumber < 1013) {
    result.errorLine = kInstanceVariableLine;
    return result;
  }
  if (rawKind == "Web Service Endpoint") return result;

  const std::optional<std::string_view> role = textOf(member(&page, "r"));
  // The role fills only a type the symbol-kind table left empty, except sampleCode, which
  // overrides any type.
  if (type.empty() && isOneOf(role, {"collection", "pseudoCollection"})) type = "Framework";
  if (role == "sampleCode") {
    type = "Sample";
  } else if (type.empty()) {
    const json* metadata = member(&page, "metadata");
    const std::optional<std::string_view> roleHeading = textOf(member(metadata, "roleHeading"));
    const std::optional<std::string_view> metadataRole = textOf(member(metadata, "role"));
    auto roleHeadingIs = [&](std::string_view word) {
      return roleHeading && QVString::isCaseInsensitiveEqual(*roleHeading, word);
    };
    auto metadataRoleIs = [&](std::string_view word) {
      return metadataRole && QVString::isCaseInsensitiveEqual(*metadataRole, word);
    };
    // The metadata fields compare case-insensitively; r, the raw kind and symbolKind compare
    // exactly.
    if (roleHeadingIs("Article") || metadataRoleIs("collectionGroup") || metadataRoleIs("collection") ||
        role == "article" || rawKind == "Property List" || textOf(member(metadata, "symbolKind")) == "uid") {
      type = "Guide";
    } else if (roleHeadingIs("Global Variable")) {
      type = "Constant";
    }
  }

  // ---- parent ----
  if (!isStore || parentTitle.empty()) parentTitle = renderHierarchyParentTitle(page);
  // Needs the type settled above, because the placeholder's parent key depends on it.
  if (isStore && parentTitle.empty()) parentTitle = parentPlaceholder(canonicalKey, type, *title, isObjectiveC);

  // ---- menu description and name ----
  std::string menuDescription = escaped(*title);
  // This runs before an empty type defaults to Guide below, because it relies on the type still
  // being empty.
  if (isStore && ((type.empty() && isEmpty(rawKind)) || QVString::isCaseInsensitiveEqual(*title, "Anonymous"))) {
    std::optional<std::string_view> firstPath = textOf(firstElement(member(&page, "pt")));
    if (!isEmpty(firstPath)) menuDescription = *title + " - " + escaped(QVString::substringFromString(*firstPath, "/"));
  }
  if (type.empty()) {
    // A raw kind the table does not map is an error; only a page with no kind at all becomes a
    // Guide.
    if (!isEmpty(rawKind)) {
      result.errorLine = kUnknownTypeLine;
      return result;
    }
    type = "Guide";
  }

  // A DocC page always joins its parent. A store from Xcode 12 on joins for every type, and older
  // stores join only for members and Swift constants or operators.
  const bool joinsParent =
      !isStore || (isSwift && isOneOf(type, {"Constant", "Operator"})) ||
      isOneOf(type, {"Method", "Property", "Constructor"}) || source.store.isXcode12;
  if (joinsParent && !parentTitle.empty()) {
    // The title goes in as it stands: the getter rule below finds "." and
    // the name in it.
    menuDescription = escaped(parentTitle) + "." + *title;
  }

  std::string name = *title;
  std::string expandedName;
  // The helper may refine the type while reading the declaration. The refined type then drives
  // shortening and ends up in the row.
  if (isSwift && QVXcodeHelper::shouldShortenDeclarationForType(type)) {
    std::string declarationType = type;
    const std::string declaration = QVXcodeHelper::declarationForJSON(page, declarationType);
    if (!declarationType.empty()) type = declarationType;
    std::string returnValue;
    std::optional<std::string> shortened =
        QVXcodeHelper::shortenedDeclaration(declaration, type, page, /*forMainIndex=*/true, &returnValue);
    // On success, the name becomes the shortened signature and the menu falls back to the parent
    // title alone. The expanded name becomes "signature -> return" when a return value came back.
    if (shortened && !shortened->empty()) {
      name = *shortened;
      menuDescription = escaped(parentTitle);
      if (!returnValue.empty()) expandedName = *shortened + " -> " + returnValue;
    }
  }

  // Example: the Swift case "red" declared "case red = 1" becomes "red = 1". In Objective-C, "Red"
  // declared "Red = 1" takes the whole declaration as its name.
  if (rawKind == "econst" || rawKind == "enumelt") {
    std::string noType;
    const std::string declaration = QVXcodeHelper::declarationForJSON(page, noType);
    if (isSwift) {
      if (QVString::contains(declaration, " = ")) name += " = " + QVString::substringFromString(declaration, " = ");
    } else if (declaration.starts_with(name + " = ")) {
      name = declaration;
    }
  }

  const std::string_view languageCode = isSwift ? "swift" : "occ";
  // Store entries hang off the canonical key, DocC entries off the JSON file's relative path.
  const std::string base = isStore ? QVDocsetFormat::requestKeyEntryBase(canonicalKey)
                                   : QVDocsetFormat::doccEntryBase(source.docC.relativePath);
  std::string path = QVDocsetFormat::entryPath(base, isSwift, menuDescription, name, expandedName);

  if (isStore && isObjectiveC && type == "Property") {
    // Reads the path as just built, so the getter row inherits the final menu description and
    // base.
    result.getter = getterRow(page, path, languageCode, menuDescription, name);
  }
  // This comes after the path is built, so only the row's type changes, not its path.
  if (type == "Guide" && QVString::hasCaseInsensitiveSuffix(name, " Implementations")) type = "Section";

  // The host lists a page under both languages; a page that exists in one
  // only is listed under the other too, pointing at the same page.
  if (isStore && isSwift && !hasVariant(page, "occ")) {
    std::string twin = path;
    // The twin differs only in its language marker text, and it is pushed first so that it
    // precedes the page's own row.
    replaceAll(twin, "quor_entry_language=swift", "quor_entry_language=occ");
    result.rows.push_back({name, type, std::move(twin)});
  } else if (isStore && isObjectiveC && !hasVariant(page, "swift")) {
    std::string twin = path;
    replaceAll(twin, "quor_entry_language=occ", "quor_entry_language=swift");
    result.rows.push_back({name, type, std::move(twin)});
  }
  // The page's own row always comes last in rows.
  result.rows.push_back({std::move(name), std::move(type), std::move(path)});
  return result;
}

}  // namespace

namespace QVEntryClassifier {

QVEntryClassification classifyStorePage(const json& page, const QVStorePage& source) {
  // The DocC part stays default: in Store mode classify reads only the store part.
  return classify(page, {Mode::Store, source, {}});
}

QVEntryClassification classifyDocCPage(const json& page, const QVDocCPage& source) {
  // The store part stays default (empty key, build 0), which is harmless because every store field
  // is read only in Store mode.
  return classify(page, {Mode::DocC, {}, source});
}

}  // namespace QVEntryClassifier
