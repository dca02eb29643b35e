#include "foundation/QVXML.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlIO.h>

namespace {

const xmlChar* xml(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }
const char* chars(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

// libxml2 would print its diagnostics to standard error, which belongs to no
// one here; every message is dropped.
void dropGenericMessage(void*, const char*, ...) {}
void dropStructuredMessage(void*, xmlErrorPtr) {}

// Nothing is ever loaded from outside the text being parsed.
xmlParserInputPtr refuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

void prepareLibxml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(refuseExternalEntity);
  });
  // Both handlers are per thread in libxml2.
  xmlSetGenericErrorFunc(nullptr, dropGenericMessage);
  xmlSetStructuredErrorFunc(nullptr, dropStructuredMessage);
}

// A document type declaration ends the parse before its internal subset is
// read: no entity declaration is ever seen, so no entity is ever expanded.
void refuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* parser = static_cast<xmlParserCtxtPtr>(context);
  parser->wellFormed = 0;
  xmlStopParser(parser);
}

// One parser per thread, reset for each text: a page parses a hundred small
// documents, and setting a parser up costs more than parsing one of them. Its
// name dictionary is shared by the documents it makes (each holds a
// reference), so nodes move between them as between documents of their own.
xmlParserCtxtPtr reusableParser() {
  struct Parser {
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    Parser() {
      if (context == nullptr) return;
      context->sax->internalSubset = refuseDocumentType;
      context->sax->serror = dropStructuredMessage;
      context->vctxt.error = dropGenericMessage;
      context->vctxt.warning = dropGenericMessage;
    }
    ~Parser() {
      if (context != nullptr) xmlFreeParserCtxt(context);
    }
  };
  thread_local Parser parser;
  return parser.context;
}

// What xmlCtxtReadMemory does without an encoding, but reading the text
// where it lies, as libxml2 reads the text of an internal entity: an input
// without a buffer behind it. xmlCtxtReadMemory copies the text into a fresh
// 8 KB buffer, whose allocation makes malloc tidy its small free blocks on
// each of the hundred documents of a page, and asks that buffer for more
// text at every step of a small document.
xmlDocPtr readInPlace(xmlParserCtxtPtr parser, std::string_view text, int options) {
  // libxml2 stops at a NUL past the end: the text is copied into storage that
  // ends with one and is reused from document to document.
  thread_local std::string terminated;
  terminated.assign(text);
  xmlCtxtReset(parser);
  xmlParserInputPtr stream = xmlNewInputStream(parser);
  if (stream == nullptr) return nullptr;
  stream->base = stream->cur = reinterpret_cast<const xmlChar*>(terminated.c_str());
  stream->end = stream->base + terminated.size();
  stream->length = static_cast<int>(terminated.size());
  inputPush(parser, stream);
  xmlCtxtUseOptions(parser, options);
  xmlParseDocument(parser);
  xmlDocPtr doc = parser->myDoc;
  parser->myDoc = nullptr;
  // The input stays with the parser until the next reset, which frees it
  // without reading its text.
  return doc;
}

// Without entity substitution libxml2 keeps an "&" of an attribute value as
// "&#38;" until it builds the attribute, but namespace declarations never go
// that way, so their URIs keep the reference. Put the "&" back.
void repairNamespaceURIs(xmlNodePtr root) {
  std::vector<xmlNodePtr> pending{root};
  while (!pending.empty()) {
    xmlNodePtr element = pending.back();
    pending.pop_back();
    for (xmlNsPtr ns = element->nsDef; ns != nullptr; ns = ns->next) {
      if (ns->href == nullptr) continue;
      const std::string_view kept = chars(ns->href);
      if (kept.find("&#38;") == std::string_view::npos) continue;
      std::string uri;
      for (size_t at = 0; at < kept.size();) {
        if (kept.substr(at, 5) == "&#38;") {
          uri += '&';
          at += 5;
        } else {
          uri += kept[at++];
        }
      }
      xmlFree(const_cast<xmlChar*>(ns->href));
      ns->href = xmlStrdup(xml(uri));
    }
    for (xmlNodePtr child = element->children; child != nullptr; child = child->next) {
      if (child->type == XML_ELEMENT_NODE) pending.push_back(child);
    }
  }
}

