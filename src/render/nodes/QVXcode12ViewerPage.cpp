// htmlOutput: the request and its early exits (error texts, redirects of the
// store's tutorials and landing pages to the vendor's site, the refusal of
// index pages, the test-mode skip), then the page itself: the inheritance
// tree, the document head, the breadcrumb, the title block and the end of
// the document, under the one handler that turns any failure into the error
// page. The row with the sidebar and the main column between them is
// written by QVXcode12ViewerMainColumn.cpp, the sections after it by
// QVXcode12ViewerSections.cpp.
#include <algorithm>
#include <exception>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVDictionary.h"
#include "foundation/QVEmbeddedImages.h"
#include "foundation/QVHosts.h"
#include "foundation/QVJSON.h"
#include "foundation/QVPaths.h"
#include "foundation/QVPlist.h"
#include "foundation/QVRenderingError.h"
#include "foundation/QVString.h"
#include "render/QVEscape.h"
#include "render/QVInheritanceTree.h"
#include "render/nodes/QVDocCTutorialWriter.h"
#include "render/nodes/QVNodeValues.h"
#include "render/nodes/QVXcode12Viewer.h"

using JSON = nlohmann::json;
using QVJSON::find;
using QVNodeValues::isText;

namespace {

constexpr std::string_view kUnknownError = "Error: Unknown error encountered while generating HTML.";
constexpr std::string_view kIndexPagesRefused = "Error: Index pages are not supported in Quor yet.";
constexpr std::string_view kRedirectPage =
    "<html><head><title>Redirecting to online page...</title><meta http-equiv='refresh' "
    "content=\"0;URL='%@'\" /></head><body></body></html>";
constexpr std::string_view kHead =
    "<!DOCTYPE html><html lang='en'>%@%@<head><title>%@%@</title>%@<meta charset='utf-8' /><meta "
    "id='quor_forced_page_platform' data-platform='quortoc2'><meta name='viewport' content='width=device-width, "
    "initial-scale=1.0' /></head><body class='quor_xcode12'>";

// Store keys of tutorial pages, which the store does not render: they go to
// the online tutorials.
bool isTutorialKey(const std::optional<std::string>& key) {
  return key &&
         (key->starts_with("ls/tutorials/") || key->starts_with("lc/tutorials/") || key->starts_with("tutorials/"));
}

// Landing and tutorial pages of the store, which only the vendor's site shows.
bool isRedirectedKind(const JSON& page) {
  const JSON* kind = find(page, "kind");
  if (!kind || !kind->is_string()) return false;
  const std::string& text = kind->get_ref<const std::string&>();
  return text == "project" || text == "learn" || text == "technologies" || text == "overview" || text == "root";
}

// A list the page must hold as an array when it holds it at all.
const JSON* optionalArray(const JSON* value) {
  if (value && !value->is_array()) QVNodeValues::throwNotAList();
  return value;
}

// The ancestors of a store page as its request key spells them, topmost
// first: "ls/documentation/swiftui/view/body" gives
// "ls/documentation/swiftui", "ls/documentation/swiftui/view".
JSON ancestorKeys(const std::string& requestKey) {
  JSON keys = JSON::array();
  std::string key = QVPaths::deletingLastPathComponent(requestKey);
  while (QVString::substringFromString(key, "/").find('/') != std::string::npos) {
    keys.insert(keys.begin(), key);
    std::string parent = QVPaths::deletingLastPathComponent(key);
    if (parent.size() >= key.size()) break;
    key = std::move(parent);
  }
  return keys;
}

}  // namespace

// ---- the opening ----

std::optional<std::string> QVXcode12Viewer::pageRequestKey() const {
  if (docCFile()) return std::nullopt;
  return requestKey();
}

