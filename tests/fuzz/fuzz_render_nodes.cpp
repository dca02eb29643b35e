// Render-node nodes, SDK items, relationship lists and topic rows on arbitrary page JSON
// (DocC archives come from anyone): rendering answers HTML or aborts the page
// with an exception that the page's handler catches, and the HTML, read by an HTML parser, has no script
// element, no event handler but the other-declaration buttons' onclick, which
// (decoded as the attribute it is) sets the location to one string, no style
// but the required label's, the column rows' and the video captions', and no
// link or source with a scripting address.
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/QVJSON.h"
#include "render/nodes/QVNodeValues.h"
#include "render/nodes/QVXcode12Viewer.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string attributeValue(xmlAttrPtr attribute) {
  xmlChar* value = xmlNodeListGetString(attribute->doc, attribute->children, 1);
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The address a script "location.href='...'" sets, when it is one string
// whose text has no quote, backslash or line break of its own, only the
// escapes "\xHH" (decoded here); nullopt for any other script.
std::optional<std::string> locationSetByScript(std::string_view script) {
  constexpr std::string_view kStart = "location.href='";
  if (script.size() <= kStart.size() || !script.starts_with(kStart) || !script.ends_with('\'')) return std::nullopt;
  const std::string_view text = script.substr(kStart.size(), script.size() - kStart.size() - 1);
  std::string address;
  for (size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '\\') {
      if (at + 3 >= text.size() || text[at + 1] != 'x' || hexValue(text[at + 2]) < 0 || hexValue(text[at + 3]) < 0) {
        return std::nullopt;
      }
      address += static_cast<char>(hexValue(text[at + 2]) * 16 + hexValue(text[at + 3]));
      at += 3;
    } else if (c == '\'' || c < 0x20 || c == 0x7F) {
      return std::nullopt;
    } else {
      address += static_cast<char>(c);
    }
  }
  return address;
}

void checkElements(xmlNodePtr node) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    const std::string name = reinterpret_cast<const char*>(node->name);
    check(name != "script" && name != "iframe" && name != "object" && name != "embed");
    for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next) {
      const std::string attributeName = reinterpret_cast<const char*>(attribute->name);
      if (attributeName.starts_with("on")) {
        check(name == "button" && attributeName == "onclick");
        const std::optional<std::string> address = locationSetByScript(attributeValue(attribute));
        check(address && !QVNodeValues::isScriptingURL(*address));
      }
      // Styles are the renderer's own: the required label, column rows and
      // video captions.
      if (attributeName == "style") check(name == "strong" || name == "div" || name == "figcaption");
      if (attributeName == "href" || attributeName == "src" || attributeName == "action") {
        check(!QVNodeValues::isScriptingURL(attributeValue(attribute)));
      }
    }
    checkElements(node->children);
  }
}

void checkMarkup(const std::string& html) {
  if (html.empty()) return;
  const std::string page = "<html><body>" + html + "</body></html>";
  htmlDocPtr document = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                                       HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (!document) return;
  checkElements(xmlDocGetRootElement(document));
  xmlFreeDoc(document);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<nlohmann::json> page = QVJSON::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!page) return 0;
  QVXcode12Viewer viewer;
  viewer.setDocCFile("kit/page.json");
  viewer.setBasePath("/a/Kit.docset");
  viewer.setCurrentLanguage("swift");
  const nlohmann::json nodes = page->is_object() && page->contains("primaryContentSections")
                                   ? (*page)["primaryContentSections"]
                                   : *page;
  viewer.setJson(std::move(*page));
  // Each piece on its own: the page's handler turns any exception into the
  // error page.
  auto piece = [](auto render) {
    try {
      checkMarkup(render());
    } catch (const std::exception&) {
    }
  };
  piece([&] { return viewer.renderJSONToHTML(nodes); });
  // The sidebar's SDK items and relationship lists from the same data.
  const nlohmann::json& json = viewer.json();
  if (!json.is_object()) return 0;
  if (const nlohmann::json* sections = QVJSON::find(json, "relationshipsSections"); sections && sections->is_array()) {
    for (const nlohmann::json& section : *sections) {
      if (section.is_object()) piece([&] { return viewer.htmlForRelationshipSection(section); });
    }
  }
  const nlohmann::json* metadata = QVJSON::find(json, "metadata");
  const nlohmann::json* platforms = metadata ? QVJSON::find(*metadata, "platforms") : nullptr;
  if (platforms && platforms->is_array()) {
    for (const nlohmann::json& platform : *platforms) {
      if (platform.is_object()) piece([&] { return "<ul>" + viewer.htmlForPlatformSidebarForPlatform(platform) + "</ul>"; });
    }
  }
  // A Topics row of each reference (no page is there to preview).
  if (const nlohmann::json* references = QVJSON::find(json, "references"); references && references->is_object()) {
    for (const nlohmann::json& reference : *references) {
      if (reference.is_object()) piece([&] { return viewer.htmlForSymbol(reference, std::nullopt); });
    }
  }
  return 0;
}
