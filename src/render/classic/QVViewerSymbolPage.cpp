// Symbol, article and sample pages: the head, the breadcrumb, the title block,
// the sidebar column and the end of the document. The main column is written
// in QVViewerMainColumn.cpp, the sections below it in QVViewerSections.cpp.
#include <algorithm>
#include <vector>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVDictionary.h"
#include "foundation/QVFormat.h"
#include "foundation/QVJSON.h"
#include "foundation/QVRenderingError.h"
#include "foundation/QVString.h"
#include "render/QVEscape.h"
#include "render/classic/QVViewer.h"
#include "render/classic/QVViewerHelper.h"
#include "render/classic/QVViewerPageData.h"

namespace {

using JSON = nlohmann::json;
using QVEscape::attributeValue;
using QVViewerPageData::elementsOf;
using QVViewerPageData::hasElements;
using QVViewerPageData::stringMember;
using QVViewerPageData::withoutAngleBrackets;

// Returned by writeSymbolPage when the sidebar finds no languages.
constexpr std::string_view kNoLanguages = "Error: Entry without languages definition encountered.";

}  // namespace

// Builds the whole page in one pass. The inheritance chain and the set of previewed symbol ids are
// computed first, because the sidebar, the relationships and the row links read them. The head,
// breadcrumb, title block, sidebar, main column, sections and document end are then appended in
// page order. Returns nullopt on success. When the sidebar finds no languages it returns
// kNoLanguages and stops, keeping what was written up to the sidebar's open column.
std::optional<std::string> QVViewer::writeSymbolPage() {
  QVViewerHelper& helper = QVViewerHelper::sharedViewerHelper();
  const JSON* inherited = QVJSON::find(json(), "in");
  // A page without "in" passes a null JSON value.
  setInheritances(helper.fullInheritanceStartingWith(inherited ? *inherited : JSON(), 0, *this));
  // Known before any link is written: links to these symbols stay on the page.
  previewedSymbolIds_.clear();
  // Only the "c" topic groups are scanned, so default implementations and nested types never count
  // as previewed.
  for (const JSON* group : elementsOf(QVJSON::find(json(), "c"))) {
    for (const JSON* symbol : elementsOf(QVJSON::find(*group, "s"))) {
      if (helper.shouldShowPreviewForSymbol(*symbol))
        previewedSymbolIds_.insert(renderText(QVJSON::find(*symbol, "i")));
    }
  }

  writeSymbolPageHead();
  writeBreadcrumb();
  writeTitleBlock();
  // On failure, the main column, the sections and the document end are not written.
  if (!writeSidebar()) return std::string(kNoLanguages);
  writeMainColumn();
  writeSections();
  writeDocumentEnd();
  return std::nullopt;
}

// Dumped pages link the style sheets in the Resources folder; other pages inline the text of the
// same files in one style element. Index pages add a third sheet in either form.
std::string QVViewer::styleText(bool forIndexPage) const {
  if (isDumping()) {
    std::string links =
        "<link href='Resources/style.css' rel='stylesheet' type='text/css'>"
        "<link href='Resources/style_extras.css' rel='stylesheet' type='text/css'>";
    if (forIndexPage) links += "<link href='Resources/style_index_page.css' rel='stylesheet' type='text/css'>";
    return links;
  }
  std::string style = "<style type='text/css'>";
  style += resourceText("style.css");
  style += resourceText("style_extras.css");
  if (forIndexPage) style += resourceText("style_index_page.css");
  style += "</style>";
  return style;
}

void QVViewer::writeSymbolPageHead() {
  const std::optional<std::string> title = QVDictionary::apple_title(json());
  const std::string titleHTML = title ? renderContentXML(JSON(*title)) : renderContentXML(nullptr);
  // The online and offline page comments come before <head>, and the style comes after the title.
  appendFormat(
      "<!DOCTYPE html><html lang='en'>%@%@<head><title>%@</title>%@<meta charset='utf-8' /><meta "
      "id='quor_forced_page_platform' data-platform='quortoc2'><meta name='viewport' content='width=device-width, "
      "initial-scale=1.0' /></head><body>",
      {onlinePageComment(), offlinePageComment(), titleHTML, styleText(false)});
  // Opens the app div, its inner div and main; writeDocumentEnd closes all three.
  appendFormat("<div id='app'><div><main role='main' id='main' class='main' tabindex='0'>");
}

