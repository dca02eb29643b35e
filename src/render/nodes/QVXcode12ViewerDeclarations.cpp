// The nodes that describe an API rather than prose: declarations and their
// syntax tokens, REST endpoints, parameter lists, the property, details,
// possible-value and attribute sections of dictionary and REST pages,
// dictionary examples and code listings.
//
// Token texts are page data like any other ("<" and "..<" are real
// identifiers): they are escaped, and an empty one stays empty.
#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "foundation/QVJSON.h"
#include "foundation/QVRenderingError.h"
#include "foundation/QVStringCase.h"
#include "render/QVEscape.h"
#include "render/nodes/QVNodeValues.h"
#include "render/nodes/QVXcode12Viewer.h"

using QVJSON::find;
using QVEscape::attributeValue;
using QVNodeValues::forEachObject;
using QVNodeValues::isAbsentOrEmpty;

namespace {

// An href made a JavaScript string inside a double-quoted attribute. A
// scripting URL leads nowhere. An href is written for an attribute:
// renderText wrote "&amp;", "&lt;" and "&gt;" into outside addresses and
// the fragments of topic links, which a script's string must hold as the
// characters they stand for.
std::string scriptStringInAttribute(const std::string& href) {
  // Decoding first turns "&amp;", "&lt;" and "&gt;" back into characters, so the scripting check
  // and the JavaScript escaping both see the address as the characters it stands for.
  const std::string address = QVEscape::decodedTextContent(href);
  // A scripting address becomes "#", so the button's location.href stays on the current page.
  if (QVNodeValues::isScriptingURL(address)) return "#";
  return QVEscape::javaScriptStringInAttribute(address);
}

// The lines of a code block, which must be texts; nullptr gives none.
template <class Each>
void forEachCodeLine(const nlohmann::json* lines, Each each) {
  // Elements are passed to `each` in order, and the first one that is not a text throws
  // QVRenderingError. Any lines before it have already been handed on by then.
  QVNodeValues::forEachElement(lines, [&](const nlohmann::json& line) {
    if (!line.is_string()) throw QVRenderingError("a code line that is not a text");
    each(line.get_ref<const std::string&>());
  });
}

// The name prism.js and the style sheets know a listing's language by.
std::string syntaxName(std::string name) {
  // Lowercasing first makes every comparison below case-insensitive. For example, "Swift 5"
  // becomes "swift 5", which matches the next line and gives "swift". A name with no mapping comes
  // back lowercased, so "JSON" gives "json".
  name = QVString::lowercaseString(name);
  // Only "swift" followed by a space matches here. Plain "swift" falls through to the last line
  // and is returned as it is.
  if (name.starts_with("swift ")) return "swift";
  if (name == "obj-c" || name == "objective-c" || name == "metal") return "objc";
  if (name == "zsh") return "shell";
  if (name == "c++") return "cpp";
  if (name == "plist") return "xml";
  return name;
}

}  // namespace

// ---- syntax tokens ----

void QVXcode12Viewer::appendToken(const nlohmann::json& node, std::string_view spanClass, std::string& out) {
  // The span class is written without escaping, and every caller passes a fixed literal. The
  // token's "text" is written through markupTextOrEmpty.
  out += "<span class='";
  out += spanClass;
  out += "'>";
  out += markupTextOrEmpty(find(node, "text"));
  out += "</span>";
}