std::string QVXcode12Viewer::htmlOutput() {
  const QVEmbeddedImages::PageScope images;
  output().clear();
  docsetName_.reset();
  sdkList_.clear();
  figureIDs_.reset();
  try {
    setJson(grabJSON());
    const bool tutorial = isTutorialKey(pageRequestKey());
    if (json().is_string() && !tutorial) return errorHTMLOutputWithString(json().get_ref<const std::string&>());
    if (docCFile()) docsetName_ = docCDocsetName();
    if (!tutorial && isText(QVNodeValues::metadataValue(json(), "role"), "collectionGroup")) setIsCollectionGroup(true);
    // DocC archives have no online counterpart: their pages are shown
    // whatever their kind.
    if (tutorial || (!docCFile() && isRedirectedKind(json()))) return redirectPage();
    const std::optional<std::string> key = pageRequestKey();
    if (key == "as" || key == "ac") return errorHTMLOutputWithString(kIndexPagesRefused);
    setCurrentLanguage(renderText(QVDictionary::apple_language(json())));
    if (isTesting() && (currentLanguage() == "javascript" || currentLanguage() == "data")) return "";
    writePage();
  } catch (const std::exception&) {
    // A rendering error, or page data of a shape the page cannot use.
    return errorHTMLOutputWithString(kUnknownError);
  }
  return std::move(output());
}

std::string QVXcode12Viewer::redirectPage() {
  std::string target;
  if (json().is_object()) target = onlinePageURL();
  if (target.empty()) {
    // A tutorial the store could not find: its place on the vendor's site,
    // the key without its language prefix. Only a leading prefix goes:
    // "tutorials/" itself holds "ls/".
    std::string path = pageRequestKey().value_or("");
    if (path.starts_with("ls/") || path.starts_with("lc/")) path.erase(0, 3);
    target = std::string(QVHosts::kVendorSiteRoot) + path;
  }
  return QVFormat::format(kRedirectPage, {QVEscape::attributeValue(std::move(target))});
}

std::optional<std::string> QVXcode12Viewer::docCDocsetName() const {
  const std::string& fullPath = docCFullPath().value_or("");
  const QVRange found = QVString::rangeOfString(fullPath, ".doccarchive", QVSearchCaseInsensitive);
  if (!found.found()) return std::nullopt;
  // The archive's folder as the path spells it ("Kit.DocCArchive"), so that
  // it is found on file systems that tell letter case apart.
  const std::string archive = QVString::substringToQuorIndex(fullPath, found.location + found.length);
  std::string name = archive.substr(archive.rfind('/') + 1);
  name.erase(name.rfind('.'));
  const std::string infoPlist = QVPaths::appendingPathComponent(archive, name + ".docset/Contents/Info.plist");
  const std::optional<JSON> info = QVPlist::readFile(infoPlist);
  const JSON* bundleName = info ? find(*info, "CFBundleName") : nullptr;
  if (!bundleName || !bundleName->is_string()) return std::nullopt;
  const std::optional<std::string> before =
      QVString::substringToStringReturningNil(bundleName->get_ref<const std::string&>(), ":");
  if (!before) return std::nullopt;
  const std::string trimmed = QVString::trimWhitespace(*before);
  if (trimmed.empty()) return std::nullopt;
  return QVEscape::textContent(trimmed);
}

// ---- the page ----

void QVXcode12Viewer::writePage() {
  // Everything from here on reads the page as an object.
  if (!json().is_object()) throw QVRenderingError("the page is not an object");
  // A tutorial's hero is its title block.
  const bool tutorial = docCFile() && QVDocCTutorialWriter::isTutorialPage(json());
  if (!isPreviewing()) {
    expandInheritance();
    writeHead();
    writeBreadcrumb();
    if (!tutorial) writeTitleBlock();
  }
  if (tutorial) {
    TutorialPage page(*this);
    QVDocCTutorialWriter(page).writeSections();
  } else {
    writeSidebarAndMainColumn();
    writeSections();
  }
  if (!isPreviewing()) writePageEnd();
}

