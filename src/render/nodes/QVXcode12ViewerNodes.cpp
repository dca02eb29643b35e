// The node dispatcher: every render-JSON value the page shows goes through
// appendJSONToHTML, which picks the handler by the node's type name. Here
// also the handlers of text, references and prose blocks.
#include <array>
#include <unordered_map>

#include "foundation/QVJSON.h"
#include "foundation/QVRenderingError.h"
#include "foundation/QVStringCase.h"
#include "render/QVEscape.h"
#include "render/nodes/QVNodeValues.h"
#include "render/nodes/QVXcode12Viewer.h"

namespace {

using QVJSON::find;
using QVNodeValues::forEachObject;
using QVNodeValues::isAbsentOrEmpty;

// Keeps the nesting depth of the dispatcher for one call.
class DepthGuard {
 public:
  // The increment is undone before throwing because a constructor that throws never runs its
  // destructor, so the counter would otherwise stay one too high for the rest of the render.
  explicit DepthGuard(int& depth) : depth_(depth) {
    if (++depth_ > QVXcode12Viewer::kMaxNodeDepth) {
      --depth_;
      throw QVRenderingError("nodes nested too deeply");
    }
  }
  // Runs on every exit from appendJSONToHTML, including an exception thrown by a handler deeper
  // down, so the shared counter always returns to its value before the call.
  ~DepthGuard() { --depth_; }
  // A copy would decrement the same counter a second time on destruction, so copying is forbidden.
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  // Refers to the viewer's own counter, so a guard must not outlive the viewer that owns it.
  int& depth_;
};

}  // namespace

// ---- dispatch ----

QVXcode12Viewer::NodeHandler QVXcode12Viewer::handlerForNodeType(std::string_view typeName) {
  // One row pairs a type name with the member function that renders it; several names may share a
  // handler, as externalParam, internalParam and genericParameter do.
  struct Row {
    std::string_view name;
    NodeHandler handler;
  };
  // Every type name the renderer knows, in the order they are matched. Rows
  // of renderNothing are known and write nothing. A name not listed, also one
  // the public render schema allows, writes nothing either.
  static constexpr std::array<Row, 52> kRows = {{
      {"text", &QVXcode12Viewer::renderTextNode},
      {"reference", &QVXcode12Viewer::renderReferenceNode},
      {"paragraph", &QVXcode12Viewer::renderParagraphNode},
      // Declarations and their syntax tokens.
      {"restEndpoint", &QVXcode12Viewer::renderRestEndpointNode},
      {"declarations", &QVXcode12Viewer::renderDeclarationsNode},
      {"declaration", &QVXcode12Viewer::renderDeclarationNode},
      {"keyword", &QVXcode12Viewer::renderKeywordToken},
      {"attribute", &QVXcode12Viewer::renderAttributeToken},
      {"number", &QVXcode12Viewer::renderNumberToken},
      {"identifier", &QVXcode12Viewer::renderIdentifierToken},
      {"label", &QVXcode12Viewer::renderLabelToken},
      {"method", &QVXcode12Viewer::renderMethodToken},
      {"path", &QVXcode12Viewer::renderPathToken},
      {"baseURL", &QVXcode12Viewer::renderBaseURLToken},
      {"externalParam", &QVXcode12Viewer::renderParamNameToken},
      {"internalParam", &QVXcode12Viewer::renderParamNameToken},
      {"genericParameter", &QVXcode12Viewer::renderParamNameToken},
      {"typeIdentifier", &QVXcode12Viewer::renderTypeIdentifierToken},
      // Prose.
      {"content", &QVXcode12Viewer::renderContentNode},
      {"heading", &QVXcode12Viewer::renderHeadingNode},
      {"codeVoice", &QVXcode12Viewer::renderCodeVoiceNode},
      {"emphasis", &QVXcode12Viewer::renderEmphasisNode},
      {"newTerm", &QVXcode12Viewer::renderEmphasisNode},
      {"strong", &QVXcode12Viewer::renderStrongNode},
      {"inlineHead", &QVXcode12Viewer::renderStrongNode},
      {"link", &QVXcode12Viewer::renderLinkNode},
      {"aside", &QVXcode12Viewer::renderAsideNode},
      {"termList", &QVXcode12Viewer::renderTermListNode},
      // Parameters.
      {"parameters", &QVXcode12Viewer::renderParametersNode},
      {"parameter", &QVXcode12Viewer::renderParameterNode},
      // Lists.
      {"unorderedList", &QVXcode12Viewer::renderUnorderedListNode},
      {"orderedList", &QVXcode12Viewer::renderOrderedListNode},
      // Tables and media.
      {"table", &QVXcode12Viewer::renderTableNode},
      {"image", &QVXcode12Viewer::renderImageNode},
      // Examples, code and the sections of dictionary and REST pages.
      {"dictionaryExample", &QVXcode12Viewer::renderDictionaryExampleNode},
      {"codeListing", &QVXcode12Viewer::renderCodeListingNode},
      {"properties", &QVXcode12Viewer::renderPropertiesNode},
      {"details", &QVXcode12Viewer::renderDetailsNode},
      {"possibleValues", &QVXcode12Viewer::renderPossibleValuesNode},
      {"attributes", &QVXcode12Viewer::renderAttributesNode},
      // REST sections: known, and nothing.
      {"restBody", &QVXcode12Viewer::renderNothing},
      {"restResponses", &QVXcode12Viewer::renderNothing},
      {"endpointExample", &QVXcode12Viewer::renderNothing},
      {"restParameters", &QVXcode12Viewer::renderNothing},
      // Structure and the small remaining nodes.
      {"superscript", &QVXcode12Viewer::renderSuperscriptNode},
      {"subscript", &QVXcode12Viewer::renderSubscriptNode},
      {"tabNavigator", &QVXcode12Viewer::renderTabNavigatorNode},
      {"video", &QVXcode12Viewer::renderVideoNode},
      {"row", &QVXcode12Viewer::renderRowNode},
      {"links", &QVXcode12Viewer::renderLinksNode},
      {"mentions", &QVXcode12Viewer::renderMentionsNode},
      {"thematicBreak", &QVXcode12Viewer::renderThematicBreakNode},
  }};
  // The names are distinct, so a hash lookup finds what the ordered scan
  // would find first.
  static const std::unordered_map<std::string_view, NodeHandler> kHandlers = [] {
    // Built once on the first call; the string_view keys point at the string literals in kRows,
    // which live for the whole program, so the keys stay valid.
    std::unordered_map<std::string_view, NodeHandler> handlers;
    for (const Row& row : kRows) handlers.emplace(row.name, row.handler);
    return handlers;
  }();
  // An unknown name yields nullptr, which appendJSONToHTML treats as "write nothing".
  const auto found = kHandlers.find(typeName);
  return found == kHandlers.end() ? nullptr : found->second;
}