// A token becomes a link only when its "identifier" is a text that referenceForPath finds among
// the page's references. Otherwise its text is written escaped inside the span, the same way a
// plain token is.
void QVXcode12Viewer::appendLinkedToken(const nlohmann::json& node, std::string_view spanClass, std::string& out) {
  out += "<span class='";
  out += spanClass;
  out += "'>";
  const nlohmann::json* identifier = find(node, "identifier");
  const nlohmann::json* reference =
      identifier && identifier->is_string() ? referenceForPath(identifier->get_ref<const std::string&>()) : nullptr;
  const nlohmann::json* text = find(node, "text");
  if (reference) {
    // The token's own text, so that the declaration reads as written.
    std::optional<std::string> linkText;
    // When "text" is absent or not a text, linkText stays empty, and htmlLinkForReference then
    // falls back to the reference's title. An empty text gets the same fallback.
    if (text && text->is_string()) linkText = QVEscape::textContent(text->get_ref<const std::string&>());
    // The three false flags mean monospacing is decided by the reference, there is no
    // strikethrough, and the title is used rather than the fragments.
    out += htmlLinkForReference(*reference, false, false, false, linkText);
  } else {
    out += escapedTextOrEmpty(text);
  }
  out += "</span>";
}

// These renderers only choose the span class. Keyword, number, identifier, label, method, path,
// base URL and parameter-name tokens go through appendToken. Attribute and type tokens go through
// appendLinkedToken and may become links.
void QVXcode12Viewer::renderKeywordToken(const nlohmann::json& node, std::string& out) {
  appendToken(node, "syntax-keyword", out);
}
void QVXcode12Viewer::renderNumberToken(const nlohmann::json& node, std::string& out) {
  appendToken(node, "syntax-number", out);
}
void QVXcode12Viewer::renderIdentifierToken(const nlohmann::json& node, std::string& out) {
  appendToken(node, "syntax-identifier", out);
}
void QVXcode12Viewer::renderLabelToken(const nlohmann::json& node, std::string& out) {
  appendToken(node, "label", out);
}
void QVXcode12Viewer::renderMethodToken(const nlohmann::json& node, std::string& out) {
  appendToken(node, "syntax-method", out);
}
void QVXcode12Viewer::renderPathToken(const nlohmann::json& node, std::string& out) {
  appendToken(node, "syntax-path", out);
}
void QVXcode12Viewer::renderBaseURLToken(const nlohmann::json& node, std::string& out) {
  appendToken(node, "syntax-baseURL", out);
}
void QVXcode12Viewer::renderParamNameToken(const nlohmann::json& node, std::string& out) {
  appendToken(node, "syntax-param-name", out);
}
void QVXcode12Viewer::renderAttributeToken(const nlohmann::json& node, std::string& out) {
  appendLinkedToken(node, "syntax-attribute", out);
}
void QVXcode12Viewer::renderTypeIdentifierToken(const nlohmann::json& node, std::string& out) {
  appendLinkedToken(node, "syntax-type", out);
}

// ---- declarations ----

void QVXcode12Viewer::renderRestEndpointNode(const nlohmann::json& node, std::string& out) {
  // The endpoint's tokens are rendered through appendJSONToHTML into the same pre/code block that
  // declarations use. The section id 'url' is fixed.
  out += "<section id='url' class='section'><h2>";
  out += renderText(find(node, "title"));
  out += "</h2><div class='declaration code-listing'><pre class='code-source'><code>";
  appendJSONToHTML(find(node, "tokens"), out);
  out += "</code></pre></div></section>";
}

void QVXcode12Viewer::renderDeclarationsNode(const nlohmann::json& node, std::string& out) {
  const nlohmann::json* declarations = find(node, "declarations");
  // A "declarations" value that is present but not an array throws. An absent or empty one returns
  // before anything is written, heading included.
  if (declarations && !declarations->is_array()) QVNodeValues::throwNotAList();
  // Without declarations there is nothing to head, constrain or close.
  if (!declarations || declarations->empty()) return;
  // Two or more declarations make the heading plural and tell appendDeclaration to caption each
  // one with its platforms.
  const bool hasMultiple = declarations->size() >= 2;
  out += "<section id='declarations' class='section'><h2>";
  out += hasMultiple ? "Declarations" : "Declaration";
  out += "</h2>";
  for (const nlohmann::json& declaration : *declarations) {
    const nlohmann::json& entry = QVNodeValues::asObject(declaration);
    // Every entry must be an object, and each is given its own "languages", not the node's.
    appendDeclaration(entry, hasMultiple, find(entry, "languages"), out);
  }
  // The constraints come from the page's metadata rather than from the node. They are written
  // once, after all declarations, and a null conformance is skipped like an absent one.
  const nlohmann::json* metadata = find(json(), "metadata");
  if (const nlohmann::json* conformance = metadata ? find(*metadata, "conformance") : nullptr;
      conformance && !conformance->is_null()) {
    out += "<div class='conditional-constraints content'>";
    appendJSONToHTML(find(*conformance, "availabilityPrefix"), out);
    // A single space separates the availability prefix from the constraints.
    out += " ";
    appendJSONToHTML(find(*conformance, "constraints"), out);
    out += "</div>";
  }
  out += "</section>";
}