QVXcode12Viewer::TutorialPage::TutorialPage(QVXcode12Viewer& viewer) : viewer_(viewer) {
  // Figures are named after their image, which a tutorial often shows more
  // than once.
  viewer_.figureIDs_.emplace();
}

QVXcode12Viewer::TutorialPage::~TutorialPage() { viewer_.figureIDs_.reset(); }

void QVXcode12Viewer::TutorialPage::appendLine(std::string_view html) {
  QVNodeValues::appendLine(viewer_.output(), html);
}

// ---- inheritance ----

JSON QVXcode12Viewer::fullInheritanceStartingWith(const JSON& list, int64_t indentLevel) {
  QVXcodeHelper& store = QVXcodeHelper::sharedXcodeHelper();
  const QVInheritanceTree::Source source{
      .orderedEntries =
          [](const JSON& entries) {
            std::vector<const JSON*> sorted;
            if (!entries.is_array()) return sorted;
            sorted.reserve(entries.size());
            for (const JSON& entry : entries) sorted.push_back(&QVNodeValues::asObject(entry));
            auto titleOf = [](const JSON* entry) -> std::string_view {
              const JSON* title = find(*entry, "title");
              return title && title->is_string() ? std::string_view(title->get_ref<const std::string&>())
                                                 : std::string_view();
            };
            std::stable_sort(sorted.begin(), sorted.end(), [&](const JSON* a, const JSON* b) {
              return QVString::caseInsensitiveCompare(titleOf(a), titleOf(b)) < 0;
            });
            return sorted;
          },
      .pageId =
          [&](const JSON& entry) {
            const JSON* identifier = find(entry, "identifier");
            if (!identifier || !identifier->is_string()) renderText(nullptr);
            return identifier->get<std::string>();
          },
      .storedList =
          [&](const std::string& identifier) {
            return store.inheritancesForRequestKey(requestKeyFromIdentifier(identifier));
          },
  };
  return QVInheritanceTree::expand(list, indentLevel, source);
}

void QVXcode12Viewer::expandInheritance() {
  JSON tree = fullInheritanceStartingWith(QVDictionary::xcode12Inheritance(json()), 0);
  JSON identifiers = JSON::array();
  JSON titles = JSON::array();
  JSON indentLevels = JSON::array();
  for (const JSON& entry : tree) {
    const JSON* identifier = find(entry, "identifier");
    const JSON* title = find(entry, "title");
    if (!identifier || identifier->is_null() || !title || title->is_null()) {
      throw QVRenderingError("an inheritance entry without identifier or title");
    }
    identifiers.push_back(*identifier);
    titles.push_back(*title);
    indentLevels.push_back(entry.at("indentLevel"));
  }
  setInheritances(std::move(tree));

  JSON* sections = QVJSON::find(json(), "relationshipsSections");
  if (!sections || !sections->is_array()) return;
  for (nlohmann::json& section : *sections) {
    if (!section.is_object() || !isText(find(section, "type"), "inheritsFrom")) continue;
    section["identifiers"] = identifiers;
    section["titles"] = titles;
    section["indentLevels"] = indentLevels;
  }
}

// ---- head, breadcrumb and title ----

void QVXcode12Viewer::writeHead() {
  const std::string styleSheets = QVFormat::format(
      "<style type='text/css'>%@%@</style>",
      {stringForResource("style.css").value_or(""), stringForResource("style_extras.css").value_or("")});
  const std::string titleSuffix = docsetName_ ? " (" + *docsetName_ + ")" : "";
  appendFormat(kHead, {onlinePageComment(), offlinePageComment(), renderText(QVDictionary::apple_title(json())),
                       titleSuffix, styleSheets});
  appendFormat("<div id='app'><div><main role='main' id='main' class='main' tabindex='0'>");
}

