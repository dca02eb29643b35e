// The full-width sections below a classic page's columns: nested types,
// topics, default implementations, relationships and See Also (which a
// preview shows in its column). A section of symbol rows opens at its first
// row: symbols without pages write nothing, not even a heading.
#include <array>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVFormat.h"
#include "foundation/QVHTML.h"
#include "foundation/QVJSON.h"
#include "foundation/QVPaths.h"
#include "foundation/QVString.h"
#include "render/QVEscape.h"
#include "render/classic/QVViewer.h"
#include "render/classic/QVViewerHelper.h"
#include "render/classic/QVViewerPageData.h"

namespace {

using JSON = nlohmann::json;
using QVEscape::attributeValue;
using QVViewerPageData::contentText;
using QVViewerPageData::elementsOf;
using QVViewerPageData::hasElements;
using QVViewerPageData::isOneOf;
using QVViewerPageData::kSeeAlsoSymbolRoles;
using QVViewerPageData::member;
using QVViewerPageData::stringMember;

// What a list of one item looks like: no bullet.
std::string_view listStyle(size_t count) { return count == 1 ? "style='list-style-type:none'" : ""; }

// See Also references that stand for documents or places in them; those that
// stand for symbols are kSeeAlsoSymbolRoles. The page knows dictionary
// symbols as symbols too; a preview does not.
constexpr auto kSeeAlsoDocumentRoles =
    std::to_array<std::string_view>({"link", "article", "devLink", "sampleCode", "task", "subsection"});

}  // namespace

// Each writer appends to the same output in turn, so the sections and the table-of-contents
// headers filed by sectionAnchor come out in this order. See Also takes its page form here.
void QVViewer::writeSections() {
  writeNestedTypes();
  // Both topic lists share one writer: "c" groups show their abstracts and "di" groups do not.
  writeTopicGroups("c", "Topics", true);
  writeTopicGroups("di", "Default Implementations", false);
  writeRelationships();
  writeSeeAlso(BodyPlace::Page);
}

// Nested types always get a fixed anchor name. Any other title is percent-encoded into the name,
// so two groups with the same title share a name. When dumping or on iOS a header record is also
// filed, and its path is the name encoded once more.
std::string QVViewer::sectionAnchor(std::string_view title, bool isNestedTypes) {
  const std::string name = isNestedTypes
                               ? std::string("//quor_ref/Section/Nested Types/1")
                               : QVFormat::format("//quor_ref/Section/%@/1",
                                                  {QVString::stringByAddingPercentEncodingKeepingAlphanumerics(title)});
  if (isDumping() || isIOS()) {
    // The header goes before the section's first row, whose record is the
    // last one.
    JSON header = {{"name", std::string(title)},
                   {"path", QVString::stringByAddingPercentEncodingKeepingAlphanumerics(name)},
                   {"entryType", "Section"},
                   {"isHeader", true}};
    // For entries [A, B], where B is the row just rendered, this gives [A, header, B]. With no
    // entries the header is simply appended. The first row must therefore be rendered before the
    // anchor is asked for.
    tocEntries_.insert(tocEntries_.empty() ? tocEntries_.end() : tocEntries_.end() - 1, std::move(header));
  }
  return QVFormat::format("<a class='quorAnchor' name='%@'></a>", {name});
}

// An absent or empty "nt", or one whose symbols all lack pages, writes nothing and files no
// table-of-contents header.
void QVViewer::writeNestedTypes() {
  QVViewerHelper& helper = QVViewerHelper::sharedViewerHelper();
  bool opened = false;
  for (const JSON* entry : elementsOf(QVJSON::find(json(), "nt"))) {
    // Nested types belong to no group, so the title given to the row is empty. A nullopt result
    // marks a symbol without a page.
    const std::optional<std::string> row = helper.htmlForSymbol(*entry, "", *this);
    if (!row) continue;
    if (!opened) {
      opened = true;
      appendFormat(
          "<section id='nested-types' class='section alt-light'><div class='section-content'>%@<h2>Nested "
          "Types</h2>",
          {sectionAnchor("Nested Types", true)});
      appendFormat(
          "<section class='task' id='nested-types'><div class='task-section-heading row'><div class='column "
          "large-3 medium-3 small-12'></div><div class='column large-9 medium-9 small-12'><div "
          "class='task-symbols'>");
    }
    appendFormat("%@", {*row});
  }
  // Closes task-symbols, the large-9 column, the heading row and the task section, then
  // section-content and the outer section.
  if (opened) {
    appendFormat("</div></div></div></section>");
    appendFormat("</div></section>");
  }
}

