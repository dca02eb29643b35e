// Docsets built from DocC archives: the rows of a whole archive, the walk
// over its pages, its names, and the runs that must end with a line.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "docset/QVDocCIndexer.h"
#include "docset/QVDocsetWriter.h"
#include "docset/QVEntryClassification.h"
#include "fixtures/FixtureDocC.h"
#include "fixtures/ForkedRun.h"
#include "fixtures/PlainUser.h"
#include "fixtures/StopAtStep.h"
#include "fixtures/TestPaths.h"
#include "fixtures/TreeSnapshot.h"
#include "foundation/QVCommandLineParser.h"
#include "foundation/QVDatabase.h"
#include "foundation/QVFormat.h"
#include "foundation/QVPlist.h"
#include "foundation/QVScratch.h"

namespace fs = std::filesystem;
using nlohmann::json;
using vantel::test::FixtureDocC;
using vantel::test::ForkedRun;
using vantel::test::TempDir;
using vantel::test::writeFile;

namespace {

// The line that both write failures in this file expect on stdout: one caused by a zero file-size
// limit, the other by an old docset that cannot be removed.
const std::string kWriteFailed = "Error: Couldn't write docset. Check disk space and try again.\n";

// A small stand-in for the program's folder: Vantel, bin/Vantel, Resources.
fs::path makeToolFolder(const fs::path& dir) {
  // bin/Vantel holds different bytes from Vantel, so the sample test can tell which file the
  // docset's program copies were made from.
  writeFile(dir / "bin" / "Vantel", "resolved program");
  writeFile(dir / "Resources" / "style.css", "body {}");
  writeFile(dir / "Vantel", "program");
  // The returned path is what each run passes to setOwnPath.
  return dir / "Vantel";
}

// Settings for one forked indexing run. tool is held by reference, so the path must outlive the
// IndexRun; here it is always a fixture member or a test's local.
struct IndexRun {
  const fs::path& tool;
  // Passed to setQuorBuildNumber; the sample test reads it back from Info.plist as the string
  // "1107".
  int64_t build = 1107;
  std::optional<std::string> package = std::nullopt;
  // Tests use it to lower resource limits, arm alarm(), set the pause variable or switch to the
  // plain user.
  std::function<void()> before = [] {};  // in the child, before indexing
};

// Indexes the archive in a child process, as one generate-docc run would.
ForkedRun indexArchive(const std::string& archive, const IndexRun& options) {
  return vantel::test::runForked([&] {
    QVCommandLineParser& settings = QVCommandLineParser::sharedParser();
    // The shared parser is set first and before() runs after it, so whatever before() changes
    // (limits, user, environment) holds for the indexer's whole run; the child's changes never
    // reach the test process.
    settings.setOwnPath(options.tool.string());
    settings.setQuorBuildNumber(options.build);
    options.before();
    QVDocCIndexer indexer;
    indexer.setWorkingDir(archive);
    indexer.setPackageName(options.package);
    indexer.startIndexing();
  });
}

// Rows in id order, the order the indexer inserted them. An index that cannot be opened gives no
// rows, exactly like an empty index, which is why the empty-archive test also checks that
// Info.plist exists.
std::vector<QVIndexRow> rowsOf(const fs::path& docset) {
  std::vector<QVIndexRow> rows;
  auto db = QVDatabase::open((docset / "Contents/Resources/docSet.dsidx").string(), QVDatabase::Mode::ReadOnly);
  if (!db) return rows;
  QVResultSet result = db->executeQuery("SELECT name, type, path FROM searchIndex ORDER BY id");
  while (result.next()) {
    rows.push_back({result.stringForColumn(0).value_or(""), result.stringForColumn(1).value_or(""),
                    result.stringForColumn(2).value_or("")});
  }
  return rows;
}

// Builds the expected path of a Swift row. The parts are pasted in as given, so callers pass names
// already escaped (area()%20-%3E%20Double). The expandedName marker is added only when one is
// given.
std::string doccRow(std::string_view file, std::string_view menu, std::string_view name,
                    std::string_view expanded = "") {
  std::string path = "quor-apple-api://load?docc_file=" + std::string(file) +
                     "#<quor_entry_language=swift><quor_entry_menuDescription=" + std::string(menu) +
                     "><quor_entry_name=" + std::string(name) + ">";
  if (!expanded.empty()) path += "<quor_entry_expandedName=" + std::string(expanded) + ">";
  return path;
}

// An unparsable Info.plist gives a null json, so each key looked up afterwards compares unequal to
// its expected string.
json infoPlist(const fs::path& docset) {
  return QVPlist::parse(vantel::test::readFile(docset / "Contents/Info.plist")).value_or(json());
}

// A symbol page of module Kit that also carries a reference to the Kit module page. Title may be
// empty and kind and heading may be unmapped, which the error tests rely on.
json kitPage(const std::string& path, const std::string& title, const std::string& kind, const std::string& heading) {
  json page = vantel::test::symbolPage("Kit", path, title, kind, heading);
  vantel::test::addReference(page, vantel::test::topicReference("Kit", "Kit", "Kit"));
  return page;
}

// Members are built in declaration order. dir must come first, because tool and archive are placed
// inside dir.path().
class DocCIndexer : public testing::Test {
 protected:
  TempDir dir;
  fs::path tool = makeToolFolder(dir.path() / "tool");
  FixtureDocC archive{dir.path() / "Kit.doccarchive"};
};

}  // namespace

