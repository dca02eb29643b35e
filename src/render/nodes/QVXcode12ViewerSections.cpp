// The sections after the main column: Topics (the page's topic sections
// and default implementations, one row per referenced page, previews
// included), Relationships, the Availability of previews and See Also.
#include "foundation/QVHTML.h"
#include "foundation/QVJSON.h"
#include "foundation/QVString.h"
#include "render/QVEscape.h"
#include "render/nodes/QVNodeValues.h"
#include "render/nodes/QVXcode12Viewer.h"

using JSON = nlohmann::json;
using QVJSON::find;
using QVNodeValues::appendLine;
using QVNodeValues::optionalList;
using QVNodeValues::present;

// The four parts are written in this order, each appending to the same output, so the page shows
// Topics, Relationships, Availability and See Also in that order.
void QVXcode12Viewer::writeSections() {
  writeTopics();
  writeRelationships();
  // Previews show where their page is available; pages show it in the
  // sidebar.
  if (isPreviewing() && !sdkList().empty()) {
    appendFormat("<section id='availability' class='section'><div class='section-content'><h2>Availability</h2>");
    appendLine(output(), sdkList());
    appendFormat("</div></section>");
  }
  writeSeeAlso();
}

// ---- topics ----

void QVXcode12Viewer::writeTopics() {
  // Default implementations are listed as topics of their own, after the
  // page's topic sections.
  std::vector<const JSON*> sections;
  // Every default-implementations section comes after every topic section, because the list is
  // filled key by key before any of it is written.
  for (const char* key : {"topicSections", "defaultImplementationsSections"}) {
    if (const JSON* list = optionalList(find(json(), key))) {
      for (const JSON& section : *list) sections.push_back(&QVNodeValues::asObject(section));
    }
  }

  // The outer Topics wrapper is opened only when the first row is ready. A page whose identifiers
  // all lack references therefore writes no Topics section, and no heading either.
  bool wroteRow = false;
  for (const JSON* section : sections) {
    std::optional<std::string> title;
    // An absent or empty title stays nullopt. writeTopicSectionHead then anchors the section as
    // "Topics" and writes no h3.
    if (const JSON* value = present(find(*section, "title")); !QVNodeValues::isAbsentOrEmpty(value)) {
      // The title as the host reads it in the section's anchor: page text,
      // character references decoded.
      title = renderText(value);
      // Decoding runs only when an '&' shows that a character reference may be present.
      if (title->find('&') != std::string::npos) title = QVString::stringByUnescapingFromHTML(*title);
    }
    const JSON* identifiers = optionalList(find(*section, "identifiers"));
    // A section without an identifiers list is skipped, and neither of its wrappers is opened.
    if (!identifiers) continue;
    bool wroteSectionRow = false;
    for (const JSON& identifier : *identifiers) {
      if (!identifier.is_string()) renderText(nullptr);
      const JSON* reference = referenceForPath(identifier.get_ref<const std::string&>());
      // Identifiers the page has no reference for are not listed.
      if (!reference) continue;
      // The row is built before any wrapper is written, so a section's head appears only once it
      // has at least one row to hold.
      const std::string row = htmlForSymbol(*reference, title);
      if (!wroteRow) {
        appendFormat("<section id='symbols' class='section alt-light'><div class='section-content'>");
        if (!isPreviewing()) appendFormat("<h2>Topics</h2>");
        wroteRow = true;
      }
      if (!wroteSectionRow) {
        writeTopicSectionHead(*section, title);
        wroteSectionRow = true;
      }
      appendLine(output(), row);
    }
    // Closes what writeTopicSectionHead left open: the task-symbols div, the large-9 column, the
    // heading row and the task section (three divs and a section).
    if (wroteSectionRow) appendFormat("</div></div></div></section>");
  }
  // Closes the section-content div and the symbols section opened with the first row.
  if (wroteRow) appendFormat("</div></section>");
}