// Opens at two levels, each at its first rendered row. The outer section with the heading opens at
// the first row of any group, and a group's task section opens at that group's first row. A group
// whose symbols all lack pages writes nothing.
void QVViewer::writeTopicGroups(std::string_view listKey, std::string_view heading, bool withAbstracts) {
  QVViewerHelper& helper = QVViewerHelper::sharedViewerHelper();
  bool sectionOpened = false;
  for (const JSON* group : elementsOf(QVJSON::find(json(), listKey))) {
    const std::optional<std::string> role = stringMember(*group, "r");
    // A group whose "r" is neither "task" nor "symbol" fails the render through
    // renderText(nullptr).
    if (role != "task" && role != "symbol") renderText(nullptr);
    // The heading shows the rendered title; the anchor, its table-of-contents
    // record and the rows' entry types read the title as text.
    const std::string title = renderContentXML(QVJSON::find(*group, "t"));
    // A title without '&' holds no HTML entity, so unescaping is skipped.
    const std::string plainTitle =
        title.find('&') != std::string::npos ? QVString::stringByUnescapingFromHTML(title) : title;
    bool groupOpened = false;
    for (const JSON* symbol : elementsOf(QVJSON::find(*group, "s"))) {
      const std::optional<std::string> row = helper.htmlForSymbol(*symbol, plainTitle, *this);
      if (!row) continue;
      if (!sectionOpened) {
        sectionOpened = true;
        appendFormat("<section id='symbols' class='section alt-light'><div class='section-content'><h2>%@</h2>",
                     {heading});
      }
      if (!groupOpened) {
        groupOpened = true;
        const std::string id = attributeValue(renderText(QVJSON::find(*group, "i")));
        // Asked for after the group's first row is rendered, so the group's header record comes
        // before that row's record, as with the nested types.
        const std::string anchor = sectionAnchor(plainTitle);
        if (withAbstracts) {
          appendFormat(
              "<section class='task' id='%@'><hr aria-hidden='true'><div class='task-section-heading row'><div "
              "class='column large-3 medium-3 small-12'>%@<h3 class='task-title'>%@</h3></div><div class='column "
              "large-9 medium-9 small-12'>",
              {id, anchor, title});
          const JSON* abstract = QVJSON::find(*group, "a");
          const JSON* text = contentText(abstract);
          // An abstract whose text is missing, not a string, or "" leaves no task-content div.
          if (text && text->is_string() && !text->get_ref<const std::string&>().empty()) {
            appendFormat("<div class='task-content'>%@</div>", {renderContentXML(abstract)});
          }
          // Both branches leave four elements open: the task section, the heading row, the large-9
          // column and task-symbols. The four closers after the loop match them.
          appendFormat("<div class='task-symbols'>");
        } else {
          appendFormat(
              "<section class='task' id='%@'><hr aria-hidden='true'><div class='task-section-heading row'><div "
              "class='column large-3 medium-3 small-12'>%@<h3 class='task-title'>%@</h3></div><div class='column "
              "large-9 medium-9 small-12'><div class='task-symbols'>",
              {id, anchor, title});
        }
      }
      appendFormat("%@", {*row});
    }
    if (groupOpened) appendFormat("</div></div></div></section>");
  }
  if (sectionOpened) appendFormat("</div></section>");
}

