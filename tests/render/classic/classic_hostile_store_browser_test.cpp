// A classic store is data like any archive: whatever its texts hold, no view
// of it may gain an element, an attribute or a script the page did not mean.
// Every text field of the classic fixture store (titles, names, ids,
// versions, platforms, constraints, values, addresses, the docset index's
// names, the text inside content XML) is poisoned with one payload of a
// table at a time, and every view the host can ask for is run through the
// program. Each store's views are loaded in headless Chromium, one frame
// each, where a script of the test clicks every element with an onclick
// (standing in for the host's script bridge) and then lists what the
// browser built that the pages never write: elements, attributes, event
// handlers, script links, a set payload marker. A frame holding each
// payload as it stands, unescaped, shows that the checks see it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/ClassicFixture.h"
#include "fixtures/PageCheckers.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVHTML.h"
#include "foundation/QVString.h"
#include "foundation/QVXML.h"
#include "render/QVEscape.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::IsEmpty;
using namespace vantel::test;

// Marks its document when it runs.
const std::string kMark = "document.documentElement.setAttribute(/data-pwned/.source,1)";

struct Payload {
  const char* name;
  std::string text;
  // Written as it stands into a title, an element and both kinds of quoted
  // attribute, the payload adds markup the checks find; and it runs without
  // a reader's help.
  bool breaksWhenRaw;
  bool runsWhenRaw;
};

std::vector<Payload> payloads() {
  return {
      {"an element", "<img src=x onerror=" + kMark + ">", true, true},
      {"a script", "<script>" + kMark + "</script>", true, true},
      {"contexts closed early", "</title></textarea></style></script></noscript><svg onload=" + kMark + ">", true,
       true},
      {"a single-quoted attribute broken",
       "' autofocus tabindex='0' onfocus='" + kMark + "' onmouseover='" + kMark + "' data-x='", true, false},
      {"a double-quoted attribute broken",
       "\" autofocus tabindex=\"0\" onfocus=\"" + kMark + "\" onmouseover=\"" + kMark + "\" data-x=\"", true, false},
      // A reference decodes to a quote inside an attribute's value, which it
      // never ends: the "&" of the store's references can stay.
      {"references to quotes",
       "&#39; onmouseover=&#39;" + kMark + "&#39; &quot; onfocus=&quot;" + kMark + "&quot; &apos; &#x27; &#34;", false,
       false},
      {"script links", "<a href='javascript:" + kMark + "'>a</a><a href=\" JaVaScRiPt:" + kMark + "\">b</a>", true,
       false},
      {"a comment closed", "--><!--<img src=x onerror=" + kMark + ">--!><img src=x onerror=" + kMark + ">", true, true},
      {"foreign content", "<svg><style><img src=x onerror=" + kMark + "></style></svg>", true, true},
  };
}

// ---- the poisoned store ----

// Codes and keys the store finds pages by, and image addresses: poisoned,
// the pages would not be found or would fail, and no reader sees them.
bool isCode(std::string_view key, std::string_view parentKey) {
  for (std::string_view code :
       {"l", "ls", "k", "r", "kind", "role", "interfaceLanguage", "u", "1x", "2x", "original", "d1x", "d2x"}) {
    if (key == code) return true;
  }
  // The eight categories of the index page are a closed list; a module
  // without a topic id is found by its reference path.
  return (parentKey == "cg" && key == "t") || (parentKey == "md" && key == "pt");
}

// Content XML with the payload as text and two constructs of markup that a
// browser would run: a processing instruction, whose first ">" ends it for
// a browser, and event handlers on an element kept as the store wrote it
// (which display names do not have). Nothing when `markup` has no root with
// children to hold them.
std::optional<std::string> poisonedMarkup(const std::string& markup, const std::string& payload, bool isDisplayName) {
  const size_t start = markup.find('>');
  if (start == std::string::npos || markup[start - 1] == '/') return std::nullopt;
  std::string inserted = QVEscape::textContent(payload) + "<?pwn a><img src=x onerror=" + kMark + ">?>";
  if (!isDisplayName) {
    inserted += "<rem class=\"kept\" tabindex=\"0\" autofocus=\"\" onfocus=\"" + kMark + "\" ONMOUSEOVER=\"" + kMark +
                "\">kept</rem>";
  }
  std::string poisoned = markup;
  poisoned.insert(start + 1, inserted);
  if (!QVXMLDocument::parse(poisoned)) return std::nullopt;
  return poisoned;
}