// Rows in failure messages.
static std::ostream& operator<<(std::ostream& out, const QVIndexRow& row) {
  return out << "{" << row.name << " | " << row.type << " | " << row.path << "}";
}

TEST(DocCIndexerSample, EveryRowOfTheSampleArchive) {
  TempDir dir;
  fs::path tool = makeToolFolder(dir.path() / "tool");
  fs::path archive = dir.path() / "Shapes.doccarchive";
  fs::copy(vantel::test::sourceDir() / "samples/Shapes.doccarchive", archive, fs::copy_options::recursive);

  ForkedRun run = indexArchive(archive.string(), {tool});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 0);

  const fs::path docset = archive / "Shapes.docset";
  // Rows come in walk order, which sorts names bytewise and enters a folder where its name falls.
  // The folder circle sorts before circle.json, so Circle's members precede Circle; likewise the
  // top-level shapes folder precedes shapes.json, which puts Shapes last.
  const std::vector<QVIndexRow> expected = {
      {"area()", "Method", doccRow("shapes/circle/area().json", "Circle", "area()", "area()%20-%3E%20Double")},
      {"init(radius: Double)", "Constructor",
       doccRow("shapes/circle/init(radius:).json", "Circle", "init(radius:%20Double)")},
      {"radius: Double", "Property", doccRow("shapes/circle/radius.json", "Circle", "radius:%20Double")},
      {"Circle", "Struct", doccRow("shapes/circle.json", "Shapes.Circle", "Circle")},
      {"Corner.rounded", "Constant", doccRow("shapes/corner/rounded.json", "Corner.Corner.rounded", "Corner.rounded")},
      {"Corner", "Enum", doccRow("shapes/corner.json", "Shapes.Corner", "Corner")},
      {"Drawing Circles", "Guide",
       doccRow("shapes/drawing-circles.json", "Shapes.Drawing Circles", "Drawing%20Circles")},
      {"Shapes", "Framework", doccRow("shapes.json", "Shapes", "Shapes")},
  };
  EXPECT_EQ(rowsOf(docset), expected);

  json info = infoPlist(docset);
  EXPECT_EQ(info["CFBundleIdentifier"], "docc");
  EXPECT_EQ(info["CFBundleName"], "Shapes");
  EXPECT_EQ(info["quorIndexFilePath"], "quor-apple-api://load?docc_file=shapes.json");
  // The integer build number is stored as a string.
  EXPECT_EQ(info["QuorBuildNumber"], "1107");

  // The program the docset carries, and no trace of the staging folder.
  EXPECT_EQ(vantel::test::readFile(docset / "Contents/Resources/Documents/Vantel"), "program");
  // bin/Vantel holds "program", not the tool folder's "resolved program": both copies come from
  // the file at the own path.
  EXPECT_EQ(vantel::test::readFile(docset / "Contents/Resources/Documents/bin/Vantel"), "program");
  EXPECT_TRUE(fs::exists(docset / "Contents/Resources/Documents/Resources/style.css"));
  // Only the archive's own entries and the docset remain; no staging folder or lock file is left.
  EXPECT_EQ(vantel::test::folderNames(archive),
            (std::vector<std::string>{"Shapes.docset", "data", "images", "index", "metadata.json"}));
  auto db = QVDatabase::open((docset / "Contents/Resources/docSet.dsidx").string(), QVDatabase::Mode::ReadOnly);
  QVResultSet cache = db->executeQuery("SELECT COUNT(*) FROM cache");
  ASSERT_TRUE(cache.next());
  // The cache table exists, but a DocC run leaves it empty.
  EXPECT_EQ(cache.int64ForColumn(0), 0);
}