// A non-empty "hi" hierarchy is used first. Otherwise an "md" module list, even an empty one,
// writes the module breadcrumb. With neither, no breadcrumb is written.
void QVViewer::writeBreadcrumb() {
  if (const JSON* hierarchy = QVJSON::find(json(), "hi"); hasElements(hierarchy)) {
    writeHierarchyBreadcrumb(*hierarchy);
  } else if (const JSON* modules = QVJSON::find(json(), "md")) {
    writeModuleBreadcrumb(*modules);
  }
}

void QVViewer::writeHierarchyBreadcrumb(const JSON& hierarchy) {
  // One list per path, each ending with the page; a path that starts where
  // an earlier one started adds nothing.
  appendFormat("<nav id='localnav' class='localnav' role='navigation'><div class='breadcrumb'>");
  std::vector<std::string> firstIds;
  for (const JSON& path : hierarchy) {
    const JSON* first = path.is_array() && !path.empty() ? QVJSON::find(path.front(), "i") : nullptr;
    const std::optional<std::string> firstId = first ? decimalText(*first) : std::nullopt;
    // The check runs before the id is recorded, so for paths whose first ids are 5, 5 and 9, the
    // first and third are written. A path with no readable first id is always written and never
    // recorded.
    const bool repeated = firstId && std::find(firstIds.begin(), firstIds.end(), *firstId) != firstIds.end();
    if (firstId) firstIds.push_back(*firstId);
    if (!repeated) writeBreadcrumbPath(path);
  }
  appendFormat("</div></nav>");
}

// Each item needs a topic id, a request key for it in the current language, and a name for that
// key. An item missing any of these, or with one empty, is dropped.
void QVViewer::writeBreadcrumbPath(const JSON& path) {
  // The items the store has a page and a name for, in order.
  QVXcodeHelper& store = QVXcodeHelper::sharedXcodeHelper();
  const std::string language = currentLanguage().value_or("");
  std::vector<std::pair<std::string, std::string>> items;
  for (const JSON* item : elementsOf(&path)) {
    const JSON* id = QVJSON::find(*item, "i");
    const std::optional<std::string> topicId = id ? decimalText(*id) : std::nullopt;
    if (!topicId || topicId->empty()) continue;
    const std::optional<std::string> key = store.requestKeyForTopicId(*topicId, language);
    if (!key || key->empty()) continue;
    const std::optional<std::string> name = store.nameForRequestKey(*key);
    if (!name || name->empty()) continue;
    items.emplace_back(*key, *name);
  }
  // A path with no surviving items writes nothing, not even the current page.
  if (items.empty()) return;
  appendFormat("<ul class='localnav-menu-items' aria-label='Breadcrumb'>");
  for (const auto& [key, name] : items) {
    appendFormat("<li class='localnav-menu-item more'>");
    appendFormat("<a href='%@' class='localnav-menu-link'>%@</a>",
                 {attributeValue(convertQuorLinkToLocalDumpIfAppropriate(
                      QVFormat::format("quor-apple-api://load?request_key=%@", {key}))),
                  QVEscape::classicElementText(name)});
    appendFormat("</li>");
  }
  writeBreadcrumbCurrentPage();
  appendFormat("</ul>");
}