void poison(json& value, const std::string& payload, std::string_view key = {}, std::string_view parentKey = {}) {
  if (value.is_object()) {
    for (auto& [member, child] : value.items()) poison(child, payload, member, key);
    return;
  }
  if (value.is_array()) {
    for (json& element : value) poison(element, payload, key, parentKey);
    return;
  }
  if (!value.is_string() || isCode(key, parentKey)) return;
  std::string& text = value.get_ref<std::string&>();
  if (key == "ur") {
    // Addresses keep what makes them addresses; the payload goes into the
    // fragment. A relative address holds no "/", or the page fails.
    if (!QVString::hasCaseInsensitivePrefix(QVString::trimWhitespace(text), "http")) return;
    text = QVString::trimWhitespace(text) + (text.find('#') == std::string::npos ? "#" : "") + payload;
  } else if (text.starts_with('<') && QVXMLDocument::parse(text)) {
    if (std::optional<std::string> poisoned = poisonedMarkup(text, payload, key == "n")) text = *poisoned;
  } else {
    text += payload;
  }
}

const fs::path kLocalGuide = "documentation/FixtureKit/Conceptual/WidgetGuide/Introduction.html";

// The classic fixture with every text holding `payload`, and the local copy
// of the vendor's old documentation that its redirect links open through
// the host's script bridge.
struct PoisonedStore {
  explicit PoisonedStore(const std::string& payload)
      : fixture({.resources = toolDir() / "Resources", .edit = [&payload](ClassicPageEntry& entry, json* page) {
                   if (entry.name) *entry.name += payload;
                   if (entry.inheritance) poison(*entry.inheritance, payload);
                   if (page) poison(*page, payload);
                 }}) {
    writeFile(localDocuments() / kLocalGuide, "<html></html>");
  }

  fs::path localDocuments() const {
    return fixture.home() /
           "Library/Developer/Shared/Documentation/DocSets/com.apple.adc.documentation.docset/Contents/Resources/"
           "Documents";
  }

  ClassicFixture fixture;
};

// ---- in Chromium ----

struct View {
  std::string name;
  std::string html;
};

// What the script found in one frame.
struct FrameReport {
  std::string name;
  std::vector<std::string> found;  // what the page never writes
  std::string title;
  size_t clicked = 0;
  std::vector<std::string> calls;  // what the clicks handed the host
  std::vector<std::string> errors;
};