void QVXcode12Viewer::writeBreadcrumb() {
  JSON* hierarchy = QVJSON::find(json(), "hierarchy");
  const JSON* paths = hierarchy && hierarchy->is_object() ? optionalArray(find(*hierarchy, "paths")) : nullptr;
  if (!paths || paths->empty()) {
    // Store pages fall back on the ancestors their request key names.
    JSON made = JSON::object();
    const std::optional<std::string> key = pageRequestKey();
    if (JSON keys = ancestorKeys(key.value_or("")); !keys.empty()) made["paths"] = JSON::array({std::move(keys)});
    json()["hierarchy"] = std::move(made);
    hierarchy = QVJSON::find(json(), "hierarchy");
    paths = find(*hierarchy, "paths");
  }
  if (!paths || paths->empty() || optionalArray(&paths->front())->empty()) return;

  const std::string title = renderText(QVDictionary::apple_title(json()));
  QVXcodeHelper& store = QVXcodeHelper::sharedXcodeHelper();
  std::string prefix = docsetName_ ? *docsetName_ + " : " : "";
  std::vector<const JSON*> firstIdentifiers;
  appendFormat("<nav id='localnav' class='localnav' role='navigation'><div class='breadcrumb'>");
  for (const JSON& path : *paths) {
    optionalArray(&path);
    const JSON* first = path.empty() ? nullptr : &path.front();
    // Paths that begin alike would repeat the same crumbs.
    if (std::ranges::any_of(firstIdentifiers,
                            [&](const JSON* seen) { return seen == first || (seen && first && *seen == *first); })) {
      continue;
    }
    firstIdentifiers.push_back(first);
    appendFormat("<ul class='localnav-menu-items' aria-label='Breadcrumb'>");
    for (const JSON& identifier : path) {
      if (!identifier.is_string()) renderText(nullptr);
      const std::string& id = identifier.get_ref<const std::string&>();
      std::optional<std::string> name;
      const JSON* reference = referenceForPath(id);
      if (const JSON* referenceTitle = reference ? find(*reference, "title") : nullptr;
          referenceTitle && referenceTitle->is_string() && !referenceTitle->get_ref<const std::string&>().empty()) {
        name = referenceTitle->get<std::string>();
      } else {
        name = store.nameForRequestKey(id);
      }
      if (!name || name->empty()) continue;
      const std::string href =
          adjustQuorLinkIfNeeded(std::string(QVPageURL::kRequestKeyLinkPrefix) + addPercentEscapesToRequestKey(id));
      appendFormat("<li class='localnav-menu-item more'>");
      appendFormat("<a href='%@' class='localnav-menu-link'>%@%@</a>",
                   {QVEscape::attributeValue(href), prefix, QVEscape::textContent(*name)});
      appendFormat("</li>");
      prefix.clear();
    }
    appendFormat("<li class='localnav-menu-item'><span class='localnav-menu-link current'>%@</span></li>", {title});
    appendFormat("</ul>");
  }
  appendFormat("</div></nav>");
}

void QVXcode12Viewer::writeTitleBlock() {
  appendFormat("<h1 class='pagetitle'>");
  const JSON* roleHeading = QVNodeValues::metadataValue(json(), "roleHeading");
  if (roleHeading && !roleHeading->is_null() && !QVNodeValues::isAbsentOrEmpty(roleHeading)) {
    const std::string heading = renderText(roleHeading);
    appendFormat("<span class='eyebrow'>%@</span>", {heading});
    setType(roleHeading->is_string() ? roleHeading->get<std::string>() : heading);
  }
  appendFormat("<span class='pagetitle-name'>%@</span>", {renderText(QVDictionary::apple_title(json()))});
  appendFormat("</h1>");
}

// ---- the end of the document ----

void QVXcode12Viewer::writePageEnd() {
  appendFormat("</main></div></div>");
  appendFormat("<script type=\"text/javascript\">%@</script>", {stringForResource("prism.js").value_or("")});
  appendFormat("</body></html>");
}
