// Content XML of arbitrary text, as a content value on its own, with a
// reference map, and as a display name: the renderer answers a text or
// aborts the page with QVRenderingError, never anything else. The HTML of
// markup reads back as XML and holds nothing a browser would run; plain
// text comes back with no "<", ">" or quote left. The page references hold a
// record of every role, and records that hold themselves.
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/QVRenderingError.h"
#include "foundation/QVString.h"
#include "foundation/QVXML.h"
#include "render/QVEscape.h"
#include "render/classic/QVViewer.h"

namespace {

using nlohmann::json;

void check(bool ok) {
  if (!ok) std::abort();
}

const char* const kRecords = R"x({
  "1": {"r": "symbol", "t": {"x": "Widget"}},
  "2": {"r": "collection", "t": {"x": "<c>Kit</c>"}, "xp": true},
  "3": {"r": "codeListing", "t": {"x": "Listing"}, "a": {"x": "<p>A <b>caption</b>.</p>"},
        "cl": {"x": "<cg l=\"occ\"><cl><k>x</k> = 1;</cl></cg>"}, "cd": 7},
  "4": {"r": "media", "al": {"x": "Alt &amp; text"}, "mp": {"w": 2, "h": "1", "2x": "io/missing.png"}},
  "5": {"r": "table", "t": {"x": "Table"}, "a": {"x": "<p>c</p>"},
        "tb": {"x": "<tb hd=\"bh\"><ro><ce>a</ce><ce><tp s=\"r\" t=\"6\"/></ce></ro></tb>"}},
  "6": {"r": "repoPage", "t": {"x": "<p>Repo &#1;</p>"}},
  "7": {"r": "link", "t": {"x": "Link"}, "ur": " https://example.com/?a='\"&lt; "},
  "8": {"r": "article", "t": {"x": "Guide"}, "ur": "#anchor"},
  "9": {"r": "subsection", "t": {"x": "Part"}},
  "10": {"r": "codeListing", "cl": {"x": "<cg l=\"swift\"><tp s=\"in\" t=\"10\"/></cg>"}},
  "11": {"r": "symbol", "t": {"x": "<p><tp s=\"lk\" t=\"12\"/></p>"}},
  "12": {"r": "task", "t": {"x": "<p><tp s=\"r\" t=\"11\"/></p>"}},
  "13": {"r": "media", "mp": {"w": "1", "h": "1"}},
  "14": {"r": "table", "tb": {"x": "plain"}}
})x";

QVViewer& viewer() {
  static QVViewer* instance = [] {
    auto* made = new QVViewer();
    made->setJson(json{{"i", 7}, {"l", "swift"}});
    made->setCurrentLanguage("swift");
    made->references() = json::parse(kRecords);
    return made;
  }();
  return *instance;
}

// The HTML of markup is one element or nothing: it reads back as XML,
// without a processing instruction (a browser ends one at its first ">")
// or an event handler. No lookup finds a local file here, so no link opens
// one through the host's script bridge.
void checkMarkup(const std::string& html) {
  const std::optional<QVXMLDocument> document = QVXMLDocument::parse("<root>" + html + "</root>");
  check(document.has_value());
  std::vector<QVXMLElement> pending = {document->rootElement()};
  while (!pending.empty()) {
    const QVXMLElement element = pending.back();
    pending.pop_back();
    for (const auto& [name, value] : element.attributes()) check(!QVString::hasCaseInsensitivePrefix(name, "on"));
    for (QVXMLNode child = element.firstChild(); child; child = child.nextSibling()) {
      check(child.kind() != QVXMLNode::Kind::ProcessingInstruction);
      if (child.isElement()) pending.push_back(child.asElement());
    }
  }
}

template <class Render>
void run(const std::string& text, Render render) {
  try {
    const std::string html = render();
    if (text.starts_with('<') && QVXMLDocument::parse(text)) {
      checkMarkup(html);
    } else {
      check(html == QVEscape::classicPlainText(text));
    }
  } catch (const QVRenderingError&) {
    // The page's error page.
  } catch (...) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // No store, and no home folder of the user's: every lookup misses.
  setenv("HOME", "/nonexistent/vantel-fuzz", 1);
  unsetenv("DEVELOPER_DIR");
  viewer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  QVViewer& renderer = viewer();
  run(text, [&] { return renderer.renderContentXML(json(text)); });
  run(text, [&] { return renderer.renderContentXML(json{{"x", text}, {"f", renderer.references()}}); });
  run(text, [&] { return renderer.renderDisplayNameXML(json(text)); });
  return 0;
}
