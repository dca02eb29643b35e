// Where classic links point: symbol links, local file names for the self-test
// and the export, and the local copy of the vendor's old documentation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/ClassicFixture.h"
#include "foundation/QVRenderingError.h"
#include "render/classic/QVViewer.h"
#include "render/nodes/QVXcode12Viewer.h"

namespace {

namespace fs = std::filesystem;
using vantel::test::ClassicFixture;
using vantel::test::TempDir;

using Text = std::optional<std::string>;

// Normal sets neither of the viewer's two flags, Testing only the testing flag, Dumping only the
// dumping flag.
enum class Mode { Normal, Testing, Dumping };

// A new viewer is made for each call of viewer(), so flags set for one case never carry over to
// the next.
class ClassicLinks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ClassicFixture::inProcess(); }
  // QVViewer's static cleanup follows each test, including the one below that changes the shared
  // classic viewer.
  void TearDown() override { QVViewer::cleanUp(); }

  // Assigning the new viewer destroys the one returned before, so a reference from an earlier call
  // must not outlive the next call.
  QVViewer& viewer(Mode mode) {
    viewer_ = std::make_unique<QVViewer>();
    viewer_->setIsTesting(mode == Mode::Testing);
    viewer_->setIsDumping(mode == Mode::Dumping);
    return *viewer_;
  }

  std::unique_ptr<QVViewer> viewer_;
};

// In Normal mode the quor-apple-api link is expected, in Testing and Dumping the local file name.
// A request key wins, so in the first case topic 201 and hash x appear in neither link.
TEST_F(ClassicLinks, SymbolLinks) {
  struct Case {
    Text topicId, containerId, requestKey, language, hash;
    std::string normal;  // the link in normal rendering
    std::string local;   // in test and dump modes
  };
  // With a container and no key, the link goes to the container's page and the member id 201
  // replaces hash x as the anchor; unknown topic 12345 maps locally to 404.html.
  const std::vector<Case> cases = {
      {"201", std::nullopt, "ls/documentation/fixturekit/widget/1000201-draw", "swift", "x",
       "quor-apple-api://load?request_key=ls/documentation/fixturekit/widget/1000201-draw",
       "ls/documentation/fixturekit/widget/1000201-draw.html"},
      // A member on its container's page, at the anchor of its own id.
      {"201", "200", std::nullopt, "swift", "x", "quor-apple-api://load?topic_id=200&language=swift#201",
       "ls/documentation/fixturekit/widget.html#201"},
      {"200", std::nullopt, std::nullopt, "occ", "part", "quor-apple-api://load?topic_id=200&language=occ#part",
       "lc/documentation/fixturekit/widget.html#part"},
      {"700", std::nullopt, std::nullopt, "swift", std::nullopt, "quor-apple-api://load?topic_id=700&language=swift",
       "lc/documentation/fixturekit/1000700-fkwidgetregister.html"},
      {"12345", std::nullopt, std::nullopt, "swift", std::nullopt,
       "quor-apple-api://load?topic_id=12345&language=swift", "404.html"},
      // Keys and ids go in as they are.
      {"1&2", std::nullopt, "ls/a b#c", "swift", std::nullopt, "quor-apple-api://load?request_key=ls/a b#c",
       "ls/a b.html#c"},
  };
  for (Mode mode : {Mode::Normal, Mode::Testing, Mode::Dumping}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.normal + (mode == Mode::Normal ? " normal" : " local"));
      EXPECT_EQ(viewer(mode).makeQuorLink(c.topicId, c.containerId, c.requestKey, c.language, c.hash),
                mode == Mode::Normal ? c.normal : c.local);
    }
  }
}

// A symbol the shared renderer previews gets the anchor #quor_<id>, whatever its key or container;
// others keep their file name. The ids come from whichever renderer the shared classic viewer
// hands over to.
TEST_F(ClassicLinks, SymbolsPreviewedOnTheSharedRenderersPageStayOnThePage) {
  // Marked on the shared classic viewer, not on the test viewer, so the answer must come from the
  // shared one.
  QVViewer::sharedClassicViewer().mutablePreviewedSymbolIds() = {"201"};
  QVViewer& links = viewer(Mode::Testing);
  EXPECT_EQ(links.makeQuorLink("201", "200", "ls/x", "swift", std::nullopt), "#quor_201");
  EXPECT_EQ(links.makeQuorLink("202", std::nullopt, "ls/x", "swift", std::nullopt), "ls/x.html");

  // Handed over to another renderer, its previews count.
  struct OtherRenderer : QVViewer {
    std::set<std::string> previewed = {"202"};
    const std::set<std::string>& previewedSymbolIds() const override { return previewed; }
  } other;
  // After the hand-over sharedViewer returns this renderer, and its ids, not the classic viewer's,
  // decide the anchors.
  QVViewer::sharedClassicViewer().setXcode12Viewer(&other);
  EXPECT_EQ(&QVViewer::sharedViewer(), static_cast<QVPageRenderer*>(&other));
  EXPECT_EQ(links.makeQuorLink("202", std::nullopt, "ls/x", "swift", std::nullopt), "#quor_202");
  EXPECT_EQ(links.makeQuorLink("201", std::nullopt, "ls/x", "swift", std::nullopt), "ls/x.html");
  // The render-node renderer previews by identifier, never by topic id.
  QVViewer::sharedClassicViewer().setXcode12Viewer(&QVXcode12Viewer::sharedViewer());
  EXPECT_EQ(links.makeQuorLink("201", std::nullopt, "ls/x", "swift", std::nullopt), "ls/x.html");
}

