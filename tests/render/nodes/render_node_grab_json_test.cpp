// The request of a render-node page: which file of a DocC archive or which
// page of the store an internal URL names, and the texts that stand in for a
// page that cannot be had.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/FixtureDocC.h"
#include "fixtures/FixtureDocset.h"
#include "fixtures/FixtureStore.h"
#include "fixtures/ForkedRun.h"
#include "fixtures/FreshProcess.h"
#include "fixtures/StoreEnvironment.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVCommandLineParser.h"
#include "foundation/QVOutput.h"
#include "foundation/QVString.h"
#include "render/nodes/QVXcode12Viewer.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vantel::test;

namespace {

// The exact answer grabJSON gives when a store request has no key at all or an empty one, as in
// the cases "request_key=&language=swift" and "language=swift" below.
constexpr std::string_view kNoRequestKey =
    "<div class='container' style='margin-top:20px'><h3>Error: 404 Not Found</h3><p>Request key does not exist in "
    "Xcode's database.</p></div>";
// The answer when a key is not in the store. Its script takes the element with id swiftlink and
// points it at the current URL with "lc/" turned into "ls/" and "language=occ" into
// "language=swift".
constexpr std::string_view kNoMetadata =
    "<div class='container' style='margin-top:20px'><h3>Error: 404 Not Found</h3><p>Metadata does not exist in "
    "Xcode's database. Try to reinstall the Apple API Reference docset from Preferences > Downloads.</p></div>"
    "<script>var link = document.getElementById('swiftlink'); link.href = window.location.href.replace('lc/', "
    "'ls/').replace('language=occ', 'language=swift');</script>";

// The path goes in exactly as given, so callers pass it already in its shown form: a NUL written
// as "%00", and HTML characters as entities.
std::string docCFileMissing(const std::string& path) {
  return "<div class='container' style='margin-top:20px'><h3>Error: 404 Not Found</h3><p>The DocC file could not "
         "be loaded: " +
         path + ".</p></div>";
}

// Percent-escapes a filesystem path the way a base_path value is written in these URLs. A literal
// "&" is left as it stands, which is why the ampersand case below swaps it by hand.
std::string escaped(const fs::path& path) { return QVString::stringByAddingPercentEscapes(path.string()); }

// Each test gets a fresh temporary archive holding one symbol page and one tutorial. A stray
// outside.json sits beside the archive, not inside it, as the target of the escape attempts.
class DocCRequest : public testing::Test {
 protected:
  // Members are built in declaration order, so temp exists before archive is constructed inside
  // temp.path().
  DocCRequest() : archive(temp.path() / "Kit.doccarchive") {
    archive.addPage("kit/widget.json", symbolPage("Kit", "Kit/Widget", "Widget", "struct", "Structure"));
    archive.addTutorial("kit/intro.json", articlePage("Kit", "Kit/Intro", "Intro"));
    // This file lies outside the archive folder. Every attempt to reach it, whether through "..",
    // a symlink or an absolute path, must end in the 404 text.
    writeFile(temp.path() / "outside.json", R"({"secret": true})");
  }

  // The base path the host gives: the archive's docset folder.
  std::string base() const { return escaped(archive.docsetPath()); }
  // The archive root as a plain string, used for building the expected docCFullPath values such as
  // root() + "/data/documentation/kit/widget.json".
  std::string root() const { return archive.root().string(); }

  // The same viewer is reused for every call in a test. Its parsed fields (basePath, docCFile,
  // desiredLanguage) therefore describe only the last URL, and they are checked right after each
  // grab.
  json grab(const std::string& url) {
    viewer.setUrl(url);
    return viewer.grabJSON();
  }