// Subsections come in a fixed order, each written only when its list has elements. The sidebar,
// written earlier, has already run removeInvalidAdoptedBys before "ab" is read here.
// inheritances() holds the chain that writeSymbolPage set.
void QVViewer::writeRelationships() {
  const JSON* constraints = QVJSON::find(json(), "Generic_Constraints");
  const JSON* conformances = QVJSON::find(json(), "co");
  const JSON* adopters = QVJSON::find(json(), "ab");
  // With all four lists empty or absent, not even the outer section is written.
  if (!hasElements(&inheritances()) && !hasElements(conformances) && !hasElements(adopters) &&
      !hasElements(constraints)) {
    return;
  }
  const std::string language = currentLanguage().value_or("");
  // Links an entry by its "i" in the current language, with an empty language value when there is
  // none. The link is converted for a local dump where that applies, then escaped for the href.
  const auto topicLink = [&](const JSON& entry) {
    return attributeValue(convertQuorLinkToLocalDumpIfAppropriate(QVFormat::format(
        "quor-apple-api://load?topic_id=%@&language=%@", {renderText(QVJSON::find(entry, "i")), language})));
  };

  appendFormat(
      "<section id='relationships' class='section alt-light'><div class='section-content'><h2>Relationships</h2>");
  if (hasElements(constraints)) {
    appendFormat(
        "<section class='task'><hr aria-hidden='true'><div class='task-section-heading row'><div class='column "
        "large-3 medium-3 small-12'><h3 class='task-title'>Generic Constraints</h3></div><div class='column large-9 "
        "medium-9 small-12'><div class='task-content'><ul class='generic-constraints'>");
    // Each constraint is rendered, stripped of angle brackets, rendered again as text and escaped,
    // the same steps the sidebar's constraint list uses.
    for (const JSON& constraint : *constraints) {
      const std::string stripped = QVViewerPageData::withoutAngleBrackets(renderText(constraint));
      appendFormat("<li class='generic-constraint'><code>%@</code></li>",
                   {QVEscape::classicElementText(renderText(std::string_view(stripped)))});
    }
    appendFormat("</ul></div></div></div></section>");
  }
  if (hasElements(&inheritances())) {
    appendFormat(
        "<section class='task'><hr aria-hidden='true'><div class='task-section-heading row'><div class='column "
        "large-3 medium-3 small-12'><h3 class='task-title'>Inherits From</h3></div><div class='column large-9 "
        "medium-9 small-12'><div class='task-relationships'><ul class='task-relationships-list'>");
    for (const JSON& entry : inheritances()) {
      const std::string indent = QVViewerPageData::inheritanceIndent(entry);
      appendFormat("<li><a class='symbol-name' href='%@'><code><div class='quor-indent'>%@</div>%@</code></a></li>",
                   {topicLink(entry), indent, QVEscape::classicElementText(renderText(QVJSON::find(entry, "nm")))});
    }
    appendFormat("</ul></div></div></div></section>");
  }
  // Entries are sorted by name. An empty or absent list writes nothing, and a list of one gets no
  // bullet.
  const auto writeSymbolList = [&](std::string_view title, const JSON* list) {
    if (!hasElements(list)) return;
    appendFormat(
        "<section class='task'><hr aria-hidden='true'><div class='task-section-heading row'><div class='column "
        "large-3 medium-3 small-12'><h3 class='task-title'>%@</h3></div><div class='column large-9 medium-9 "
        "small-12'><div class='task-relationships'><ul class='task-relationships-list' %@>",
        {title, listStyle(list->size())});
    for (const JSON* entry : QVViewerPageData::sortedByName(list)) {
      appendFormat("<li><a class='symbol-name' href='%@'><code>%@</code></a></li>",
                   {topicLink(*entry), QVEscape::classicElementText(renderText(QVJSON::find(*entry, "nm")))});
    }
    appendFormat("</ul></div></div></div></section>");
  };
  writeSymbolList("Conforms To", conformances);
  writeSymbolList("Adopted By", adopters);
  appendFormat("</div></section>");
}

// Invalid ids are pruned first, so the emptiness test and the one-item style count only the ids
// kept. With no ids, the content text of "sa" is rendered instead of a list.
void QVViewer::writeSeeAlso(BodyPlace place) {
  removeInvalidSeeAlsoIDs();
  const JSON* seeAlso = member(json(), "sa");
  if (!seeAlso) return;
  const JSON* ids = QVJSON::find(*seeAlso, "is");
  // Nothing is written when no ids remain and "sa" has no content text.
  if (!hasElements(ids) && !contentText(seeAlso)) return;
  if (place == BodyPlace::Page) {
    appendFormat(
        "<section id='see-also' class='section alt-light'><div class='section-content'><h2>See Also</h2><section "
        "class='task'><hr aria-hidden='true'><div class='task-section-heading row'><div class='column large-3 "
        "medium-3 small-12'><h3 class='task-title'>Related Documentation</h3></div><div class='column large-9 "
        "medium-9 small-12'>");
  } else {
    appendFormat("<section id='overview' class='section'><h2>See Also</h2><div class='formatted-content'>");
  }
  if (hasElements(ids)) {
    appendFormat("<div class='task-relationships'><ul class='task-relationships-list' %@>", {listStyle(ids->size())});
    for (const JSON& id : *ids) appendFormat("%@", {seeAlsoItem(id, place)});
    appendFormat("</ul></div>");
  } else {
    appendFormat("<div class='task-content'>%@</div>", {renderContentXML(seeAlso)});
  }
  // The page form closes five elements, from the large-9 column out to the outer section; the
  // preview form closes its two.
  appendFormat(place == BodyPlace::Page ? "</div></div></section></div></section>" : "</div></section>");
}

