// Symbol rows: the line that stands for one linked symbol in the topics,
// nested types and default implementations of a classic page, with the
// anchor the host builds its table of contents from.
#include <array>
#include <memory>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVFormat.h"
#include "foundation/QVHTML.h"
#include "foundation/QVJSON.h"
#include "foundation/QVRenderingError.h"
#include "foundation/QVString.h"
#include "render/QVEscape.h"
#include "render/classic/QVATypes.h"
#include "render/classic/QVViewer.h"
#include "render/classic/QVViewerHelper.h"
#include "render/classic/QVViewerPageData.h"

namespace {

using JSON = nlohmann::json;
using QVEscape::attributeValue;
using QVViewerPageData::isOneOf;
using QVViewerPageData::isTrue;

[[noreturn]] void abortPage(const char* why) { throw QVRenderingError(why); }

// A text member; nullopt when it is absent or null. Any other value is data
// the row cannot read, and ends the page.
std::optional<std::string> textMember(const JSON& object, std::string_view key) {
  const JSON* value = QVJSON::find(object, key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) abortPage("a symbol member is not a text");
  return value->get<std::string>();
}

// Page types on which a Swift "structdata" member is a constant, and those
// on which it is a property.
constexpr auto kConstantPageTypes =
    std::to_array<std::string_view>({"Enumeration", "Type Alias", "Class", "Protocol", "Framework", "Article"});
constexpr auto kPropertyPageTypes = std::to_array<std::string_view>({"Structure", "Generic Structure"});

// Kinds whose rows without a display name show their title alone.
constexpr auto kPlainTitleKinds = std::to_array<std::string_view>(
    {"instp",  "structctr", "unionp",  "intfp",   "enum",    "struct", "tdef",     "intftdef", "cl",
     "intf",   "uid",       "group",   "data",    "macro",   "tag",    "structp",  "econst",   "union",
     "pseudo", "func",      "clconst", "enumelt", "instctr", "schema", "subschema"});

// Display names of kinds whose rows never carry a preview: types and
// frameworks are pages of their own.
constexpr auto kTypeDisplayNames = std::to_array<std::string_view>(
    {"Class", "Protocol", "Category", "Framework", "Structure", "Enumeration", "Type Alias"});
// Kinds without a display name that carry no preview either.
constexpr auto kKindsWithoutPreview = std::to_array<std::string_view>(
    {"uid", "group", "pseudo", "httpGet", "httpPost", "httpPut", "httpDelete", "dict", "subschema", "schema"});

// The icon of API collection rows: a framed list of three items.
constexpr std::string_view kCollectionIcon =
    "<svg class='svg-icon symbol-name-icon' width='15' height='15' viewBox='0 0 15 15' aria-hidden='true'>"
    "<title>API Collection</title>"
    "<path fill-rule='evenodd' d='M0 0h15v15H0zM1 1v13h13V1z'/>"
    "<path d='M3 4h1v1H3zM5 4h7v1H5zM3 7h1v1H3zM5 7h7v1H5zM3 10h1v1H3zM5 10h7v1H5z'/></svg>";

// The entry type of a row: what its kind stands for, or failing that what
// the title of its list stands for, "Section" at last.
std::string entryTypeOfRow(std::optional<std::string> kind, std::string_view taskTitle, const QVViewer& viewer) {
  if (kind == "uid" || kind == "group") kind.reset();
  const std::optional<std::string_view> registered =
      kind ? QVATypes::singularFromEncoded(*kind) : std::optional<std::string_view>();
  if (!registered && kind == "pseudo") return "Function";
  if (kind == "structdata" && viewer.currentLanguage() == "swift") {
    // A Swift page lists the static members of a type as "structdata": what
    // they are depends on the type.
    const std::optional<std::string>& pageType = viewer.type();
    if (!pageType || isOneOf(pageType, kConstantPageTypes)) return "Constant";
    if (isOneOf(pageType, kPropertyPageTypes)) return "Property";
    abortPage("a Swift static member on a page of another type");
  }
  if (kind == "unionp") return "Property";
  if (kind == "intfopfunc") return "Operator";
  if (kind == "intftdef") return "Type";
  if (registered) return std::string(*registered);
  if (taskTitle == "Constants" || taskTitle == "Global Variables") return "Constant";
  if (taskTitle == "Opaque Types") return "Type";
  if (kind && !kind->empty()) abortPage("a symbol kind nobody knows");
  if (std::optional<std::string_view> singular = QVATypes::singularFromPlural(taskTitle)) {
    return std::string(*singular);
  }
  return std::string(*QVATypes::singularFromEncoded(taskTitle, "Section"));
}

// The display name of a symbol: "n", else the text of its title.
const JSON* displayNameOf(const JSON& symbol) {
  const JSON* name = QVJSON::find(symbol, "n");
  if (name && !name->is_null()) return name;
  const JSON* title = QVJSON::find(symbol, "t");
  const JSON* text = title ? QVJSON::find(*title, "x") : nullptr;
  return text && !text->is_null() ? text : nullptr;
}

// Whether every availability entry has `key`, and there is one.
bool everyPlatformHas(const JSON& symbol, std::string_view key) {
  const JSON* platforms = QVJSON::find(symbol, "y");
  if (!platforms || !platforms->is_array() || platforms->empty()) return false;
  for (const JSON& platform : *platforms) {
    if (!QVJSON::find(platform, key)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> QVViewerHelper::requestKeyForTopicID(const JSON* topicId, std::string_view language,
                                                                const JSON* usr) const {
  QVXcodeHelper& store = QVXcodeHelper::sharedXcodeHelper();
  const std::optional<std::string> id = topicId ? QVViewer::decimalText(*topicId) : std::nullopt;
  if (id && !id->empty()) {
    if (std::optional<std::string> key = store.requestKeyForTopicId(*id, std::string(language))) return key;
  }
  if (usr && usr->is_string() && !usr->get_ref<const std::string&>().empty()) {
    return store.requestKeyForUSR(usr->get<std::string>());
  }
  return std::nullopt;
}

bool QVViewerHelper::shouldShowPreviewForSymbol(const JSON& symbol) const {
  const std::optional<std::string> kind = textMember(symbol, "k");
  if (const std::optional<std::string_view> shown = encodedTypeToHumanType(kind)) {
    return !isOneOf(std::optional<std::string>(*shown), kTypeDisplayNames);
  }
  if (!kind || isOneOf(kind, kKindsWithoutPreview)) return false;
  abortPage("a symbol kind nobody knows");
}

namespace {

// The name of a symbol row: the markup the row shows, which closes the link
// and the code element the row opens, and the plain text its anchor and
// table-of-contents entry are named by.
struct SymbolRowName {
  std::string markup;
  std::string plain;
};

// The display name's markup (a quirk of Section rows: they close a code
// element they never opened). The keyword before a Swift name ("<n><d>func</d>
// ...") is no part of the plain name.
SymbolRowName displayNameOfRow(const JSON& displayName, bool isSection, bool isSwift, QVViewer& viewer) {
  SymbolRowName name{viewer.renderDisplayNameXML(displayName), {}};
  name.markup += isSection ? "</a>" : "</a></code>";
  std::string text = displayName.get<std::string>();
  if (isSwift && text.starts_with("<n><d>")) text = QVString::substringFromString(text, "</d>");
  name.plain = QVString::stringByRemovingTags(text);
  return name;
}

// Without a display name, the title after a decorator that tells class
// members from instance members.
SymbolRowName titleOfRow(const JSON& symbol, const std::optional<std::string>& kind, bool isSection, bool isSwift,
                         QVViewer& viewer) {
  const std::string title = viewer.renderContentXML(QVJSON::find(symbol, "t"));
  SymbolRowName name;
  if (kind == "clm" || kind == "intfcm") {
    name = {"<span class='decorator'>+&nbsp;</span>", "+ " + title};
  } else if (kind == "instm" || kind == "intfm") {
    name = {"<span class='decorator'>-&nbsp;</span>", "- " + title};
  } else if (kind == "cldata" || kind == "intfdata") {
    name = {"<span class='decorator'>(class)&nbsp;</span>", "(class) " + title};
  } else if (!kind || isOneOf(kind, kPlainTitleKinds)) {
    name.plain = title;
  } else if (kind == "structdata" && !isSwift) {
    abortPage("an Objective-C static member without a name");
  }
  // Any other kind leaves the name empty, which the anchor refuses.
  if (isSection) name.markup += kCollectionIcon;
  name.markup += QVFormat::format("<span class='identifier'>%@</span></a></code>", {title});
  return name;
}

// The anchor names the row by its plain name, encoded so that any text
// makes a valid name; dumps and iOS pages list it in the table of contents.
std::string anchorNameOfRow(const std::string& plainName, const std::string& id, const std::string& entryType,
                            QVViewer& viewer) {
  std::string anchorText = QVString::trimWhitespace(plainName);
  if (anchorText.find('&') != std::string::npos) anchorText = QVString::stringByUnescapingFromHTML(anchorText);
  const std::string encodedName = QVString::stringByAddingPercentEncodingKeepingAlphanumerics(anchorText);
  if (encodedName.empty()) abortPage("a symbol row without a name");
  std::string anchorName = QVFormat::format("//quor_ref_%@/%@/%@/0", {id, entryType, encodedName});
  if (viewer.isDumping() || viewer.isIOS()) {
    viewer.tocEntries().push_back({{"name", plainName},
                                   {"path", QVString::stringByAddingPercentEncodingKeepingAlphanumerics(anchorName)},
                                   {"entryType", entryType}});
  }
  return anchorName;
}

// The badges after the name: deprecated or beta on every platform, and
// required (with a default implementation provided).
void appendRowBadges(const JSON& symbol, bool allDeprecated, bool allBeta, std::string& row) {
  if (allDeprecated) {
    row +=
        "<span class='violator violator-inline violator-deprecated symbol-violator symbol-data-inline'>"
        "Deprecated</span>";
  } else if (allBeta) {
    row += "<span class='violator violator-inline violator-beta symbol-violator symbol-data-inline'>Beta</span>";
  }
  if (isTrue(QVJSON::find(symbol, "rq"))) {
    row +=
        "<span class='violator violator-inline violator-required symbol-violator symbol-data-inline'>"
        "Required</span>";
    if (isTrue(QVJSON::find(symbol, "dc")) && isTrue(QVJSON::find(symbol, "hc"))) {
      row +=
          "<span class='violator violator-inline violator-required symbol-violator symbol-data-inline'>"
          "Default Implementation Provided</span>";
    }
  }
}

// The page's preview as a renderer of the active kind, made for this one
// preview, writes it.
std::optional<std::string> previewOfRow(const std::string& rawLink) {
  std::unique_ptr<QVPageRenderer> previewer = QVViewer::sharedViewer().newInstance();
  previewer->setUrl(rawLink);
  previewer->setIsPreviewing(true);
  return previewer->previewHTMLOutput();
}

}  // namespace

std::optional<std::string> QVViewerHelper::htmlForSymbol(const JSON& symbol, std::string_view taskTitle,
                                                         QVViewer& viewer) const {
  const JSON* topicId = QVJSON::find(symbol, "i");
  const std::string language = viewer.currentLanguage().value_or("");
  const std::optional<std::string> key = requestKeyForTopicID(topicId, language, QVJSON::find(symbol, "u"));
  const std::optional<std::string> role = textMember(symbol, "r");
  if (!key || key->empty() || role == "repoPage") return std::nullopt;

  const std::string rawLink = QVFormat::format("quor-apple-api://load?request_key=%@", {*key});
  const std::string link = viewer.convertQuorLinkToLocalDumpIfAppropriate(rawLink);
  const JSON* displayName = displayNameOf(symbol);
  const bool allDeprecated = everyPlatformHas(symbol, "de");
  const bool allBeta = everyPlatformHas(symbol, "b");
  const std::optional<std::string> kind = textMember(symbol, "k");
  const std::string entryType = entryTypeOfRow(kind, taskTitle, viewer);
  const bool isSection = entryType == "Section";
  const bool isSwift = language == "swift";

  const SymbolRowName name = displayName ? displayNameOfRow(*displayName, isSection, isSwift, viewer)
                                         : titleOfRow(symbol, kind, isSection, isSwift, viewer);
  const std::string id = topicId ? QVViewer::decimalText(*topicId).value_or("") : "";
  const std::string anchorName = anchorNameOfRow(name.plain, id, entryType, viewer);
  const std::string statusClass = allDeprecated ? "symbol-deprecated" : allBeta ? "symbol-beta" : "";
  std::string row = QVFormat::format(
      "<div class='symbol %@'>%@<a name='quor_%@'></a><a class='quorAnchor' name='%@'></a>"
      "<a class='symbol-name symbol-name-decorated %@' href='%@'>",
      {attributeValue(kind.value_or(role.value_or(""))), isSection ? "" : "<code>", attributeValue(id),
       attributeValue(anchorName), statusClass, attributeValue(link)});
  row += name.markup;

  const std::optional<std::string> preview =
      shouldShowPreviewForSymbol(symbol) ? previewOfRow(rawLink) : std::nullopt;
  appendRowBadges(symbol, allDeprecated, allBeta, row);
  if (preview) {
    row += QVFormat::format("<div class='symbol-preview'>%@</div>", {*preview});
  } else if (const JSON* abstract = QVJSON::find(symbol, "a"); abstract && QVJSON::find(*abstract, "x")) {
    row += QVFormat::format("<div class='abstract symbol-abstract symbol-data formatted-content'>%@</div>",
                            {viewer.renderContentXML(abstract)});
  }
  row += "</div>";
  return row;
}
