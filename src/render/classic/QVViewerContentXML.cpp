// Content XML: the store's markup of prose (abstracts, discussions,
// parameter texts, titles, asides, listings) and of display names, parsed
// once, rewritten in place into HTML, each element after its children, and
// written once in canonical form.
//
// The vocabulary is closed. An element name or an attribute that no rule
// foresees aborts the page: every rule takes the attributes it reads off the
// element, so whatever is left was not understood. Nothing unforeseen ever
// reaches the page.
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/QVJSON.h"
#include "foundation/QVRenderingError.h"
#include "foundation/QVString.h"
#include "render/QVEscape.h"
#include "render/classic/QVContentMarkup.h"
#include "render/classic/QVViewer.h"

namespace {

using JSON = nlohmann::json;
using QVContentMarkup::becomeWithClass;
using QVContentMarkup::unknownMarkup;

// References expand titles, captions, listings and tables into content of
// their own; real pages nest a few levels at most.
constexpr int kMaximumContentNesting = 16;

enum class Rule {
  Abstract,
  FormattedContent,
  Discussion,
  Paragraph,
  Strong,
  Superscript,
  Subscript,
  Emphasis,
  Link,
  Reference,
  Aside,
  CodeVoice,
  CodeLine,
  List,
  Section,
  ListItem,
  Term,
  Definition,
  CodeBlock,
  DeclarationCode,
  Cell,
  Row,
  Removed,
  Table,
  KeptAsWritten,
};

const std::unordered_map<std::string_view, Rule>& contentRules() {
  static const std::unordered_map<std::string_view, Rule> rules = {
      {"a", Rule::Abstract},
      {"returnValue", Rule::FormattedContent},
      {"rv", Rule::FormattedContent},
      {"seeAlso", Rule::FormattedContent},
      {"d", Rule::Discussion},
      {"p", Rule::Paragraph},
      {"ih", Rule::Strong},
      {"b", Rule::Strong},
      {"sp", Rule::Superscript},
      {"sb", Rule::Subscript},
      {"e", Rule::Emphasis},
      {"vt", Rule::Emphasis},
      {"nw", Rule::Emphasis},
      {"i", Rule::Emphasis},
      {"URL", Rule::Link},
      {"tp", Rule::Reference},
      {"as", Rule::Aside},
      {"deprecationSummary", Rule::Aside},
      {"c", Rule::CodeVoice},
      {"cl", Rule::CodeLine},
      {"li", Rule::List},
      {"section", Rule::Section},
      {"im", Rule::ListItem},
      {"tm", Rule::Term},
      {"df", Rule::Definition},
      {"cg", Rule::CodeBlock},
      {"dc", Rule::DeclarationCode},
      {"ce", Rule::Cell},
      {"ro", Rule::Row},
      {"See", Rule::Removed},
      {"tb", Rule::Table},
      {"rem", Rule::KeptAsWritten},
      {"reb", Rule::KeptAsWritten},
      {"rep", Rule::KeptAsWritten},
      {"rer", Rule::KeptAsWritten},
  };
  return rules;
}

// The element under a new name with exactly these attributes.
void become(QVXMLElement element, std::string_view name, std::vector<std::pair<std::string, std::string>> attributes = {}) {
  element.setName(name);
  element.setAttributes(attributes);
}

// "pre" holding one "code" with copies of the element's children, classed
// for the highlighter unless the store highlighted the code already.
void becomeCodeBlock(QVXMLElement element, const std::string& language) {
  become(element, "pre", {{"class", "code-source"}, {"data-language", language}});
  QVXMLElement code = QVXML::wrapChildrenInElement(element, element.createElement("code"));
  if (!QVXML::isSyntaxHighlighted(code)) {
    code.setAttribute("class", "syntax-code-text language-" + (language == "occ" ? std::string("cfamily") : language));
  }
}

// A table cell is a header cell in the first row of a table whose "hd" is
// "ro" or "bh", and in the first column of one whose "hd" is "bh". The
// table is rewritten after its cells, so its "hd" is still there. "First"
// counts text nodes: white space between rows or cells leaves no header.
void becomeCell(QVXMLElement cell) {
  const QVXMLElement row = cell.parent();
  const QVXMLElement table = row.parent();
  const std::optional<std::string> header = table.attribute("hd");
  const bool inFirstRow = row && table && table.firstChild() == row;
  const bool firstInRow = row && row.firstChild() == cell;
  const bool isHeader = ((header == "ro" || header == "bh") && inFirstRow) || (header == "bh" && firstInRow);
  become(cell, isHeader ? "th" : "td");
}

// The word and the shown name of an aside kind.
std::optional<std::pair<std::string_view, std::string_view>> asideKind(const std::optional<std::string>& code) {
  if (code == "ip") return std::pair{"important", "Important"};
  if (code == "nt") return std::pair{"note", "Note"};
  if (code == "wr") return std::pair{"warning", "Warning"};
  if (code == "ti") return std::pair{"tip", "Tip"};
  return std::nullopt;
}

// True for a text node that is empty or holds only blanks and tabs (line
// breaks are not blanks here).
bool isBlankText(QVXMLNode node) {
  if (!node || !node.isText()) return false;
  const std::string text = node.stringValue();
  return QVString::countOfCharactersInSet(text, QVCharacterSet::whitespace()) == QVString::length(text);
}

// Visits every element from `root` down, each after all of its children.
// The children of an element are taken when it is reached, so a child that
// removes or unwraps itself disturbs nothing, and elements a rule adds to
// its own element are never visited. Without recursion: the depth of the
// tree costs no stack.
template <class Visit>
void visitChildrenFirst(QVXMLElement root, Visit visit) {
  struct Pending {
    QVXMLElement element;
    std::vector<QVXMLElement> children;
    size_t next = 0;
  };
  std::vector<Pending> pending;
  pending.push_back({root, root.childElements()});
  while (!pending.empty()) {
    Pending& top = pending.back();
    if (top.next < top.children.size()) {
      const QVXMLElement child = top.children[top.next++];
      pending.push_back({child, child.childElements()});
      continue;
    }
    const QVXMLElement done = top.element;
    pending.pop_back();
    visit(done);
  }
}

// Processing instructions mean nothing to a page, and a browser reads "<?"
// as a comment that ends at the first ">", which XML lets such an
// instruction hold: whatever followed it would become markup.
void removeProcessingInstructions(QVXMLElement element) {
  for (QVXMLNode child = element.firstChild(); child;) {
    const QVXMLNode next = child.nextSibling();
    if (child.kind() == QVXMLNode::Kind::ProcessingInstruction) child.detach();
    child = next;
  }
}

// The elements kept as the store wrote them keep their attributes, but no
// event handler, which a browser would run as script: every attribute named
// "on..." goes, whatever its case.
void removeEventHandlers(QVXMLElement element) {
  for (const auto& [name, value] : element.attributes()) {
    if (QVString::hasCaseInsensitivePrefix(name, "on")) element.removeAttribute(name);
  }
}

// The markup of a content value: "x" of an object, else the value itself.
const JSON* contentMarkup(const JSON* value) {
  if (value && value->is_object()) return QVJSON::find(*value, "x");
  return value;
}

}  // namespace