// Finds the record in "sa"."f" under the id's decimal text. Symbol roles link to the symbol.
// Document roles with an http or https URL link there or to a local copy, and those without a URL
// link by topic. A bare page name links to a sibling page, or leaves the title unlinked when no
// sibling is found.
std::string QVViewer::seeAlsoItem(const JSON& id, BodyPlace place) {
  const std::optional<std::string> key = decimalText(id);
  // An id without decimal text fails the render here, as a missing record does below.
  if (!key) renderText(nullptr);
  const JSON* seeAlso = QVJSON::find(json(), "sa");
  const JSON* records = seeAlso ? QVJSON::find(*seeAlso, "f") : nullptr;
  const JSON* record = records ? member(*records, *key) : nullptr;
  // An id without a record fails even though pruning kept it.
  if (!record) renderText(nullptr);
  const std::optional<std::string> role = stringMember(*record, "r");
  const std::string language = currentLanguage().value_or("");
  const JSON* containerValue = member(*record, "cd");
  const std::optional<std::string> container = containerValue ? decimalText(*containerValue) : std::nullopt;

  // A symbol is reached by its topic, or on its container's page at its
  // anchor. A preview's links stay on the page that shows the preview when
  // the symbol is previewed there.
  const auto symbolLink = [&] {
    if (place == BodyPlace::Preview) return makeQuorLink(key, container, std::nullopt, language, std::nullopt);
    // With key 12, container 7 and language swift the link is topic_id=7&language=swift#12, which
    // is the container's page at the symbol's anchor. Without a container it is
    // topic_id=12&language=swift.
    return convertQuorLinkToLocalDumpIfAppropriate(
        QVFormat::format("quor-apple-api://load?topic_id=%@&language=%@%@",
                         {container.value_or(*key), language, container ? "#" + *key : std::string()}));
  };
  // Symbol items put the rendered "t" title in code with the symbol-name class; document items are
  // plain links.
  const auto item = [&](const std::string& href, bool isSymbol) {
    return QVFormat::format(
        isSymbol ? "<li><a class='symbol-name' href='%@'><code>%@</code></a></li>" : "<li><a href='%@'>%@</a></li>",
        {href, renderContentXML(QVJSON::find(*record, "t"))});
  };

  if (isOneOf(role, kSeeAlsoSymbolRoles) || (place == BodyPlace::Page && role == "dictionarySymbol")) {
    return item(attributeValue(symbolLink()), true);
  }
  // A role in neither list fails the render here.
  if (!isOneOf(role, kSeeAlsoDocumentRoles)) renderText(nullptr);

  const std::optional<std::string> url = stringMember(*record, "ur");
  if (url && (url->starts_with("http://") || url->starts_with("https://"))) {
    // A nullopt result leaves an empty href.
    std::string href = tryToMakeOnlineURLLocal(url, true).value_or("");
    // The script bridge for a local file leaves the href on purpose.
    if (!href.starts_with(kBridgeStart)) href = attributeValue(std::move(href));
    return item(href, false);
  }
  // A document with no URL, or an empty one, links by topic like a symbol but is written as a
  // plain link.
  if (!url || url->empty()) return item(attributeValue(symbolLink()), false);

  // A page beside this one, named by the last part of its reference path.
  if (url->find('/') != std::string::npos) renderText(nullptr);
  std::optional<std::string> sibling;
  const JSON* paths = QVJSON::find(json(), "pt");
  if (paths && paths->is_array() && !paths->empty() && paths->front().is_string()) {
    // A first path of documentation/reference/uikit/uiview and a url of uiwindow join to
    // documentation/reference/uikit/uiwindow. That path is cut at "reference/" and looked up as a
    // request key in the current language.
    const std::string path = QVString::substringFromString(
        QVPaths::appendingPathComponent(
            QVPaths::deletingLastPathComponent(paths->front().get_ref<const std::string&>()), *url),
        "reference/");
    sibling = QVXcodeHelper::sharedXcodeHelper().requestKeyForReferencePath(path, language);
  }
  // With no usable path, or no key for it, the item shows its title unlinked.
  if (!sibling) return QVFormat::format("<li>%@</li>", {renderContentXML(QVJSON::find(*record, "t"))});
  // A preview hands the sibling key to makeQuorLink; the page links by request_key, converted for
  // a local dump where that applies.
  const std::string link = place == BodyPlace::Preview
                               ? makeQuorLink(key, std::nullopt, sibling, language, std::nullopt)
                               : convertQuorLinkToLocalDumpIfAppropriate(
                                     QVFormat::format("quor-apple-api://load?request_key=%@", {*sibling}));
  return item(attributeValue(link), false);
}