  TempDir temp;
  FixtureDocC archive;
  QVXcode12Viewer viewer;
};

// The base path names a docset folder, but files resolve under the archive root: base_path
// root/A.docset with docc_file a/b.json reads root/data/documentation/a/b.json.
TEST_F(DocCRequest, ReadsThePageNamedByBasePathAndFile) {
  archive.addPage("a/b.json", json{{"page", "a/b"}});
  const json page = grab("quor-apple-api://load?base_path=" + escaped(archive.root() / "A.docset") +
                         "&docc_file=a%2Fb.json&language=swift");
  EXPECT_EQ(page, json({{"page", "a/b"}}));
  EXPECT_EQ(viewer.basePath(), (archive.root() / "A.docset").string());
  EXPECT_EQ(viewer.docCFile(), "a/b.json");
  EXPECT_EQ(viewer.docCFullPath(), root() + "/data/documentation/a/b.json");
  EXPECT_EQ(viewer.desiredLanguage(), "swift");
  // A DocC request carries no store key.
  EXPECT_EQ(viewer.requestKey(), std::nullopt);

  // A trailing "/" of the base path names the same archive; "docc_file=" is
  // recognised in any case, its value read as written.
  EXPECT_EQ(grab("quor-apple-api://load?base_path=" + base() + "%2F&docc_file=a/b.json"), json({{"page", "a/b"}}));
  // Without a language parameter, desiredLanguage is empty again; the "swift" from the previous
  // URL is not kept.
  EXPECT_EQ(viewer.desiredLanguage(), std::nullopt);
  // With the upper-case name the request is still a DocC one, but the resolved path stops at
  // data/documentation, so the 404 text names that folder.
  EXPECT_EQ(grab("quor-apple-api://load?DOCC_FILE=a/b.json&base_path=" + base()),
            docCFileMissing(root() + "/data/documentation"));
}

// Only the override whose traits name the requested language is applied. Both "swift" and an empty
// language leave the base title "Widget".
TEST_F(DocCRequest, TheVariantOverridesOfTheLanguageApply) {
  json page = symbolPage("Kit", "Kit/Widget", "Widget", "class", "Class");
  page["variantOverrides"] = json::parse(R"([{"traits": [{"interfaceLanguage": "occ"}],
      "patch": [{"op": "replace", "path": "/metadata/title", "value": "KitWidget"}]}])");
  archive.addPage("kit/widget.json", page);
  EXPECT_EQ(grab(archive.viewURL("kit/widget.json", "occ"))["metadata"]["title"], "KitWidget");
  EXPECT_EQ(grab(archive.viewURL("kit/widget.json", "swift"))["metadata"]["title"], "Widget");
  EXPECT_EQ(grab(archive.viewURL("kit/widget.json", ""))["metadata"]["title"], "Widget");
}

// "remove" is not an operation grabJSON accepts: it prints the error and exits with status 1. It
// runs in a forked child so the test process survives, and printLine is only reached if there is
// no exit.
TEST_F(DocCRequest, AnUnknownPatchOperationEndsTheRun) {
  json page = symbolPage("Kit", "Kit/Widget", "Widget", "class", "Class");
  page["variantOverrides"] = json::parse(R"([{"traits": [{"interfaceLanguage": "occ"}],
      "patch": [{"op": "remove", "path": "/metadata/title"}]}])");
  archive.addPage("kit/widget.json", page);
  const ForkedRun run = runForked([&] { QVOutput::printLine(grab(archive.viewURL("kit/widget.json", "occ")).dump()); });
  EXPECT_EQ(run.out, "Error: Encountered unknown patch operation.\n");
  EXPECT_EQ(run.status, 1);
}