void QVXcode12Viewer::renderDeclarationNode(const nlohmann::json& node, std::string& out) {
  // This handles declaration nodes on a page and also the copies that appendDeclaration makes of
  // other declarations, which arrive with "type" and "languages" set.
  appendDeclaration(node, QVNodeValues::boolValue(find(node, "hasMultiple")), find(node, "languages"), out);
}

void QVXcode12Viewer::appendDeclaration(const nlohmann::json& declaration, bool hasMultiple,
                                        const nlohmann::json* languages, std::string& out) {
  // The platforms tell apart declarations that differ between them.
  if (const nlohmann::json* platforms = find(declaration, "platforms");
      hasMultiple && platforms && platforms->is_array() && !platforms->empty()) {
    out += "<strong class='caption-title'>";
    for (size_t i = 0; i < platforms->size(); ++i) {
      if (i > 0) out += ", ";
      out += escapedTextOrEmpty(&(*platforms)[i]);
    }
    out += "</strong>";
  }
  // Only the first language counts. An absent, non-array or empty list passes nullptr to
  // renderText for data-language.
  const nlohmann::json* language =
      languages && languages->is_array() && !languages->empty() ? &languages->front() : nullptr;
  out += "<div class='declaration code-listing'><pre class='code-source' data-language='";
  // The language is rendered as text first and then escaped for the single-quoted attribute.
  out += attributeValue(renderText(language));
  out += "'><code>";
  appendJSONToHTML(find(declaration, "tokens"), out);
  out += "</code></pre></div>";

  const nlohmann::json* others = find(declaration, "otherDeclarations");
  const nlohmann::json* otherDeclarations = others ? find(*others, "declarations") : nullptr;
  // Only a non-empty array of other declarations adds the "Other Declarations" heading. Otherwise
  // the method ends after the main listing.
  if (!otherDeclarations || !otherDeclarations->is_array() || otherDeclarations->empty()) return;
  out += "<br><h4>Other Declarations</h4>";
  forEachObject(otherDeclarations, [&](const nlohmann::json& other) {
    // A declaration in the main one's languages, rendered through the
    // dispatcher, which bounds how deeply other declarations may nest.
    nlohmann::json copy = other;
    copy["type"] = "declaration";
    copy["languages"] = *languages;
    // The declaration is rendered into its own string first, so it can be wrapped in a button when
    // its identifier has a reference.
    std::string rendered;
    appendJSONToHTML(&copy, rendered);
    const nlohmann::json* identifier = find(other, "identifier");
    const nlohmann::json* reference =
        identifier && identifier->is_string() ? referenceForPath(identifier->get_ref<const std::string&>()) : nullptr;
    // When no reference is found for its identifier, the other declaration is written without a
    // button.
    if (!reference) {
      out += rendered;
      return;
    }
    // The href sits in a single-quoted JavaScript string inside a double-quoted onclick attribute.
    // That is why it goes through scriptStringInAttribute and not attributeValue.
    out += "<button class='other-declaration-button' onclick=\"location.href='";
    out += scriptStringInAttribute(hrefForReference(*reference));
    out += "'\" type='button'>";
    out += rendered;
    out += "</button>";
  });
}

// ---- parameters ----