TEST(DocCIndexerSample, GenerateDoccCommandBuildsTheSampleSilently) {
  TempDir dir;
  fs::path archive = dir.path() / "Shapes.doccarchive";
  fs::copy(vantel::test::sourceDir() / "samples/Shapes.doccarchive", archive, fs::copy_options::recursive);
  // Older than the settle time: no wait.
  fs::last_write_time(archive, fs::file_time_type::clock::now() - std::chrono::minutes(1));

  vantel::test::RunResult run =
      vantel::test::runTool({"--generate-docc", "--input", archive.string(), "--quor-build-number", "1107"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(rowsOf(archive / "Shapes.docset").size(), 8u);
  // The docset's program copy matches the real tool binary byte for byte.
  EXPECT_EQ(vantel::test::readFile(archive / "Shapes.docset/Contents/Resources/Documents/Vantel"),
            vantel::test::readFile(vantel::test::toolProgram()));

  fs::remove(archive / "metadata.json");
  // Removing metadata.json changed the folder's modification time, so it is set back again before
  // the next run.
  fs::last_write_time(archive, fs::file_time_type::clock::now() - std::chrono::minutes(1));
  // The input ends in a slash, yet the error path has only one slash before metadata.json.
  run = vantel::test::runTool({"--generate-docc", "--input", archive.string() + "/"});
  EXPECT_EQ(run.out, "Error: Missing bundleDisplayName at " + archive.string() + "/metadata.json\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
}

// A file of the archive larger than anything its kind holds (sparse, 4 GiB)
// is never read: the run, under a cap of a quarter of it, takes it as a file
// it cannot read, and a page so large is no page, as a view shows it.
TEST(DocCIndexerSample, FilesLargerThanTheirKindHoldsAreNeverRead) {
  // One case per file made huge. A huge page is skipped and the rest indexed; a huge index.json
  // keeps the rows but makes noindex.html the start page; a huge metadata.json ends the run.
  const struct {
    const char* file;
    int status;
    bool indexed;  // the sample's rows and its start page
  } cases[] = {
      {"data/documentation/shapes/huge.json", 0, true},
      {"index/index.json", 0, false},
      {"metadata.json", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    const fs::path tool = makeToolFolder(dir.path() / "tool");
    const fs::path archive = dir.path() / "Shapes.doccarchive";
    fs::copy(vantel::test::sourceDir() / "samples/Shapes.doccarchive", archive, fs::copy_options::recursive);
    writeFile(archive / c.file, "");
    // 4 << 30 is 4 GiB (4294967296 bytes); resize_file extends the empty file without writing any
    // data.
    fs::resize_file(archive / c.file, std::uintmax_t(4) << 30);

    const ForkedRun run =
        indexArchive(archive.string(), {tool, 1107, std::nullopt, [] { vantel::test::limitAddressSpaceGrowth(size_t(1) << 30); }});
    EXPECT_EQ(run.status, c.status);
    if (c.status != 0) {
      // A metadata file too large to read gets the same line as one without a display name, and
      // the line names the huge file's path.
      EXPECT_EQ(run.out, "Error: Missing bundleDisplayName at " + (archive / c.file).string() + "\n");
      continue;
    }
    EXPECT_EQ(run.out, "");
    // Still the sample's eight rows: the huge page under shapes/ adds none.
    EXPECT_EQ(rowsOf(archive / "Shapes.docset").size(), 8u);
    EXPECT_EQ(infoPlist(archive / "Shapes.docset")["quorIndexFilePath"],
              c.indexed ? "quor-apple-api://load?docc_file=shapes.json" : "noindex.html");
  }
}

// The package is dropped when it is absent, empty, or found in the display name ignoring case
// (mylib, Lib, MYLIB); otherwise it is put in front of the name with " : ". MyLibrary contains
// MyLib but is not contained in it, so it gives MyLibrary : MyLib.
TEST(DocCIndexerNames, PackageNamePrefixesTheDisplayNameUnlessItIsPartOfIt) {
  struct Case {
    std::optional<std::string> package;
    std::string expected;
  } cases[] = {
      {std::nullopt, "MyLib"},      {"", "MyLib"},        {"mylib", "MyLib"},
      {"Lib", "MyLib"},             {"MYLIB", "MyLib"},   {"Utilities", "Utilities : MyLib"},
      {"MyLibrary", "MyLibrary : MyLib"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QVDocCIndexer::docsetNameFor("MyLib", c.package), c.expected) << c.package.value_or("(none)");
  }
}

TEST(DocCIndexerNames, DocsetIsNamedAfterTheArchiveFolder) {
  struct Case {
    std::string archive, docset;
  } cases[] = {
      {"/x/Kit.doccarchive", "/x/Kit.doccarchive/Kit.docset"},
      {"/x/Kit.doccarchive/", "/x/Kit.doccarchive/Kit.docset"},
      {"/x/My.Lib.doccarchive", "/x/My.Lib.doccarchive/My.Lib.docset"},
      {"/x/Kit", "/x/Kit/Kit.docset"},
  };
  for (const Case& c : cases) {
    QVDocCIndexer indexer;
    indexer.setWorkingDir(c.archive);
    EXPECT_EQ(indexer.docsetDir(), c.docset);
  }
}

// No pages and no index give noindex.html as the start page. The second run replaces the docset,
// and because mylib matches the name ignoring case, the prefix disappears.
TEST_F(DocCIndexer, PackageNameReachesTheInfoPlist) {
  archive.writeMetadata({{"bundleDisplayName", "MyLib"}});
  ASSERT_EQ(indexArchive(archive.root().string(), {tool, 1106, "Utilities"}).status, 0);
  json info = infoPlist(archive.docsetPath());
  EXPECT_EQ(info["CFBundleName"], "Utilities : MyLib");
  EXPECT_EQ(info["quorIndexFilePath"], "noindex.html");
  ASSERT_EQ(indexArchive(archive.root().string(), {tool, 1106, "mylib"}).status, 0);
  EXPECT_EQ(infoPlist(archive.docsetPath())["CFBundleName"], "MyLib");
}

TEST_F(DocCIndexer, WalkReadsJsonFilesInSortedOrderAndFollowsNoLink) {
  archive.addPage("kit/b.json", kitPage("Kit/B", "B", "class", "Class"));
  archive.addPage("kit/B.json", kitPage("Kit/Bee", "Bee", "class", "Class"));
  archive.addPage("kit/a/inner.json", kitPage("Kit/A/Inner", "Inner", "struct", "Structure"));
  archive.addPage("kit/a.json", kitPage("Kit/A", "A", "struct", "Structure"));
  // The extension is matched without regard to case, and the row keeps the file name as written
  // (kit/c.JSON).
  archive.addPage("kit/c.JSON", kitPage("Kit/C", "C", "enum", "Enumeration"));
  archive.addRawPage("kit/notes.md", "# Notes");
  // Ends in .bak, so it is not a page.
  archive.addPage("kit/d.json.bak", kitPage("Kit/D", "D", "enum", "Enumeration"));
  // A folder named like a page is walked into, not read.
  archive.addPage("kit/folder.json/e.json", kitPage("Kit/E", "E", "enum", "Enumeration"));
  // Links lead outside the archive; a named pipe would block a reader.
  fs::path outside = dir.path() / "outside";
  writeFile(outside / "secret.json", kitPage("Kit/Secret", "Secret", "class", "Class").dump());
  fs::create_symlink(outside / "secret.json", archive.documentationDir() / "kit/x.json");
  fs::create_symlink(outside, archive.documentationDir() / "kit/linked");
  // Opening a FIFO for reading blocks until a writer appears. The alarm below kills a child that
  // tries, so a wrong walk fails the test instead of hanging it.
  ASSERT_EQ(mkfifo((archive.documentationDir() / "kit/pipe.json").c_str(), 0644), 0);

  ForkedRun run = indexArchive(archive.root().string(), {tool, 1107, std::nullopt, [] { alarm(30); }});
  EXPECT_EQ(run.out, "");
  ASSERT_EQ(run.status, 0);
  std::vector<std::string> names;
  for (const QVIndexRow& row : rowsOf(archive.docsetPath())) names.push_back(row.name);
  // Byte order puts B.json before the folder a, the folder a before a.json, and folder.json's page
  // after c.JSON. notes.md, d.json.bak, both links and the pipe give no row.
  EXPECT_EQ(names, (std::vector<std::string>{"Bee", "Inner", "A", "B", "C", "E"}));
  // The fifth row is C's, with the upper-case extension kept.
  EXPECT_EQ(rowsOf(archive.docsetPath())[4].path.rfind("quor-apple-api://load?docc_file=kit/c.JSON#", 0), 0u);
}

// However deep the archive, no page is passed over: the walk holds no folder
// open per level, so a tree deeper than the descriptors a run may open is
// walked whole.
TEST_F(DocCIndexer, ArchiveDeeperThanTheDescriptorLimitIsWalkedWhole) {
  // A depth of 2 × 64 = 128 folders against a limit of 64 descriptors: a walk holding one folder
  // open per level would run out halfway down.
  constexpr rlim_t kDescriptors = 64;
  fs::path deep = "kit";
  for (rlim_t level = 0; level < 2 * kDescriptors; ++level) deep /= "d";
  archive.addPage("kit/a.json", kitPage("Kit/A", "A", "struct", "Structure"));
  archive.addPage((deep / "bottom.json").string(), kitPage("Kit/Bottom", "Bottom", "struct", "Structure"));
  // up.json sits beside the deepest d folder, and d sorts before up.json, so Bottom comes before
  // Up.
  archive.addPage((deep.parent_path() / "up.json").string(), kitPage("Kit/Up", "Up", "struct", "Structure"));
  archive.addPage("kit/z.json", kitPage("Kit/Z", "Z", "struct", "Structure"));

  ForkedRun run = indexArchive(archive.root().string(), {tool, 1107, std::nullopt, [] {
                                 // Soft and hard limits are set alike, so the child cannot raise
                                 // its own limit back.
                                 const rlimit limit{kDescriptors, kDescriptors};
                                 ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
                               }});
  EXPECT_EQ(run.out, "");
  ASSERT_EQ(run.status, 0);
  std::vector<std::string> names;
  for (const QVIndexRow& row : rowsOf(archive.docsetPath())) names.push_back(row.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "Bottom", "Up", "Z"}));
}

TEST_F(DocCIndexer, PagesThatAreNoPagesLeaveNoRow) {
  archive.addRawPage("empty.json", "");
  archive.addRawPage("text.json", "not json at all");
  // 2000 nested arrays.
  archive.addRawPage("deep.json", std::string(2000, '[') + std::string(2000, ']'));
  archive.addRawPage("array.json", "[{\"kind\": \"symbol\"}]");
  // The explicit length 13 keeps the bytes after the NUL ({"a": 1} is 8, the NUL 1, junk 4); the
  // C-string constructor would stop at the NUL.
  archive.addRawPage("nul.json", std::string("{\"a\": 1}\0junk", 13));
  // A titled page of kind overview gives no row either.
  archive.addPage("overview.json", json{{"kind", "overview"}, {"metadata", {{"title", "Tutorials"}}}});
  json odd = kitPage("Kit/Odd", "Odd", "class", "Class");
  odd["metadata"]["symbolKind"] = 42;  // read as absent: the role heading gives the kind
  // Fields of the wrong type are ignored rather than ending the run.
  odd["hierarchy"] = "none";
  odd["references"] = json::array();
  odd["variants"] = 7;
  archive.addPage("odd.json", odd);
  // An untitled page of kind project is skipped quietly, whereas an untitled class page ends the
  // run with an error in DataErrorsKeepTheDocsetThatWasThere.
  json untitledTutorial = kitPage("Kit/Learn", "", "", "");
  untitledTutorial["kind"] = "project";
  archive.addPage("learn.json", untitledTutorial);

  ForkedRun run = indexArchive(archive.root().string(), {tool});
  EXPECT_EQ(run.out, "");
  ASSERT_EQ(run.status, 0);
  // Only Odd remains, typed Class from its role heading.
  EXPECT_EQ(rowsOf(archive.docsetPath()),
            (std::vector<QVIndexRow>{{"Odd", "Class",
                                      "quor-apple-api://load?docc_file=odd.json#<quor_entry_language=swift>"
                                      "<quor_entry_menuDescription=Odd><quor_entry_name=Odd>"}}));
}

TEST_F(DocCIndexer, ArchiveWithoutPagesGivesAnEmptyIndex) {
  ForkedRun run = indexArchive(archive.root().string(), {tool});
  EXPECT_EQ(run.out, "");
  ASSERT_EQ(run.status, 0);
  EXPECT_TRUE(rowsOf(archive.docsetPath()).empty());
  // The docset is still written, and its Info.plist is what tells an empty index apart from an
  // absent one.
  EXPECT_TRUE(fs::exists(archive.docsetPath() / "Contents/Info.plist"));
}

TEST_F(DocCIndexer, MetadataWithoutADisplayNameEndsTheRun) {
  // None of these has a usable non-empty string bundleDisplayName: no file, an empty file, invalid
  // JSON, an array, no key, an empty string, a number, null, and a different key.
  const char* metadata[] = {nullptr,
                            "",
                            "{not json",
                            "[\"Kit\"]",
                            "{}",
                            R"({"bundleDisplayName": ""})",
                            R"({"bundleDisplayName": 5})",
                            R"({"bundleDisplayName": null})",
                            R"({"bundleIdentifier": "Kit"})"};
  archive.addPage("kit.json", kitPage("Kit", "Kit", "module", "Framework"));
  for (const char* text : metadata) {
    fs::remove(archive.metadataPath());
    if (text) writeFile(archive.metadataPath(), text);
    // With or without a trailing slash, the message names the same metadata path, and no docset
    // appears.
    for (std::string input : {archive.root().string(), archive.root().string() + "/"}) {
      ForkedRun run = indexArchive(input, {tool});
      EXPECT_EQ(run.out, "Error: Missing bundleDisplayName at " + archive.root().string() + "/metadata.json\n")
          << (text ? text : "(no file)");
      EXPECT_EQ(run.status, 1);
      EXPECT_FALSE(fs::exists(archive.docsetPath()));
    }
  }
  // A metadata.json that is a named pipe is no metadata, not a wait.
  fs::remove(archive.metadataPath());
  ASSERT_EQ(mkfifo(archive.metadataPath().c_str(), 0644), 0);
  // Exit status 1, rather than death by SIGALRM, shows the run rejected the pipe without blocking
  // on it.
  ForkedRun run = indexArchive(archive.root().string(), {tool, 1107, std::nullopt, [] { alarm(30); }});
  EXPECT_EQ(run.status, 1);
}

TEST_F(DocCIndexer, DataErrorsKeepTheDocsetThatWasThere) {
  archive.addPage("kit.json", kitPage("Kit", "Kit", "module", "Framework"));
  ASSERT_EQ(indexArchive(archive.root().string(), {tool}).status, 0);
  // Snapshot of the archive with a good docset, compared again once the bad pages are gone.
  const auto before = vantel::test::treeSnapshot(archive.root());

  struct Case {
    std::string what;
    json page;
    std::string line;
  } cases[] = {
      {"no title", kitPage("Kit/Untitled", "", "class", "Class"), "Error: Entry with unknown name encountered.\n"},
      {"unmapped kind", kitPage("Kit/Gadget", "Gadget", "gizmo", "Gizmo"), "Error: Entry with unknown type encountered.\n"},
      {"unreadable declaration",
       [] {
         json page = kitPage("Kit/init(x:)", "init(x:)", "init", "Initializer");
         // A declaration of the public init(...) shape is refused by the indexer.
         vantel::test::setDeclaration(page, "public init(x: Int)");
         return page;
       }(),
       "Error: Encountered entry with unknown declaration.\n"},
  };
  for (const Case& c : cases) {
    fs::path page = archive.addPage("zz.json", c.page);
    // Taken after the bad page is added, so only the run's own effects can break the next
    // comparison: a failed run must leave the earlier docset and no staging folder.
    const auto withPage = vantel::test::treeSnapshot(archive.root());
    ForkedRun run = indexArchive(archive.root().string(), {tool});
    EXPECT_EQ(run.out, c.line) << c.what;
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(vantel::test::treeSnapshot(archive.root()), withPage) << c.what;
    fs::remove(page);
  }
  EXPECT_EQ(vantel::test::treeSnapshot(archive.root()), before);
}

TEST_F(DocCIndexer, RerunReplacesTheDocset) {
  archive.addPage("kit.json", kitPage("Kit", "Kit", "module", "Framework"));
  fs::path widget = archive.addPage("kit/widget.json", kitPage("Kit/Widget", "Widget", "class", "Class"));
  ASSERT_EQ(indexArchive(archive.root().string(), {tool}).status, 0);
  EXPECT_EQ(rowsOf(archive.docsetPath()).size(), 2u);
  // A file the first docset did not have. Its absence after the rerun shows the docset is replaced
  // whole, not updated.
  writeFile(archive.docsetPath() / "Contents/Resources/Documents/left-over", "from before");
  fs::remove(widget);
  ASSERT_EQ(indexArchive(archive.root().string(), {tool}).status, 0);
  EXPECT_EQ(rowsOf(archive.docsetPath()).size(), 1u);
  EXPECT_FALSE(fs::exists(archive.docsetPath() / "Contents/Resources/Documents/left-over"));
  EXPECT_EQ(vantel::test::folderNames(archive.root()),
            (std::vector<std::string>{"Kit.docset", "data", "metadata.json"}));
}

// The host stops the run (the user quits or cancels) between two pages: no
// staging folder is left, the docset is the one built before, and the run
// ends by the signal.
TEST_F(DocCIndexer, StoppedRunLeavesNoScratchAndTheOldDocset) {
  archive.addPage("kit.json", kitPage("Kit", "Kit", "module", "Framework"));
  ASSERT_EQ(indexArchive(archive.root().string(), {tool}).status, 0);
  archive.addPage("kit/gadget.json", kitPage("Kit/Gadget", "Gadget", "class", "Class"));
  archive.addPage("kit/widget.json", kitPage("Kit/Widget", "Widget", "class", "Class"));
  const auto before = vantel::test::treeSnapshot(archive.root());

  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    // The stop setting reaches the child through QVScratch's stop-pause variable, set in before().
    vantel::test::StopAtStep stop("docc", 2, signal);
    const ForkedRun run = indexArchive(archive.root().string(),
                                       {tool, 1107, std::nullopt, [&stop] {
                                          ::setenv(QVScratch::kStopPauseVariable, stop.value().c_str(), 1);
                                        }});
    EXPECT_TRUE(stop.sent());
    EXPECT_EQ(run.out, "");
    // A run ended by a signal shows 128 plus the signal number: 143 for SIGTERM, 130 for SIGINT.
    EXPECT_EQ(run.status, 128 + signal);
    // Equal to the snapshot taken before either run: the old docset stays and no staging folder is
    // left, so the second signal's run starts from the same tree.
    EXPECT_EQ(vantel::test::treeSnapshot(archive.root()), before);
  }
}

// Two generate-docc runs into one archive: the second ends at once, and the
// first, whose staging folder it leaves alone, installs the whole docset.
TEST_F(DocCIndexer, ASecondRunIntoTheSameArchiveEndsAtOnce) {
  archive.addPage("kit.json", kitPage("Kit", "Kit", "module", "Framework"));
  archive.addPage("kit/gadget.json", kitPage("Kit/Gadget", "Gadget", "class", "Class"));
  archive.addPage("kit/widget.json", kitPage("Kit/Widget", "Widget", "class", "Class"));
  // The staging folder's name is a dot, the docset name and .staging, inside the archive.
  const fs::path staging = archive.root() / ".Kit.docset.staging";

  vantel::test::PauseAtStep pause("docc", 2);
  ForkedRun first;
  vantel::test::HeldRun firstRun(pause, [&] {
    first = indexArchive(archive.root().string(), {tool, 1107, std::nullopt, [&pause] {
                                                     ::setenv(QVScratch::kStopPauseVariable, pause.value().c_str(), 1);
                                                   }});
  });
  pause.waitUntilPaused();
  // What the first run has staged so far; the second run must leave it exactly so.
  const auto halfBuilt = vantel::test::treeSnapshot(staging);
  const ForkedRun second = indexArchive(archive.root().string(), {tool});
  // The busy line alone, with status 1.
  EXPECT_EQ(second.out, std::string(QVDocsetWriter::kBusyLine) + "\n");
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(vantel::test::treeSnapshot(staging), halfBuilt);
  firstRun.finish();

  EXPECT_EQ(first.out, "");
  EXPECT_EQ(first.status, 0);
  // Once resumed, the first run installs all three pages.
  EXPECT_EQ(rowsOf(archive.docsetPath()).size(), 3u);
  EXPECT_EQ(vantel::test::folderNames(archive.root()),
            (std::vector<std::string>{"Kit.docset", "data", "metadata.json"}));
}

// Whatever stands at the lock file's name, two runs never write one docset
// at once. Someone puts it there while a run is held at its first page (the
// run's own lock file moved away): a second run ends with the line that
// names it and leaves the first run's work alone, and the first run installs
// the whole docset and leaves what it did not make. A run that finds it
// there from the start ends the same way. The runs are a plain user's, so
// that a file the run may not open is one.
TEST_F(DocCIndexer, WhatStandsAtTheLockPathNeverLetsTwoRunsWriteAtOnce) {
  archive.addPage("kit.json", kitPage("Kit", "Kit", "module", "Framework"));
  archive.addPage("kit/widget.json", kitPage("Kit/Widget", "Widget", "class", "Class"));
  const fs::path staging = archive.root() / ".Kit.docset.staging";
  const fs::path lockFile = archive.root() / ".Kit.docset.staging.lock";
  const fs::path target = dir.path() / "target";
  // A link target outside the archive; its content must survive every case.
  writeFile(target, "kept");
  const struct {
    const char* name;
    std::function<void()> put;
  } cases[] = {
      {"a folder", [&] { writeFile(lockFile / "inside", "kept"); }},
      {"a link to a file", [&] { fs::create_symlink(target, lockFile); }},
      {"a dangling link", [&] { fs::create_symlink(dir.path() / "nowhere", lockFile); }},
      {"another user's file",
       [&] {
         // Root's own when the tests run as root; else one its owner may not open.
         writeFile(lockFile, "");
         // As root, this makes a root-owned file with mode 0600 that the plain user cannot open;
         // otherwise it makes a file with no permissions, which its own owner cannot open.
         fs::permissions(lockFile, ::geteuid() == 0 ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::none);
       }},
  };
  // Builds an IndexRun whose child drops to the plain user before anything else. more is captured
  // by value, so the returned IndexRun keeps its own copy after this call returns.
  auto asPlainUser = [&](const std::function<void()>& more = [] {}) {
    return IndexRun{tool, 1107, std::nullopt, [more] {
                      vantel::test::becomePlainUser();
                      more();
                    }};
  };
  const std::string inTheWay =
      QVFormat::format(QVDocsetWriter::kLockInTheWayFormat, {lockFile.string()}) + "\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The archive, including files added since, is handed to the plain user before each run so
    // that plain-user runs can write into it.
    vantel::test::giveToPlainUser(archive.root());
    ASSERT_EQ(indexArchive(archive.root().string(), asPlainUser()).status, 0);
    archive.addPage("kit/gadget.json", kitPage("Kit/Gadget", "Gadget", "class", "Class"));
    vantel::test::giveToPlainUser(archive.root());

    // Holds the first run at its first page.
    vantel::test::PauseAtStep pause("docc", 1);
    ForkedRun first;
    vantel::test::HeldRun firstRun(pause, [&] {
      first = indexArchive(archive.root().string(), asPlainUser([&pause] {
                             ::setenv(QVScratch::kStopPauseVariable, pause.value().c_str(), 1);
                           }));
    });
    pause.waitUntilPaused();
    // The first run's own lock is moved aside, and something else is put at its name.
    fs::rename(lockFile, dir.path() / "moved.lock");
    c.put();
    const auto halfBuilt = vantel::test::treeSnapshot(staging);
    const ForkedRun second = indexArchive(archive.root().string(), asPlainUser());
    // The second run names the lock path and stops without touching the staging folder.
    EXPECT_EQ(second.out, inTheWay);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(vantel::test::treeSnapshot(staging), halfBuilt);
    firstRun.finish();
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(rowsOf(archive.docsetPath()).size(), 3u);
    // The thing put at the lock path is still there: the first run removes only what it made.
    EXPECT_EQ(vantel::test::folderNames(archive.root()),
              (std::vector<std::string>{".Kit.docset.staging.lock", "Kit.docset", "data", "metadata.json"}));
    // A link at the lock path was not written through.
    EXPECT_EQ(vantel::test::readFile(target), "kept");

    // Found there from the start.
    const auto before = vantel::test::treeSnapshot(archive.docsetPath());
    // A run that finds the thing already in place ends the same way and leaves the installed
    // docset unchanged.
    const ForkedRun third = indexArchive(archive.root().string(), asPlainUser());
    EXPECT_EQ(third.out, inTheWay);
    EXPECT_EQ(third.status, 1);
    EXPECT_EQ(vantel::test::treeSnapshot(archive.docsetPath()), before);
    EXPECT_EQ(vantel::test::folderNames(archive.root()),
              (std::vector<std::string>{".Kit.docset.staging.lock", "Kit.docset", "data", "metadata.json"}));

    // Cleanup so the next case starts from a two-page archive: the first run there builds two
    // rows, and re-adding the gadget page makes three.
    fs::remove_all(lockFile);
    fs::remove(dir.path() / "moved.lock");
    fs::remove(archive.root() / "data/documentation/kit/gadget.json");
  }
}