// Starts from an empty string and reuses the same recursive path as handlers that append into
// their own output.
std::string QVXcode12Viewer::renderJSONToHTML(const nlohmann::json* value) {
  std::string html;
  appendJSONToHTML(value, html);
  return html;
}

// Recursive entry for every node: a null pointer, as find returns for an absent key, writes
// nothing and is not counted toward the depth.
void QVXcode12Viewer::appendJSONToHTML(const nlohmann::json* value, std::string& out) {
  if (!value) return;
  if (value->is_string()) checkStringValueForNil(static_cast<const nlohmann::json*>(nullptr));
  // The guard comes before the array branch, so each array level counts toward kMaxNodeDepth as
  // well: a paragraph inside an array inside an array is already at depth 3 when its handler
  // starts, and its inlineContent array is depth 4.
  DepthGuard guard(nodeDepth_);
  // Elements are rendered in order and simply concatenated, with no separator.
  if (value->is_array()) {
    for (const nlohmann::json& element : *value) appendJSONToHTML(&element, out);
    return;
  }
  // Strings, numbers, booleans and JSON null that reach this point abort the whole render rather
  // than being skipped.
  if (!value->is_object()) throw QVRenderingError("a value that is not a node");

  // "kind" is consulted only when "type" is absent, so a node holding both is dispatched by
  // "type".
  const nlohmann::json* typeName = find(*value, "type");
  if (!typeName) typeName = find(*value, "kind");
  if (!typeName) {
    // A container without a type of its own, such as a term or definition
    // of a term list, stands for its content.
    if (const nlohmann::json* inlineContent = find(*value, "inlineContent"))
      return appendJSONToHTML(inlineContent, out);
    // When neither inlineContent nor content is present, find gives nullptr and nothing is
    // written.
    return appendJSONToHTML(find(*value, "content"), out);
  }
  // A type that exists but is not a string writes nothing and does not fall back to the node's
  // content.
  if (!typeName->is_string()) return;
  // Calls the looked-up member-function pointer on this viewer, so handlers share its state, such
  // as nodeDepth_.
  if (NodeHandler handler = handlerForNodeType(typeName->get_ref<const std::string&>())) (this->*handler)(*value, out);
}

