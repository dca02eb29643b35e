// Structure and media nodes of render-node pages: tables, column rows, tab
// navigators, link blocks, mentions, images (embedded from DocC archives,
// from the store, or remote) with their light and dark variants, videos and
// the small nodes.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fixtures/FixtureDocC.h"
#include "fixtures/FixtureDocset.h"
#include "fixtures/FixtureImages.h"
#include "fixtures/FixtureStore.h"
#include "fixtures/FreshProcess.h"
#include "fixtures/StoreEnvironment.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVCommandLineParser.h"
#include "foundation/QVRenderingError.h"
#include "foundation/QVString.h"
#include "foundation/QVStringMore.h"
#include "render/classic/QVViewer.h"
#include "render/nodes/QVXcode12Viewer.h"

using nlohmann::json;
using namespace vantel::test;
namespace fs = std::filesystem;

namespace {

// One render case for expectAll: the node to render and the exact HTML it must produce, or nullopt
// when renderJSONToHTML must throw QVRenderingError for it.
struct NodeCase {
  json node;
  std::optional<std::string> html;  // nullopt: the page is aborted
};

// Builds a bare text inline node; the renderer writes it as a span of class text, as cellHTML and
// the caption strings below expect.
json text(const std::string& value) { return {{"type", "text"}, {"text", value}}; }
// Builds a paragraph whose only inline content is one text node, rendered as "<p><span
// class='text'>value</span></p>".
json paragraph(const std::string& value) { return {{"type", "paragraph"}, {"inlineContent", json::array({text(value)})}}; }

// The srcset an embedded image gets: a data URI with the bytes base64-encoded by QVString::encode.
// The subtype is passed in by the caller, because the renderer names it itself; a file named
// photo.JPEG is expected as "jpg".
std::string dataURI(const std::string& subtype, const std::string& bytes) {
  return "data:image/" + subtype + ";base64," + QVString::encode(bytes);
}

// The host that image sources which are not embedded are resolved against. One leading slash of
// the page's url is dropped, so "/images/x.png" becomes kRemote + "images/x.png" and
// "//example.com/a" becomes kRemote + "/example.com/a".
const std::string kRemote = "https://docs-assets.developer.apple.com/";

// The figure of an image node: embedded sources get the short template,
// remote ones load lazily.
std::string figure(const std::string& id, const std::string& srcset, bool embedded, const std::string& size = "",
                   const std::string& alt = "", const std::string& caption = "") {
  // The size and alt arguments are whole attribute texts, and the caption goes before the picture.
  // With both attribute texts empty, figure("f", "S", true) gives "<figure id='f'><picture><img
  // class='centered-block quor-ignore-dark-mode'  srcset='S' ></picture></figure>", with two
  // spaces before srcset.
  return "<figure id='" + id + "'>" + caption + "<picture><img class='centered-block quor-ignore-dark-mode' " + size +
         (embedded ? " srcset='" : " decoding='async' loading='lazy' srcset='") + srcset + "' " + alt +
         "></picture></figure>";
}

// A variant entry; without traits it counts as a light 1x variant.
json variant(const std::string& url, std::vector<std::string> traits = {"1x", "light"}) {
  return {{"url", url}, {"traits", traits}};
}

// The alt key is written only when a value is given, so a reference without alt can be told apart
// from one with an empty alt.
json imageReference(const std::string& identifier, json variants, std::optional<std::string> alt = std::nullopt) {
  json reference = {{"type", "image"}, {"identifier", identifier}, {"variants", std::move(variants)}};
  if (alt) reference["alt"] = *alt;
  return reference;
}

// An image node carries only the identifier; its url, sizes and alt text all come from the page's
// references under that identifier.
json imageNode(const std::string& identifier) { return {{"type", "image"}, {"identifier", identifier}}; }

class RenderNodeMedia : public testing::Test {
 protected:
  // The viewer is the process-wide shared instance, so every setting made here persists until
  // cleanUp in the destructor. The page starts with an empty references object that addReference
  // writes into, and the shared parser is set to light mode so that no case inherits a dark page.
  RenderNodeMedia() : viewer(QVXcode12Viewer::sharedViewer()) {
    viewer.setDocCFile("kit/page.json");
    viewer.setBasePath(archive.docsetPath().string());
    viewer.setCurrentLanguage("swift");
    viewer.setJson({{"references", json::object()}});
    QVCommandLineParser::sharedParser().setIsDark(false);
  }
  ~RenderNodeMedia() override {
    // The dark flag lives in the shared parser, not in the viewer, so it must be reset here as
    // well or later tests would render dark.
    QVCommandLineParser::sharedParser().setIsDark(false);
    // The classic renderer may hold the shared one: drop that first.
    QVViewer::cleanUp();
    QVXcode12Viewer::cleanUp();
  }

  // Replaces any reference already stored under the same identifier; the loops below rely on this
  // to reuse "figure" and "video" for each case.
  void addReference(const std::string& identifier, json reference) {
    viewer.json()["references"][identifier] = std::move(reference);
  }

  // Runs each case against the current references; the node's JSON is printed on failure so the
  // failing case can be found.
  void expectAll(const std::vector<NodeCase>& cases) {
    for (const NodeCase& c : cases) {
      if (c.html) {
        EXPECT_EQ(viewer.renderJSONToHTML(c.node), *c.html) << c.node.dump();
      } else {
        EXPECT_THROW(viewer.renderJSONToHTML(c.node), QVRenderingError) << c.node.dump();
      }
    }
  }