void appendQualifiedName(std::string& out, const xmlChar* name, const xmlNs* ns) {
  if (ns != nullptr && ns->prefix != nullptr && ns->prefix[0] != 0) {
    out += chars(ns->prefix);
    out += ':';
  }
  if (name != nullptr) out += chars(name);
}

std::string qualifiedName(const xmlChar* name, const xmlNs* ns) {
  std::string result;
  appendQualifiedName(result, name, ns);
  return result;
}

// Compares without building the qualified name: attributes are looked up by
// name for every rule of every element.
bool hasQualifiedName(const xmlChar* name, const xmlNs* ns, std::string_view wanted) {
  if (ns != nullptr && ns->prefix != nullptr && ns->prefix[0] != 0) {
    const std::string_view prefix = chars(ns->prefix);
    if (!wanted.starts_with(prefix) || wanted.size() <= prefix.size() || wanted[prefix.size()] != ':') return false;
    wanted.remove_prefix(prefix.size() + 1);
  }
  return wanted == (name != nullptr ? std::string_view(chars(name)) : std::string_view());
}

std::string takeXMLString(xmlChar* text) {
  if (text == nullptr) return {};
  std::string result = chars(text);
  xmlFree(text);
  return result;
}

// An attribute's value as xmlNodeGetContent gives it, without a copy in the
// usual case of one text node; `storage` holds it otherwise.
std::string_view attributeValue(xmlAttrPtr attribute, std::string& storage) {
  const xmlNode* child = attribute->children;
  if (child == nullptr) return {};
  if (child->next == nullptr && (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)) {
    return child->content != nullptr ? std::string_view(chars(child->content)) : std::string_view();
  }
  storage = takeXMLString(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attribute)));
  return storage;
}

std::string attributeValue(xmlAttrPtr attribute) {
  std::string storage;
  const std::string_view value = attributeValue(attribute, storage);
  return storage.empty() ? std::string(value) : std::move(storage);
}

xmlAttrPtr findAttribute(xmlNodePtr element, std::string_view name) {
  if (element == nullptr || element->type != XML_ELEMENT_NODE) return nullptr;
  for (xmlAttrPtr attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
    if (hasQualifiedName(attribute->name, attribute->ns, name)) return attribute;
  }
  return nullptr;
}