// All modules share one list item, joined by " or ". The "pa" parent follows when present, then
// the current page. The nav and list are written even when the module list is empty.
void QVViewer::writeModuleBreadcrumb(const JSON& modules) {
  appendFormat(
      "<nav id='localnav' class='localnav' role='navigation'><div class='breadcrumb'><ul class='localnav-menu-items' "
      "aria-label='Breadcrumb'>");
  appendFormat("<li class='localnav-menu-item more'>");
  bool firstModule = true;
  for (const JSON* module : elementsOf(&modules)) {
    if (!firstModule) appendFormat("<span class='localnav-menu-link current'> or </span>");
    firstModule = false;
    const std::string text = renderContentXML(QVJSON::find(*module, "t"));
    appendFormat("<a href='%@' class='localnav-menu-link'>%@</a>",
                 {attributeValue(convertQuorLinkToLocalDumpIfAppropriate(moduleLink(*module))), text});
  }
  appendFormat("</li>");
  if (const JSON* parent = QVJSON::find(json(), "pa")) writeBreadcrumbParent(*parent);
  writeBreadcrumbCurrentPage();
  appendFormat("</ul></div></nav>");
}

// A module with "i" links by topic in the current language. Otherwise its first reference path,
// cut at "reference/", is looked up as a request key. A module without a string first path fails
// the render through renderText(nullptr).
std::string QVViewer::moduleLink(const JSON& module) {
  const std::string language = currentLanguage().value_or("");
  if (const JSON* id = QVJSON::find(module, "i")) {
    return QVFormat::format("quor-apple-api://load?topic_id=%@&language=%@", {renderText(id), language});
  }
  // A module known only by its reference path.
  const JSON* paths = QVJSON::find(module, "pt");
  const JSON* path = paths && paths->is_array() && !paths->empty() ? &paths->front() : nullptr;
  if (!path || !path->is_string()) renderText(nullptr);
  const std::string referencePath = QVString::substringFromString(path->get_ref<const std::string&>(), "reference/");
  return QVFormat::format(
      "quor-apple-api://load?request_key=%@",
      {renderText(QVXcodeHelper::sharedXcodeHelper().requestKeyForReferencePath(referencePath, language))});
}

void QVViewer::writeBreadcrumbParent(const JSON& parent) {
  appendFormat("<li class='localnav-menu-item more'>");
  // A parent without a USR links by its topic alone.
  const std::optional<std::string> usr = stringMember(parent, "u");
  // The usr parameter is still written, with an empty value, when there is no USR.
  const std::string link =
      QVFormat::format("quor-apple-api://load?topic_id=%@&language=%@&usr=%@",
                       {renderText(QVJSON::find(parent, "i")), currentLanguage().value_or(""),
                        usr ? QVString::stringByAddingPercentEncodingKeepingAlphanumerics(*usr) : std::string()});
  appendFormat(
      "<a href='%@' class='localnav-menu-link'>%@</a>",
      {attributeValue(convertQuorLinkToLocalDumpIfAppropriate(link)), renderContentXML(QVJSON::find(parent, "t"))});
  appendFormat("</li>");
}

// The current page is plain text from "t", never a link.
void QVViewer::writeBreadcrumbCurrentPage() {
  appendFormat("<li class='localnav-menu-item'><span class='localnav-menu-link current'>%@</span></li>",
               {renderContentXML(QVJSON::find(json(), "t"))});
}

// Picks the page type in order: "rg" as decimal text, then the human name for the "k" kind, then
// "Framework" for the collection and pseudoCollection roles. Sample code and articles override it
// with their own eyebrow. The eyebrow is shown when "k" is present and is not the string "pseudo",
// or for those two roles. Either way it is kept through setType.
void QVViewer::writeTitleBlock() {
  appendFormat("<h1 class='pagetitle'>");
  const JSON* kind = QVJSON::find(json(), "k");
  const std::optional<std::string> kindText = stringMember(json(), "k");
  const std::optional<std::string> role = stringMember(json(), "r");
  std::optional<std::string> pageType;
  if (const JSON* shownType = QVJSON::find(json(), "rg")) {
    pageType = decimalText(*shownType);
  } else if (std::optional<std::string_view> human =
                 QVViewerHelper::sharedViewerHelper().encodedTypeToHumanType(kindText)) {
    pageType = std::string(*human);
  } else if (role == "collection" || role == "pseudoCollection") {
    pageType = "Framework";
  }
  const std::optional<std::string> eyebrow = role == "sampleCode" ? std::optional<std::string>("Sample Code")
                                             : role == "article"  ? std::optional<std::string>("Article")
                                                                  : pageType;
  // A "k" that is not a string still shows the eyebrow, since its text is nullopt and therefore
  // not "pseudo".
  if ((kind && kindText != "pseudo") || role == "sampleCode" || role == "article") {
    appendFormat("<span class='eyebrow'>%@</span>", {QVEscape::classicElementText(renderText(eyebrow))});
  }
  const std::optional<std::string> title = QVDictionary::apple_title(json());
  appendFormat("<span class='pagetitle-name'>%@</span>",
               {title ? renderContentXML(JSON(*title)) : renderContentXML(nullptr)});
  // Read by the rows and the main column, also when it is not shown.
  setType(eyebrow);
  appendFormat("</h1>");
}