// Normal mode returns each link unchanged; the other modes map it to a file name. An empty
// trailing anchor is dropped, everything after the first # is kept, language is ignored beside a
// request key, and an empty request key falls back to the topic id.
TEST_F(ClassicLinks, LocalFileNamesForTheSelfTestAndTheExport) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"quor-apple-api://load?request_key=ls/documentation/foundation#x", "ls/documentation/foundation.html#x"},
      {"quor-apple-api://load?request_key=ls/documentation/foundation#", "ls/documentation/foundation.html"},
      {"quor-apple-api://load?request_key=ls/a&language=occ#x#y", "ls/a.html#x#y"},
      {"quor-apple-api://load?topic_id=200&language=swift#201", "ls/documentation/fixturekit/widget.html#201"},
      {"quor-apple-api://load?topic_id=700&language=swift", "lc/documentation/fixturekit/1000700-fkwidgetregister.html"},
      {"quor-apple-api://load?topic_id=12345&language=swift&usr=c%3Aobjc%28cs%29FKWidget",
       "ls/documentation/fixturekit/widget.html"},
      {"quor-apple-api://load?topic_id=12345&language=occ", "404.html"},
      {"quor-apple-api://load?request_key=&topic_id=201&language=swift",
       "ls/documentation/fixturekit/widget/1000201-draw.html"},
  };
  for (Mode mode : {Mode::Normal, Mode::Testing, Mode::Dumping}) {
    for (const auto& [link, local] : cases) {
      SCOPED_TRACE(link);
      EXPECT_EQ(viewer(mode).convertQuorLinkToLocalDumpIfAppropriate(link), mode == Mode::Normal ? link : local);
    }
  }
  // Unusable links: another scheme, a command other than load, an id without language, a language
  // without id, an empty id. Normal passes them through; Testing throws.
  for (const char* link : {"https://developer.apple.com/", "quor-apple-api://x?request_key=ls/a",
                           "quor-apple-api://load?topic_id=200", "quor-apple-api://load?language=swift",
                           "quor-apple-api://load?topic_id=&language=swift"}) {
    EXPECT_EQ(viewer(Mode::Normal).convertQuorLinkToLocalDumpIfAppropriate(link), link);
    EXPECT_THROW(viewer(Mode::Testing).convertQuorLinkToLocalDumpIfAppropriate(link), QVRenderingError) << link;
  }
}

// A home folder of its own, with the vendor's old documentation installed.
class OnlineLinks : public ClassicLinks {
 protected:
  // HOME moves to a new temporary folder before the test body builds a viewer, so the local copy
  // is looked up only where the test places files.
  OnlineLinks() {
    if (const char* home = std::getenv("HOME")) savedHome_ = home;
    setenv("HOME", home_.path().c_str(), 1);
    documents_ = home_.path() /
                 "Library/Developer/Shared/Documentation/DocSets/com.apple.adc.documentation.docset/Contents/Resources/"
                 "Documents";
    place("documentation/Guide/Intro.html");
  }
  ~OnlineLinks() override {
    if (savedHome_) setenv("HOME", savedHome_->c_str(), 1);
  }

  // Writes a minimal page below the Documents folder, so that path counts as present in the local
  // copy.
  void place(const std::string& relative) { vantel::test::writeFile(documents_ / relative, "<html></html>"); }
  // hack asks for the script bridge rather than the bare file URL when the file is found.
  std::optional<std::string> local(const std::string& url, bool hack, Mode mode = Mode::Normal) {
    return viewer(mode).tryToMakeOnlineURLLocal(url, hack);
  }

  TempDir home_;
  std::optional<std::string> savedHome_;
  fs::path documents_;
};

