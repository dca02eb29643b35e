// The page row after the title block: the sidebar (not on previews) and the
// top of the main column: the abstract or the note that there is none, the
// sample code download, the Required and default-implementation note (not
// on previews), the deprecation aside and the primary content sections.
#include "foundation/QVHosts.h"
#include "foundation/QVJSON.h"
#include "foundation/QVString.h"
#include "render/QVEscape.h"
#include "render/nodes/QVNodeValues.h"
#include "render/nodes/QVXcode12Viewer.h"

using JSON = nlohmann::json;
using QVJSON::find;
using QVNodeValues::appendLine;
using QVNodeValues::present;

namespace {

// A value the page holds (not null) that, when a list or node, has something
// in it; any other value counts as content.
bool hasContent(const JSON* value) {
  if (!present(value)) return false;
  if (value->is_array() || value->is_object()) return !value->empty();
  return true;
}

}  // namespace

void QVXcode12Viewer::writeSidebarAndMainColumn() {
  sdkList_ = sdkListHTML();
  appendFormat("<div class='section section-content row'>");
  if (!isPreviewing()) writeSidebar();
  writeMainColumn();
}

void QVXcode12Viewer::writeMainColumn() {
  appendFormat(
      "<div class='primarycontent column large-9 medium-9 small-12 large-pull-3 medium-pull-3 small-pull-0'>");
  appendFormat("<div class='topic-abstract'><div class='abstract formatted-content'>");

  const JSON* primaryContentSections = find(json(), "primaryContentSections");
  const bool hasPrimaryContent = hasContent(primaryContentSections);
  if (const JSON* abstract = present(find(json(), "abstract"))) {
    std::string html = renderJSONToHTML(abstract);
    // An abstract of inline content becomes a paragraph of its own.
    if (!QVString::contains(html, "<p>")) {
      html.insert(0, "<p>");
      html += "</p>";
    }
    appendLine(output(), html);
  } else if (!hasPrimaryContent) {
    appendFormat("<p class='no-overview'>No overview available.</p>");
  }

  if (const JSON* sampleCodeDownload = present(find(json(), "sampleCodeDownload"))) {
    appendLine(output(), sampleCodeLink(QVNodeValues::asObject(*sampleCodeDownload)));
  }

  if (!isPreviewing()) {
    const std::string_view note =
        hasContent(find(json(), "defaultImplementationsSections")) ? "Default implementation provided." : "";
    const JSON* required = QVNodeValues::checkedMetadataValue(json(), "required");
    if (QVNodeValues::boolValue(required)) {
      appendFormat("<p><strong>Required.</strong>&nbsp;%@</p>", {note});
    } else if (!note.empty()) {
      appendFormat("<p>%@</p>", {note});
    }
  }
  appendFormat("</div></div>");

  if (const JSON* deprecationSummary = present(find(json(), "deprecationSummary"))) {
    appendFormat("<aside class='aside aside-warning'><p class='aside-name'>Deprecated</p>");
    appendLine(output(), renderJSONToHTML(deprecationSummary));
    appendFormat("</aside>");
  }
  if (hasPrimaryContent) appendLine(output(), renderJSONToHTML(primaryContentSections));
  appendFormat("</div>");
  appendFormat("</div>");
}

std::string QVXcode12Viewer::sampleCodeLink(const JSON& sampleCodeDownload) {
  const JSON* action = find(sampleCodeDownload, "action");
  const JSON* identifier = action ? find(QVNodeValues::asObject(*action), "identifier") : nullptr;
  checkStringValueForNil(identifier);
  const std::string& id = identifier->get_ref<const std::string&>();

  // Downloads the store names by path live on the vendor's asset host,
  // "https/..." ones under the same folder.
  std::string target;
  if (id.starts_with("https/")) {
    target = QVFormat::format("%@published/%@", {QVHosts::kVendorAssetsRoot, std::string_view(id).substr(6)});
  } else if (id.find("://") != std::string::npos || id.starts_with('/')) {
    target = id;
  } else {
    target = QVFormat::format("%@published/%@", {QVHosts::kVendorAssetsRoot, id});
  }
  // A full address is the page's own: one that would run script leads
  // nowhere. Any other is written as the text it is.
  std::string href = "#";
  if (!QVNodeValues::isScriptingURL(target)) {
    href = QVEscape::textOrAttributeValue(
        QVFormat::format("%@?language=%@", {target, currentLanguage() == "occ" ? "objc" : "swift"}));
  }

  // The button's label is page data: shown as text.
  std::string label = "Download";
  if (const JSON* title = present(find(*action, "overridingTitle")); !QVNodeValues::isAbsentOrEmpty(title)) {
    label = markupText(title);
  }
  return QVFormat::format(
      "<a href='%@' class='downloadsample'><span class='button' aria-label='Download sample code'>%@</span></a>",
      {href, label});
}
