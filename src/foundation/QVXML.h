#pragma once
// Content XML: small documents parsed strictly, rewritten in place and
// printed in canonical form.
//
// A QVXMLDocument owns its libxml2 tree and every node that was ever made for
// it or taken out of it, so node handles (QVXMLNode, QVXMLElement) are plain
// pointers that stay valid for the document's whole life, even after the node
// was removed from the tree. A handle must not outlive its document.
//
// Parsing never reads anything but the given text: no DTD, no external
// entity, no network; a document type declaration makes the text unparseable
// (content XML never has one, and entities can only be declared there).
// libxml2 never prints anything.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/QVString.h"

struct _xmlNode;
struct _xmlDoc;

class QVXMLElement;

// Any node of a document tree (element, text, comment, processing
// instruction); does not own the node.
class QVXMLNode {
 public:
  enum class Kind { Element, Text, Comment, ProcessingInstruction, Other };

  QVXMLNode() = default;
  explicit QVXMLNode(_xmlNode* node) : node_(node) {}

  explicit operator bool() const { return node_ != nullptr; }
  // The same node, not an equal one.
  bool operator==(const QVXMLNode& other) const { return node_ == other.node_; }
  _xmlNode* raw() const { return node_; }

  Kind kind() const;
  bool isElement() const { return kind() == Kind::Element; }
  // Text and CDATA sections alike.
  bool isText() const { return kind() == Kind::Text; }
  // The node as an element; an empty handle when it is not one.
  QVXMLElement asElement() const;

  // The parent element; empty for the root element and for detached nodes.
  QVXMLElement parent() const;
  QVXMLNode nextSibling() const;
  QVXMLNode previousSibling() const;
  // Position among the parent's children; nullopt without a parent.
  std::optional<size_t> index() const;

  // The text of this node: for an element, of all text below it in document
  // order.
  std::string stringValue() const;
  // For an element: its children are replaced by one text node holding
  // `text` (inserted as text, not parsed). For other nodes: their content.
  void setStringValue(std::string_view text) const;

  // Takes the node out of its parent (it stays owned by the document and can
  // be inserted again). No effect on a detached node.
  void detach() const;
  // A deep copy in the same document, not yet placed in the tree.
  QVXMLNode copy() const;
  // A new element of this node's document, not yet placed in the tree.
  QVXMLElement createElement(std::string_view name) const;
  QVXMLNode createText(std::string_view text) const;

  // W3C Canonical XML 1.0 of this node and everything below it, without
  // comments: attributes double-quoted and sorted, empty elements written
  // with start and end tag, characters as UTF-8.
  std::string canonicalXMLString() const;

 protected:
  _xmlNode* node_ = nullptr;
};

class QVXMLElement : public QVXMLNode {
 public:
  QVXMLElement() = default;
  // `node` must be an element node (or null).
  explicit QVXMLElement(_xmlNode* node) : QVXMLNode(node) {}

  // The qualified name ("prefix:local" for a prefixed element).
  std::string name() const;
  // Renames the element; the new name is taken as written, without namespace.
  void setName(std::string_view name) const;

  // ---- attributes, by qualified name ----
  std::optional<std::string> attribute(std::string_view name) const;
  bool hasAttributes() const;
  // In document order.
  std::vector<std::pair<std::string, std::string>> attributes() const;
  void setAttribute(std::string_view name, std::string_view value) const;
  // False when there was no such attribute.
  bool removeAttribute(std::string_view name) const;
  // Removes the attribute and answers its value (nullopt when absent): the
  // rewriting reads each attribute it understands this way, so that whatever
  // is left over was not understood.
  std::optional<std::string> takeAttribute(std::string_view name) const;
  // Replaces the whole attribute set.
  void setAttributes(const std::vector<std::pair<std::string, std::string>>& attributes) const;
  void removeAllAttributes() const;

