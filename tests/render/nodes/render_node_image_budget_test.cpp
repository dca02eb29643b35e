// The budget of embedded image bytes a page has: an image past it is written
// as a missing file's image is, in either appearance; each image is read
// once a page however often it is named; and a whole page naming one large
// image hundreds of times, viewed as the host views it, stays within the
// budget.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/QVViewCommand.h"
#include "fixtures/FixtureDocC.h"
#include "fixtures/ForkedRun.h"
#include "fixtures/StoreEnvironment.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVCommandLineParser.h"
#include "foundation/QVEmbeddedImages.h"
#include "foundation/QVPlist.h"
#include "foundation/QVStringMore.h"
#include "render/classic/QVViewer.h"
#include "render/nodes/QVXcode12Viewer.h"

using nlohmann::json;
using namespace vantel::test;
namespace fs = std::filesystem;

namespace {

const std::string kRemote = "https://docs-assets.developer.apple.com/";

std::string dataURI(const std::string& bytes) { return "data:image/png;base64," + QVString::encode(bytes); }

std::string figure(const std::string& srcset, bool embedded, const std::string& id = "figure") {
  return "<figure id='" + id + "'><picture><img class='centered-block quor-ignore-dark-mode' " +
         std::string(embedded ? " srcset='" : " decoding='async' loading='lazy' srcset='") + srcset +
         "' ></picture></figure>";
}

json variant(const std::string& url, const std::string& appearance) {
  return {{"url", url}, {"traits", json::array({"1x", appearance})}};
}

json imageReference(const std::string& identifier, json variants) {
  return {{"type", "image"}, {"identifier", identifier}, {"variants", std::move(variants)}};
}

json imageNode(const std::string& identifier) { return {{"type", "image"}, {"identifier", identifier}}; }

class ImageBudget : public testing::Test {
 protected:
  ImageBudget() : viewer(QVXcode12Viewer::sharedViewer()) {
    viewer.setDocCFile("kit/page.json");
    viewer.setBasePath(archive.docsetPath().string());
    viewer.setCurrentLanguage("swift");
    archive.addImage("figure.png", light);
    archive.addImage("figure~dark.png", dark);
    archive.addImage("dot.png", "d");
    viewer.setJson({{"references",
                     {{"figure", imageReference("figure", json::array({variant("/images/figure.png", "light"),
                                                                       variant("/images/figure~dark.png", "dark")}))},
                      {"dot", imageReference("figure", json::array({variant("/images/dot.png", "light")}))}}}});
    QVCommandLineParser::sharedParser().setIsDark(false);
  }
  ~ImageBudget() override {
    QVCommandLineParser::sharedParser().setIsDark(false);
    QVViewer::cleanUp();
    QVXcode12Viewer::cleanUp();
  }

  std::string render(const std::string& identifier = "figure") {
    return viewer.renderJSONToHTML(imageNode(identifier));
  }