// ---- handlers ----

void QVXcode12Viewer::renderNothing(const nlohmann::json&, std::string&) {}

// Returns an empty string for a null pointer, a JSON null or an absent or empty value; only other
// values reach renderText.
std::string QVXcode12Viewer::escapedTextOrEmpty(const nlohmann::json* value) {
  if (!value || value->is_null() || isAbsentOrEmpty(value)) return "";
  return renderText(value);
}

// String values are checked and then escaped as element text; every other type goes to renderText
// unchanged.
std::string QVXcode12Viewer::markupText(const nlohmann::json* value) {
  if (const std::string* text = QVNodeValues::textOf(value)) {
    checkStringValueForNil(std::string_view(*text));
    return QVEscape::textContent(*text);
  }
  // A number's text has nothing to escape; anything else aborts.
  return renderText(value);
}

// Same empty cases as escapedTextOrEmpty, but non-empty strings take markupText's escaping path
// instead of renderText.
std::string QVXcode12Viewer::markupTextOrEmpty(const nlohmann::json* value) {
  if (!value || value->is_null() || isAbsentOrEmpty(value)) return "";
  return markupText(value);
}

// An empty or absent text writes no span at all, not an empty one.
void QVXcode12Viewer::renderTextNode(const nlohmann::json& node, std::string& out) {
  const nlohmann::json* text = find(node, "text");
  if (isAbsentOrEmpty(text)) return;
  out += "<span class='text'>";
  out += renderText(text);
  out += "</span>";
}

// The identifier must be a string that referenceForPath resolves; otherwise the node writes
// nothing.
void QVXcode12Viewer::renderReferenceNode(const nlohmann::json& node, std::string& out) {
  const nlohmann::json* identifier = find(node, "identifier");
  const nlohmann::json* reference =
      identifier && identifier->is_string() ? referenceForPath(identifier->get_ref<const std::string&>()) : nullptr;
  if (!reference) return;
  // The overriding title is page data: shown as text, never as markup.
  std::optional<std::string> overridingTitle;
  // Escaped once here; both uses below insert it without escaping it again.
  if (const nlohmann::json* title = find(node, "overridingTitle"); title && title->is_string()) {
    overridingTitle = QVEscape::textContent(title->get_ref<const std::string&>());
  }

  // An active reference becomes a full link and skips the title checks below.
  if (QVNodeValues::boolValue(find(node, "isActive"))) {
    out += htmlLinkForReference(*reference, false, false, false, overridingTitle);
    return;
  }
  const nlohmann::json* title = find(*reference, "title");
  // An empty reference title suppresses the output even when an overriding title was given.
  if (isAbsentOrEmpty(title)) return;
  // Only the monospaced branch uses the overriding title, and only when it is non-empty; the other
  // branch always shows the reference's own title.
  if (referenceShouldBeMonospaced(*reference)) {
    out += "<code class='code-voice'>";
    out += overridingTitle && !overridingTitle->empty() ? *overridingTitle : renderText(title);
    out += "</code>";
  } else {
    out += renderText(title);
  }
}

// The <p> pair is written even when inlineContent is absent, giving an empty paragraph.
void QVXcode12Viewer::renderParagraphNode(const nlohmann::json& node, std::string& out) {
  out += "<p>";
  appendJSONToHTML(find(node, "inlineContent"), out);
  out += "</p>";
}

// Adds no wrapper of its own; the children are written in place.
void QVXcode12Viewer::renderContentNode(const nlohmann::json& node, std::string& out) {
  appendJSONToHTML(find(node, "content"), out);
}

// The level is checked first, so a heading with level 0 throws even when its text or anchor is
// missing.
void QVXcode12Viewer::renderHeadingNode(const nlohmann::json& node, std::string& out) {
  const int64_t level = QVNodeValues::integerValue(find(node, "level"));
  if (level == 0) throw QVRenderingError("a heading without level");
  const nlohmann::json* text = find(node, "text");
  const nlohmann::json* anchor = find(node, "anchor");
  // A missing text or anchor writes nothing; with level 2 and anchor "overview" the output is <h2
  // id='overview'>, the text, then </h2>.
  if (isAbsentOrEmpty(text) || isAbsentOrEmpty(anchor)) return;
  const std::string levelText = std::to_string(level);
  out += "<h";
  out += levelText;
  out += " id='";
  // The anchor is rendered as text and then escaped again for the single-quoted attribute.
  out += QVEscape::attributeValue(renderText(anchor));
  out += "'>";
  out += renderText(text);
  out += "</h";
  out += levelText;
  out += ">";
}