// ---- content values ----

void QVViewer::requireNoAttributesLeft(QVXMLElement element) {
  if (element.hasAttributes()) unknownMarkup();
}

std::optional<QVContentXMLTree> QVViewer::renderContentXMLToXMLElement(const JSON* value) {
  const JSON* references = value && value->is_object() ? QVJSON::find(*value, "f") : nullptr;
  const JSON* text = contentMarkup(value);
  checkStringValueForNil(text);
  const std::string& markup = text->get_ref<const std::string&>();
  if (!markup.starts_with('<')) return std::nullopt;
  std::optional<QVXMLDocument> document = QVXMLDocument::parse(markup);
  if (!document) {
    if (markup.ends_with('>')) renderText(nullptr);
    return std::nullopt;
  }
  if (contentNesting_ >= kMaximumContentNesting) renderText(nullptr);
  struct Nesting {
    int& depth;
    explicit Nesting(int& d) : depth(d) { ++depth; }
    ~Nesting() { --depth; }
  } nesting(contentNesting_);
  decodeContentXMLElement(document->rootElement(), references);
  // Empty when the root element removed itself.
  QVXMLElement root = document->rootElement();
  return QVContentXMLTree{std::move(*document), root};
}

std::string QVViewer::renderContentXML(const JSON* value) {
  if (std::optional<QVContentXMLTree> tree = renderContentXMLToXMLElement(value)) {
    return tree->root ? tree->root.canonicalXMLString() : std::string();
  }
  // Text that is no markup stays text, whatever it holds.
  return QVEscape::classicPlainText(renderText(contentMarkup(value)));
}