// For every case, both the recorded full path and the answer are checked, so refusals are shown to
// happen after the path is resolved.
TEST_F(DocCRequest, OnlyFilesInsideTheArchiveAreRead) {
  archive.addRawPage("kit/broken.json", "{\"title\": ");
  // 600 nested arrays count as too deep and get the same 404 text as a broken file.
  archive.addRawPage("kit/deep.json", std::string(600, '[') + std::string(600, ']'));
  archive.addRawPage("kit/array.json", "[1]");
  archive.addRawPage("kit/text.json", "\"a <b>text</b> & more\"");
  fs::create_directories(archive.documentationDir() / "links");
  // Three links: out.json points at a file outside the archive, in.json at a file inside it, and
  // links/up at the temporary folder itself, so links/up/outside.json escapes through a directory
  // link.
  fs::create_symlink(temp.path() / "outside.json", archive.documentationDir() / "links/out.json");
  fs::create_symlink(archive.documentationDir() / "kit/widget.json", archive.documentationDir() / "links/in.json");
  fs::create_symlink(temp.path(), archive.documentationDir() / "links/up");

  // The ".." cases resolve to this normalised path, and docCFullPath records it even though the
  // file is never read.
  const std::string outside = (temp.path() / "outside.json").string();
  const std::string documentation = root() + "/data/documentation/";
  struct Case {
    std::string file;          // the docc_file value as the URL holds it
    std::optional<json> page;  // nullopt: the 404 text
    std::string fullPath;      // docCFullPath
  };
  const json widget = symbolPage("Kit", "Kit/Widget", "Widget", "struct", "Structure");
  const std::vector<Case> cases = {
      {"kit/widget.json", widget, documentation + "kit/widget.json"},
      {"kit/./other/../widget.json", widget, documentation + "kit/widget.json"},
      {"../tutorials/kit/intro.json", articlePage("Kit", "Kit/Intro", "Intro"),
       root() + "/data/tutorials/kit/intro.json"},
      {"links/in.json", widget, documentation + "links/in.json"},
      // Gone, broken, too deep.
      {"kit/missing.json", std::nullopt, documentation + "kit/missing.json"},
      {"kit/broken.json", std::nullopt, documentation + "kit/broken.json"},
      {"kit/deep.json", std::nullopt, documentation + "kit/deep.json"},
      {"kit", std::nullopt, documentation + "kit"},
      // Anything but an object is handed on as it parsed; a bare text is
      // escaped, so that the error page shows it as text.
      {"kit/array.json", json::array({1}), documentation + "kit/array.json"},
      {"kit/text.json", json("a &lt;b&gt;text&lt;/b&gt; &amp; more"), documentation + "kit/text.json"},
      // Leaving the archive: "..", links out, a NUL, absolute paths.
      {"../../../outside.json", std::nullopt, outside},
      {"..%2F..%2F..%2Foutside.json", std::nullopt, outside},
      {"links/out.json", std::nullopt, documentation + "links/out.json"},
      {"links/up/outside.json", std::nullopt, documentation + "links/up/outside.json"},
      {"kit/widget.json%00.txt", std::nullopt, documentation + "kit/widget.json" + std::string(1, '\0') + ".txt"},
      {QVString::stringByAddingPercentEscapes(outside), std::nullopt, documentation + outside.substr(1)},
      // Tutorial pages are not under data/documentation.
      {"tutorials/kit/intro.json", std::nullopt, documentation + "tutorials/kit/intro.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The file value is inserted as written, so the viewer itself undoes escapes such as "%2F" and
    // "%00".
    const json page = grab("quor-apple-api://load?base_path=" + base() + "&docc_file=" + c.file + "&language=swift");
    EXPECT_EQ(viewer.docCFullPath(), c.fullPath);
    if (c.page) {
      EXPECT_EQ(page, *c.page);
    } else {
      // The 404 text shows a NUL as "%00", so the expected text replaces the first NUL in the path
      // before comparing.
      std::string shown = c.fullPath;
      if (size_t nul = shown.find('\0'); nul != std::string::npos) shown.replace(nul, 1, "%00");
      EXPECT_EQ(page, docCFileMissing(shown));
    }
  }
}

// The missing file's name is shown with HTML characters as entities: "<", ">", "'" and "&" become
// "&lt;", "&gt;", "&#39;" and "&amp;".
TEST_F(DocCRequest, TheMissingFileIsNamedAsText) {
  EXPECT_EQ(grab("quor-apple-api://load?base_path=" + base() + "&docc_file=%3Cb%3E'x'%26.json"),
            docCFileMissing(root() + "/data/documentation/&lt;b&gt;&#39;x&#39;&amp;.json"));
  // A base path written with "&" escaped as "%26" reaches its folder.
  FixtureDocC ampersand(temp.path() / "A&B.doccarchive");
  ampersand.addPage("kit/widget.json", json{{"page", "a&b"}});
  std::string basePath = escaped(ampersand.docsetPath());
  // Written as "%26", the "&" no longer splits the query at the folder name, and the viewer undoes
  // it to reach "A&B.doccarchive".
  basePath.replace(basePath.find('&'), 1, "%26");
  EXPECT_EQ(grab("quor-apple-api://load?base_path=" + basePath + "&docc_file=kit/widget.json"),
            json({{"page", "a&b"}}));
}

// ---- the store road ----

StoreRecord storePage(const std::string& key, const std::string& bytes) {
  StoreRecord record;
  record.key = key;
  record.bytes = bytes;
  record.inMap = false;
  return record;
}

// The occ override replaces the title with "occ". An answer showing "occ" therefore proves that
// the language was applied.
std::string titled(const std::string& title) {
  return json{{"metadata", {{"title", title}}},
              {"variantOverrides", json::parse(R"([{"traits": [{"interfaceLanguage": "occ"}],
                  "patch": [{"op": "replace", "path": "/metadata/title", "value": "occ"}]}])")}}
      .dump();
}

// Runs the requests in a fresh process whose shared store is the copy
// inside a docset, with an index that knows one alias, and expects for each
// the request key and what grabJSON answered.
void expectFromStore(const std::vector<std::string>& urls, const std::string& expected) {
  // The lambda runs in a fresh process, and its returned text is compared with expected.
  expectAnswerInFreshProcess(
      [&] {
        StoreEnvironment env;
        DocsetLayout docset{env.root() / "Test.docset"};
        fs::create_directories(docset.documentsDir());
        // The parser's own path is placed inside the docset, which is how this process reads the
        // store written into the docset's documents folder.
        QVCommandLineParser::sharedParser().setOwnPath(docset.programPath().string());
        StoreOptions options;
        // Written uncompressed, with no topics, images or file image, so the extra records are the
        // pages the requests reach.
        options.compression = StoreCompression::None;
        options.topics = 0;
        options.images = 0;
        options.fileImage = false;
        // "ac" and "as" are the keys the index_page requests turn into below. "as" holds an array,
        // which yields the unknown-error text.
        options.extraRecords = {
            storePage("ls/documentation/kit/page", titled("page")),
            storePage("ls/documentation/kit/a&b#c", titled("a&b#c")),
            storePage("ls/documentation/kit/a%2Fb", titled("a%2Fb")),
            storePage("STORE-KEY", titled("store key")),
            storePage("ls/documentation/kit/aliased", titled("aliased")),
            storePage("ls/documentation/kit/text", "\"<i>text</i>\""),
            storePage("ls/documentation/kit/number", "12"),
            storePage("as", "[1, 2]"),
            storePage("ac", "{\"index\": \"occ\"}"),
        };
        writeStoreFolder(docset.documentsDir(), options);
        // The index row that maps the store key ALIAS to the canonical key
        // ls/documentation/kit/aliased.
        writeDocsetIndex(docset.indexPath(), {DocsetCacheRow{"Aliased", "ls/documentation/kit/aliased", std::nullopt,
                                                             std::nullopt, "ALIAS"}});
        std::string answers;
        for (const std::string& url : urls) {
          // A new viewer for each URL, so no parsed field carries over from one request to the
          // next.
          QVXcode12Viewer viewer;
          viewer.setUrl(url);
          const json page = viewer.grabJSON();
          // For an object page only its title is shown; any other answer, including the error
          // texts, is dumped whole as JSON.
          std::string shown =
              page.is_object() && page.contains("metadata") ? page["metadata"]["title"].dump() : page.dump();
          // One line per request: key, language, URL after grabJSON, then the answer. An absent
          // key or language prints "(none)".
          answers += viewer.requestKey().value_or("(none)") + " " + viewer.desiredLanguage().value_or("(none)") + " " +
                     viewer.url() + " -> " + shown + "\n";
        }
        return answers;
      },
      expected);
}

TEST(StoreRequest, ResolvesTheRequestKeyAndFetchesThePage) {
  const std::string load = "quor-apple-api://load?";
  // " * " stands for the URL as requested. The index_page lines spell out their URL because the
  // viewer rewrites it into request_key form.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"request_key=ls/documentation/kit/page&language=swift", "ls/documentation/kit/page swift * -> \"page\""},
      {"request_key=ls/documentation/kit/page&language=occ", "ls/documentation/kit/page occ * -> \"occ\""},
      // "%26" and "%23" are the only escapes undone.
      {"request_key=ls/documentation/kit/a%26b%23c", "ls/documentation/kit/a&b#c (none) * -> \"a&b#c\""},
      {"request_key=ls/documentation/kit/a%2Fb", "ls/documentation/kit/a%2Fb (none) * -> \"a%2Fb\""},
      // A key without "/" is a store key; its canonical key is used when
      // the index knows one, else it is fetched as it stands.
      {"request_key=ALIAS&language=swift", "ls/documentation/kit/aliased swift * -> \"aliased\""},
      {"request_key=STORE-KEY", "STORE-KEY (none) * -> \"store key\""},
      // Index pages are asked for by their keys.
      {"index_page=1&language=occ", "ac occ quor-apple-api://load?request_key=ac&language=occ -> {\"index\":\"occ\"}"},
      {"INDEX_PAGE=1",
       "as (none) quor-apple-api://load?request_key=as&language=swift -> "
       "\"Error: Unknown error while processing metadata.\""},
      // Texts in place of a page.
      {"request_key=&language=swift", " swift * -> " + json(kNoRequestKey).dump()},
      {"language=swift", "(none) swift * -> " + json(kNoRequestKey).dump()},
      {"request_key=ls/documentation/kit/nowhere",
       "ls/documentation/kit/nowhere (none) * -> " + json(kNoMetadata).dump()},
      {"request_key=ls/documentation/kit/text", "ls/documentation/kit/text (none) * -> \"&lt;i&gt;text&lt;/i&gt;\""},
      {"request_key=ls/documentation/kit/number",
       "ls/documentation/kit/number (none) * -> "
       "\"Error: Unknown error while processing metadata.\""},
  };
  std::vector<std::string> urls;
  std::string expected;
  for (const auto& [query, line] : cases) {
    urls.push_back(load + query);
    std::string expectedLine = line;
    if (size_t star = expectedLine.find(" * "); star != std::string::npos) {
      expectedLine.replace(star, 3, " " + load + query + " ");
    }
    expected += expectedLine + "\n";
  }
  expectFromStore(urls, expected);
}

// DocC fields set by hand are cleared once a store URL is grabbed. This runs in a child because it
// sets up a store environment.
TEST(StoreRequest, AStorePageIsNoDocCPage) {
  const ForkedRun run = runForked([] {
    StoreEnvironment env;
    QVXcode12Viewer viewer;
    viewer.setBasePath("/x/A.docset");
    viewer.setDocCFile("a.json");
    viewer.setDocCFullPath("/x/data/documentation/a.json");
    viewer.setUrl("quor-apple-api://load?request_key=&language=swift");
    viewer.grabJSON();
    // "store" is printed only when all three DocC fields are empty after grabJSON.
    QVOutput::printLine(viewer.docCFile() || viewer.basePath() || viewer.docCFullPath() ? "docc" : "store");
  });
  EXPECT_EQ(run.out, "store\n");
}

}  // namespace