// A docset whose files the user made read-only (its owner still) is
// replaced all the same: the run that replaces it removes it from the
// staging name, and neither it nor a later run finds a staging folder left.
// The runs are a plain user's, for whom the permissions count.
TEST_F(DocCIndexer, AReadOnlyDocsetIsReplacedAndLeavesNoStagingFolder) {
  archive.addPage("kit.json", kitPage("Kit", "Kit", "module", "Framework"));
  vantel::test::giveToPlainUser(archive.root());
  const IndexRun plain{tool, 1107, std::nullopt, [] { vantel::test::becomePlainUser(); }};
  ASSERT_EQ(indexArchive(archive.root().string(), plain).status, 0);
  // chmod -R a-w
  const fs::perms writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  // fs::permissions follows links, so links are skipped to keep their targets' permissions. The
  // iterator does not include the docset folder itself, which is handled after the loop.
  for (const auto& entry : fs::recursive_directory_iterator(archive.docsetPath())) {
    if (!entry.is_symlink()) fs::permissions(entry.path(), writable, fs::perm_options::remove);
  }
  fs::permissions(archive.docsetPath(), writable, fs::perm_options::remove);

  archive.addPage("kit/widget.json", kitPage("Kit/Widget", "Widget", "class", "Class"));
  vantel::test::giveToPlainUser(archive.root());
  // Two runs: the first replaces the read-only docset, and the second shows nothing was left
  // behind for it to trip over.
  for (const size_t run : {1, 2}) {
    SCOPED_TRACE(run);
    const ForkedRun again = indexArchive(archive.root().string(), plain);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(rowsOf(archive.docsetPath()).size(), 2u);
    EXPECT_EQ(vantel::test::folderNames(archive.root()),
              (std::vector<std::string>{"Kit.docset", "data", "metadata.json"}));
  }

  // The rest needs root to make a folder the plain user does not own; the checks above have
  // already run either way.
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
  // A folder of another user inside keeps the old docset from going even so:
  // the new docset is in place, but the run does not end as done.
  writeFile(archive.docsetPath() / "root's" / "file", "root's");
  // Mode 0555 on a root-owned folder keeps the plain user from removing the file inside, so the
  // old docset cannot be fully removed.
  fs::permissions(archive.docsetPath() / "root's", fs::perms(0555));
  archive.addPage("kit/gadget.json", kitPage("Kit/Gadget", "Gadget", "class", "Class"));
  // Only data is handed over, so the root-owned folder inside the docset stays root's.
  vantel::test::giveToPlainUser(archive.root() / "data");
  const ForkedRun blocked = indexArchive(archive.root().string(), plain);
  EXPECT_EQ(blocked.out, kWriteFailed);
  EXPECT_EQ(blocked.status, 1);
  // The new three-row docset is in place despite the failure line.
  EXPECT_EQ(rowsOf(archive.docsetPath()).size(), 3u);
}