void QVViewer::decodeContentXMLElement(QVXMLElement element, const JSON* references) {
  if (!element) return;
  visitChildrenFirst(element, [&](QVXMLElement done) { decodeContentRule(done, references); });
}

void QVViewer::decodeContentRule(QVXMLElement element, const JSON* references) {
  removeProcessingInstructions(element);
  const std::string name = element.name();
  const auto rule = contentRules().find(name);
  if (rule == contentRules().end()) {
    if (decodeDeclarationToken(element)) return;
    unknownMarkup();
  }
  switch (rule->second) {
    case Rule::Abstract: return decodeRenamed(element, "div", "abstract formatted-content");
    case Rule::FormattedContent: return decodeRenamed(element, "div", "formatted-content");
    case Rule::Discussion: return decodeRenamed(element, "div", "discussion formatted-content", "change_bar");
    case Rule::Paragraph: return decodeParagraph(element);
    case Rule::Strong: return decodeRenamed(element, "strong");
    case Rule::Superscript: return decodeRenamed(element, "sup");
    case Rule::Subscript: return decodeRenamed(element, "sub");
    case Rule::Emphasis: return decodeRenamed(element, "em");
    case Rule::Link: return decodeLink(element);
    case Rule::Reference: return decodeReferenceElement(element, references);
    case Rule::Aside: return decodeAside(element, name == "deprecationSummary");
    case Rule::CodeVoice: return decodeRenamed(element, "code", "code-voice");
    case Rule::CodeLine: return decodeCodeLine(element);
    case Rule::List: return decodeList(element);
    case Rule::Section: return decodeSection(element);
    case Rule::ListItem: return decodeListItem(element);
    case Rule::Term: return decodeTerm(element);
    case Rule::Definition: return decodeRenamed(element, "dd", "definition", "change_bar");
    case Rule::CodeBlock: return decodeCodeBlock(element);
    case Rule::DeclarationCode:
      requireNoAttributesLeft(element);
      return becomeCodeBlock(element, renderText(currentLanguage()));
    case Rule::Cell:
      requireNoAttributesLeft(element);
      return becomeCell(element);
    case Rule::Row: return decodeRenamed(element, "tr");
    case Rule::Removed:
      requireNoAttributesLeft(element);
      QVXML::removeFromParent(element);
      return;
    case Rule::Table: return decodeRenamed(element, "table", {}, "hd");
    case Rule::KeptAsWritten: return removeEventHandlers(element);
  }
}

void QVViewer::decodeRenamed(QVXMLElement element, std::string_view name, std::string_view className,
                             std::string_view ignoredAttribute) {
  if (!ignoredAttribute.empty()) element.takeAttribute(ignoredAttribute);
  requireNoAttributesLeft(element);
  if (className.empty()) {
    become(element, name);
  } else {
    becomeWithClass(element, name, className);
  }
}

void QVViewer::decodeParagraph(QVXMLElement element) {
  element.takeAttribute("pId");
  // Only notes are marked; any other kind is not understood.
  if (element.attribute("kind") == "nt") element.takeAttribute("kind");
  requireNoAttributesLeft(element);
}

