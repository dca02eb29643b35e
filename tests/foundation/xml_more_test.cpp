// Child positions and inner text of content-XML elements.
#include <gtest/gtest.h>

#include "foundation/QVXML.h"

namespace {

// The index is found by node identity, not by equal content: children[3] and children[0] are both
// <a>x</a>, yet children[3] gives 3.
TEST(XMLElements, IndexOfTheSameChildNode) {
  auto doc = QVXMLDocument::parse("<r><a>x</a>t<b/><a>x</a><c><d/></c></r>");
  ASSERT_TRUE(doc);
  const QVXMLElement root = doc->rootElement();
  const auto children = root.children();
  ASSERT_EQ(children.size(), 5u);
  EXPECT_EQ(QVXML::indexOfChild(root, children[0]), 0);
  EXPECT_EQ(QVXML::indexOfChild(root, children[1]), 1);  // a text node counts too
  EXPECT_EQ(QVXML::indexOfChild(root, children[3]), 3);  // not the equal first <a>
  const QVXMLElement c = children[4].asElement();
  // Only direct children count, so a grandchild, the element itself, a null node and a null parent
  // all give QVNotFound.
  EXPECT_EQ(QVXML::indexOfChild(root, c.firstChild()), QVNotFound);  // a grandchild
  EXPECT_EQ(QVXML::indexOfChild(root, root), QVNotFound);
  EXPECT_EQ(QVXML::indexOfChild(root, QVXMLNode()), QVNotFound);
  EXPECT_EQ(QVXML::indexOfChild(QVXMLElement(), children[0]), QVNotFound);
  const QVXMLNode loose = children[2];
  QVXML::removeFromParent(loose);
  EXPECT_EQ(QVXML::indexOfChild(root, loose), QVNotFound);
  // After <b/> at index 2 is detached, the later <a> moves down from 3 to 2.
  EXPECT_EQ(QVXML::indexOfChild(root, children[3]), 2);
}

// Inner text joins text, CDATA and decoded entities from all descendants in document order and
// skips comments and processing instructions.
TEST(XMLElements, InnerTextInDocumentOrder) {
  auto doc = QVXMLDocument::parse("<r>a<b>b<!--no--><c>c</c></b><![CDATA[<d>]]><?pi no?>&amp;e</r>");
  ASSERT_TRUE(doc);
  EXPECT_EQ(QVXML::innerText(doc->rootElement()), "abc<d>&e");
  EXPECT_EQ(QVXML::innerText(doc->rootElement().childElements()[0]), "bc");
  EXPECT_EQ(QVXML::innerText(QVXMLElement()), "");
}

}  // namespace
