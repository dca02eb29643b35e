// The view command with render-node pages, run as the host runs the program.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/FixtureDocC.h"
#include "fixtures/FixtureStore.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVString.h"
#include "render/QVPageRenderer.h"
#include "render/classic/QVViewerHelper.h"

using nlohmann::json;
using namespace vantel::test;

namespace {

// Builds the exact error page the render-node renderer prints: the compiled-in minimal style sheet
// inlined in the head, the given body, and a closing newline.
std::string errorPage(const std::string& body) {
  return "<html><head><title>Error</title><style>" + std::string(QVViewerHelper::minimalCSS()) +
         "</style></head><body>" + body + "</body></html>\n";
}

// Google Test builds a fresh fixture for every test, so each test gets its own home folder.
class ViewRenderNodePage : public testing::Test {
 protected:
  // A home folder of the run's own, and no xcode-select stand-in.
  RunResult view(const std::string& url) {
    return runTool({"--view", "--url", url}, {"HOME=" + home.path().string(), "DEVELOPER_DIR"});
  }

  // The home folder the run sees; tests that need an Xcode store build it inside this folder.
  TempDir home;
};

// A missing DocC file still writes a whole 404 page to standard output and exits 0 with nothing on
// standard error. The shown path swaps the docset component of base_path for data/documentation
// and appends docc_file: "/nonexistent/A.docset" with "a.json" becomes
// "/nonexistent/data/documentation/a.json".
TEST_F(ViewRenderNodePage, AMissingDocCFileIsA404PageWithStatusZero) {
  const RunResult run = view("quor-apple-api://load?base_path=/nonexistent/A.docset&docc_file=a.json&language=swift");
  EXPECT_EQ(run.out, errorPage("<div class='container' style='margin-top:20px'><h3>Error: 404 Not Found</h3><p>The "
                               "DocC file could not be loaded: /nonexistent/data/documentation/a.json.</p></div>"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);

  // The path is shown as text.
  const RunResult markup = view("quor-apple-api://load?base_path=/nonexistent/A.docset&docc_file=%3Cb%3E.json");
  EXPECT_NE(markup.out.find("could not be loaded: /nonexistent/data/documentation/&lt;b&gt;.json.</p>"),
            std::string::npos)
      << markup.out;
  EXPECT_EQ(markup.out.find("<b>"), std::string::npos);
  EXPECT_EQ(markup.status, 0);

  // "docc_file=" in any case chooses this renderer without a store.
  const RunResult upper = view("quor-apple-api://load?base_path=/nonexistent/A.docset&Docc_File=a.json#frag");
  EXPECT_NE(upper.out.find("could not be loaded: /nonexistent/data/documentation.</p>"), std::string::npos)
      << upper.out;
  EXPECT_EQ(upper.status, 0);
}

// A "copy" operation in a variant override's patch is not one the renderer knows: instead of an
// HTML page the run prints a single error line and exits 1.
TEST_F(ViewRenderNodePage, AnUnknownPatchOperationEndsTheViewWithStatusOne) {
  TempDir temp;
  FixtureDocC archive(temp.path() / "Kit.doccarchive");
  json page = symbolPage("Kit", "Kit/Widget", "Widget", "struct", "Structure");
  page["variantOverrides"] = json::parse(R"([{"traits": [{"interfaceLanguage": "occ"}],
      "patch": [{"op": "copy", "path": "/metadata/title", "from": "/kind"}]}])");
  archive.addPage("kit/widget.json", page);
  // The override's trait names "occ", so the page is requested in that language for the patch to
  // apply.
  const RunResult run = view(archive.viewURL("kit/widget.json", "occ"));
  EXPECT_EQ(run.out, "Error: Encountered unknown patch operation.\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
}

TEST_F(ViewRenderNodePage, HostileArchiveDataGivesAWholePage) {
  TempDir temp;
  FixtureDocC archive(temp.path() / "Kit.doccarchive");
  // A NUL in page text, where the host reads lines of text, and in the
  // docset's Info.plist, which the property list library cannot read.
  archive.addPage("kit/widget.json", symbolPage("Kit", "Kit/Widget", std::string("A\0B", 3), "struct", "Structure"));
  std::string info =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key><string>Pkg : Kit</string>"
      "</dict></plist>";
  // Puts a NUL in the docset name, right after its first letter.
  info[info.find("Pkg") + 1] = '\0';
  writeFile(archive.docsetPath() / "Contents/Info.plist", info);
  const RunResult run = view(archive.viewURL("kit/widget.json"));
  // Neither NUL reaches the output: the one in the title is shown as U+FFFD between "A" and "B",
  // and the page still ends with its closing tags and two newlines.
  EXPECT_EQ(run.out.find('\0'), std::string::npos);
  EXPECT_NE(run.out.find("<span class='pagetitle-name'>A\uFFFDB</span>"), std::string::npos) << run.out;
  EXPECT_TRUE(run.out.ends_with("</body></html>\n\n")) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

TEST_F(ViewRenderNodePage, TextsThatAreNoUTF8ShowTheReplacementCharacter) {
  TempDir temp;
  FixtureDocC archive(temp.path() / "Kit.doccarchive");
  json page = symbolPage("Kit", "Kit/Widget", "Widget", "struct", "Structure");
  // Adds a reference entry for the Kit module page to the widget page.
  page["references"][doccIdentifier("Kit", "Kit")] = {{"title", "Kit"}, {"type", "topic"}, {"kind", "symbol"},
                                                       {"url", "/documentation/kit"}};
  archive.addPage("kit/widget.json", page);
  // The docset's name, which no parser checks, in the title and before the
  // first crumb.
  writeFile(archive.docsetPath() / "Contents/Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>CFBundleName</key>"
            "<string>\xFF\xFE\xC0\xAF : Kit</string></dict></plist>");
  // Each of the four bytes in the docset name becomes its own replacement character.
  const std::string shown = "\uFFFD\uFFFD\uFFFD\uFFFD";
  const RunResult run = view(archive.viewURL("kit/widget.json"));
  // The whole output must be valid UTF-8, and the replaced name appears both in the title after
  // the page name and in the first crumb link.
  EXPECT_TRUE(QVString::isValidUTF8(run.out)) << run.out;
  EXPECT_NE(run.out.find("<title>Widget (" + shown + ")</title>"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("class='localnav-menu-link'>" + shown + " : Kit</a>"), std::string::npos) << run.out;
  EXPECT_EQ(run.status, 0);
}

// Valid UTF-8 of one to four bytes passes unchanged; each NUL and each byte of an invalid sequence
// becomes one U+FFFD. For "\xF0\0" the lead byte and the NUL give two replacement characters.
TEST(PageTextForOutput, NulsAndBytesThatAreNoUTF8BecomeTheReplacementCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain <p>", "plain <p>"},
      {"\u00E9\u20AC\U0001F600", "\u00E9\u20AC\U0001F600"},
      {std::string("\0a\0\0b\0", 6), "\uFFFDa\uFFFD\uFFFDb\uFFFD"},
      {"\xFF\xFE\xC0\xAF", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      // Each byte of a sequence cut short, overlong, a surrogate or past
      // U+10FFFF stands for itself; markup behind it stays markup.
      {"a\xE2\x82<b>", "a\uFFFD\uFFFD<b>"},
      {"\xC1\xBF", "\uFFFD\uFFFD"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80'", "\uFFFD\uFFFD\uFFFD\uFFFD'"},
      {std::string("\xF0\0", 2), "\uFFFD\uFFFD"},
  };
  for (const auto& [page, shown] : cases) EXPECT_EQ(QVPageRenderer::pageTextForOutput(page), shown) << page;
}

// With an Xcode 15 store under the home folder, an empty or absent request_key gives a 404 page
// saying the key does not exist, and a well-formed key for a page the store lacks says the
// metadata does not exist; every run exits 0.
TEST_F(ViewRenderNodePage, AStoreOfXcode15AnswersWithoutARequestKey) {
  FixtureXcode::build(home.path() / "Applications/Xcode.app", XcodeOptions::xcode15());
  for (const char* url : {"quor-apple-api://load?request_key=&language=swift", "quor-apple-api://load?language=occ"}) {
    const RunResult run = view(url);
    EXPECT_EQ(run.out, errorPage("<div class='container' style='margin-top:20px'><h3>Error: 404 Not Found</h3><p>"
                                 "Request key does not exist in Xcode's database.</p></div>"))
        << url;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
  const RunResult missing = view("quor-apple-api://load?request_key=ls/documentation/kit/nowhere&language=swift");
  EXPECT_NE(missing.out.find("<p>Metadata does not exist in Xcode's database."), std::string::npos) << missing.out;
  EXPECT_EQ(missing.status, 0);
}

}  // namespace