// Opens the sidebar row and its column, then writes the languages, SDKs, frameworks, Inherits
// From, Conforms To, Adopted By and Generic Constraints in that order. Only the column is closed
// at the end; the row div is left open. Returns false, with both left open, when no languages are
// found.
bool QVViewer::writeSidebar() {
  appendFormat("<div class='section section-content row'>");
  appendFormat("<div class='topicsummary column large-3 medium-3 small-12 large-push-9 medium-push-9 small-push-0'>");
  if (!writeSidebarLanguages()) return false;
  writeSidebarSDKs();
  writeSidebarFrameworks();
  writeSidebarInheritance();
  writeSidebarSymbolList(
      "<div class='topicsummary-section conforms-to'><p class='topicsummary-section-label'>Conforms To</p><ul "
      "class='topicsummary-section-list'>",
      QVJSON::find(json(), "co"));
  // Pruning runs just before the Adopted By list, and writeRelationships reads "ab" only after
  // this.
  removeInvalidAdoptedBys();
  writeSidebarSymbolList(
      "<div class='topicsummary-section conforms-to'><p class='topicsummary-section-label'>Adopted By</p><ul "
      "class='topicsummary-section-list'>",
      QVJSON::find(json(), "ab"));
  writeSidebarConstraints();
  appendFormat("</div>");
  return true;
}

// Missing or null languages, an empty array or object, or an empty string return false before
// anything is written. Picker items are written for "swift" then "occ", each only when it is a
// string element of an array. A non-empty string value therefore gives the heading and an empty
// list.
bool QVViewer::writeSidebarLanguages() {
  const std::optional<JSON> languages = QVDictionary::apple_languages(json());
  if (!languages || languages->is_null() || (languages->is_structured() && languages->empty()) ||
      (languages->is_string() && languages->get_ref<const std::string&>().empty())) {
    return false;
  }
  appendFormat(
      "<div class='topicsummary-section languages'><p class='topicsummary-section-label'>Language</p><ul "
      "class='topicsummary-section-list'>");
  for (std::string_view code : {"swift", "occ"}) {
    const bool listed = languages->is_array() && std::any_of(languages->begin(), languages->end(), [&](const JSON& l) {
                          return l.is_string() && l.get_ref<const std::string&>() == code;
                        });
    if (!listed) continue;
    const std::string item = QVViewerHelper::sharedViewerHelper().htmlForLanguagePickerForLanguage(code, *this);
    appendFormat("%@", {renderHTML(std::string_view(item))});
  }
  appendFormat("</ul></div>");
  return true;
}

void QVViewer::writeSidebarSDKs() {
  const JSON* platforms = QVJSON::find(json(), "y");
  // A present "y" writes the SDKs section even when it has no platforms.
  if (!platforms) return;
  appendFormat(
      "<div class='topicsummary-section platforms'><p class='topicsummary-section-label'>SDKs</p><ul "
      "class='topicsummary-section-list'>");
  for (const JSON* platform : QVViewerPageData::sortedByPlatform(platforms)) {
    const std::string item = QVViewerHelper::sharedViewerHelper().htmlForPlatformSidebarForPlatform(*platform, *this);
    appendFormat("%@", {renderHTML(std::string_view(item))});
  }
  appendFormat("</ul></div>");
}