void QVXcode12Viewer::renderParametersNode(const nlohmann::json& node, std::string& out) {
  // The heading and the list element are written no matter how many parameters follow.
  out += "<section id='parameters' class='section'><h2>Parameters</h2><dl class='params'>";
  forEachObject(find(node, "parameters"), [&](const nlohmann::json& parameter) { renderParameterNode(parameter, out); });
  out += "</dl></section>";
}

void QVXcode12Viewer::renderParameterNode(const nlohmann::json& node, std::string& out) {
  const nlohmann::json* name = find(node, "name");
  const nlohmann::json* content = find(node, "content");
  // A parameter with both a name and content becomes a dt/dd pair. A node with only "text" becomes
  // an inline parameter-name span. A node with neither writes nothing.
  if (name && content) {
    out += "<dt><code class='param-name'>";
    out += renderText(name);
    out += "</code></dt><dd><div class='discussion formatted-content'>";
    appendJSONToHTML(content, out);
    out += "</div></dd>";
  } else if (const nlohmann::json* text = find(node, "text")) {
    out += "<span class='syntax-param-name'>";
    out += escapedTextOrEmpty(text);
    out += "</span>";
  }
}

// ---- sections of dictionary and REST pages ----

std::optional<std::string> QVXcode12Viewer::attributeLabel(const nlohmann::json& attribute) {
  // A kind that is absent or not a text becomes the empty string, which matches no branch and
  // gives nullopt.
  const nlohmann::json* kind = find(attribute, "kind");
  const std::string kindName = kind && kind->is_string() ? kind->get<std::string>() : "";
  // The result is the label followed by the attribute's rendered "value" inside code. For example,
  // kind "minimum" with value "1" gives "Minimum: <code>1</code>".
  auto codeValue = [&](std::string_view label) {
    std::string text(label);
    text += "<code>";
    text += renderText(find(attribute, "value"));
    text += "</code>";
    return text;
  };
  if (kindName == "allowedValues" || kindName == "allowedTypes") {
    // Allowed values are escaped as plain text, while allowed types are rendered as nodes to HTML.
    // For example, values ["a", "b"] give "Possible values: <code>a</code>, <code>b</code>."
    const bool values = kindName == "allowedValues";
    std::string text = values ? "Possible values: " : "Type: ";
    const nlohmann::json* list = find(attribute, "values");
    // A "values" that is present but not an array throws.
    if (list && !list->is_array()) QVNodeValues::throwNotAList();
    bool first = true;
    // An absent list loops over an empty array, so the label is only the prefix and the closing
    // period, as in "Type: .".
    for (const nlohmann::json& value : list ? *list : nlohmann::json::array()) {
      if (!first) text += ", ";
      first = false;
      text += "<code>";
      text += values ? escapedTextOrEmpty(&value) : renderJSONToHTML(value);
      text += "</code>";
    }
    text += ".";
    return text;
  }
  if (kindName == "default") return codeValue("Default: ");
  if (kindName == "minimum") return codeValue("Minimum: ");
  if (kindName == "maximum") return codeValue("Maximum: ");
  // Any other kind has no label. renderPropertiesNode writes an empty div for it, and
  // renderAttributesNode shows its value as a default.
  return std::nullopt;
}

void QVXcode12Viewer::renderPropertiesNode(const nlohmann::json& node, std::string& out) {
  out += "<section id='properties'><h2>";
  out += renderText(find(node, "title"));
  out += "</h2><div>";
  forEachObject(find(node, "items"), [&](const nlohmann::json& item) {
    out += "<div class='param'><div class='param-symbol'><div class='property-name'><code>";
    out += renderText(find(item, "name"));
    out += "</code></div><div class='property-metadata property-type'><code>";
    appendJSONToHTML(find(item, "type"), out);
    out += "</code></div></div><div class='param-content'><div class='content'>";
    // The deprecated badge comes before the required marker, and both come before the item's
    // content.
    if (QVNodeValues::boolValue(find(item, "deprecated"))) {
      out += "<span class='violator violator-inline violator-deprecated'>Deprecated</span>";
    }
    // Floating left puts "(Required)" at the start of the content's first line.
    if (QVNodeValues::boolValue(find(item, "required"))) out += "<strong style='float:left'>(Required)&nbsp;</strong>";
    appendJSONToHTML(find(item, "content"), out);
    out += "</div>";
    forEachObject(find(item, "attributes"), [&](const nlohmann::json& attribute) {
      out += "<div class='property-metadata parameter-attributes'>";
      // An attribute without a label still gets its metadata div, left empty.
      if (std::optional<std::string> label = attributeLabel(attribute)) out += *label;
      out += "</div>";
    });
    out += "</div></div>";
  });
  out += "</div></section>";
}