// A second generate-docc into an archive whose docset a run is writing says
// so at once: the first run's staging folder keeps the archive changing, and
// the settle wait (10 s) must not come first.
TEST_F(DocCIndexer, ASecondGenerateDoccIsToldAtOnceThatTheDocsetIsBusy) {
  archive.addPage("kit.json", kitPage("Kit", "Kit", "module", "Framework"));
  // Set a minute back so the first run starts without waiting for the folder to settle.
  fs::last_write_time(archive.root(), fs::file_time_type::clock::now() - std::chrono::minutes(1));
  const std::vector<std::string> arguments = {"--generate-docc", "--input", archive.root().string()};

  vantel::test::PauseAtStep pause("docc", 1);
  vantel::test::RunResult first;
  // The first run goes through the real command and is held at its first page by the pause
  // setting.
  vantel::test::HeldRun firstRun(pause, [&] { first = vantel::test::runTool(arguments, {pause.setting()}); });
  pause.waitUntilPaused();
  const auto start = std::chrono::steady_clock::now();
  const vantel::test::RunResult second = vantel::test::runTool(arguments);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(second.out, std::string(QVDocsetWriter::kBusyLine) + "\n");
  EXPECT_EQ(second.status, 1);
  // Well under the 10 s settle wait, so the second run reported busy before any wait.
  EXPECT_LT(seconds, 5.0);
  firstRun.finish();
  EXPECT_EQ(first.out, "");
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(vantel::test::folderNames(archive.root()),
            (std::vector<std::string>{"Kit.docset", "data", "metadata.json"}));
}

TEST_F(DocCIndexer, ArchiveThatCannotBeWrittenEndsWithTheWritersLine) {
  archive.addPage("kit.json", kitPage("Kit", "Kit", "module", "Framework"));
  ForkedRun run = indexArchive(archive.root().string(), {tool, 1107, std::nullopt, [] {
                                                           // With SIGXFSZ ignored, a write past the zero
                                                           // file-size limit fails with an error instead of
                                                           // killing the child, so the run can report it.
                                                           signal(SIGXFSZ, SIG_IGN);
                                                           rlimit limit{0, 0};
                                                           setrlimit(RLIMIT_FSIZE, &limit);
                                                         }});
  EXPECT_EQ(run.out, kWriteFailed);
  EXPECT_EQ(run.status, 1);
  // Neither a docset nor a staging folder remains.
  EXPECT_EQ(vantel::test::folderNames(archive.root()), (std::vector<std::string>{"data", "metadata.json"}));
}