void QVViewer::writeSidebarFrameworks() {
  const JSON* modules = QVJSON::find(json(), "md");
  // Likewise, a present "md" writes the Framework heading, with one item per module title.
  if (!modules) return;
  appendFormat(
      "<div class='topicsummary-section platforms'><p class='topicsummary-section-label'>Framework</p><ul "
      "class='topicsummary-section-list'>");
  for (const JSON* module : elementsOf(modules)) {
    appendFormat("<li class='topicsummary-section-item'><span>%@</span></li>",
                 {renderContentXML(QVJSON::find(*module, "t"))});
  }
  appendFormat("</ul></div>");
}

// Each ancestor's name is used twice after its indent: escaped for the title attribute and escaped
// for the visible text.
void QVViewer::writeSidebarInheritance() {
  if (!hasElements(&inheritances())) return;
  const std::string language = currentLanguage().value_or("");
  appendFormat(
      "<div class='topicsummary-section inherits-from'><p class='topicsummary-section-label'>Inherits From</p><ul "
      "class='topicsummary-section-list'>");
  for (const JSON& entry : inheritances()) {
    const std::string indent = QVViewerPageData::inheritanceIndent(entry);
    const std::string link = convertQuorLinkToLocalDumpIfAppropriate(QVFormat::format(
        "quor-apple-api://load?topic_id=%@&language=%@", {renderText(QVJSON::find(entry, "i")), language}));
    const std::string name = renderText(QVJSON::find(entry, "nm"));
    appendFormat(
        "<li class='topicsummary-section-item overflow-visible'><a class='symbol-name' href='%@' "
        "title='%@'><code><div class='quor-indent'>%@</div>%@</code></a></li>",
        {attributeValue(link), attributeValue(name), indent, QVEscape::classicElementText(name)});
  }
  appendFormat("</ul></div>");
}

// The opening markup is written as given. Entries are sorted by name and linked by topic in the
// current language. An empty or absent list writes nothing.
void QVViewer::writeSidebarSymbolList(std::string_view opening, const JSON* list) {
  if (!hasElements(list)) return;
  const std::string language = currentLanguage().value_or("");
  appendFormat(opening);
  for (const JSON* entry : QVViewerPageData::sortedByName(list)) {
    const std::string link = convertQuorLinkToLocalDumpIfAppropriate(QVFormat::format(
        "quor-apple-api://load?topic_id=%@&language=%@", {renderText(QVJSON::find(*entry, "i")), language}));
    const std::string name = renderText(QVJSON::find(*entry, "nm"));
    appendFormat(
        "<li class='topicsummary-section-item overflow-visible'><a class='symbol-name' href='%@' "
        "title='%@'><code>%@</code></a></li>",
        {attributeValue(link), attributeValue(name), QVEscape::classicElementText(name)});
  }
  appendFormat("</ul></div>");
}

void QVViewer::writeSidebarConstraints() {
  const JSON* constraints = QVJSON::find(json(), "Generic_Constraints");
  if (!hasElements(constraints)) return;
  appendFormat(
      "<div class='topicsummary-section constraints'><p class='topicsummary-section-label'>Generic "
      "Constraints</p><ul class='topicsummary-section-list'>");
  // Each constraint is rendered, stripped of angle brackets and rendered again as text. The result
  // fills both the title attribute and the code element.
  for (const JSON& constraint : *constraints) {
    const std::string stripped = withoutAngleBrackets(renderText(constraint));
    const std::string text = renderText(std::string_view(stripped));
    appendFormat("<li class='topicsummary-section-item overflow-visible' title='%@'><code>%@</code></li>",
                 {attributeValue(text), QVEscape::classicElementText(text)});
  }
  appendFormat("</ul></div>");
}

// ---- the end ----

void QVViewer::writeDocumentEnd() {
  // Closes main and the two divs that writeSymbolPageHead opened after <body>.
  appendFormat("</main></div></div>");
  // An unreadable script leaves the element empty.
  appendFormat("<script type=\"text/javascript\">%@</script>", {resourceText("prism.js")});
  appendFormat("</body></html>");
}
