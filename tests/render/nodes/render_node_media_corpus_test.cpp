// Images and tables of the DocC archives in the shared data folder, rendered
// by the node dispatcher: every image the archive ships is embedded with the
// file's own bytes (the dark file on dark pages, also when the host's theme
// asks for it), the others point at the assets host, and every real table
// writes its first row as header cells.
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/QVViewCommand.h"
#include "fixtures/CorpusData.h"
#include "fixtures/DocCCorpus.h"
#include "fixtures/ForkedRun.h"
#include "fixtures/StoreEnvironment.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVCommandLineParser.h"
#include "foundation/QVData.h"
#include "foundation/QVJSON.h"
#include "foundation/QVOutput.h"
#include "foundation/QVPlist.h"
#include "foundation/QVString.h"
#include "foundation/QVStringMore.h"
#include "render/QVPageRenderer.h"
#include "render/classic/QVViewer.h"
#include "render/nodes/QVXcode12Viewer.h"

using nlohmann::json;
using namespace vantel::test;
namespace fs = std::filesystem;

namespace {

const std::string kRemote = "https://docs-assets.developer.apple.com/";

std::string viewURL(const fs::path& archive, const std::string& file) {
  return std::string(QVPageURL::kLoadPrefix) +
         "base_path=" + QVString::stringByAddingPercentEscapes((archive / "Archive.docset").string()) +
         "&docc_file=" + file + "&language=swift";
}

// Every node of a type in a page, outside its references.
void collectNodes(const json& value, const std::string& type, std::vector<const json*>& nodes) {
  if (value.is_array()) {
    for (const json& element : value) collectNodes(element, type, nodes);
  } else if (value.is_object()) {
    if (auto found = value.find("type"); found != value.end() && *found == type) nodes.push_back(&value);
    for (const auto& [key, member] : value.items()) {
      if (key != "references") collectNodes(member, type, nodes);
    }
  }
}

// Calls `each` with a viewer holding each page of the archives, and the
// archive's folder.
void forEachPage(const std::vector<fs::path>& archives,
                 const std::function<void(QVXcode12Viewer&, const fs::path&)>& each) {
  for (const fs::path& archive : archives) {
    const fs::path documentation = archive / "data/documentation";
    for (const fs::path& file : vantel::test::doccJSONFiles(documentation)) {
      const std::string relative = fs::relative(file, documentation).string();
      SCOPED_TRACE(relative);
      QVXcode12Viewer viewer;
      viewer.setUrl(viewURL(archive, relative));
      json page = viewer.grabJSON();
      ASSERT_TRUE(page.is_object());
      viewer.setJson(std::move(page));
      viewer.setCurrentLanguage("swift");
      each(viewer, archive);
    }
  }
}

// The first srcset of an HTML fragment (data URIs are far too long for a
// regular expression's backtracking).
std::string srcsetOf(const std::string& html) {
  const size_t start = html.find("srcset='");
  if (start == std::string::npos) return "";
  const size_t from = start + 8;
  return html.substr(from, html.find('\'', from) - from);
}

// The bytes a data URI of an image carries; nullopt for anything else.
std::optional<std::string> imageBytes(const std::string& source, const std::string& subtype) {
  const std::string prefix = "data:image/" + subtype + ";base64,";
  if (!source.starts_with(prefix)) return std::nullopt;
  return QVData::dataWithBase64EncodedString(std::string_view(source).substr(prefix.size()));
}

std::string fileBytes(const fs::path& path) { return QVData::contentsOfRegularFile(path.string()).value_or("(none)"); }

struct ImageFigures {
  int embedded = 0;
  int remote = 0;
};

TEST(RenderNodeMediaCorpus, ShippedImagesAreEmbeddedWithTheirBytesAndTheOthersAreRemote) {
  const auto archives = corpusDocCArchives();
  if (!archives) return;
  // Images the store helper is asked for find an empty one.
  StoreEnvironment environment;
  ImageFigures light, dark;
  forEachPage(*archives, [&](QVXcode12Viewer& viewer, const fs::path& archive) {
    std::vector<const json*> images;
    collectNodes(viewer.json(), "image", images);
    for (const json* node : images) {
      for (bool isDark : {false, true}) {
        SCOPED_TRACE(isDark ? "dark" : "light");
        const json& reference = viewer.json()["references"][(*node)["identifier"].get<std::string>()];
        const json* variants = &reference["variants"];
        const json* variant = isDark ? viewer.darkImageVariantInArray(variants) : nullptr;
        if (!variant) variant = viewer.lightImageVariantInArray(variants);
        ASSERT_NE(variant, nullptr);
        const std::string url = (*variant)["url"];
        ASSERT_TRUE(url.starts_with("/images/")) << url;
        QVCommandLineParser::sharedParser().setIsDark(isDark);
        const std::string srcset = srcsetOf(viewer.renderJSONToHTML(*node));
        QVCommandLineParser::sharedParser().setIsDark(false);
        ImageFigures& figures = isDark ? dark : light;
        const fs::path file = archive / url.substr(1);
        if (fs::exists(file)) {
          const std::string subtype = file.extension() == ".png" ? "png" : "jpg";
          EXPECT_EQ(imageBytes(srcset, subtype), fileBytes(file)) << url;
          ++figures.embedded;
        } else {
          EXPECT_EQ(srcset, kRemote + url.substr(1));
          ++figures.remote;
        }
      }
    }
  });
  QVViewer::cleanUp();
  QVXcode12Viewer::cleanUp();
  // 19 image nodes; 7 name files over 200 KB that the set leaves out. The
  // dark files are shipped exactly where the light ones are.
  EXPECT_EQ(light.embedded, 12);
  EXPECT_EQ(light.remote, 7);
  EXPECT_EQ(dark.embedded, 12);
  EXPECT_EQ(dark.remote, 7);
}

// The figure of one image node of a page, as the shared renderer writes it.
std::string renderedImage(const fs::path& archive, const std::string& file, const std::string& identifier) {
  QVXcode12Viewer& viewer = QVXcode12Viewer::sharedViewer();
  viewer.setUrl(viewURL(archive, file));
  viewer.setJson(viewer.grabJSON());
  viewer.setCurrentLanguage("swift");
  std::vector<const json*> images;
  collectNodes(viewer.json(), "image", images);
  std::string html;
  for (const json* node : images) {
    if ((*node)["identifier"] == identifier) html += viewer.renderJSONToHTML(*node);
  }
  return html;
}

TEST(RenderNodeMediaCorpus, DeeplinkShowsExampleParsingLightOrDarkAndNeverTheRemoteAddress) {
  const auto deeplinkFound = corpusData("docc/deeplink");
  if (!deeplinkFound) return;
  const auto recognitionFound = corpusData("docc/productrecognition");
  if (!recognitionFound) return;
  StoreEnvironment environment;
  const fs::path& deeplink = *deeplinkFound;
  const std::string lightFile = fileBytes(deeplink / "images/ExampleParsing.png");
  const std::string darkFile = fileBytes(deeplink / "images/ExampleParsing~dark.png");
  ASSERT_NE(lightFile, darkFile);

  for (bool isDark : {false, true}) {
    QVCommandLineParser::sharedParser().setIsDark(isDark);
    const std::string html = renderedImage(deeplink, "deeplink.json", "ExampleParsing");
    EXPECT_EQ(imageBytes(srcsetOf(html), "png"), isDark ? darkFile : lightFile) << html;
    EXPECT_EQ(html.find("docs-assets"), std::string::npos);
    EXPECT_NE(html.find(" alt='How data goes from inside the URL to inside your model object'>"), std::string::npos);
  }
  QVCommandLineParser::sharedParser().setIsDark(false);

  // The one screenshot of customscan.json that the set leaves out is remote.
  const fs::path& recognition = *recognitionFound;
  EXPECT_EQ(srcsetOf(renderedImage(recognition, "productrecognition/customscan.json", "screenshot-scanning-default")),
            kRemote + "images/screenshot-scanning-default.png");
  for (const char* shipped : {"screenshot-scanning-custom", "screenshot-scan-again-default", "screenshot-scan-again-custom"}) {
    EXPECT_EQ(imageBytes(srcsetOf(renderedImage(recognition, "productrecognition/customscan.json", shipped)), "png"),
              fileBytes(recognition / "images" / (std::string(shipped) + ".png")))
        << shipped;
  }
  QVViewer::cleanUp();
  QVXcode12Viewer::cleanUp();
}

TEST(RenderNodeMediaCorpus, TheHostsDarkThemeReachesTheImagesOfAViewedPage) {
  const auto found = corpusData("docc/deeplink");
  if (!found) return;
  const fs::path& deeplink = *found;
  const std::string url = viewURL(deeplink, "deeplink.json");
  const auto dataURI = [](const fs::path& file) {
    return "data:image/png;base64," + QVString::encode(fileBytes(file));
  };
  for (int theme : {2, 0}) {
    SCOPED_TRACE("theme " + std::to_string(theme));
    // The view command as the host runs it (build 961, the theme in its
    // preferences), then the page's image as the viewed page shows it.
    const ForkedRun run = runForked([&] {
      StoreEnvironment environment;
      const std::string preferences = QVViewCommand::hostPreferencesPath();
      fs::create_directories(fs::path(preferences).parent_path());
      QVPlist::writeFileAtomically(preferences, json{{"theme", theme}});
      QVCommandLineParser& settings = QVCommandLineParser::sharedParser();
      settings.setQuorBuildNumber(961);
      QVViewCommand::run(settings, url);
      QVXcode12Viewer& viewer = QVXcode12Viewer::sharedViewer();
      std::vector<const json*> images;
      collectNodes(viewer.json(), "image", images);
      for (const json* node : images) QVOutput::printLine(viewer.renderJSONToHTML(*node));
    });
    EXPECT_EQ(run.status, 0);
    const std::string light = dataURI(deeplink / "images/ExampleParsing.png");
    const std::string dark = dataURI(deeplink / "images/ExampleParsing~dark.png");
    EXPECT_NE(run.out.find("srcset='" + (theme == 2 ? dark : light) + "'"), std::string::npos);
    EXPECT_EQ(run.out.find("srcset='" + (theme == 2 ? light : dark) + "'"), std::string::npos);
    EXPECT_EQ(run.out.find("docs-assets"), std::string::npos);
  }
}

// The cells of each row of the first table of an HTML fragment, by tag.
std::vector<std::vector<std::string>> cellTags(const std::string& html) {
  std::vector<std::vector<std::string>> rows;
  htmlDocPtr document = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                       HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (!document) return rows;
  std::function<void(xmlNodePtr)> walk = [&](xmlNodePtr node) {
    for (; node; node = node->next) {
      if (node->type != XML_ELEMENT_NODE) continue;
      if (xmlStrcmp(node->name, BAD_CAST "tr") == 0) {
        rows.emplace_back();
        for (xmlNodePtr cell = node->children; cell; cell = cell->next) {
          if (cell->type == XML_ELEMENT_NODE) rows.back().push_back(reinterpret_cast<const char*>(cell->name));
        }
        continue;
      }
      walk(node->children);
    }
  };
  walk(xmlDocGetRootElement(document));
  xmlFreeDoc(document);
  return rows;
}

TEST(RenderNodeMediaCorpus, EveryRealTableWritesItsFirstRowAsHeaderCells) {
  const auto archives = corpusDocCArchives();
  if (!archives) return;
  int tables = 0;
  forEachPage(*archives, [&](QVXcode12Viewer& viewer, const fs::path&) {
    std::vector<const json*> nodes;
    collectNodes(viewer.json(), "table", nodes);
    for (const json* node : nodes) {
      ++tables;
      EXPECT_EQ((*node)["header"], "row");
      const std::string html = viewer.renderJSONToHTML(*node);
      EXPECT_TRUE(html.starts_with("<p><table><tbody><tr><th>")) << html;
      EXPECT_TRUE(html.ends_with("</tr></tbody></table></figure></p>")) << html;
      const std::vector<std::vector<std::string>> rows = cellTags(html);
      ASSERT_EQ(rows.size(), (*node)["rows"].size()) << html;
      for (size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r], std::vector<std::string>((*node)["rows"][r].size(), r == 0 ? "th" : "td")) << html;
      }
    }
  });
  QVViewer::cleanUp();
  QVXcode12Viewer::cleanUp();
  EXPECT_EQ(tables, 12);
}

}  // namespace