// An empty or absent code writes no element.
void QVXcode12Viewer::renderCodeVoiceNode(const nlohmann::json& node, std::string& out) {
  const nlohmann::json* code = find(node, "code");
  if (isAbsentOrEmpty(code)) return;
  out += "<code class='code-voice'>";
  out += renderText(code);
  out += "</code>";
}

// Also serves newTerm, which the table maps to this same handler.
void QVXcode12Viewer::renderEmphasisNode(const nlohmann::json& node, std::string& out) {
  out += "<em>";
  appendJSONToHTML(find(node, "inlineContent"), out);
  out += "</em>";
}

// Also serves inlineHead, which the table maps to this same handler.
void QVXcode12Viewer::renderStrongNode(const nlohmann::json& node, std::string& out) {
  out += "<strong>";
  appendJSONToHTML(find(node, "inlineContent"), out);
  out += "</strong>";
}

// The destination goes through outsideURL and attribute escaping; the title is inserted as
// renderText returns it.
void QVXcode12Viewer::renderLinkNode(const nlohmann::json& node, std::string& out) {
  const std::string destination = outsideURL(find(node, "destination"));
  const std::string title = renderText(find(node, "title"));
  out += "<a href='";
  out += QVEscape::attributeValue(destination);
  out += "'>";
  out += title;
  out += "</a>";
}

// The label is chosen in this order: a string name, escaped as text; then a number or boolean
// name, rendered as text; otherwise the style passed through capitalizedString. The style itself
// also becomes part of the class, giving "aside aside-" followed by the style.
void QVXcode12Viewer::renderAsideNode(const nlohmann::json& node, std::string& out) {
  const std::string style = renderText(find(node, "style"));
  std::string label;
  const nlohmann::json* name = find(node, "name");
  if (name && name->is_string()) {
    label = QVEscape::textContent(name->get_ref<const std::string&>());
  } else if (name && (name->is_number() || name->is_boolean())) {
    label = renderText(name);
  } else {
    label = QVString::capitalizedString(style);
  }
  out += "<aside class='aside aside-";
  out += QVEscape::attributeValue(style);
  out += "'><p class='aside-name'>";
  out += label;
  out += "</p>";
  appendJSONToHTML(find(node, "content"), out);
  out += "</aside>";
}

// Every item handed over by forEachObject yields one dt/dd pair, written even when its term or
// definition is absent.
void QVXcode12Viewer::renderTermListNode(const nlohmann::json& node, std::string& out) {
  out += "<dl class='terms'>";
  forEachObject(find(node, "items"), [&](const nlohmann::json& item) {
    out += "<dt class='term'>";
    appendJSONToHTML(find(item, "term"), out);
    out += "</dt><dd class='definition'>";
    appendJSONToHTML(find(item, "definition"), out);
    out += "</dd>";
  });
  out += "</dl>";
}

// Shared by the ordered and unordered list handlers; each item's content goes into its own li.
void QVXcode12Viewer::appendListItems(const nlohmann::json& node, std::string& out) {
  forEachObject(find(node, "items"), [&](const nlohmann::json& item) {
    out += "<li>";
    appendJSONToHTML(find(item, "content"), out);
    out += "</li>";
  });
}

void QVXcode12Viewer::renderUnorderedListNode(const nlohmann::json& node, std::string& out) {
  out += "<ul>";
  appendListItems(node, out);
  out += "</ul>";
}

// Without a start key the list opens as a plain <ol>.
void QVXcode12Viewer::renderOrderedListNode(const nlohmann::json& node, std::string& out) {
  out += "<ol";
  if (const nlohmann::json* start = find(node, "start")) {
    std::string startText;
    if (start->is_string()) {
      startText = QVEscape::textContent(start->get_ref<const std::string&>());
    } else if (start->is_number() || start->is_boolean()) {
      startText = renderText(start);
    } else {
      // A start that is null, an array or an object aborts the render.
      throw QVRenderingError("a list start that is neither a number nor a text");
    }
    out += " start='";
    out += QVEscape::attributeValue(startText);
    out += "'";
  }
  out += ">";
  appendListItems(node, out);
  out += "</ol>";
}