void QVXcode12Viewer::renderDetailsNode(const nlohmann::json& node, std::string& out) {
  out += "<section id='details' class='section'><h2>";
  out += renderText(find(node, "title"));
  out += "</h2>";
  const nlohmann::json* details = find(node, "details");
  // The type list is built before the key line but written after it.
  std::string types;
  const nlohmann::json* values = details ? find(*details, "value") : nullptr;
  size_t index = 0;
  // The count is needed only to put " or " before the last type, and a non-array gives 0. For
  // example, three values A, B and C give "A, B or C", and two give "A or B".
  const size_t count = values && values->is_array() ? values->size() : 0;
  forEachObject(values, [&](const nlohmann::json& value) {
    if (index > 0) types += index + 1 == count ? " or " : ", ";
    ++index;
    // The "array of " prefix sits outside the code element.
    if (QVNodeValues::boolValue(find(value, "arrayMode"))) types += "array of ";
    types += "<code>";
    types += escapedTextOrEmpty(find(value, "baseType"));
    types += "</code>";
  });
  // The key line appears only when the details have a "name". The type line is always written, and
  // it is empty when there are no values.
  if (const nlohmann::json* name = details ? find(*details, "name") : nullptr) {
    out += "<div class='detail'><strong>Key:</strong> <code>";
    out += renderText(name);
    out += "</code></div>";
  }
  out += "<div class='detail'><strong>Type:</strong> ";
  out += types;
  out += "</div></section>";
}

void QVXcode12Viewer::renderPossibleValuesNode(const nlohmann::json& node, std::string& out) {
  out += "<section id='possibleValues' class='section'><h2>Possible Values</h2><dl class='params'>";
  // Each value becomes a dt/dd pair, laid out like a parameter: its rendered name and then its
  // content.
  forEachObject(find(node, "values"), [&](const nlohmann::json& value) {
    out += "<dt><code class='param-name'>";
    out += renderText(find(value, "name"));
    out += "</code></dt><dd><div class='discussion formatted-content'>";
    appendJSONToHTML(find(value, "content"), out);
    out += "</div></dd>";
  });
  out += "</dl></section>";
}

void QVXcode12Viewer::renderAttributesNode(const nlohmann::json& node, std::string& out) {
  out += "<section id='attributes' class='section'><h2>";
  out += renderText(find(node, "title"));
  out += "</h2><p>";
  forEachObject(find(node, "attributes"), [&](const nlohmann::json& attribute) {
    // Each attribute's line ends with <br>, so every one sits on its own line within the
    // paragraph.
    if (std::optional<std::string> label = attributeLabel(attribute)) {
      out += *label;
      out += "<br>";
      return;
    }
    // Kinds without a label of their own show their value as the default.
    const nlohmann::json* value = find(attribute, "value");
    // An attribute whose value is missing, empty or null writes nothing at all.
    if (isAbsentOrEmpty(value) || value->is_null()) return;
    out += "Default: <code>";
    out += renderText(value);
    out += "</code><br>";
  });
  out += "</p></section>";
}

// ---- examples and code ----