// Loaded after every frame: clicks every element with an onclick, its page
// having the host's bridge, then, once timers and autofocus have had their
// turn, lists per frame what the classic pages never write: elements and
// attributes of other names, images and scripts of their own, event
// handlers other than the bridge's call with a plain string, links to
// script, a set marker. Elements kept as the store wrote them may carry any
// attribute but a handler.
const std::string kAudit = R"(<script>
window.addEventListener('load', () => {
  const tags = new Set(['html', 'head', 'title', 'meta', 'style', 'body', 'script', 'div', 'main', 'nav', 'section',
    'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'p', 'hr', 'ul', 'ol', 'li', 'dl', 'dt', 'dd', 'a', 'span', 'code', 'pre',
    'strong', 'em', 'sup', 'sub', 'aside', 'figure', 'figcaption', 'img', 'table', 'tbody', 'tr', 'td', 'th', 'svg',
    'path', 'rem', 'reb', 'rep', 'rer']);
  const attributes = new Set(['alt', 'aria-disabled', 'aria-hidden', 'aria-label', 'charset', 'class', 'content', 'd',
    'data-language', 'data-platform', 'fill-rule', 'height', 'href', 'id', 'lang', 'name', 'role', 'src', 'style',
    'tabindex', 'title', 'type', 'viewbox', 'width']);
  // The page's main element, and the listings the highlighting script makes
  // focusable.
  const focusable = new Set(['main', 'pre']);
  const kept = new Set(['rem', 'reb', 'rep', 'rer']);
  const bridge = /^window\.quor\.jsGoToURL_\((["'])[^"'\\]*\1\); return false;$/;
  const frames = Array.from(document.querySelectorAll('iframe'));
  const report = frames.map(frame => ({name: frame.dataset.name, found: [], clicked: 0, calls: [], errors: []}));
  frames.forEach((frame, at) => {
    const view = frame.contentWindow, entry = report[at];
    view.addEventListener('error', event => entry.errors.push(String(event.message)));
    view.alert = () => view.document.documentElement.setAttribute('data-pwned', 'alert');
    view.quor = {jsGoToURL_: url => entry.calls.push(String(url))};
    for (const element of view.document.querySelectorAll('[onclick]')) {
      element.click();
      ++entry.clicked;
    }
  });
  setTimeout(() => {
    frames.forEach((frame, at) => {
      const doc = frame.contentDocument, found = report[at].found;
      if (doc.documentElement.hasAttribute('data-pwned')) found.push('ran');
      let scripts = 0;
      for (const element of doc.querySelectorAll('*')) {
        const tag = element.localName;
        if (!tags.has(tag)) found.push('<' + tag + '>');
        if (tag === 'script') ++scripts;
        if (tag === 'img' && !(element.getAttribute('class') === 'centered-block quor-ignore-dark-mode' &&
                               (element.getAttribute('src') || '').startsWith('data:image/'))) {
          found.push('an image of its own');
        }
        for (const attribute of Array.from(element.attributes)) {
          const name = attribute.name.toLowerCase();
          if (name.startsWith('on')) {
            if (name !== 'onclick' || !bridge.test(attribute.value)) found.push(tag + '@' + name);
          } else if (!kept.has(tag) && (!attributes.has(name) || (name === 'tabindex' && !focusable.has(tag)))) {
            found.push(tag + '@' + name);
          }
        }
        const href = element.getAttribute('href');
        if (href !== null && /^[\x00-\x20]*(javascript|data|vbscript):/i.test(href.replace(/[\t\n\r]/g, ''))) {
          found.push('a script link');
        }
      }
      if (scripts > 1) found.push(scripts + ' scripts');
      report[at].title = doc.title;
    });
    document.body.setAttribute('data-report', encodeURIComponent(JSON.stringify(report)));
  }, 1000);
});
</script>)";

std::vector<std::string> texts(const json& list) {
  std::vector<std::string> result;
  for (const json& text : list) result.push_back(text.get<std::string>());
  return result;
}

// Every view in a frame of its own (srcdoc: the browser parses each as the
// document it is), in one run of Chromium.
std::vector<FrameReport> loadInChromium(const std::vector<View>& views) {
  std::string page = "<!DOCTYPE html><html lang='en'><head><meta charset='utf-8'><title>Views</title></head><body>";
  for (const View& view : views) {
    page += "<iframe data-name=\"" + QVEscape::textOrAttributeValue(view.name) + "\" srcdoc=\"" +
            QVEscape::textOrAttributeValue(view.html) + "\"></iframe>\n";
  }
  page += kAudit + "</body></html>\n";
  TempDir dir;
  const fs::path file = dir.path() / "views.html";
  writeFile(file, page);
  const std::string dom = chromiumDumpDom(file, {"--virtual-time-budget=10000"});
  static const std::regex reportAttribute(R"x(<body[^>]* data-report="([^"]*)")x");
  std::smatch match;
  if (!std::regex_search(dom, match, reportAttribute)) throw std::runtime_error("no report in\n" + dom.substr(0, 4000));
  const json report = json::parse(QVString::stringByReplacingPercentEscapes(match[1].str()));
  std::vector<FrameReport> frames;
  for (const json& frame : report) {
    frames.push_back({frame.at("name").get<std::string>(), texts(frame.at("found")),
                      frame.value("title", std::string()), frame.at("clicked").get<size_t>(), texts(frame.at("calls")),
                      texts(frame.at("errors"))});
  }
  if (frames.size() != views.size()) throw std::runtime_error("a frame is missing from the report");
  return frames;
}

// The payload as it stands in a title, an element and both kinds of quoted
// attribute.
View rawControl(const std::string& payload) {
  return {"raw payload", "<!DOCTYPE html><html lang='en'><head><title>" + payload +
                             "</title></head><body><a href='#' title='" + payload + "'>a</a><a href=\"#\" title=\"" +
                             payload + "\">b</a><p>" + payload + "</p></body></html>"};
}

bool isDocument(const std::string& html) { return html.starts_with("<!DOCTYPE html>"); }

size_t count(const std::string& text, std::string_view needle) {
  size_t found = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++found;
  return found;
}

class ClassicHostileStoreInBrowser : public testing::TestWithParam<size_t> {};

TEST_P(ClassicHostileStoreInBrowser, NoTextOfTheStoreBecomesMarkupOrScript) {
  const Payload payload = payloads().at(GetParam());
  PoisonedStore store(payload.text);
  std::vector<View> views;
  size_t bridgeLinks = 0;
  for (const ClassicPageRequest& request : ClassicFixture::pageRequests()) {
    const RunResult run = store.fixture.view(request.url);
    ASSERT_EQ(run.status, 0) << request.url << "\n" << run.err;
    // Each page the clean store shows as a document is one here too: the
    // payloads reach every part of it.
    const std::string golden = readFile(ClassicFixture::dataDir() / "golden" / (request.name + ".html"));
    ASSERT_EQ(isDocument(run.out), isDocument(golden)) << request.name << "\n" << run.out;
    bridgeLinks += count(run.out, "window.quor.jsGoToURL_(");
    views.push_back({request.name, run.out});
  }
  views.push_back(rawControl(payload.text));

  const std::vector<FrameReport> frames = loadInChromium(views);
  const std::string shown = QVString::stringByUnescapingFromHTML(payload.text);
  const fs::path guide = store.localDocuments() / kLocalGuide;
  size_t clicked = 0;
  size_t titles = 0;
  for (size_t i = 0; i + 1 < frames.size(); ++i) {
    const FrameReport& frame = frames[i];
    SCOPED_TRACE(frame.name);
    EXPECT_THAT(frame.found, IsEmpty());
    EXPECT_THAT(frame.errors, IsEmpty());
    // The payload is there, as text: a symbol page's title is the store's
    // title and the payload.
    if (isDocument(views[i].html) && frame.title != "API Reference") {
      EXPECT_TRUE(frame.title.ends_with(shown)) << frame.title;
      ++titles;
    }
    // Every click handed the host the file of its link, the payload in its
    // fragment.
    EXPECT_EQ(frame.calls.size(), frame.clicked);
    for (const std::string& call : frame.calls) {
      EXPECT_TRUE(call.starts_with("file://" + guide.string() + "#")) << call;
      EXPECT_TRUE(QVString::stringByReplacingPercentEscapes(call).ends_with(payload.text)) << call;
    }
    clicked += frame.clicked;
  }
  EXPECT_GE(titles, 15u);
  // The clicks happened: one for each bridge link the views hold, of which
  // the store has some.
  EXPECT_EQ(clicked, bridgeLinks);
  EXPECT_GE(bridgeLinks, 2u);

  const FrameReport& control = frames.back();
  if (payload.breaksWhenRaw) {
    EXPECT_THAT(control.found, testing::Not(IsEmpty())) << "the checks miss the payload itself";
  } else {
    EXPECT_THAT(control.found, IsEmpty());
  }
  if (payload.runsWhenRaw) {
    EXPECT_THAT(control.found, testing::Contains("ran"));
  }
}

INSTANTIATE_TEST_SUITE_P(Payloads, ClassicHostileStoreInBrowser, testing::Range<size_t>(0, payloads().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           std::string name = payloads().at(info.param).name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