void QVViewer::decodeLink(QVXMLElement element) {
  const std::string url = element.takeAttribute("url").value_or("");
  requireNoAttributesLeft(element);
  if (url.empty() || url.starts_with("//apple_ref")) {
    QVXML::replaceSelfWithContents(element);
  } else if (url.starts_with("http://") || url.starts_with("https")) {
    become(element, "a", {{"href", url}});
  } else {
    unknownMarkup();
  }
}

void QVViewer::decodeAside(QVXMLElement element, bool isDeprecationSummary) {
  std::optional<std::string> kind = element.takeAttribute("s");
  std::optional<std::string> title = element.takeAttribute("n");
  requireNoAttributesLeft(element);
  if (isDeprecationSummary) {
    kind = "wr";
    title = "Deprecated";
  }
  if (title == kind) title.reset();
  const auto word = asideKind(kind);
  if (!word) unknownMarkup();
  becomeWithClass(element, "aside", "aside aside-" + std::string(word->first));
  QVXMLElement heading = element.createElement("p");
  heading.setAttribute("class", "aside-name");
  heading.setStringValue(title && !title->empty() ? *title : std::string(word->second));
  element.insertChild(heading, 0);
}

void QVViewer::decodeCodeLine(QVXMLElement element) {
  requireNoAttributesLeft(element);
  element.appendText("\n");
  QVXML::replaceSelfWithContents(element);
}

void QVViewer::decodeList(QVXMLElement element) {
  const std::optional<std::string> style = element.takeAttribute("s");
  requireNoAttributesLeft(element);
  if (style == "bl") {
    become(element, "ul");
  } else if (style == "ch") {
    become(element, "ul", {{"style", "list-style-type: square"}});
  } else if (style == "nb") {
    become(element, "ol");
  } else if (style == "tm") {
    becomeWithClass(element, "dl", "terms");
  } else {
    unknownMarkup();
  }
}

void QVViewer::decodeSection(QVXMLElement element) {
  const std::optional<std::string> type = element.takeAttribute("type");
  requireNoAttributesLeft(element);
  if (type != "deprecationSummary") unknownMarkup();
  QVXML::replaceSelfWithContents(element);
}

void QVViewer::decodeListItem(QVXMLElement element) {
  requireNoAttributesLeft(element);
  // The items of a term list are its terms and definitions themselves.
  // The list is rewritten after its items, so its "s" is still there.
  if (element.parent().attribute("s") == "tm") {
    QVXML::replaceSelfWithContents(element);
  } else {
    become(element, "li");
  }
}

void QVViewer::decodeTerm(QVXMLElement element) {
  requireNoAttributesLeft(element);
  if (isBlankText(element.firstChild())) QVXML::removeFromParent(element.firstChild());
  becomeWithClass(element, "dt", "term");
}

void QVViewer::decodeCodeBlock(QVXMLElement element) {
  const std::string language = element.takeAttribute("l").value_or("");
  requireNoAttributesLeft(element);
  if (language.empty()) unknownMarkup();
  becomeCodeBlock(element, language);
}

// ---- display names ----

std::string QVViewer::renderDisplayNameXML(const JSON* value) {
  checkStringValueForNil(value);
  const std::string& text = value->get_ref<const std::string&>();
  if (text.starts_with('<')) {
    if (std::optional<QVXMLDocument> document = QVXMLDocument::parse(text)) {
      decodeDisplayNameXMLElement(document->rootElement());
      return document->canonicalXMLString();
    }
    if (text.ends_with('>')) renderText(nullptr);
  }
  return QVEscape::classicPlainText(text);
}

void QVViewer::decodeDisplayNameXMLElement(QVXMLElement element) {
  if (!element) return;
  visitChildrenFirst(element, [](QVXMLElement done) {
    removeProcessingInstructions(done);
    requireNoAttributesLeft(done);
    const std::string name = done.name();
    if (name == "i") {
      becomeWithClass(done, "span", "identifier");
    } else if (name == "d") {
      becomeWithClass(done, "span", "decorator");
    } else if (name == "l") {
      become(done, "code", {{"role", "text"}, {"class", "display_name_code_text"}});
    } else if (name == "n") {
      become(done, "div");
    } else {
      unknownMarkup();
    }
  });
}