  StoreEnvironment environment;
  TempDir temp;
  FixtureDocC archive{temp.path() / "Kit.doccarchive"};
  QVXcode12Viewer& viewer;
  // The dark variant is the larger one, so the two appearances spend the
  // same budget differently.
  const std::string light = std::string(30, 'l');
  const std::string dark = std::string(60, 'd');
};

TEST_F(ImageBudget, ImagesPastTheBudgetAreWrittenAsAMissingFileIsInEitherAppearance) {
  const size_t lightSize = dataURI(light).size();
  const size_t budget = 2 * lightSize + lightSize / 2;
  ASSERT_LT(dataURI(dark).size(), budget);
  ASSERT_GT(2 * dataURI(dark).size(), budget);
  struct Case {
    bool isDark;
    std::string bytes;
    std::string file;
    size_t embeddedUses;
  };
  const std::vector<Case> cases = {
      {false, light, "images/figure.png", 2},
      // The host's dark theme shows the dark variant: its own bytes count.
      {true, dark, "images/figure~dark.png", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    QVCommandLineParser::sharedParser().setIsDark(c.isDark);
    {
      const QVEmbeddedImages::PageScope page(budget);
      for (size_t use = 0; use < 4; ++use) {
        const bool embedded = use < c.embeddedUses;
        EXPECT_EQ(render(), figure(embedded ? dataURI(c.bytes) : kRemote + c.file, embedded)) << use;
      }
      EXPECT_EQ(QVEmbeddedImages::bytesEmbedded(), c.embeddedUses * dataURI(c.bytes).size());
      // Past the budget nothing more is embedded, however small.
      EXPECT_EQ(render("dot"), figure(kRemote + "images/dot.png", false, "dot"));
      EXPECT_EQ(QVEmbeddedImages::bytesEmbedded(), c.embeddedUses * dataURI(c.bytes).size());
    }
    // The next page has its budget afresh.
    const QVEmbeddedImages::PageScope next(budget);
    EXPECT_EQ(render(), figure(dataURI(c.bytes), true));
  }
}

TEST_F(ImageBudget, AnImageIsReadOncePerPageAndCountedAtEveryUse) {
  {
    const QVEmbeddedImages::PageScope page;
    EXPECT_EQ(render(), figure(dataURI(light), true));
    fs::remove(archive.imagesDir() / "figure.png");
    EXPECT_EQ(render(), figure(dataURI(light), true));
    // A page written inside this one (a preview) shares its images.
    const QVEmbeddedImages::PageScope preview(1);
    EXPECT_EQ(render(), figure(dataURI(light), true));
    EXPECT_EQ(QVEmbeddedImages::bytesEmbedded(), 3 * dataURI(light).size());
  }
  const QVEmbeddedImages::PageScope next;
  EXPECT_EQ(render(), figure(kRemote + "images/figure.png", false));
  EXPECT_EQ(QVEmbeddedImages::bytesEmbedded(), 0u);
}

TEST(ImageBudgetPage, APageNamingOneLargeImageHundredsOfTimesStaysWithinTheBudgetUnderTheDarkTheme) {
  TempDir temp;
  FixtureDocC archive(temp.path() / "Kit.doccarchive");
  // 1 MiB of bytes no encoding shortens, as the dark variant; the type is
  // told by the name.
  std::string big(size_t(1) << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  archive.addImage("big~dark.png", big);
  archive.addImage("big.png", "light");

  constexpr size_t kUses = 200;
  json page = symbolPage("Kit", "Kit/Widget", "Widget", "struct", "Structure");
  page["references"]["big"] = imageReference(
      "big", json::array({variant("/images/big.png", "light"), variant("/images/big~dark.png", "dark")}));
  json content = json::array();
  for (size_t i = 0; i < kUses; ++i) content.push_back(imageNode("big"));
  page["primaryContentSections"] = json::array({{{"kind", "content"}, {"content", content}}});
  archive.addPage("kit/widget.json", page);

  // The view command as the host runs it with its dark theme (build 961,
  // theme 2 in its preferences).
  const std::string url = archive.viewURL("kit/widget.json");
  const ForkedRun run = runForked([&] {
    StoreEnvironment environment;
    const std::string preferences = QVViewCommand::hostPreferencesPath();
    fs::create_directories(fs::path(preferences).parent_path());
    QVPlist::writeFileAtomically(preferences, json{{"theme", 2}});
    QVCommandLineParser& settings = QVCommandLineParser::sharedParser();
    settings.setQuorBuildNumber(961);
    QVViewCommand::run(settings, url);
  });
  ASSERT_EQ(run.status, 0);

  const std::string& html = run.out;
  const std::string uri = dataURI(big);
  const size_t embedded = QVEmbeddedImages::kPageBudget / uri.size();
  ASSERT_LT(embedded, kUses);
  auto count = [&html](const std::string& text) {
    size_t found = 0;
    for (size_t at = html.find(text); at != std::string::npos; at = html.find(text, at + text.size())) ++found;
    return found;
  };
  EXPECT_EQ(count(" srcset='" + uri + "'"), embedded);
  EXPECT_EQ(count(" decoding='async' loading='lazy' srcset='" + kRemote + "images/big~dark.png'"), kUses - embedded);
  EXPECT_EQ(count("<figure id='big'>"), kUses);
  EXPECT_EQ(count(dataURI("light")), 0u);
  EXPECT_LT(html.size(), QVEmbeddedImages::kPageBudget + (size_t(1) << 20));
}

}  // namespace