  // Images that miss the archive are asked of the store: an empty one here.
  StoreEnvironment environment;
  // Declared before archive because the archive's path is built from temp.path(); members are
  // constructed in declaration order.
  TempDir temp;
  FixtureDocC archive{temp.path() / "Kit.doccarchive"};
  // Not owned: it refers to the shared viewer and is released through QVXcode12Viewer::cleanUp.
  QVXcode12Viewer& viewer;
};

// ---- variants ----

TEST_F(RenderNodeMedia, LightIsTheFirstVariantThatIsNotDarkAndDarkTheFirstDarkOne) {
  // Light picks the first variant without a "dark" trait and otherwise falls back to the first
  // entry, so [dark] gives index 0 for both. Dark picks the first variant with a "dark" trait and
  // has no fallback. A variant with no traits counts as light, and the match is case-sensitive
  // over string traits only: ["DARK", 3] is not dark.
  const json light = variant("l.png");
  const json dark = variant("d.png", {"1x", "dark"});
  const json darkRetina = variant("d2.png", {"dark", "2x"});
  const json bare = {{"url", "b.png"}};
  struct Case {
    json variants;
    std::optional<size_t> light, dark;  // index of the answer; nullopt: none
  };
  const std::vector<Case> cases = {
      {json::array(), std::nullopt, std::nullopt},
      {json::array({light, dark}), 0, 1},
      {json::array({dark, light}), 1, 0},
      {json::array({dark}), 0, 0},
      {json::array({darkRetina, dark}), 0, 0},
      {json::array({bare, dark}), 0, 1},
      {json::array({{{"url", "x"}, {"traits", json::array({"DARK", 3})}}}), 0, std::nullopt},
  };
  for (const Case& c : cases) {
    auto index = [&](const json* answer) -> std::optional<size_t> {
      if (!answer) return std::nullopt;
      // The answer is turned into an index by pointer difference, which only works because both
      // lookups return a pointer into c.variants itself; a null answer returns before the
      // subtraction.
      return static_cast<size_t>(answer - &c.variants[0]);
    };
    EXPECT_EQ(index(viewer.lightImageVariantInArray(&c.variants)), c.light) << c.variants.dump();
    EXPECT_EQ(index(viewer.darkImageVariantInArray(&c.variants)), c.dark) << c.variants.dump();
  }
  // A null list gives null; a list that is not an array, a string entry, or an entry without a url
  // aborts.
  EXPECT_EQ(viewer.lightImageVariantInArray(nullptr), nullptr);
  EXPECT_EQ(viewer.darkImageVariantInArray(nullptr), nullptr);
  for (const json& bad : {json("l.png"), json::array({"l.png"}), json::array({{{"traits", "dark"}}})}) {
    EXPECT_THROW(viewer.lightImageVariantInArray(&bad), QVRenderingError) << bad.dump();
    EXPECT_THROW(viewer.darkImageVariantInArray(&bad), QVRenderingError) << bad.dump();
  }
}

// ---- images from a DocC archive ----

class RenderNodeDocCImages : public RenderNodeMedia {
 protected:
  // Covers the file kinds a url can reach: light, dark and 2x PNGs, an upper-case JPEG extension,
  // a GIF, an SVG, a name with a space and one with an apostrophe, an empty file, a folder named
  // like an image, a symlink to a file outside the archive, and a relative symlink that stays
  // inside.
  RenderNodeDocCImages() {
    archive.addImage("figure.png", light);
    archive.addImage("figure~dark.png", dark);
    archive.addImage("figure@2x.png", retina);
    archive.addImage("photo.JPEG", tinyJPEG());
    archive.addImage("anim.gif", tinyGIF());
    archive.addImage("diagram.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
    archive.addImage("My Image.png", light);
    archive.addImage("it's.png", light);
    archive.addImage("empty.png", "");
    fs::create_directories(archive.imagesDir() / "folder.png");
    writeFile(temp.path() / "outside.png", light);
    fs::create_symlink(temp.path() / "outside.png", archive.imagesDir() / "link-out.png");
    fs::create_symlink("figure.png", archive.imagesDir() / "link-in.png");
  }

  // The srcset an image of one variant at `url` gets, and whether it is
  // embedded.
  std::string render(const json& variants) {
    // Overwrites the "figure" reference on every call, so each case is rendered alone.
    addReference("figure", imageReference("figure", variants));
    return viewer.renderJSONToHTML(imageNode("figure"));
  }

  // Three PNGs with different bytes, so the expected data URI shows which of the light, dark or
  // retina files was read.
  const std::string light = tinyPNG();
  const std::string dark = pngFile(1, 1, std::string("\0\0\0\xFF", 4));
  const std::string retina = pngFile(2, 2, std::string(16, '\x7F'));
};

// Relative urls are resolved inside the archive's images folder after "." and ".." are folded and
// percent escapes decoded, so "/images/./x/../figure.png" and "My%20Image.png" are read. PNG, JPEG
// and GIF files found there are embedded; every other case falls back to the remote address,
// escaped for a single-quoted attribute.
TEST_F(RenderNodeDocCImages, ImagesOfTheArchiveAreEmbeddedAndOthersPointAtTheAssetsHost) {
  struct Case {
    std::string url;
    std::string srcset;
    bool embedded;
  };
  const std::vector<Case> cases = {
      {"/images/figure.png", dataURI("png", light), true},
      {"images/figure.png", dataURI("png", light), true},
      {"/images/./x/../figure.png", dataURI("png", light), true},
      {"/images/photo.JPEG", dataURI("jpg", tinyJPEG()), true},
      {"/images/anim.gif", dataURI("gif", tinyGIF()), true},
      {"/images/My%20Image.png", dataURI("png", light), true},
      {"/images/it's.png", dataURI("png", light), true},
      {"/images/link-in.png", dataURI("png", light), true},
      // Other types, missing and empty files, folders, and anything outside
      // the archive are never read: the page goes on with the remote address.
      {"/images/diagram.svg", kRemote + "images/diagram.svg", false},
      {"/images/missing.png", kRemote + "images/missing.png", false},
      {"/images/empty.png", kRemote + "images/empty.png", false},
      {"/images/folder.png", kRemote + "images/folder.png", false},
      {"/../outside.png", kRemote + "../outside.png", false},
      {"/../../outside.png", kRemote + "../../outside.png", false},
      {"/images/%2E%2E/%2e%2e/outside.png", kRemote + "images/%2E%2E/%2e%2e/outside.png", false},
      {"/images/link-out.png", kRemote + "images/link-out.png", false},
      {"/images/%00.png", kRemote + "images/%00.png", false},
      {"//example.com/images/figure.png", kRemote + "/example.com/images/figure.png", false},
      {"file:///images/figure.png", kRemote + "file:///images/figure.png", false},
      {"https://docs-assets.developer.apple.com/published/x/figure.png", kRemote + "published/x/figure.png", false},
      // Texts from the page stay inside the attribute.
      {"/images/it's gone.png", kRemote + "images/it&#39;s gone.png", false},
      {"/images/a&b<c>.png", kRemote + "images/a&amp;b&lt;c&gt;.png", false},
  };
  for (const Case& c : cases) {
    // Each case renders a single light variant, so only the url decides the srcset.
    EXPECT_EQ(render(json::array({variant(c.url)})), figure("figure", c.srcset, c.embedded)) << c.url;
  }
  // Store pages never read an archive.
  viewer.setDocCFile(std::nullopt);
  EXPECT_EQ(render(json::array({variant("/images/figure.png")})),
            figure("figure", kRemote + "images/figure.png", false));
}

// On a dark page the dark variant wins when there is one; otherwise the light choice is used. A
// page that is not dark but has only a dark variant shows it through the light fallback to the
// first entry. A 2x variant keeps its density as " 2x" after the source.
TEST_F(RenderNodeDocCImages, DarkPagesShowTheDarkVariantAndRetinaVariantsTheirDensity) {
  const json both = json::array({variant("/images/figure.png"), variant("/images/figure~dark.png", {"1x", "dark"})});
  const json onlyLight = json::array({variant("/images/figure.png")});
  const json onlyDark = json::array({variant("/images/figure~dark.png", {"dark"})});
  const json retinaFirst = json::array({variant("/images/figure@2x.png", {"2x", "light"}), variant("/images/figure.png")});
  const json missingDark =
      json::array({variant("/images/figure.png"), variant("/images/gone~dark.png", {"1x", "dark"})});
  struct Case {
    json variants;
    bool isDark;
    std::string srcset;
    bool embedded = true;
  };
  const std::vector<Case> cases = {
      {both, false, dataURI("png", light)},
      {both, true, dataURI("png", dark)},
      {onlyLight, true, dataURI("png", light)},
      {onlyDark, false, dataURI("png", dark)},
      {retinaFirst, false, dataURI("png", retina) + " 2x"},
      // The dark variant is chosen whether or not its file is there.
      {missingDark, true, kRemote + "images/gone~dark.png", false},
  };
  for (const Case& c : cases) {
    // Set per case; the fixture's destructor puts it back to light.
    QVCommandLineParser::sharedParser().setIsDark(c.isDark);
    EXPECT_EQ(render(c.variants), figure("figure", c.srcset, c.embedded)) << c.variants.dump() << c.isDark;
  }
}

// Width and height are written with six decimals. Numeric strings are read leniently, as "
// 480.5px" gives 480.5. A zero, negative, non-numeric or overflowing value, a null, a missing
// height, or a size that is not an object drops both attributes and the image is still shown.
TEST_F(RenderNodeDocCImages, SizesAltTextIdsCaptionsAndAnchors) {
  const std::string png = dataURI("png", light);
  auto sized = [](json width, json height) {
    json v = variant("/images/figure.png");
    v["size"] = {{"width", width}, {"height", height}};
    return json::array({v});
  };
  struct SizeCase {
    json variants;
    std::string sizeText;
  };
  const std::vector<SizeCase> sizes = {
      {sized(300, 200), "width='300.000000' height='200.000000'"},
      {sized(1.25, 0.5), "width='1.250000' height='0.500000'"},
      {sized("640", " 480.5px"), "width='640.000000' height='480.500000'"},
      {sized(300, 0), ""},
      {sized(-1, 200), ""},
      {sized("abc", 200), ""},
      {sized("1e999", 200), ""},
      {sized(nullptr, nullptr), ""},
      {json::array({{{"url", "/images/figure.png"}, {"size", {{"width", 300}}}}}), ""},
      {json::array({{{"url", "/images/figure.png"}, {"size", "300x200"}}}), ""},
  };
  for (const SizeCase& c : sizes) {
    EXPECT_EQ(render(c.variants), figure("figure", png, true, c.sizeText)) << c.variants.dump();
  }

  // Alt texts and figure ids come from the reference.
  const json one = json::array({variant("/images/figure.png")});
  // A discarded value marks "no alt key at all", apart from an explicit null alt.
  const json absent(json::value_t::discarded);
  struct ReferenceCase {
    std::string identifier;
    json alt;
    std::string html;
  };
  // Alt text escapes quotes and apostrophes but keeps angle brackets. An empty, null or numeric
  // alt writes no attribute. The figure id is what follows the first "media-" in the identifier
  // ("x-media-y-media-z" gives "y-media-z"); otherwise the identifier is used as it is, escaped.
  const std::vector<ReferenceCase> references = {
      {"alt", "A figure", figure("alt", png, true, "", "alt='A figure'")},
      {"alt", "<b>It's \"it\"</b>", figure("alt", png, true, "", "alt='<b>It&#39;s &quot;it&quot;</b>'")},
      {"alt", "", figure("alt", png, true)},
      {"alt", nullptr, figure("alt", png, true)},
      {"alt", 5, figure("alt", png, true)},
      {"media-42", absent, figure("42", png, true)},
      {"x-media-y-media-z", absent, figure("y-media-z", png, true)},
      {"it's", absent, figure("it&#39;s", png, true)},
  };
  for (const ReferenceCase& c : references) {
    json reference = imageReference(c.identifier, one);
    if (!c.alt.is_discarded()) reference["alt"] = c.alt;
    addReference(c.identifier, reference);
    EXPECT_EQ(viewer.renderJSONToHTML(imageNode(c.identifier)), c.html) << reference.dump();
  }

  // The last size case left "figure" with a bad size; this restores a plain one-variant reference
  // for the metadata cases.
  addReference("figure", imageReference("figure", one));
  // Attaches the given metadata object to a fresh image node.
  auto node = [](const std::string& identifier, json metadata) {
    json image = imageNode(identifier);
    image["metadata"] = std::move(metadata);
    return image;
  };
  const std::string abstractHTML = "<span class='text'>Shows the parts.</span>";
  // The caption wraps the abstract in a paragraph inside the caption divs and closes the
  // figcaption; the opening tag and the optional title are added per case.
  const std::string captionText = "<div class='caption-content'><div class='abstract formatted-content'><p>" +
                                  abstractHTML + "</p></div></div></figcaption>";
  // A caption is written only when the abstract is a non-empty array; a title alone writes none,
  // while an empty title next to an abstract aborts. A non-empty anchor adds an escaped named
  // anchor before the figure. An unknown or missing identifier renders nothing.
  expectAll({
      // Captions need abstract entries; the title is optional.
      {node("figure", {{"abstract", json::array({text("Shows the parts.")})}, {"title", "Parts & <pieces>"}}),
       figure("figure", png, true, "", "",
              "<figcaption><strong class='caption-title'>Parts &amp; &lt;pieces&gt;</strong>" + captionText)},
      {node("figure", {{"abstract", json::array({text("Shows the parts.")})}}),
       figure("figure", png, true, "", "", "<figcaption>" + captionText)},
      {node("figure", {{"abstract", json::array()}, {"title", "T"}}), figure("figure", png, true)},
      {node("figure", {{"title", "T"}}), figure("figure", png, true)},
      {node("figure", {{"anchor", "fig-1"}}), "<a name='fig-1'></a>" + figure("figure", png, true)},
      {node("figure", {{"anchor", "x' onclick='y"}}), "<a name='x&#39; onclick=&#39;y'></a>" + figure("figure", png, true)},
      {node("figure", {{"anchor", ""}, {"deviceFrame", "phone"}}), figure("figure", png, true)},
      // Nothing to show.
      {imageNode("nowhere"), ""},
      {{{"type", "image"}}, ""},
      // Broken page data aborts the page.
      {node("figure", {{"abstract", json::array({text("a")})}, {"title", ""}}), std::nullopt},
      {node("figure", {{"abstract", "text"}}), std::nullopt},
  });
  // An empty variant list.
  addReference("empty", imageReference("empty", json::array()));
  // No variants renders nothing, a variant without a url aborts, and variants that are not an
  // array abort.
  EXPECT_EQ(viewer.renderJSONToHTML(imageNode("empty")), "");
  addReference("urlless", imageReference("urlless", json::array({{{"traits", json::array()}}})));
  // The entry has an empty traits list but no url, which aborts like a missing url in the variant
  // lookup.
  EXPECT_THROW(viewer.renderJSONToHTML(imageNode("urlless")), QVRenderingError);
  addReference("listless", imageReference("listless", "figure.png"));
  EXPECT_THROW(viewer.renderJSONToHTML(imageNode("listless")), QVRenderingError);
}

// ---- images from the store ----

TEST(RenderNodeStoreImages, StoreImagesAreEmbeddedOthersAreRemoteAndOtherTypesAbort) {
  // Runs in a fresh process because the store is found through the shared parser's own-path
  // setting, which then stays set for the process. The returned string is compared with the
  // expected answer given after the lambda.
  expectAnswerInFreshProcess(
      [] {
        StoreEnvironment env;
        DocsetLayout docset{env.root() / "Test.docset"};
        fs::create_directories(docset.documentsDir());
        // The program path lies inside the docset whose documents folder receives the store below.
        QVCommandLineParser::sharedParser().setOwnPath(docset.programPath().string());
        // A store with no compression, no topics and no images beyond the two extra records, which
        // are kept out of the map and keyed to match the asset paths used by the references.
        StoreOptions options;
        options.compression = StoreCompression::None;
        options.topics = 0;
        options.images = 0;
        options.fileImage = false;
        auto image = [](const std::string& key, const std::string& bytes) {
          StoreRecord record;
          record.key = key;
          record.bytes = bytes;
          record.inMap = false;
          return record;
        };
        options.extraRecords = {image("io/published/x/figure.png", tinyPNG()),
                                image("io/published/x/chart.svg", "<svg/>")};
        writeStoreFolder(docset.documentsDir(), options);

        // A viewer of its own with no DocC file, so image urls on the assets host are looked up in
        // the store.
        QVXcode12Viewer viewer;
        viewer.setCurrentLanguage("swift");
        viewer.setJson({{"references",
                         {{"stored", imageReference("stored", json::array({variant(kRemote + "published/x/figure.png")}))},
                          {"missing", imageReference("missing", json::array({variant(kRemote + "published/x/no.png")}))},
                          {"svg", imageReference("svg", json::array({variant(kRemote + "published/x/chart.svg")}))}}}});
        std::string answer;
        // An abort is written as "aborted" so that the answer records the outcome of every
        // identifier in order: a stored PNG is embedded, a missing one stays remote, and a stored
        // SVG aborts the page.
        for (const char* identifier : {"stored", "missing", "svg"}) {
          try {
            answer += viewer.renderJSONToHTML(imageNode(identifier)) + "\n";
          } catch (const QVRenderingError&) {
            answer += "aborted\n";
          }
        }
        return answer;
      },
      figure("stored", dataURI("png", tinyPNG()), true) + "\n" +
          figure("missing", kRemote + "published/x/no.png", false) + "\naborted\n");
}

// ---- videos ----

TEST_F(RenderNodeMedia, VideosPlayFromTheWebWithTheirPosterAndCaption) {
  // A video reference with a light variant at url and a dark variant; its poster names an image
  // reference, and the key is left out when poster is nullopt.
  auto video = [](const std::string& url, std::optional<std::string> poster = "poster") {
    json reference = {{"type", "video"},
                      {"identifier", "video"},
                      {"variants", json::array({variant(url), variant("https://v.example/dark.mp4", {"dark"})})}};
    if (poster) reference["poster"] = *poster;
    return reference;
  };
  // The poster image has light and dark variants, so the dark page at the end can show which one
  // is chosen.
  addReference("poster", imageReference("poster", json::array({variant("https://v.example/poster.png"),
                                                               variant("https://v.example/poster~dark.png", {"dark"})})));
  // A poster reference whose only variant has an empty url.
  addReference("unposted", imageReference("unposted", json::array({{{"url", ""}}})));
  const json node = {{"type", "video"}, {"identifier", "video"}};
  // The expected player markup; the poster argument is a whole attribute text, empty when no
  // poster is shown.
  auto player = [](const std::string& poster, const std::string& source, const std::string& caption = "") {
    return "<div class='video-replay-container'><figure><video controls " + poster +
           " playsinline width=920><source src='" + source + "'></video>" + caption + "</figure></div>";
  };
  struct Case {
    json reference;
    json node;
    std::string html;
  };
  // Only absolute http or https sources play, and the scheme is matched without regard to case.
  // The source escapes quotes and apostrophes but keeps ampersands. A poster that resolves to
  // nothing or has an empty url shows no poster, and an abstract in the metadata becomes a centred
  // caption. A reference without a poster key, a relative or non-http source, no usable variant,
  // or an unknown identifier gives no video at all.
  const std::vector<Case> cases = {
      {video("https://v.example/intro.mp4"), node,
       player("poster='https://v.example/poster.png'", "https://v.example/intro.mp4")},
      {video("HTTP://V.EXAMPLE/INTRO.MP4"), node, player("poster='https://v.example/poster.png'", "HTTP://V.EXAMPLE/INTRO.MP4")},
      {video("https://v.example/it's \"here\".mp4?a=1&b=2"), node,
       player("poster='https://v.example/poster.png'", "https://v.example/it&#39;s &quot;here&quot;.mp4?a=1&b=2")},
      // A poster that names nothing, or an empty one, shows none.
      {video("https://v.example/intro.mp4", "nowhere"), node, player("", "https://v.example/intro.mp4")},
      {video("https://v.example/intro.mp4", "unposted"), node, player("", "https://v.example/intro.mp4")},
      {video("https://v.example/intro.mp4"),
       {{"type", "video"}, {"identifier", "video"}, {"metadata", {{"abstract", json::array({text("Watch")})}}}},
       player("poster='https://v.example/poster.png'", "https://v.example/intro.mp4",
              "<figcaption style='text-align:center'><span class='text'>Watch</span></figcaption>")},
      // Without a poster reference, or played from a relative place (a
      // DocC archive's own video is not embedded), there is no video.
      {video("https://v.example/intro.mp4", std::nullopt), node, ""},
      {video("/videos/intro.mp4"), node, ""},
      {video("javascript:alert(1)//http"), node, ""},
      {{{"type", "video"}, {"identifier", "video"}, {"poster", "poster"}, {"variants", json::array()}}, node, ""},
      {{{"type", "video"}, {"identifier", "video"}, {"poster", "poster"}, {"variants", json::array({json::object()})}},
       node, ""},
      {video("https://v.example/intro.mp4"), {{"type", "video"}, {"identifier", "other"}}, ""},
  };
  for (const Case& c : cases) {
    addReference("video", c.reference);
    EXPECT_EQ(viewer.renderJSONToHTML(c.node), c.html) << c.reference.dump();
  }
  // On a dark page both the video source and the poster switch to their dark variants.
  QVCommandLineParser::sharedParser().setIsDark(true);
  addReference("video", video("https://v.example/intro.mp4"));
  EXPECT_EQ(viewer.renderJSONToHTML(node),
            player("poster='https://v.example/poster~dark.png'", "https://v.example/dark.mp4"));
}

// ---- tables ----

json cell(const std::string& value) { return json::array({paragraph(value)}); }
// The HTML a one-paragraph cell renders to.
std::string cellHTML(const std::string& value) { return "<p><span class='text'>" + value + "</span></p>"; }

// Alignments are always set but show up nowhere in the expected tables; extendedData and metadata
// are added only when given.
json table(const std::string& header, json rows, json extendedData = nullptr, json metadata = nullptr) {
  json node = {{"type", "table"}, {"header", header}, {"rows", std::move(rows)}, {"alignments", {"left", "right"}}};
  if (!extendedData.is_null()) node["extendedData"] = std::move(extendedData);
  if (!metadata.is_null()) node["metadata"] = std::move(metadata);
  return node;
}

// header "row" makes the first row header cells, "column" the first column, "both" both of them,
// and "none" none. Spans are keyed "row_column". A cell whose colspan and rowspan are both present
// gets them as attributes in double quotes. A zero or missing size leaves the cell out, while
// later cells keep their column numbers, so 0_2 still finds c. A key for a row that does not exist
// is ignored.
TEST_F(RenderNodeMedia, TablesWriteHeaderCellsAndSpans) {
  const json rows = json::array({json::array({cell("a"), cell("b")}), json::array({cell("c"), cell("d")})});
  auto tableHTML = [](const std::string& body, const std::string& open = "") {
    return "<p>" + open + "<table><tbody>" + body + "</tbody></table></figure></p>";
  };
  const std::string a = cellHTML("a"), b = cellHTML("b"), c = cellHTML("c"), d = cellHTML("d");
  const json three = json::array({json::array({cell("a"), cell("b"), cell("c")})});
  // Each expected table sits in a paragraph; a figure opening appears only when an anchor is
  // given.
  expectAll({
      {table("row", rows), tableHTML("<tr><th>" + a + "</th><th>" + b + "</th></tr><tr><td>" + c + "</td><td>" + d +
                                     "</td></tr>")},
      {table("both", rows), tableHTML("<tr><th>" + a + "</th><th>" + b + "</th></tr><tr><th>" + c + "</th><td>" + d +
                                      "</td></tr>")},
      {table("column", rows), tableHTML("<tr><th>" + a + "</th><td>" + b + "</td></tr><tr><th>" + c + "</th><td>" +
                                        d + "</td></tr>")},
      {table("none", rows), tableHTML("<tr><td>" + a + "</td><td>" + b + "</td></tr><tr><td>" + c + "</td><td>" + d +
                                      "</td></tr>")},
      {{{"type", "table"}, {"rows", json::array({json::array({json::array()})})}},
       tableHTML("<tr><td></td></tr>")},
      {{{"type", "table"}}, tableHTML("")},
      // Spans: the values in double quotes; a cell spanned over (size 0, or
      // a size missing) is left out, and the column number still counts it.
      {table("none", three, {{"0_0", {{"colspan", 2}, {"rowspan", 1}}}, {"0_1", {{"colspan", 0}, {"rowspan", 1}}}}),
       tableHTML("<tr><td colspan=\"2\" rowspan=\"1\">" + a + "</td><td>" + c + "</td></tr>")},
      {table("none", three, {{"0_2", {{"colspan", 1}, {"rowspan", 3}}}}),
       tableHTML("<tr><td>" + a + "</td><td>" + b + "</td><td colspan=\"1\" rowspan=\"3\">" + c + "</td></tr>")},
      {table("none", three, {{"0_1", {{"colspan", 2}}}}), tableHTML("<tr><td>" + a + "</td><td>" + c + "</td></tr>")},
      {table("none", three, {{"0_1", {{"rowspan", 2}}}}), tableHTML("<tr><td>" + a + "</td><td>" + c + "</td></tr>")},
      {table("none", three, {{"0_1", json::object()}}), tableHTML("<tr><td>" + a + "</td><td>" + c + "</td></tr>")},
      {table("none", three, {{"1_0", {{"colspan", 0}, {"rowspan", 0}}}}),
       tableHTML("<tr><td>" + a + "</td><td>" + b + "</td><td>" + c + "</td></tr>")},
      // A header cell left out passes the header on to the next one.
      {table("column", three, {{"0_0", {{"colspan", 0}, {"rowspan", 1}}}}),
       tableHTML("<tr><th>" + b + "</th><td>" + c + "</td></tr>")},
      // Huge spans are held at the integer limits.
      {table("none", json::array({json::array({cell("a")})}), {{"0_0", {{"colspan", 1e30}, {"rowspan", "-99999999999999999999"}}}}),
       tableHTML("<tr><td colspan=\"9223372036854775807\" rowspan=\"-9223372036854775808\">" + a + "</td></tr>")},
      // Captions need title and abstract; a figure needs an anchor.
      {table("none", json::array(), nullptr,
             {{"anchor", "t1"}, {"title", "Sizes & <kinds>"}, {"abstract", json::array({text("All of them.")})}}),
       tableHTML("", "<figure id='t1'><figcaption><strong class='caption-title'>Sizes &amp; &lt;kinds&gt;</strong>"
                     "<div class='caption-content'><div class='abstract formatted-content'><p><span "
                     "class='text'>All of them.</span></p></div></div></figcaption>")},
      {table("none", json::array(), nullptr, {{"title", "T"}}), tableHTML("")},
      {table("none", json::array(), nullptr, {{"anchor", "x' onclick='y"}}),
       tableHTML("", "<figure id='x&#39; onclick=&#39;y'>")},
      {table("none", json::array(), nullptr, {{"anchor", ""}}), tableHTML("")},
      // Broken tables abort the page.
      {table("none", json::array(), nullptr, {{"title", ""}, {"abstract", json::array()}}), std::nullopt},
      {table("none", json::array({"row"})), std::nullopt},
      {table("none", json::object()), std::nullopt},
      {table("none", three, {{"0_0", "2"}}), std::nullopt},
      {table("none", three, {{"0_0", {{"colspan", nullptr}, {"rowspan", 1}}}}), std::nullopt},
  });
}

// ---- rows ----

TEST_F(RenderNodeMedia, RowsWriteTheirSizedColumns) {
  // numberOfColumns is truncated to an integer (2.7 gives 2) and saturates at the int64 limit.
  // Zero, negative or missing counts render nothing. Columns with size 0 or no size are left out,
  // a string size is parsed, and columns that are not an array, or entries that are not objects,
  // abort the page.
  auto row = [](json count, json columns) {
    return json{{"type", "row"}, {"numberOfColumns", count}, {"columns", columns}};
  };
  const json columns = json::array({{{"size", 2}, {"content", json::array({paragraph("wide")})}},
                                    {{"size", 0}, {"content", json::array({paragraph("none")})}},
                                    {{"content", json::array({paragraph("unsized")})}},
                                    {{"size", "1"}, {"content", json::array({paragraph("narrow")})}}});
  expectAll({
      {row(3, columns),
       "<div class='row with-columns' style='--col-count-large: 3; --col-count-small: 1;'><div class='column' "
       "style='--col-span: 2;'><p><span class='text'>wide</span></p></div><div class='column' style='--col-span: "
       "1;'><p><span class='text'>narrow</span></p></div></div>"},
      {row(2.7, json::array()), "<div class='row with-columns' style='--col-count-large: 2; --col-count-small: 1;'></div>"},
      {row(0, columns), ""},
      {row(-4, columns), ""},
      {{{"type", "row"}}, ""},
      {row(1e300, json::array()),
       "<div class='row with-columns' style='--col-count-large: 9223372036854775807; --col-count-small: 1;'></div>"},
      {row(1, "columns"), std::nullopt},
      {row(1, json::array({3})), std::nullopt},
  });
}

// ---- tab navigators ----

json tab(const std::string& title, json content = json::array()) {
  // A tab entry with a title and its content nodes, empty by default.
  return {{"title", title}, {"content", std::move(content)}};
}
json tabNavigator(json tabs) { return {{"type", "tabNavigator"}, {"tabs", std::move(tabs)}}; }

TEST_F(RenderNodeMedia, TabNavigatorsNumberTheirGroupsAndTabsFromTheSharedCounters) {
  // The counters are static and shared by every viewer. The group counter holds the last group
  // used, so this navigator takes group 5. The tab counter holds the next id to hand out, so the
  // tabs take 7 and 8 and leave it at 9.
  QVXcode12Viewer::setLastTabGroupID(4);
  QVXcode12Viewer::setLastTabID(7);
  EXPECT_EQ(viewer.renderJSONToHTML(tabNavigator(json::array({tab("Swift & more", json::array({paragraph("S")})),
                                                              tab("Objective-C", json::array({paragraph("O")}))}))),
            "<div class='tabNavigator'><input type='radio' name='tabs5' id='tab7' checked='checked'><input "
            "type='radio' name='tabs5' id='tab8' ><ul class='nav nav-tabs tabs'><li class='nav-item' "
            "id='tabItem7'><label for='tab7'>Swift &amp; more</label></li><li class='nav-item' id='tabItem8'><label "
            "for='tab8'>Objective-C</label></li></ul><div class='tab-content'><div class='tab-pane tab active' "
            "id='tab7'><p><span class='text'>S</span></p></div><div class='tab-pane tab ' id='tab8'><p><span "
            "class='text'>O</span></p></div></div></div>");
  EXPECT_EQ(QVXcode12Viewer::lastTabGroupID(), 5);
  EXPECT_EQ(QVXcode12Viewer::lastTabID(), 9);

  // No tabs: a group of its own and no ids.
  EXPECT_EQ(viewer.renderJSONToHTML(tabNavigator(json::array())),
            "<div class='tabNavigator'><ul class='nav nav-tabs tabs'></ul><div class='tab-content'></div></div>");
  // An empty navigator still takes a group number (6) but no tab id.
  EXPECT_EQ(QVXcode12Viewer::lastTabGroupID(), 6);
  EXPECT_EQ(QVXcode12Viewer::lastTabID(), 9);

  // A failing navigator has taken its group but no ids.
  for (const json& broken : {json{{"type", "tabNavigator"}}, tabNavigator("tabs"), tabNavigator(json::object()),
                             tabNavigator(json::array({tab("A"), {{"content", json::array()}}})),
                             tabNavigator(json::array({tab("A"), tab("")})), tabNavigator(json::array({"A"})),
                             tabNavigator(json::array({tab("A", json::array({"not a node"}))}))}) {
    const int64_t group = QVXcode12Viewer::lastTabGroupID();
    EXPECT_THROW(viewer.renderJSONToHTML(broken), QVRenderingError) << broken.dump();
    EXPECT_LE(QVXcode12Viewer::lastTabGroupID(), group + 1) << broken.dump();
    EXPECT_EQ(QVXcode12Viewer::lastTabID(), 9) << broken.dump();
  }

  // Counters at their limit are held there.
  QVXcode12Viewer::setLastTabGroupID(INT64_MAX);
  QVXcode12Viewer::setLastTabID(INT64_MAX - 1);
  const std::string limited = viewer.renderJSONToHTML(tabNavigator(json::array({tab("A"), tab("B"), tab("C")})));
  EXPECT_NE(limited.find("name='tabs9223372036854775807' id='tab9223372036854775806' checked"), std::string::npos);
  EXPECT_NE(limited.find("id='tabItem9223372036854775807'"), std::string::npos);
  EXPECT_EQ(QVXcode12Viewer::lastTabID(), INT64_MAX);
}

// The outer navigator reserves its own tab ids before rendering its content, so a navigator nested
// in a tab is numbered after its owner and before any navigator that follows. Starting from group
// 0 and tab 1, the nested one gets group 2 and ids 3 and 4.
TEST_F(RenderNodeMedia, ANavigatorInsideATabNumbersItsTabsAfterItsOwner) {
  QVXcode12Viewer::setLastTabGroupID(0);
  QVXcode12Viewer::setLastTabID(1);
  const json inner = tabNavigator(json::array({tab("In 1"), tab("In 2")}));
  const std::string html =
      viewer.renderJSONToHTML(json::array({tabNavigator(json::array({tab("Out 1", json::array({inner})), tab("Out 2")})),
                                           tabNavigator(json::array({tab("After")}))}));
  // Outer: group 1, ids 1-2; inner: group 2, ids 3-4; the one after: group 3, id 5.
  for (const char* expected :
       {"<input type='radio' name='tabs1' id='tab1' checked='checked'><input type='radio' name='tabs1' id='tab2' >",
        "<div class='tab-pane tab active' id='tab1'><div class='tabNavigator'><input type='radio' name='tabs2' "
        "id='tab3' checked='checked'><input type='radio' name='tabs2' id='tab4' >",
        "<label for='tab4'>In 2</label>", "<div class='tab-pane tab ' id='tab2'></div>",
        "<input type='radio' name='tabs3' id='tab5' checked='checked'>"}) {
    EXPECT_NE(html.find(expected), std::string::npos) << expected << "\n" << html;
  }
  EXPECT_EQ(QVXcode12Viewer::lastTabGroupID(), 3);
  EXPECT_EQ(QVXcode12Viewer::lastTabID(), 6);
}

// In a fresh process the first navigator gets group 1 and tab 1, so the counters start at 0 and 1.
// After resetlastTabGroupID the next navigator gets group 1 again, but its tab ids start from 0
// (tab0, tab1), not from 1.
TEST(RenderNodeTabNavigators, AFreshProcessNumbersTwoNavigatorsFromOne) {
  expectAnswerInFreshProcess(
      [] {
        QVXcode12Viewer viewer;
        viewer.setJson(json::object());
        std::string ids;
        auto collect = [&ids](const std::string& html) {
          // Collects each radio input's group and id in page order, one pair per line.
          const std::regex input("name='(tabs[0-9]+)' id='(tab[0-9]+)'");
          for (std::sregex_iterator it(html.begin(), html.end(), input), end; it != end; ++it) {
            ids += (*it)[1].str() + " " + (*it)[2].str() + "\n";
          }
        };
        const json page = json::array({tabNavigator(json::array({tab("A"), tab("B"), tab("C")})),
                                       tabNavigator(json::array({tab("D"), tab("E")}))});
        collect(viewer.renderJSONToHTML(page));
        viewer.resetlastTabGroupID();
        collect(viewer.renderJSONToHTML(page[1]));
        return ids;
      },
      "tabs1 tab1\ntabs1 tab2\ntabs1 tab3\ntabs2 tab4\ntabs2 tab5\ntabs1 tab0\ntabs1 tab1\n");
}

// ---- links, mentions and the small nodes ----

TEST_F(RenderNodeMedia, LinkBlocksMentionsBreaksAndScripts) {
  // Guide is an article with an abstract and Widget is a symbol with declaration fragments, so
  // both link styles are covered.
  const std::string guide = "doc://Kit/documentation/Kit/Guide";
  const std::string widget = "doc://Kit/documentation/Kit/Widget";
  addReference(guide, {{"type", "topic"},
                       {"kind", "article"},
                       {"role", "article"},
                       {"title", "Guide"},
                       {"url", "/documentation/kit/guide"},
                       {"abstract", json::array({text("Read <me>.")})}});
  addReference(widget, {{"type", "topic"},
                        {"kind", "symbol"},
                        {"title", "Widget"},
                        {"url", "/documentation/kit/widget"},
                        {"fragments", json::array({{{"kind", "text"}, {"text", "struct Widget"}}})}});
  // Stored only under the documentation prefix, so a bare "documentation/kit/page" finds it in
  // mentions but not in link blocks.
  addReference("doc://com.apple.documentation/documentation/kit/page",
               {{"type", "topic"}, {"kind", "article"}, {"title", "Page"}, {"url", "/documentation/kit/page"}});
  // Topic links point at the viewer's own scheme: the percent-escaped base path, then docc_file
  // relative to the current page's folder ("kit/" for kit/page.json) with the last url component
  // and ".json", then the current language.
  const std::string hrefBase = "quor-apple-api://load?base_path=" +
                               QVString::stringByAddingPercentEscapes(archive.docsetPath().string()) + "&docc_file=kit/";
  const std::string guideLink = "<a class='symbol-name ' href='" + hrefBase + "guide.json&language=swift'>Guide</a>";
  // A detailed grid writes an article with its escaped abstract and a symbol with its fragments as
  // plain text. Items that resolve to nothing or are not strings are skipped. Mentions list
  // articles by title and symbols as code, and render nothing when no item resolves. Items or
  // mentions that are not arrays abort, as does inline content that is not an array.
  expectAll({
      {{{"type", "links"}, {"style", "detailedGrid"}, {"items", json::array({guide, "doc://missing", widget, 7})}},
       "<div class='links-block'><div class='link-block topic-link-block'>" + guideLink +
           "<div><p><span class='text'>Read &lt;me&gt;.</span></p></div></div><div class='link-block "
           "topic-link-block'><a class='symbol-name ' href='" +
           hrefBase + "widget.json&language=swift'><span class='text'>struct Widget</span></a></div></div>"},
      {{{"type", "links"}}, "<div class='links-block'></div>"},
      // Links look their references up exactly; mentions also under the
      // documentation prefix.
      {{{"type", "links"}, {"items", json::array({"documentation/kit/page"})}}, "<div class='links-block'></div>"},
      {{{"kind", "mentions"}, {"mentions", json::array({"doc://missing", guide, "documentation/kit/page", widget})}},
       "<section id='mentioned-in' class='section'><h2>Mentioned in</h2><ul class='task-relationships-list'><li>" +
           guideLink + "</li><li><a class='symbol-name ' href='" + hrefBase +
           "page.json&language=swift'>Page</a></li><li><a class='symbol-name ' href='" + hrefBase +
           "widget.json&language=swift'><code>Widget</code></a></li></ul></section>"},
      {{{"kind", "mentions"}, {"mentions", json::array({"doc://missing", 3})}}, ""},
      {{{"kind", "mentions"}}, ""},
      {{{"type", "links"}, {"items", guide}}, std::nullopt},
      {{{"kind", "mentions"}, {"mentions", guide}}, std::nullopt},
      {{{"type", "thematicBreak"}}, "<hr>"},
      {{{"type", "superscript"}, {"inlineContent", json::array({text("2"), text("<")})}},
       "<sup><span class='text'>2</span><span class='text'>&lt;</span></sup>"},
      {{{"type", "subscript"}, {"inlineContent", json::array({text("i")})}}, "<sub><span class='text'>i</span></sub>"},
      {{{"type", "subscript"}}, "<sub></sub>"},
      {{{"type", "superscript"}, {"inlineContent", "2"}}, std::nullopt},
  });
}

}  // namespace
