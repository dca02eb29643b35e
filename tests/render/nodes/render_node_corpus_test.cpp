// Every page of the DocC archives in the shared data folder loads through the
// render-node renderer, and every symbol link to a documentation page leads,
// as a browser reads the link back, to a file of its archive that loads too.
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/CorpusData.h"
#include "fixtures/DocCCorpus.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVHTML.h"
#include "foundation/QVString.h"
#include "render/QVPageRenderer.h"
#include "render/nodes/QVXcode12Viewer.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The href of the first link of an HTML fragment, as an HTML parser reads it
// (character references decoded); nullopt without one.
std::optional<std::string> hrefOfFirstLink(const std::string& html) {
  // The fragment is parsed as HTML in UTF-8 with no base URL, errors and warnings silenced and
  // network access off. Attribute values come back with character references decoded, as a browser
  // reads them.
  htmlDocPtr document = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                       HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (!document) return std::nullopt;
  std::optional<std::string> href;
  // The stack holds the first node of each sibling chain still to scan. Each popped chain is
  // walked across its siblings, and children are pushed for later scanning. An a element without
  // an href ends its own chain but not the walk.
  std::vector<xmlNodePtr> pending = {xmlDocGetRootElement(document)};
  while (!pending.empty() && !href) {
    xmlNodePtr node = pending.back();
    pending.pop_back();
    for (; node; node = node->next) {
      if (node->type != XML_ELEMENT_NODE) continue;
      if (xmlStrcmp(node->name, BAD_CAST "a") == 0) {
        if (xmlChar* value = xmlGetProp(node, BAD_CAST "href")) {
          href = reinterpret_cast<const char*>(value);
          xmlFree(value);
        }
        break;
      }
      if (node->children) pending.push_back(node->children);
    }
  }
  // The document is freed on every path after a successful parse, and the attribute value is freed
  // once it has been copied into href.
  xmlFreeDoc(document);
  return href;
}

// Returns true when any variant's traits name occ as the interface language. Missing or non-array
// variants give false.
bool hasObjectiveCVariant(const json& page) {
  auto variants = page.find("variants");
  if (variants == page.end() || !variants->is_array()) return false;
  for (const json& variant : *variants) {
    for (const json& trait : variant.value("traits", json::array())) {
      if (trait.value("interfaceLanguage", "") == "occ") return true;
    }
  }
  return false;
}

// A path as a query value: the legacy escaping, "&" escaped as well.
std::string queryValue(const std::string& text) {
  // The legacy escaping leaves "&" as it stands. Replacing each one with %26 keeps a path that
  // holds "&" from splitting the query. The search restarts at the inserted "%", which holds no
  // "&", so the loop ends.
  std::string escaped = QVString::stringByAddingPercentEscapes(text);
  for (size_t at = escaped.find('&'); at != std::string::npos; at = escaped.find('&', at))
    escaped.replace(at, 1, "%26");
  return escaped;
}

// Counts of loaded page views and of counted symbol links in all languages and in Swift alone,
// checked against fixed totals at the end.
struct Figures {
  int pageViews = 0;
  int swiftLinks = 0;
  int allLinks = 0;
};

// Every JSON page of every archive is loaded in Swift, and again in occ when it has an Objective-C
// variant. Each documentation symbol link is followed back through its href, and the file it names
// must exist and load.
TEST(RenderNodeCorpus, EveryPageLoadsAndEverySymbolLinkLeadsToAFileThatLoads) {
  const auto archives = vantel::test::corpusDocCArchives();
  // Without the shared data folder the test ends here and passes.
  if (!archives) return;

  Figures figures;
  // The key is the href without its fragment, so each linked file is loaded only once, however
  // many links point to it.
  std::map<std::string, bool> linkedPageLoads;  // by href without fragment
  for (const fs::path& archive : *archives) {
    const fs::path documentation = archive / "data/documentation";
    const std::string basePath = (archive / "Archive.docset").string();
    for (const fs::path& file : vantel::test::doccJSONFiles(documentation)) {
      const std::string relative = fs::relative(file, documentation).string();
      std::vector<std::string> languages = {"swift"};
      // The loop runs by index because the body may append occ to languages. The name is copied,
      // not bound by reference, because push_back can move the elements.
      for (size_t i = 0; i < languages.size(); ++i) {
        const std::string language = languages[i];
        SCOPED_TRACE(file.string() + " in " + language);
        QVXcode12Viewer viewer;
        // The page is requested by a load URL whose base_path, docc_file and language are query
        // values escaped by queryValue.
        viewer.setUrl(std::string(QVPageURL::kLoadPrefix) + "base_path=" + queryValue(basePath) +
                      "&docc_file=" + queryValue(relative) + "&language=" + language);
        json page = viewer.grabJSON();
        ASSERT_TRUE(page.is_object());
        ASSERT_EQ(viewer.docCFullPath(), file.string());
        ++figures.pageViews;
        // Only the Swift pass adds occ, so a page is viewed at most twice and the occ pass cannot
        // add itself again.
        if (language == "swift" && hasObjectiveCVariant(page)) languages.push_back("occ");
        viewer.setJson(std::move(page));
        viewer.setCurrentLanguage(language);

        const json references = viewer.json().value("references", json::object());
        for (const auto& [identifier, reference] : references.items()) {
          if (reference.value("type", "") != "topic") continue;
          const json* url = reference.contains("url") ? &reference["url"] : nullptr;
          // Only topic references whose url is a string starting with /documentation/ are counted
          // and followed. Other references and links are skipped.
          if (!url || !url->is_string() || !url->get_ref<const std::string&>().starts_with("/documentation/")) continue;
          ++figures.allLinks;
          if (language == "swift") ++figures.swiftLinks;

          const std::string html = viewer.htmlLinkForReference(reference, false, false, false, std::nullopt);
          const std::optional<std::string> href = hrefOfFirstLink(html);
          ASSERT_TRUE(href.has_value()) << html;
          // The fragment is cut before reading query values, so a "#" cannot end up inside
          // docc_file or inside the cache key.
          const std::string target = QVString::substringToString(*href, "#");
          const std::optional<std::string> doccFile = QVPageURL::queryValue(target, "docc_file");
          ASSERT_TRUE(doccFile.has_value()) << *href;
          // Decoded, base_path must give back the archive's docset path exactly, so the escaping
          // must survive HTML parsing and percent decoding.
          EXPECT_EQ(QVString::stringByReplacingPercentEscapes(QVPageURL::queryValue(target, "base_path").value_or("")),
                    basePath);
          // The decoded docc_file must name an existing file below the archive's documentation
          // folder.
          EXPECT_TRUE(fs::is_regular_file(documentation / QVString::stringByReplacingPercentEscapes(*doccFile)))
              << identifier << " -> " << *href;

          // try_emplace stores false first, so a linked page that fails to load is recorded as
          // failed and is not loaded again.
          auto [cached, isNew] = linkedPageLoads.try_emplace(target, false);
          if (isNew) {
            QVXcode12Viewer linked;
            linked.setUrl(target);
            cached->second = linked.grabJSON().is_object();
          }
          EXPECT_TRUE(cached->second) << identifier << " -> " << *href;
        }
      }
    }
  }
  // The totals are fixed for the shared corpus, so any change in which pages are viewed or which
  // links are counted shows up here.
  EXPECT_EQ(figures.pageViews, 2417 + 364);
  EXPECT_EQ(figures.swiftLinks, 11187);
  EXPECT_EQ(figures.allLinks, 13045);
}

}  // namespace
