// Rows of the Topics section and the inline previews in them: a row of a
// member or a group shows the linked page itself, rendered by a fresh
// renderer in preview mode, under an anchor the host's table of contents
// names it by.
#include <algorithm>
#include <array>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVEmbeddedImages.h"
#include "foundation/QVHTML.h"
#include "foundation/QVJSON.h"
#include "foundation/QVString.h"
#include "render/QVEscape.h"
#include "render/QVSymbolKinds.h"
#include "render/nodes/QVDocCFiles.h"
#include "render/nodes/QVNodeValues.h"
#include "render/nodes/QVXcode12Viewer.h"

using JSON = nlohmann::json;
using QVJSON::find;
using QVNodeValues::isText;
using QVNodeValues::textOf;

namespace {

// Pages of these entry types are containers: only a group previews them.
constexpr std::array<std::string_view, 13> kContainerTypes = {
    "Class", "Protocol", "Category", "Framework", "Section", "Structure", "Enumeration",
    "Type",  "Enum",     "Sample",   "Struct",    "Union",   "Object"};

// Roles of referenced symbols whose rows show their page.
constexpr std::array<std::string_view, 5> kPreviewedSymbolRoles = {"symbol", "dictionarySymbol", "pseudoSymbol",
                                                                   "restRequestSymbol", "containerSymbol"};

// The group that lists a framework's deprecated symbols, also as the
// vendor's data misspells it.
bool isDeprecatedSymbolsTitle(std::string_view title) {
  const std::string trimmed = QVString::trimWhitespace(title);
  return QVString::isCaseInsensitiveEqual(trimmed, "Deprecated Symbols") ||
         QVString::isCaseInsensitiveEqual(trimmed, "Depracated Symbols");
}

// The last component of a path ("ls/documentation/kit/widget" gives
// "widget"); a trailing "/" does not count.
std::string lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
  return std::string(path.substr(slash + 1));
}

// The entry type of a row's anchor: the kind its declaration fragments
// begin with ("func", or after "static" the word that follows it), else
// "Section".
std::string rowEntryType(const JSON& reference) {
  const JSON* fragments = find(reference, "fragments");
  if (!fragments || fragments->is_null()) return "Section";
  std::optional<std::string> word;
  if (fragments->is_array() && !fragments->empty()) {
    if (const std::string* first = textOf(find(fragments->front(), "text"))) word = QVString::trimWhitespace(*first);
  }
  if (word == "static") {
    std::string joined;
    for (const JSON& fragment : *fragments) {
      if (const std::string* text = textOf(find(fragment, "text"))) joined += *text;
    }
    word = QVString::substringToString(QVString::trimWhitespace(QVString::substringFromString(joined, "static")), " ");
  }
  std::optional<std::string_view> type;
  if (word) type = QVSymbolKinds::quorType(QVString::trimWhitespace(*word));
  return type ? std::string(*type) : "Section";
}

}  // namespace

std::string QVXcode12Viewer::pageIdentity(std::string_view url) {
  if (QVString::contains(url, "docc_file=")) {
    auto decodedValue = [url](std::string_view key) {
      return QVString::stringByReplacingPercentEscapes(QVPageURL::queryValue(url, key).value_or(""));
    };
    return "docc:" + docCFullPathFor(decodedValue("base_path"), decodedValue("docc_file"));
  }
  return "key:" + requestKeyInURL(url).value_or("");
}

// ---- rows ----

bool QVXcode12Viewer::shouldShowPreviewForSymbol(const JSON& reference) const {
  if (isPreviewing() && !isCollectionGroup()) return false;
  if (type() == "Framework" || type() == "Section" || type() == "Sample") return false;
  if (const std::string* title = textOf(find(reference, "title")); title && isDeprecatedSymbolsTitle(*title)) {
    return true;
  }
  const JSON* role = find(reference, "role");
  if (isText(role, "collectionGroup")) return true;
  if (!isText(find(reference, "kind"), "symbol")) return false;
  const std::string* roleText = textOf(role);
  return roleText && std::ranges::find(kPreviewedSymbolRoles, *roleText) != kPreviewedSymbolRoles.end();
}