// The title is taken by value, so the " (Deprecated)" suffix stays local to this head. For
// example, "Creating Items" on a deprecated preview becomes "Creating Items (Deprecated)".
void QVXcode12Viewer::writeTopicSectionHead(const JSON& section, std::optional<std::string> title) {
  if (title && isPreviewing() && isDeprecated() && !QVString::contains(*title, "deprecated")) {
    *title += " (Deprecated)";
  }
  std::string anchor;
  if (!isPreviewing()) {
    // The percent-encoded title names the anchor, so "Creating Items" gives a name like
    // "Creating%20Items". An untitled section uses "Topics".
    const std::string name = title ? QVString::stringByAddingPercentEncodingKeepingAlphanumerics(*title) : "Topics";
    anchor = QVFormat::format("<a class='quorAnchor' name='//quor_ref/Section/%@/1'></a>", {name});
  }
  appendFormat(
      "<!-- Quor Task Symbols --><section class='task'><hr aria-hidden='true'><div class='task-section-heading "
      "row'><div class='column large-3 medium-3 small-12'>%@",
      {anchor});
  // The section's own anchor, when present, goes inside the left column ahead of the title, with
  // its value escaped for the quoted attribute.
  if (const JSON* sectionAnchor = present(find(section, "anchor")); !QVNodeValues::isAbsentOrEmpty(sectionAnchor)) {
    appendFormat("<a name='%@'></a>", {QVEscape::attributeValue(renderText(sectionAnchor))});
  }
  if (title) {
    // The decoded title is shown as text again.
    appendFormat("<h3 class='task-title'>%@</h3>", {QVEscape::textKeepingAmpersands(*title)});
  }
  appendFormat("</div><div class='column large-9 medium-9 small-12'>");
  // The abstract takes precedence: the discussion is written only when there is no abstract.
  if (const JSON* abstract = present(find(section, "abstract"))) {
    appendLine(output(), renderJSONToHTML(abstract));
  } else if (const JSON* discussion = present(find(section, "discussion"))) {
    appendLine(output(), renderJSONToHTML(discussion));
  }
  // This div is left open, and writeTopics closes it together with the rest of the head after the
  // last row.
  appendFormat("<div class='task-symbols'>");
}

// ---- relationships ----

void QVXcode12Viewer::writeRelationships() {
  const JSON* sections = optionalList(find(json(), "relationshipsSections"));
  // Unlike Topics, a present, non-empty list always opens the section, even if its items later
  // render as nothing.
  if (!sections || sections->empty()) return;
  appendFormat("<section id='relationships' class='section alt-light'><div class='section-content'>");
  if (!isPreviewing()) appendFormat("<h2>Relationships</h2>");
  QVNodeValues::forEachObject(sections, [&](const JSON& section) {
    appendFormat(
        "<section class='task'><hr aria-hidden='true'><div class='task-section-heading row'><div class='column "
        "large-3 medium-3 small-12'><h3 class='task-title'>%@</h3></div><div class='column large-9 medium-9 "
        "small-12'><div class='task-relationships'><ul class='task-relationships-list'>",
        {renderText(find(section, "title"))});
    // The items come from the same builder the sidebar uses for its relationship lists.
    appendLine(output(), htmlForRelationshipSection(section));
    appendFormat("</ul></div></div></div></section>");
  });
  appendFormat("</div></section>");
}

// ---- see also ----

void QVXcode12Viewer::writeSeeAlso() {
  const JSON* sections = optionalList(find(json(), "seeAlsoSections"));
  if (!sections) return;
  bool wroteItem = false;
  // Each See Also section follows the same lazy pattern as Topics: wrappers open only when a
  // referenced identifier resolves.
  for (const JSON& listed : *sections) {
    const JSON& section = QVNodeValues::asObject(listed);
    const JSON* identifiers = optionalList(find(section, "identifiers"));
    if (!identifiers) continue;
    bool wroteSectionItem = false;
    for (const JSON& identifier : *identifiers) {
      if (!identifier.is_string()) renderText(nullptr);
      const JSON* reference = referenceForPath(identifier.get_ref<const std::string&>());
      if (!reference) continue;
      if (!wroteItem) {
        appendFormat("<section id='see-also' class='section alt-light'><div class='section-content'>");
        if (!isPreviewing()) appendFormat("<h2>See Also</h2>");
        wroteItem = true;
      }
      if (!wroteSectionItem) {
        // Here the anchor is written before the task section rather than inside its heading
        // column.
        if (const JSON* anchor = present(find(section, "anchor")); !QVNodeValues::isAbsentOrEmpty(anchor)) {
          appendFormat("<a name='%@'></a>", {QVEscape::attributeValue(renderText(anchor))});
        }
        appendFormat(
            "<section class='task'><hr aria-hidden='true'><div class='task-section-heading row'><div class='column "
            "large-3 medium-3 small-12'><h3 class='task-title'>%@</h3></div><div class='column large-9 medium-9 "
            "small-12'>",
            {renderText(find(section, "title"))});
        if (const JSON* discussion = present(find(section, "discussion"))) {
          appendLine(output(), renderJSONToHTML(discussion));
        }
        appendFormat("<div class='task-relationships'><ul class='task-relationships-list'>");
        wroteSectionItem = true;
      }
      appendFormat("<li>%@</li>", {htmlLinkForReference(*reference, false, false, false, std::nullopt)});
    }
    // Closes the list and its relationships div, then the large-9 column, the heading row and the
    // task section.
    if (wroteSectionItem) {
      appendFormat("</ul></div>");
      appendFormat("</div></div></section>");
    }
  }
  // Closes the see-also section opened with the first item.
  if (wroteItem) appendFormat("</div></section>");
}