bool isAncestorOrSelf(xmlNodePtr candidate, xmlNodePtr node) {
  for (xmlNodePtr current = node; current != nullptr; current = current->parent) {
    if (current == candidate) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Ownership: the document frees, with its tree, every node that was made for
// it or taken out of it and never put back.

struct QVXMLDocument::Owner {
  xmlDocPtr doc = nullptr;
  // Every node that was ever loose, once or more often.
  std::vector<xmlNodePtr> loose;

  ~Owner() {
    // Only the tops of loose subtrees are freed; whatever hangs below them (or
    // was put back into the tree) goes with its top. The tops are collected
    // first because freeing one may free other loose nodes.
    std::vector<xmlNodePtr> tops;
    for (xmlNodePtr node : loose) {
      if (node->parent == nullptr) tops.push_back(node);
    }
    std::sort(tops.begin(), tops.end());
    tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
    for (xmlNodePtr node : tops) xmlFreeNode(node);
    if (doc != nullptr) xmlFreeDoc(doc);
  }
};

namespace {

QVXMLDocument::Owner* ownerOf(xmlNodePtr node) { return static_cast<QVXMLDocument::Owner*>(node->doc->_private); }

void keepLoose(xmlNodePtr node) {
  if (node != nullptr) ownerOf(node)->loose.push_back(node);
}

void unlink(xmlNodePtr node) {
  if (node == nullptr || node->parent == nullptr) return;
  xmlUnlinkNode(node);
  keepLoose(node);
}

// Links without libxml2's xmlAddChild family, which merges adjacent text
// nodes and frees the one inserted, leaving handles dangling.
xmlNodePtr link(xmlNodePtr parent, xmlNodePtr node, xmlNodePtr before) {
  if (parent == nullptr || node == nullptr) return nullptr;
  if (node->doc != parent->doc) {
    node = xmlDocCopyNode(node, parent->doc, 1);
    if (node == nullptr) return nullptr;
    keepLoose(node);
  } else if (isAncestorOrSelf(node, parent)) {
    return nullptr;
  }
  if (node == before) return node;
  unlink(node);
  node->parent = parent;
  node->next = before;
  node->prev = before != nullptr ? before->prev : parent->last;
  if (node->prev != nullptr) {
    node->prev->next = node;
  } else {
    parent->children = node;
  }
  if (before != nullptr) {
    before->prev = node;
  } else {
    parent->last = node;
  }
  return node;
}

bool isTreeNode(xmlNodePtr node) {
  return node != nullptr && node->type != XML_ATTRIBUTE_NODE && node->type != XML_NAMESPACE_DECL &&
         node->type != XML_DOCUMENT_NODE;
}

}  // namespace

// ---------------------------------------------------------------------------
// QVXMLDocument

QVXMLDocument::QVXMLDocument(std::unique_ptr<Owner> owner) : owner_(std::move(owner)) {}
QVXMLDocument::QVXMLDocument(QVXMLDocument&&) noexcept = default;
QVXMLDocument& QVXMLDocument::operator=(QVXMLDocument&&) noexcept = default;
QVXMLDocument::~QVXMLDocument() = default;

std::optional<QVXMLDocument> QVXMLDocument::parse(std::string_view text) {
  if (text.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  prepareLibxml();
  xmlParserCtxtPtr parser = reusableParser();
  if (parser == nullptr) return std::nullopt;
  // Strict (no recovery), nothing from the network, no DTD loaded, entities
  // not substituted, and the text taken as UTF-8 whatever its declaration says.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;
  // Text that starts like UTF-8 (nearly all) is read in place: naming the
  // encoding would pass every byte through a UTF-8 to UTF-8 converter, which
  // costs more than the parse. Only text whose first bytes look like another
  // encoding still needs it named.
  const xmlCharEncoding detected =
      text.size() >= 4 ? xmlDetectCharEncoding(reinterpret_cast<const unsigned char*>(text.data()), 4)
                       : XML_CHAR_ENCODING_NONE;
  const bool readsAsUTF8 = detected == XML_CHAR_ENCODING_NONE || detected == XML_CHAR_ENCODING_UTF8;
  xmlDocPtr doc = readsAsUTF8 ? readInPlace(parser, text, options)
                              : xmlCtxtReadMemory(parser, text.data(), static_cast<int>(text.size()), nullptr,
                                                  "UTF-8", options);
  const bool wellFormed = doc != nullptr && parser->wellFormed != 0;
  if (!wellFormed) {
    if (doc != nullptr) xmlFreeDoc(doc);
    return std::nullopt;
  }
  if (text.find("xmlns") != std::string_view::npos && text.find('&') != std::string_view::npos) {
    repairNamespaceURIs(xmlDocGetRootElement(doc));
  }
  auto owner = std::make_unique<Owner>();
  owner->doc = doc;
  doc->_private = owner.get();
  return QVXMLDocument(std::move(owner));
}

QVXMLElement QVXMLDocument::rootElement() const { return QVXMLElement(xmlDocGetRootElement(owner_->doc)); }

QVXMLElement QVXMLDocument::createElement(std::string_view name) const {
  xmlNodePtr element = xmlNewDocNode(owner_->doc, nullptr, xml(std::string(name)), nullptr);
  owner_->loose.push_back(element);
  return QVXMLElement(element);
}

QVXMLNode QVXMLDocument::createText(std::string_view text) const {
  xmlNodePtr node = xmlNewDocTextLen(owner_->doc, reinterpret_cast<const xmlChar*>(text.data()),
                                     static_cast<int>(text.size()));
  owner_->loose.push_back(node);
  return QVXMLNode(node);
}

std::string QVXMLDocument::canonicalXMLString() const {
  QVXMLElement root = rootElement();
  return root ? root.canonicalXMLString() : std::string();
}

// ---------------------------------------------------------------------------
// QVXMLNode

QVXMLNode::Kind QVXMLNode::kind() const {
  if (node_ == nullptr) return Kind::Other;
  switch (node_->type) {
    case XML_ELEMENT_NODE:
      return Kind::Element;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
      return Kind::Text;
    case XML_COMMENT_NODE:
      return Kind::Comment;
    case XML_PI_NODE:
      return Kind::ProcessingInstruction;
    default:
      return Kind::Other;
  }
}

QVXMLElement QVXMLNode::asElement() const { return isElement() ? QVXMLElement(node_) : QVXMLElement(); }

QVXMLElement QVXMLNode::parent() const {
  if (node_ == nullptr || node_->parent == nullptr || node_->parent->type != XML_ELEMENT_NODE) return {};
  return QVXMLElement(node_->parent);
}

QVXMLNode QVXMLNode::nextSibling() const { return QVXMLNode(node_ != nullptr ? node_->next : nullptr); }
QVXMLNode QVXMLNode::previousSibling() const { return QVXMLNode(node_ != nullptr ? node_->prev : nullptr); }

std::optional<size_t> QVXMLNode::index() const {
  if (node_ == nullptr || node_->parent == nullptr) return std::nullopt;
  size_t position = 0;
  for (xmlNodePtr sibling = node_->prev; sibling != nullptr; sibling = sibling->prev) ++position;
  return position;
}

std::string QVXMLNode::stringValue() const {
  if (node_ == nullptr) return {};
  return takeXMLString(xmlNodeGetContent(node_));
}

void QVXMLNode::setStringValue(std::string_view text) const {
  if (node_ == nullptr) return;
  if (node_->type == XML_ELEMENT_NODE) {
    QVXMLElement element(node_);
    element.removeAllChildren();
    element.appendText(text);
    return;
  }
  xmlNodeSetContentLen(node_, reinterpret_cast<const xmlChar*>(text.data()), static_cast<int>(text.size()));
}

void QVXMLNode::detach() const {
  if (isTreeNode(node_)) unlink(node_);
}

QVXMLNode QVXMLNode::copy() const {
  if (!isTreeNode(node_)) return {};
  xmlNodePtr duplicate = xmlDocCopyNode(node_, node_->doc, 1);
  keepLoose(duplicate);
  return QVXMLNode(duplicate);
}

QVXMLElement QVXMLNode::createElement(std::string_view name) const {
  if (node_ == nullptr) return {};
  xmlNodePtr element = xmlNewDocNode(node_->doc, nullptr, xml(std::string(name)), nullptr);
  keepLoose(element);
  return QVXMLElement(element);
}

QVXMLNode QVXMLNode::createText(std::string_view text) const {
  if (node_ == nullptr) return {};
  xmlNodePtr textNode =
      xmlNewDocTextLen(node_->doc, reinterpret_cast<const xmlChar*>(text.data()), static_cast<int>(text.size()));
  keepLoose(textNode);
  return QVXMLNode(textNode);
}

namespace {

struct OutputTarget {
  std::string* text;
};

int appendOutput(void* context, const char* buffer, int length) {
  static_cast<OutputTarget*>(context)->text->append(buffer, static_cast<size_t>(length));
  return length;
}

// Visible to the canonical writer: the apex and everything below it.
int isBelowApex(void* apex, xmlNodePtr node, xmlNodePtr parent) {
  if (node == nullptr) return 0;
  xmlNodePtr current = node->type == XML_NAMESPACE_DECL ? parent : node;
  for (; current != nullptr && current->type != XML_DOCUMENT_NODE; current = current->parent) {
    if (current == apex) return 1;
  }
  return 0;
}

// libxml2's writer writes namespace URIs unescaped, so one holding a
// character that needs escaping would not even read back as XML.
bool declaresURINeedingEscapes(xmlNodePtr apex) {
  auto needsEscapes = [](xmlNodePtr element) {
    for (xmlNsPtr ns = element->nsDef; ns != nullptr; ns = ns->next) {
      if (ns->href != nullptr && std::strpbrk(chars(ns->href), "&<\"\t\n\r") != nullptr) return true;
    }
    return false;
  };
  for (xmlNodePtr above = apex->parent; above != nullptr && above->type == XML_ELEMENT_NODE; above = above->parent) {
    if (needsEscapes(above)) return true;
  }
  std::vector<xmlNodePtr> pending{apex};
  while (!pending.empty()) {
    xmlNodePtr element = pending.back();
    pending.pop_back();
    if (needsEscapes(element)) return true;
    for (xmlNodePtr child = element->children; child != nullptr; child = child->next) {
      if (child->type == XML_ELEMENT_NODE) pending.push_back(child);
    }
  }
  return false;
}

bool isInDocumentTree(xmlNodePtr node) {
  xmlNodePtr top = node;
  while (top->parent != nullptr) top = top->parent;
  return top->type == XML_DOCUMENT_NODE;
}

}  // namespace

std::string QVXMLNode::canonicalXMLString() const { return QVXML::writeCanonicalXML(*this); }

std::optional<std::string> QVXML::libxmlCanonicalXML(QVXMLNode node) {
  xmlNodePtr apex = node.raw();
  // libxml2's writer starts from the document, so it serves elements that are
  // in the tree, and writes namespace URIs unescaped.
  if (apex == nullptr || apex->type != XML_ELEMENT_NODE || !isInDocumentTree(apex) || declaresURINeedingEscapes(apex)) {
    return std::nullopt;
  }
  prepareLibxml();
  std::string result;
  OutputTarget target{&result};
  xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(appendOutput, nullptr, &target, nullptr);
  if (buffer == nullptr) return std::nullopt;
  const int status = xmlC14NExecute(apex->doc, isBelowApex, apex, XML_C14N_1_0, nullptr, 0, buffer);
  const int closed = xmlOutputBufferClose(buffer);
  // It refuses relative namespace URIs, for one.
  if (status < 0 || closed < 0) return std::nullopt;
  return result;
}

// ---------------------------------------------------------------------------
// QVXMLElement

std::string QVXMLElement::name() const {
  if (node_ == nullptr) return {};
  return qualifiedName(node_->name, node_->ns);
}

void QVXMLElement::setName(std::string_view name) const {
  if (node_ == nullptr) return;
  node_->ns = nullptr;
  xmlNodeSetName(node_, xml(std::string(name)));
}

std::optional<std::string> QVXMLElement::attribute(std::string_view name) const {
  xmlAttrPtr found = findAttribute(node_, name);
  if (found == nullptr) return std::nullopt;
  return attributeValue(found);
}

bool QVXMLElement::hasAttributes() const { return node_ != nullptr && node_->properties != nullptr; }

std::vector<std::pair<std::string, std::string>> QVXMLElement::attributes() const {
  std::vector<std::pair<std::string, std::string>> result;
  if (node_ == nullptr) return result;
  for (xmlAttrPtr attribute = node_->properties; attribute != nullptr; attribute = attribute->next) {
    result.emplace_back(qualifiedName(attribute->name, attribute->ns), attributeValue(attribute));
  }
  return result;
}

void QVXMLElement::setAttribute(std::string_view name, std::string_view value) const {
  if (node_ == nullptr) return;
  const std::string valueText(value);
  if (xmlAttrPtr found = findAttribute(node_, name)) {
    // The value is stored as text, never read for entity references.
    xmlFreeNodeList(found->children);
    xmlNodePtr text = xmlNewDocText(node_->doc, xml(valueText));
    text->parent = reinterpret_cast<xmlNodePtr>(found);
    found->children = found->last = text;
    return;
  }
  xmlNewProp(node_, xml(std::string(name)), xml(valueText));
}

bool QVXMLElement::removeAttribute(std::string_view name) const {
  xmlAttrPtr found = findAttribute(node_, name);
  if (found == nullptr) return false;
  xmlRemoveProp(found);
  return true;
}

std::optional<std::string> QVXMLElement::takeAttribute(std::string_view name) const {
  xmlAttrPtr found = findAttribute(node_, name);
  if (found == nullptr) return std::nullopt;
  std::string value = attributeValue(found);
  xmlRemoveProp(found);
  return value;
}

void QVXMLElement::setAttributes(const std::vector<std::pair<std::string, std::string>>& attributes) const {
  if (node_ == nullptr) return;
  removeAllAttributes();
  for (const auto& [name, value] : attributes) setAttribute(name, value);
}

void QVXMLElement::removeAllAttributes() const {
  if (node_ == nullptr) return;
  while (node_->properties != nullptr) xmlRemoveProp(node_->properties);
}

std::vector<QVXMLNode> QVXMLElement::children() const {
  std::vector<QVXMLNode> result;
  if (node_ == nullptr) return result;
  for (xmlNodePtr child = node_->children; child != nullptr; child = child->next) result.emplace_back(child);
  return result;
}

std::vector<QVXMLElement> QVXMLElement::childElements() const {
  std::vector<QVXMLElement> result;
  if (node_ == nullptr) return result;
  for (xmlNodePtr child = node_->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) result.emplace_back(child);
  }
  return result;
}

size_t QVXMLElement::childCount() const {
  size_t count = 0;
  if (node_ == nullptr) return count;
  for (xmlNodePtr child = node_->children; child != nullptr; child = child->next) ++count;
  return count;
}

QVXMLNode QVXMLElement::firstChild() const { return QVXMLNode(node_ != nullptr ? node_->children : nullptr); }
QVXMLNode QVXMLElement::lastChild() const { return QVXMLNode(node_ != nullptr ? node_->last : nullptr); }

QVXMLNode QVXMLElement::childAt(size_t index) const {
  if (node_ == nullptr) return {};
  xmlNodePtr child = node_->children;
  for (; child != nullptr && index > 0; --index) child = child->next;
  return QVXMLNode(child);
}

QVXMLNode QVXMLElement::appendChild(QVXMLNode child) const {
  if (node_ == nullptr || !isTreeNode(child.raw())) return {};
  return QVXMLNode(link(node_, child.raw(), nullptr));
}

QVXMLNode QVXMLElement::insertChild(QVXMLNode child, size_t index) const {
  if (node_ == nullptr || !isTreeNode(child.raw())) return {};
  return QVXMLNode(link(node_, child.raw(), childAt(index).raw()));
}

void QVXMLElement::removeChildAt(size_t index) const { unlink(childAt(index).raw()); }

void QVXMLElement::removeAllChildren() const {
  if (node_ == nullptr) return;
  while (node_->children != nullptr) unlink(node_->children);
}

void QVXMLElement::setChildren(const std::vector<QVXMLNode>& children) const {
  if (node_ == nullptr) return;
  removeAllChildren();
  for (const QVXMLNode& child : children) appendChild(child);
}

QVXMLElement QVXMLElement::appendElement(std::string_view name) const {
  QVXMLElement element = createElement(name);
  return appendChild(element).asElement();
}

QVXMLNode QVXMLElement::appendText(std::string_view text) const { return appendChild(createText(text)); }

// ---------------------------------------------------------------------------
// The element edits

namespace QVXML {

bool removeFromParent(QVXMLNode node) {
  node.detach();
  return true;
}

void replaceSelfWithContents(QVXMLElement element) {
  if (element) element.setName(markerElementName);
}

QVXMLElement wrapChildrenInElement(QVXMLElement element, QVXMLElement wrapper) {
  if (!element || !wrapper || !wrapper.isElement()) return {};
  if (wrapper.raw()->doc == element.raw()->doc && isAncestorOrSelf(wrapper.raw(), element.raw())) return {};
  // The children themselves move into the wrapper; only a wrapper from
  // inside the element needs copies, taken before it leaves its place.
  const bool wrapperIsBelow = wrapper.raw()->doc == element.raw()->doc && isAncestorOrSelf(element.raw(), wrapper.raw());
  std::vector<QVXMLNode> children = element.children();
  if (wrapperIsBelow) {
    for (QVXMLNode& child : children) child = child.copy();
  }
  element.removeAllChildren();
  QVXMLElement placed = element.appendChild(wrapper).asElement();
  placed.setChildren(children);
  return placed;
}

bool isSyntaxHighlighted(QVXMLElement element) {
  if (!element) return false;
  // Depth-first over the elements below `element`, without recursion.
  std::vector<xmlNodePtr> pending;
  for (xmlNodePtr child = element.raw()->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) pending.push_back(child);
  }
  while (!pending.empty()) {
    xmlNodePtr below = pending.back();
    pending.pop_back();
    for (xmlNodePtr child = below->children; child != nullptr; child = child->next) {
      if (child->type != XML_ELEMENT_NODE) continue;
      if (QVXMLElement(child).name() == "span") return true;
      pending.push_back(child);
    }
  }
  return false;
}

int64_t indexOfChild(QVXMLElement element, QVXMLNode child) {
  if (!element || !child || child.raw()->parent != element.raw()) return QVNotFound;
  return static_cast<int64_t>(*child.index());
}

std::string innerText(QVXMLElement element) { return element.stringValue(); }

}  // namespace QVXML

// ---------------------------------------------------------------------------
// Our canonical writer (Canonical XML 1.0 of a subtree, without comments), for
// what libxml2's writer refuses or gets wrong. Everywhere else it writes
// exactly what libxml2's writer writes.

namespace {

// Appends `text` with each character that `escape` answers a reference for
// replaced by it, copying the runs between them whole.
template <class Escape>
void appendEscaped(std::string& out, std::string_view text, Escape escape) {
  size_t from = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    const std::string_view reference = escape(text[at]);
    if (reference.empty()) continue;
    out.append(text, from, at - from);
    out += reference;
    from = at + 1;
  }
  out.append(text, from);
}

void appendEscapedText(std::string& out, std::string_view text) {
  appendEscaped(out, text, [](char c) -> std::string_view {
    switch (c) {
      case '&': return "&amp;";
      case '<': return "&lt;";
      case '>': return "&gt;";
      case '\r': return "&#xD;";
      default: return {};
    }
  });
}

void appendEscapedAttribute(std::string& out, std::string_view text) {
  appendEscaped(out, text, [](char c) -> std::string_view {
    switch (c) {
      case '&': return "&amp;";
      case '<': return "&lt;";
      case '"': return "&quot;";
      case '\t': return "&#x9;";
      case '\n': return "&#xA;";
      case '\r': return "&#xD;";
      default: return {};
    }
  });
}

std::string_view view(const xmlChar* text) { return text != nullptr ? std::string_view(chars(text)) : std::string_view(); }

// Namespaces in scope: prefix ("" for the default) to URI; an undeclared
// default is absent.
using NamespaceScope = std::map<std::string, std::string, std::less<>>;

void applyDeclarations(NamespaceScope& scope, xmlNodePtr element) {
  for (xmlNsPtr ns = element->nsDef; ns != nullptr; ns = ns->next) {
    std::string prefix(view(ns->prefix));
    if (prefix == "xml") continue;
    if (view(ns->href).empty()) {
      scope.erase(prefix);
    } else {
      scope[prefix] = std::string(view(ns->href));
    }
  }
}

struct CanonicalAttribute {
  std::string_view uri;
  std::string_view localName;
  xmlAttrPtr attribute;
};

// `scratch` is the attribute list's storage, reused from element to element.
void appendStartTag(std::string& out, xmlNodePtr element, const NamespaceScope& outer, const NamespaceScope& scope,
                    bool isApex, std::vector<CanonicalAttribute>& scratch) {
  out += '<';
  appendQualifiedName(out, element->name, element->ns);
  // Namespace declarations that the nearest written ancestor does not already
  // carry, in prefix order (the default first).
  if (scope.find("") == scope.end() && outer.find("") != outer.end()) out += " xmlns=\"\"";
  for (const auto& [prefix, uri] : scope) {
    auto inherited = outer.find(prefix);
    if (inherited != outer.end() && inherited->second == uri) continue;
    out += prefix.empty() ? " xmlns" : " xmlns:" + prefix;
    out += "=\"";
    appendEscapedAttribute(out, uri);
    out += '"';
  }
  std::vector<CanonicalAttribute>& attributes = scratch;
  attributes.clear();
  for (xmlAttrPtr attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
    attributes.push_back({attribute->ns != nullptr ? view(attribute->ns->href) : std::string_view(),
                          view(attribute->name), attribute});
  }
  // The apex of a subtree carries the xml: attributes (xml:lang, xml:space...)
  // it inherits, the nearest ancestor's value winning.
  if (isApex) {
    for (xmlNodePtr ancestor = element->parent; ancestor != nullptr && ancestor->type == XML_ELEMENT_NODE;
         ancestor = ancestor->parent) {
      for (xmlAttrPtr attribute = ancestor->properties; attribute != nullptr; attribute = attribute->next) {
        if (attribute->ns == nullptr || view(attribute->ns->href) != view(XML_XML_NAMESPACE)) continue;
        const bool known = std::any_of(attributes.begin(), attributes.end(), [&](const CanonicalAttribute& other) {
          return other.uri == view(XML_XML_NAMESPACE) && other.localName == view(attribute->name);
        });
        if (!known) attributes.push_back({view(XML_XML_NAMESPACE), view(attribute->name), attribute});
      }
    }
  }
  // Elements carry a few attributes at most: an insertion sort, stable and
  // without the buffer std::stable_sort would allocate.
  const auto before = [](const CanonicalAttribute& a, const CanonicalAttribute& b) {
    return a.uri != b.uri ? a.uri < b.uri : a.localName < b.localName;
  };
  for (size_t sorted = 1; sorted < attributes.size(); ++sorted) {
    for (size_t at = sorted; at > 0 && before(attributes[at], attributes[at - 1]); --at) {
      std::swap(attributes[at], attributes[at - 1]);
    }
  }
  for (const CanonicalAttribute& attribute : attributes) {
    out += ' ';
    appendQualifiedName(out, attribute.attribute->name, attribute.attribute->ns);
    out += "=\"";
    std::string storage;
    appendEscapedAttribute(out, attributeValue(attribute.attribute, storage));
    out += '"';
  }
  out += '>';
}

void appendLeaf(std::string& out, xmlNodePtr node) {
  switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
      appendEscapedText(out, view(node->content));
      break;
    case XML_PI_NODE: {
      out += "<?";
      out += view(node->name);
      std::string_view content = view(node->content);
      if (!content.empty()) {
        out += ' ';
        for (char c : content) {
          if (c == '\r') {
            out += "&#xD;";
          } else {
            out += c;
          }
        }
      }
      out += "?>";
      break;
    }
    default:  // comments are left out; nothing else has a canonical form
      break;
  }
}

}  // namespace