  // ---- children ----
  // A snapshot: editing the tree does not change the vector.
  std::vector<QVXMLNode> children() const;
  std::vector<QVXMLElement> childElements() const;
  size_t childCount() const;
  QVXMLNode firstChild() const;
  QVXMLNode lastChild() const;
  QVXMLNode childAt(size_t index) const;
  // Inserting: a node of this document is moved (taken from where it was); a
  // node of another document is copied in, that document is left unchanged.
  // Answers the inserted node; an empty handle when the insertion would put
  // the element inside itself (the node is this element or an ancestor).
  QVXMLNode appendChild(QVXMLNode child) const;
  // `index` past the end appends.
  QVXMLNode insertChild(QVXMLNode child, size_t index) const;
  void removeChildAt(size_t index) const;
  void removeAllChildren() const;
  // Replaces all children by `children`, inserted as by appendChild.
  void setChildren(const std::vector<QVXMLNode>& children) const;
  // Conveniences: a new child element or text node appended at the end.
  QVXMLElement appendElement(std::string_view name) const;
  QVXMLNode appendText(std::string_view text) const;
};

class QVXMLDocument {
 public:
  // Parses `text` as a whole XML document, strictly: a well-formedness error,
  // bytes that are not UTF-8 or a document type declaration give nullopt.
  static std::optional<QVXMLDocument> parse(std::string_view text);

  QVXMLDocument(QVXMLDocument&&) noexcept;
  QVXMLDocument& operator=(QVXMLDocument&&) noexcept;
  QVXMLDocument(const QVXMLDocument&) = delete;
  QVXMLDocument& operator=(const QVXMLDocument&) = delete;
  ~QVXMLDocument();

  // Empty when the root element was removed.
  QVXMLElement rootElement() const;
  QVXMLElement createElement(std::string_view name) const;
  QVXMLNode createText(std::string_view text) const;
  // Canonical XML of the root element; empty without one.
  std::string canonicalXMLString() const;

  // The libxml2 document and every node made for it (internal).
  struct Owner;

 private:
  explicit QVXMLDocument(std::unique_ptr<Owner> owner);
  std::unique_ptr<Owner> owner_;
};

// The element edits of the content-XML rewriting.
namespace QVXML {

// The name an unwrapped element takes; its tags are deleted from the finished
// page, leaving the element's contents in place.
inline constexpr std::string_view markerElementName = "ufidkefdwid";

// Detaches the node from its parent; answers true.
bool removeFromParent(QVXMLNode node);
// Renames the element to the marker element.
void replaceSelfWithContents(QVXMLElement element);
// The wrapper's children become all of the element's children, in order
// (moved, or copies when the wrapper itself was below the element), and the
// wrapper becomes the element's only child. Answers the wrapper as placed (a
// copy when it came from another document); nothing changes, and the answer
// is empty, when the wrapper is the element or one of its ancestors.
QVXMLElement wrapChildrenInElement(QVXMLElement element, QVXMLElement wrapper);
// True when some element below the element (not the element itself) has a
// child element named "span".
bool isSyntaxHighlighted(QVXMLElement element);
// The position of `child` (the same node, not an equal one) among the
// element's children; QVNotFound when it is not one of them.
int64_t indexOfChild(QVXMLElement element, QVXMLNode child);
// The text of all text nodes below the element, in document order.
std::string innerText(QVXMLElement element);

// Canonical XML by this program's own writer, which canonicalXMLString uses:
// many small documents are written per page, and libxml2's writer costs
// several times as much for each.
std::string writeCanonicalXML(QVXMLNode node);
// libxml2's canonical writer, which ours is held to where it gives the
// canonical form: nullopt for detached nodes, relative namespace URIs (which
// it refuses) and namespace URIs with characters to escape (which it writes
// unescaped). Both give the same text everywhere else.
std::optional<std::string> libxmlCanonicalXML(QVXMLNode node);

}  // namespace QVXML