std::string QVXcode12Viewer::htmlForSymbol(const JSON& reference, const std::optional<std::string>& /*taskTitle*/) {
  const std::string href = hrefForReference(reference);
  // The store's tutorials are only online; DocC hrefs never name a request
  // key.
  const bool tutorial =
      QVString::containsAny(href, {"request_key=tutorials/", "request_key=lc/tutorials/", "request_key=ls/tutorials/"});

  std::string preview;
  bool refused = false;
  if (!tutorial && shouldShowPreviewForSymbol(reference) && href != url()) {
    // Groups list groups: a page already shown above this row, or a nest
    // deeper than any real one, gets a plain row instead of endless
    // previews.
    std::vector<std::string> chain = previewChain();
    chain.push_back(pageIdentity(url()));
    if (chain.size() <= kMaxPreviewNesting && std::ranges::find(chain, pageIdentity(href)) == chain.end()) {
      QVXcode12Viewer previewer;
      previewer.setUrl(href);
      previewer.setIsPreviewing(true);
      previewer.setOwnReference(reference);
      previewer.setPreviewChain(std::move(chain));
      // One listing of the archive's tutorials serves the page and its previews.
      previewer.tutorialFiles_ = tutorialFiles_;
      preview = previewer.previewHTMLOutput();
      refused = previewer.previewingRefused();
      if (!tutorialFiles_) tutorialFiles_ = previewer.tutorialFiles_;
    }
  }
  if (!preview.empty() && !refused) return preview;

  std::string row;
  if (!isPreviewing()) {
    if (refused) {
      row = std::move(preview);
    } else {
      row = QVFormat::format(
          "<a class='quorAnchor' name='//quor_ref/%@/%@/0'></a>",
          {rowEntryType(reference),
           QVString::stringByAddingPercentEncodingKeepingAlphanumerics(renderText(find(reference, "title")))});
    }
  }
  row += htmlLinkWithViolatorsForReference(reference);
  if (tutorial) {
    row += "<span class='violator violator-inline violator-required symbol-violator symbol-data-inline'>Online "
           "Tutorial</span>";
  }
  row += "<div class='abstract symbol-abstract symbol-data formatted-content'>";
  if (const JSON* abstract = find(reference, "abstract");
      abstract && !abstract->is_null() && !abstract->empty() && !QVNodeValues::isAbsentOrEmpty(abstract)) {
    appendJSONToHTML(abstract, row);
  }
  row += "</div>";
  return row;
}

// ---- previews ----

std::string QVXcode12Viewer::previewHTMLOutput() {
  const QVEmbeddedImages::PageScope images;
  const std::string title = renderText(find(ownReference(), "title"));
  const bool deprecated = isDeprecatedSymbolsTitle(title) || QVString::contains(url(), "/deprecated_symbols") ||
                          QVString::contains(url(), "/depracated_symbols");
  setIsDeprecated(deprecated);
  setIsCollectionGroup(deprecated);

  // The page in preview mode; a failure in it is shown in its place.
  const std::string body = htmlOutput();

  if (!json().is_object()) return "";
  const JSON* roleHeading = QVNodeValues::metadataValue(json(), "roleHeading");
  const JSON* symbolKind = QVNodeValues::metadataValue(json(), "symbolKind");
  if (!isCollectionGroup()) {
    if ((!roleHeading || roleHeading->is_null()) && (!symbolKind || symbolKind->is_null())) return "";
    if (isText(roleHeading, "Device Management Command") || isText(roleHeading, "Device Management Profile")) {
      return "";
    }
  }

  std::optional<std::string_view> knownType;
  if (const std::string* heading = textOf(roleHeading)) knownType = QVSymbolKinds::quorType(*heading);
  if (!knownType) {
    if (const std::string* kind = textOf(symbolKind)) knownType = QVSymbolKinds::quorType(*kind);
  }
  const std::string entryType(knownType.value_or("Section"));

  std::string declaration = title;
  if (currentLanguage() == "swift" && QVXcodeHelper::shouldShortenDeclarationForType(entryType)) {
    std::string noType;
    const std::optional<std::string> shortened = QVXcodeHelper::shortenedDeclaration(
        QVXcodeHelper::declarationForJSON(json(), noType), entryType, json(), false, nullptr);
    if (shortened && !shortened->empty()) declaration = *shortened;
  }
  QVNodeValues::replaceOccurrences(declaration, "&lt;", "<");
  QVNodeValues::replaceOccurrences(declaration, "&amp;", "&");

  // DocC pages have no request key: the page's file name stands in for its
  // last component.
  std::string page;
  if (docCFile()) {
    page = lastPathComponent(*docCFile());
    if (page.ends_with(".json")) page.resize(page.size() - 5);
  } else {
    page = lastPathComponent(requestKey().value_or(""));
  }
  // The legacy escaping keeps quotes and "&": they are escaped for the
  // attribute, which the host reads back as the name.
  const std::string anchor = QVFormat::format(
      "<a class='quorAnchor' name='//quor_ref_%@/%@/%@/0'></a>",
      {QVEscape::textOrAttributeValue(QVString::stringByAddingPercentEscapes(page)), renderText(std::string_view(entryType)),
       renderText(std::string_view(QVString::stringByAddingPercentEncodingKeepingAlphanumerics(declaration)))});

  const bool container = std::ranges::find(kContainerTypes, entryType) != kContainerTypes.end();
  if (container && !isCollectionGroup()) {
    setPreviewingRefused(true);
    return anchor;
  }
  std::string fragment = anchor;
  fragment += htmlLinkWithViolatorsForReference(ownReference());
  fragment += "<div class='symbol-preview'>";
  fragment += body;
  fragment += "</div>";
  return fragment;
}
