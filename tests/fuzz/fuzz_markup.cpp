// Content XML and the markup text helpers on arbitrary bytes: parsing never
// prints or crashes, libxml2's canonical writer and ours agree, the edits keep
// the tree printable and the canonical form is stable when read back.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "foundation/QVHTML.h"
#include "foundation/QVString.h"
#include "foundation/QVXML.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::vector<QVXMLElement> elementsBelow(const QVXMLElement& root) {
  std::vector<QVXMLElement> all{root};
  for (size_t i = 0; i < all.size(); ++i) {
    for (const QVXMLElement& child : all[i].childElements()) all.push_back(child);
  }
  return all;
}

void checkCanonical(const QVXMLElement& element) {
  const std::string canonical = element.canonicalXMLString();
  const std::optional<std::string> reference = QVXML::libxmlCanonicalXML(element);
  check(!reference || *reference == canonical);
  auto reread = QVXMLDocument::parse(canonical);
  check(reread.has_value());
  check(reread->canonicalXMLString() == canonical);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  if (auto document = QVXMLDocument::parse(text)) {
    QVXMLElement root = document->rootElement();
    checkCanonical(root);
    // Edit the way the content rewriting does, children before parents.
    std::vector<QVXMLElement> all = elementsBelow(root);
    for (size_t i = all.size(); i-- > 1;) {
      QVXMLElement element = all[i];
      QVXML::isSyntaxHighlighted(element);
      switch (i % 4) {
        case 0: QVXML::replaceSelfWithContents(element); break;
        case 1: QVXML::wrapChildrenInElement(element, element.createElement("code")); break;
        case 2: element.setAttributes({{"class", element.stringValue()}}); break;
        default: QVXML::removeFromParent(element); break;
      }
    }
    checkCanonical(root);
  }

  const bool valid = QVString::isValidUTF8(text);
  const std::string untagged = QVString::stringByRemovingTags(text);
  check(untagged.size() <= text.size());
  check(untagged.find('<') == std::string::npos || untagged.find('>', untagged.find('<')) == std::string::npos);
  const std::string unescaped = QVString::unescapeString(text);
  check(!valid || QVString::isValidUTF8(unescaped));
  const std::string decoded = QVString::stringByReplacingPercentEscapes(text);
  check(!valid || QVString::isValidUTF8(decoded));
  return 0;
}