namespace QVXML {

std::string writeCanonicalXML(QVXMLNode node) {
  std::string out;
  xmlNodePtr apex = node.raw();
  if (apex == nullptr) return out;
  if (apex->type != XML_ELEMENT_NODE) {
    appendLeaf(out, apex);
    return out;
  }
  // The namespaces in scope at the apex, from its ancestors down.
  std::vector<xmlNodePtr> ancestry;
  for (xmlNodePtr current = apex; current != nullptr && current->type == XML_ELEMENT_NODE; current = current->parent) {
    ancestry.push_back(current);
  }
  NamespaceScope apexScope;
  for (auto it = ancestry.rbegin(); it != ancestry.rend(); ++it) applyDeclarations(apexScope, *it);

  // Elements without declarations of their own share their parent's scope.
  std::vector<NamespaceScope> scopes;
  struct Open {
    xmlNodePtr element;
    bool ownsScope;
  };
  std::vector<Open> open;
  std::vector<CanonicalAttribute> scratch;
  appendStartTag(out, apex, NamespaceScope(), apexScope, true, scratch);
  scopes.push_back(std::move(apexScope));
  open.push_back({apex, true});
  xmlNodePtr cursor = apex->children;
  while (!open.empty()) {
    if (cursor == nullptr) {
      const Open finished = open.back();
      out += "</";
      appendQualifiedName(out, finished.element->name, finished.element->ns);
      out += '>';
      open.pop_back();
      if (finished.ownsScope) scopes.pop_back();
      if (!open.empty()) cursor = finished.element->next;
      continue;
    }
    if (cursor->type == XML_ELEMENT_NODE) {
      const bool declares = cursor->nsDef != nullptr;
      if (declares) {
        NamespaceScope scope = scopes.back();
        applyDeclarations(scope, cursor);
        scopes.push_back(std::move(scope));
      }
      appendStartTag(out, cursor, scopes[scopes.size() - (declares ? 2 : 1)], scopes.back(), false, scratch);
      open.push_back({cursor, declares});
      cursor = cursor->children;
      continue;
    }
    appendLeaf(out, cursor);
    cursor = cursor->next;
  }
  return out;
}

}  // namespace QVXML