void QVXcode12Viewer::renderDictionaryExampleNode(const nlohmann::json& node, std::string& out) {
  const nlohmann::json* example = find(node, "example");
  // Each content block becomes its own pre element. Every line is escaped with textContent and
  // followed by a newline, with no language and no highlighting classes.
  forEachObject(example ? find(*example, "content") : nullptr, [&](const nlohmann::json& block) {
    out += "<pre>";
    forEachCodeLine(find(block, "code"), [&](const std::string& line) {
      out += QVEscape::textContent(line);
      out += "\n";
    });
    out += "</pre>";
  });
}

void QVXcode12Viewer::renderCodeListingNode(const nlohmann::json& node, std::string& out) {
  // A plain code listing has no marked lines.
  appendCodeListing(node, {}, out);
}

void QVXcode12Viewer::appendCodeListing(const nlohmann::json& node, const std::set<int64_t>& markedLines,
                                        std::string& out) {
  // Lines are joined with "\n" between them, with no newline at the end, and lineCount counts
  // them. For example, ["a", "b"] gives "a\nb" with a count of 2.
  std::string code;
  int64_t lineCount = 0;
  bool firstLine = true;
  forEachCodeLine(find(node, "code"), [&](const std::string& line) {
    if (!firstLine) code += "\n";
    firstLine = false;
    code += line;
    ++lineCount;
  });
  // Code that joins to nothing writes nothing, not even the figure. This happens with no lines or
  // with a single empty line, but ["", ""] gives "\n" and is still written.
  if (code.empty()) return;

  // A listing without a syntax of its own is in the page's language.
  const nlohmann::json* syntax = find(node, "syntax");
  std::string language;
  // A null syntax is treated like an absent one. With no current language either, syntaxName gets
  // "" and data-language is empty.
  if (!syntax || syntax->is_null()) {
    language = syntaxName(currentLanguage().value_or(""));
  } else if (syntax->is_string()) {
    language = syntaxName(syntax->get<std::string>());
  } else {
    // This throws before anything has been added to `out`, because the code was only collected
    // locally.
    throw QVRenderingError("a code listing syntax that is not a text");
  }
  // The language is escaped once here and then used for both the data-language attribute and the
  // class.
  language = attributeValue(std::move(language));

  const nlohmann::json* metadata = find(node, "metadata");
  const nlohmann::json* anchor = metadata ? find(*metadata, "anchor") : nullptr;
  out += "<figure";
  // Listings without an anchor get no id: an empty or made-up one would
  // repeat on the page.
  if (anchor && anchor->is_string() && !anchor->get_ref<const std::string&>().empty()) {
    out += " id='";
    out += attributeValue(anchor->get<std::string>());
    out += "'";
  }
  out += ">";
  appendTitledCaption(metadata, out);
  // The highlighter replaces what the code element holds, so the marks of
  // changed lines are a layer of their own under it, one element a line.
  // Only numbers of lines the listing has count.
  const auto firstMark = markedLines.lower_bound(1);
  const auto pastMarks = markedLines.upper_bound(lineCount);
  const bool marks = firstMark != pastMarks;
  out += marks ? "<div class='code-listing'><pre class='code-source has-line-marks' data-language='"
               : "<div class='code-listing'><pre class='code-source' data-language='";
  out += language;
  out += "'>";
  if (marks) {
    out += "<span class='code-line-marks' aria-hidden='true'>";
    // Because firstMark differs from pastMarks, at least one mark is in range, so prev is the last
    // in-range mark. Lines after it get no span. For example, marks {2} give two spans, and the
    // second one is highlighted.
    const int64_t lastMark = *std::prev(pastMarks);
    for (int64_t line = 1; line <= lastMark; ++line) {
      out += markedLines.contains(line) ? "<span class='code-line highlighted'></span>" : "<span class='code-line'></span>";
    }
    out += "</span>";
  }
  out += "<code class='syntax-code-text language-";
  // Only the class maps "occ" to "cfamily". The data-language attribute keeps "occ".
  out += language == "occ" ? "cfamily" : language;
  out += "'>";
  // The whole joined code is rendered as one text.
  out += QVEscape::renderedText(std::move(code));
  out += "</code></pre></div></figure>";
}