TEST_F(OnlineLinks, RedirectsToTheLocalCopyWhenItIsThere) {
  const std::string redirect = "https://developer.apple.com/library/archive/redirect/xcode/content/1189/";
  const std::string file = "file://" + documents_.string() + "/documentation/Guide/Intro.html";
  // The href value closes at the quote after #, and onclick opens the file URL through the page
  // script, then returns false so the link itself is not followed.
  const std::string bridge = "#' onclick='window.quor.jsGoToURL_(\"" + file + "#//apple_ref/doc/uid/TP1\"); return false;";
  struct Case {
    std::string url;
    bool hack;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {redirect + "documentation/Guide/Intro.html", false, file},
      {redirect + "documentation/Guide/Intro.html#", false, file},
      {redirect + "documentation/Guide/Intro.html#//apple_ref/doc/uid/TP1", false, file + "#//apple_ref/doc/uid/TP1"},
      {redirect + "documentation/Guide/Intro.html#//apple_ref/doc/uid/TP1", true, bridge},
      {"HTTP://DEVELOPER.APPLE.COM/library/REDIRECT/content/1189/documentation//Guide/./Intro.html", false, file},
      // Not there, not a redirect, not the vendor: as it was.
      {redirect + "documentation/Guide/Missing.html", true, redirect + "documentation/Guide/Missing.html"},
      {"https://developer.apple.com/documentation/Guide/Intro.html", true,
       "https://developer.apple.com/documentation/Guide/Intro.html"},
      {"https://example.com/redirect/content/1189/documentation/Guide/Intro.html", false,
       "https://example.com/redirect/content/1189/documentation/Guide/Intro.html"},
      {"ftp://developer.apple.com/redirect/content/1189/documentation/Guide/Intro.html", false,
       "ftp://developer.apple.com/redirect/content/1189/documentation/Guide/Intro.html"},
      {"#anchor", true, "#anchor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(local(c.url, c.hack), c.answer);
  }
  EXPECT_EQ(viewer(Mode::Normal).tryToMakeOnlineURLLocal(std::nullopt, true), std::nullopt);
  // The export keeps online links online; the self-test does not.
  EXPECT_EQ(local(redirect + "documentation/Guide/Intro.html", true, Mode::Dumping),
            redirect + "documentation/Guide/Intro.html");
  EXPECT_EQ(local(redirect + "documentation/Guide/Intro.html", false, Mode::Testing), file);
  // A redirect must say where in the old documentation it leads.
  EXPECT_THROW(local("https://developer.apple.com/redirect/documentation/Guide/Intro.html", false), QVRenderingError);
  // Dumping returns the same kind of URL unchanged instead of throwing.
  EXPECT_EQ(local("https://developer.apple.com/redirect/documentation/x.html", false, Mode::Dumping),
            "https://developer.apple.com/redirect/documentation/x.html");
}

// Targets outside documents_ count as missing, even where a real file sits there: .. climbing out,
// a sibling whose name only begins with Documents, and paths holding a NUL byte.
TEST_F(OnlineLinks, PathsThatLeaveTheLocalCopyCountAsMissing) {
  const std::string redirect = "https://developer.apple.com/redirect/content/1189";
  // Real files outside the folder, so a lookup that left it would find something and change the
  // answer.
  vantel::test::writeFile(home_.path() / "secret.txt", "secret");
  vantel::test::writeFile(documents_.parent_path() / "Documents2/x.html", "beside");
  place("documentation/index.html");
  const std::vector<std::string> paths = {
      "/../../../../../../../../../secret.txt",
      "/documentation/../../../../../../../../../../secret.txt",
      "/../Documents2/x.html",
      "/../../../../../../../../../../../../../../../../etc/passwd",
      std::string("/documentation") + '\0' + "/../../../../../../../../../secret.txt",
      std::string("/documentation/index.html") + '\0' + ".pdf",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // hack is set, yet a missing file gets the URL back, not a bridge.
    EXPECT_EQ(local(redirect + path, true), redirect + path);
  }
  // Staying inside is fine, however it is spelt.
  EXPECT_EQ(local(redirect + "/x/../documentation/index.html", false),
            "file://" + documents_.string() + "/documentation/index.html");
}

// Quotes, <, &, the backslash and the tab come back percent-encoded, ' as %27 and the tab as %09,
// while spaces stay; the bridge carries that same URL.
TEST_F(OnlineLinks, FileURLsCannotLeaveTheScriptString) {
  const std::string name = "it's \"a\" <b> & c\\d\te.html";
  place("documentation/" + name);
  const std::string url = "https://developer.apple.com/redirect/content/1189/documentation/" + name + "#'x\"";
  const std::string escaped =
      "file://" + documents_.string() + "/documentation/it%27s %22a%22 %3Cb%3E %26 c%5Cd%09e.html#%27x%22";
  EXPECT_EQ(local(url, false), escaped);
  const std::string bridge = *local(url, true);
  EXPECT_EQ(bridge, "#' onclick='window.quor.jsGoToURL_(\"" + escaped + "\"); return false;");
  // Inside href='...' the only quote, backslash or ampersand is the bridge's own.
  const std::string inner = bridge.substr(std::string("#' onclick='").size());
  // With no single quote left, the onclick value cannot close early.
  EXPECT_EQ(inner.find('\''), std::string::npos);
  EXPECT_EQ(inner.find('&'), std::string::npos);
  EXPECT_EQ(inner.find('\\'), std::string::npos);
}

}  // namespace
