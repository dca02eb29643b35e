/*
 * Exercises the docset writer on real temporary folders. A writer is built for a kind and a final
 * docset path. prepareFolder copies the tool folder, copyStoreFiles adds the store files,
 * writeInfoPlist and initDB add the plist and the SQLite index, and finish puts the result at the
 * docset path. Finished trees are compared through snapshot maps, and the index is read back
 * through QVDatabase. Runs that must end the process, or that lower the file size limit, go
 * through runForked, so the exit and the limit stay in a child and the test process keeps running.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "docset/QVDocsetWriter.h"
#include "fixtures/ForkedRun.h"
#include "fixtures/TestPaths.h"
#include "fixtures/TreeSnapshot.h"
#include "foundation/QVDatabase.h"
#include "foundation/QVOutput.h"
#include "foundation/QVPlist.h"
#include "foundation/QVScratch.h"

namespace fs = std::filesystem;
using vantel::test::readFile;
using vantel::test::TempDir;
using vantel::test::writeFile;

namespace {

// A tool folder as the program finds itself: Vantel, bin/Vantel, Resources.
fs::path makeToolFolder(const fs::path& dir) {
  // bin/Vantel holds different bytes from the top-level Vantel. That lets a test see which file
  // the writer copied into the docset's bin/Vantel: StoreDocsetLayout expects "program", the bytes
  // of the path given to prepareFolder.
  writeFile(dir / "bin" / "Vantel", "resolved program");
  writeFile(dir / "Resources" / "style.css", "body {}");
  writeFile(dir / "Resources" / "nested" / "prism.js", "// script");
  writeFile(dir / "Vantel", "program");
  // The returned path is what the tests pass to prepareFolder as the program's own path.
  return dir / "Vantel";
}

// A documentation store folder with version.plist one folder above it.
QVStoreFiles makeStore(const fs::path& root, bool withVersionPlist = true) {
  fs::path store = root / "Resources" / "external";
  writeFile(store / "map.db", "map bytes");
  writeFile(store / "cache.db", "cache bytes");
  writeFile(store / "fs" / "1", "blob one");
  writeFile(store / "fs" / "2", "blob two");
  if (withVersionPlist) writeFile(root / "Resources" / "version.plist", "<plist/>");
  // The version.plist path is returned even when withVersionPlist is false and the file does not
  // exist, so the writer must skip a source that is missing.
  return {(store / "map.db").string(), (store / "cache.db").string(), (store / "fs").string(),
          (root / "Resources" / "version.plist").string(), ""};
}

// Every entry below `dir` with what it holds: file bytes, link target, or a
// folder marker. Equal snapshots mean byte-for-byte equal trees.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  // is_symlink is tested before is_directory because is_directory follows links. A link to a
  // folder would otherwise be recorded as "folder", and a link to a file would have its target's
  // bytes read.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // Keys are relative to `dir`, such as "Contents/Info.plist", so trees at different roots
    // compare equal. The ordered map makes the comparison independent of the iteration order.
    std::string key = fs::relative(entry.path(), dir).string();
    if (entry.is_symlink()) {
      entries[key] = "link:" + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[key] = "folder";
    } else {
      entries[key] = "file:" + readFile(entry.path());
    }
  }
  return entries;
}


// A finished docset at `docsetDir` that a new run may replace.
void makeOldDocset(const fs::path& docsetDir) {
  writeFile(docsetDir / "Contents" / "Info.plist", "old info");
  writeFile(docsetDir / "Contents" / "Resources" / "docSet.dsidx", "old index");
  writeFile(docsetDir / "Contents" / "Resources" / "Documents" / "Vantel", "old program");
  // The relative link gives the snapshot a "link:Vantel" entry, so a replaced or followed link
  // shows up as a change to the old docset.
  fs::create_symlink("Vantel", docsetDir / "Contents" / "Resources" / "Documents" / "link");
}

// Makes every later write beyond `bytes` fail in this process, as a full
// disk would.
void limitFileSize(rlim_t bytes) {
  // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of killing the
  // process with that signal, so the writer's own error path is what gets tested.
  signal(SIGXFSZ, SIG_IGN);
  // The soft and hard limits are both lowered, and an unprivileged process cannot raise the hard
  // limit again. That is why every caller runs inside a forked child.
  rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// Counts the descriptors of this process whose /proc/self/fd link names `path`. This relies on
// Linux procfs.
int openDescriptorsFor(const std::string& path) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // With the error_code overload, an entry that cannot be read yields an empty path, which never
    // equals `path`, so nothing is thrown.
    if (fs::read_symlink(entry.path(), ec) == fs::path(path)) ++count;
  }
  return count;
}

int64_t countRows(const std::string& indexPath, const std::string& table) {
  auto db = QVDatabase::open(indexPath, QVDatabase::Mode::ReadOnly);
  if (!db) return -1;
  QVResultSet rows = db->executeQuery("SELECT COUNT(*) FROM " + table);
  // Returns -1 both when the index cannot be opened and when the query yields no row. A real count
  // is never negative, so callers can tell these cases apart.
  return rows.next() ? rows.int64ForColumn(0) : -1;
}

}  // namespace

TEST(DocsetWriter, StoreDocsetLayout) {
  TempDir dir;
  fs::path ownPath = makeToolFolder(dir.path() / "tool");
  QVStoreFiles store = makeStore(dir.path() / "Xcode");
  fs::path docset = dir.path() / "out" / "Apple_API_Reference.docset";

  // The calls follow the writer's order: prepareFolder first, then the store copy, the Info.plist
  // and the index, and finish last.
  QVDocsetWriter writer(QVDocsetWriter::Kind::Store, docset.string());
  writer.prepareFolder(ownPath.string());
  writer.copyStoreFiles(store);
  writer.writeInfoPlist(QVDocsetFormat::StoreInfo{"V1-B2-3", false, false});
  writer.initDB();
  // Until finish, every file lives in a staging folder, so the final path does not exist yet.
  EXPECT_FALSE(fs::exists(docset)) << "nothing appears at the docset's place before it is finished";
  // Before finish, documentsDir points into the staging folder. After finish it points into the
  // docset, as the check after finish shows.
  EXPECT_EQ(writer.documentsDir(), writer.stagingDir() + "/Contents/Resources/Documents");
  writer.finish();

  EXPECT_EQ(writer.documentsDir(), docset.string() + "/Contents/Resources/Documents");
  // Only the docset remains in the output folder, so finish leaves no staging folder behind.
  EXPECT_EQ(vantel::test::folderNames(dir.path() / "out"), std::vector<std::string>{"Apple_API_Reference.docset"});
  std::map<std::string, std::string> expected = {
      {"Contents", "folder"},
      {"Contents/Info.plist", "file:" + QVDocsetFormat::storeInfoPlist({"V1-B2-3", false, false})},
      {"Contents/Resources", "folder"},
      {"Contents/Resources/Documents", "folder"},
      {"Contents/Resources/Documents/Vantel", "file:program"},
      {"Contents/Resources/Documents/bin", "folder"},
      {"Contents/Resources/Documents/bin/Vantel", "file:program"},
      {"Contents/Resources/Documents/Resources", "folder"},
      {"Contents/Resources/Documents/Resources/style.css", "file:body {}"},
      {"Contents/Resources/Documents/Resources/nested", "folder"},
      {"Contents/Resources/Documents/Resources/nested/prism.js", "file:// script"},
      {"Contents/Resources/Documents/map.db", "file:map bytes"},
      {"Contents/Resources/Documents/cache.db", "file:cache bytes"},
      {"Contents/Resources/Documents/fs", "folder"},
      {"Contents/Resources/Documents/fs/1", "file:blob one"},
      {"Contents/Resources/Documents/fs/2", "file:blob two"},
      {"Contents/Resources/Documents/version.plist", "file:<plist/>"},
  };
  std::map<std::string, std::string> actual = snapshot(docset);
  // The index bytes vary from run to run, so only its presence is checked before it is dropped
  // from the comparison.
  ASSERT_EQ(actual.count("Contents/Resources/docSet.dsidx"), 1u);
  actual.erase("Contents/Resources/docSet.dsidx");
  EXPECT_EQ(actual, expected);
  // The plist is read back as JSON, and the first StoreInfo field ends up under
  // "XcodeDocsVersion".
  std::optional<nlohmann::json> plist = QVPlist::readFile(docset / "Contents" / "Info.plist");
  ASSERT_TRUE(plist);
  EXPECT_EQ((*plist)["XcodeDocsVersion"], "V1-B2-3");
}

TEST(DocsetWriter, ProgramLinkCopiedAsItStandsAndMissingSourcesSkipped) {
  TempDir dir;
  fs::path tool = dir.path() / "tool";
  makeToolFolder(tool);
  fs::remove(tool / "Vantel");
  // The program's own path becomes a relative link, so the test can tell whether the writer keeps
  // the link or follows it.
  fs::create_symlink("bin/Vantel", tool / "Vantel");
  fs::remove_all(tool / "Resources");  // a missing Resources folder is skipped
  QVStoreFiles store = makeStore(dir.path() / "Xcode", /*withVersionPlist=*/false);
  fs::path docset = dir.path() / "out" / "Apple_API_Reference.docset";

  QVDocsetWriter writer(QVDocsetWriter::Kind::Store, docset.string());
  // prepareFolder is given the link itself, not the file it resolves to.
  writer.prepareFolder((tool / "Vantel").string());
  writer.copyStoreFiles(store);
  writer.finish();

  fs::path documents = docset / "Contents" / "Resources" / "Documents";
  // The link is copied as a link with its relative target unchanged. Inside Documents it still
  // reaches bin/Vantel.
  EXPECT_TRUE(fs::is_symlink(documents / "Vantel"));
  EXPECT_EQ(fs::read_symlink(documents / "Vantel"), "bin/Vantel");
  EXPECT_FALSE(fs::is_symlink(documents / "bin" / "Vantel"));
  // bin/Vantel holds the resolved file's bytes, which differ from what the layout test sees when
  // the own path is a plain file.
  EXPECT_EQ(readFile(documents / "bin" / "Vantel"), "resolved program");
  EXPECT_FALSE(fs::exists(documents / "Resources"));
  EXPECT_FALSE(fs::exists(documents / "version.plist"));
  // Copying the program into bin produces no _CodeSignature folder there.
  EXPECT_FALSE(fs::exists(documents / "bin" / "_CodeSignature"));
  EXPECT_EQ(readFile(documents / "cache.db"), "cache bytes");
  // No index was asked for, so none was made.
  EXPECT_FALSE(fs::exists(docset / "Contents" / "Resources" / "docSet.dsidx"));
}

TEST(DocsetWriter, SchemaStatementsAsWritten) {
  TempDir dir;
  QVDocsetWriter writer(QVDocsetWriter::Kind::Store, (dir.path() / "A.docset").string());
  // The no-tool folder never exists. prepareFolder still lets the run go on, so the index tests
  // need no tool folder.
  writer.prepareFolder((dir.path() / "no-tool" / "Vantel").string());
  writer.initDB();
  writer.finish();

  auto db = QVDatabase::open((dir.path() / "A.docset/Contents/Resources/docSet.dsidx").string(),
                             QVDatabase::Mode::ReadOnly);
  ASSERT_TRUE(db);
  std::vector<std::string> statements;
  // Ordering by rowid returns the statements in the order they were created. The check therefore
  // pins both each statement's text and the order in which initDB runs them.
  QVResultSet rows = db->executeQuery("SELECT sql FROM sqlite_master ORDER BY rowid");
  while (rows.next()) statements.push_back(rows.stringForColumn(0).value_or("(null)"));
  // SQLite keeps each statement's text without its closing ";".
  EXPECT_EQ(statements, (std::vector<std::string>{
                            "CREATE TABLE searchIndex(id INTEGER PRIMARY KEY, name TEXT, type TEXT, path TEXT)",
                            "CREATE UNIQUE INDEX anchor ON searchIndex (name, type, path)",
                            "CREATE TABLE cache(id INTEGER PRIMARY KEY, name TEXT, request_key TEXT, inheritance "
                            "BLOB, usr TEXT, request_key_alias TEXT)",
                            "CREATE INDEX requestKey ON cache (request_key)",
                            "CREATE INDEX name ON cache (name)",
                            "CREATE INDEX usrIndex ON cache (usr)",
                            "CREATE INDEX request_key_alias ON cache (request_key_alias)",
                        }));
}

TEST(DocsetWriter, DuplicateRulesOfEachKind) {
  TempDir dir;
  // One entry path is shared by every insert below, so rows differ only by name and type.
  const std::string path = QVDocsetFormat::entryPath(QVDocsetFormat::requestKeyEntryBase("ls/documentation/a&b"),
                                                     true, "Menu", "name", "");
  const std::string longName(250, 'x');
  // Both kinds get the same calls. The expectations differ only where an insert repeats an
  // existing row: a store reports false, a DocC writer reports true, and neither stores a second
  // row.
  for (auto kind : {QVDocsetWriter::Kind::Store, QVDocsetWriter::Kind::DocC}) {
    bool store = kind == QVDocsetWriter::Kind::Store;
    fs::path docset = dir.path() / (store ? "Store.docset" : "DocC.docset");
    QVDocsetWriter writer(kind, docset.string());
    writer.prepareFolder((dir.path() / "no-tool" / "Vantel").string());
    // Nothing is added while no index is open, and nothing says otherwise.
    EXPECT_FALSE(writer.insertName("name", "Method", path));
    // An insert before initDB returns false, as the call just above shows.
    writer.initDB();
    EXPECT_TRUE(writer.insertName("name", "Method", path));
    // In the DocC writer the duplicate still reports true, yet the row list below holds
    // "name|Method" only once.
    EXPECT_EQ(writer.insertName("name", "Method", path), !store) << "an exact duplicate";
    EXPECT_TRUE(writer.insertName("name", "Property", path));
    // The stored row shows the name as "name": the line break is dropped.
    EXPECT_TRUE(writer.insertName("na\nme", "Function", path));
    // "\r\n" is dropped as well, so this collides with the previous row and reports false for both
    // kinds.
    EXPECT_FALSE(writer.insertName("na\r\nme", "Function", path));
    // Names equal after the cut are the same row.
    EXPECT_TRUE(writer.insertName(longName, "Class", path));
    EXPECT_EQ(writer.insertName(longName + "y", "Class", path), !store);
    // wasAdded compares name, type and path. ("name", "Function") is found because "na\nme" was
    // stored as "name".
    EXPECT_TRUE(writer.wasAdded("name", "Method", path));
    EXPECT_TRUE(writer.wasAdded("name", "Function", path));
    EXPECT_FALSE(writer.wasAdded("name", "Constant", path));
    // A row that matches in name and type but not in path counts as not added.
    EXPECT_FALSE(writer.wasAdded("name", "Method", path + "x"));
    writer.finish();

    auto db = QVDatabase::open((docset / "Contents/Resources/docSet.dsidx").string(), QVDatabase::Mode::ReadOnly);
    ASSERT_TRUE(db);
    std::vector<std::string> rows;
    QVResultSet rs = db->executeQuery("SELECT name, type, path FROM searchIndex ORDER BY id");
    while (rs.next()) {
      rows.push_back(*rs.stringForColumn(0) + "|" + *rs.stringForColumn(1) + "|" + *rs.stringForColumn(2));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"name|Method|" + path, "name|Property|" + path,
                                              "name|Function|" + path, longName.substr(0, 200) + "|Class|" + path}));
  }
}

TEST(DocsetWriter, CacheRowsWithInheritanceAndNulls) {
  TempDir dir;
  fs::path docset = dir.path() / "A.docset";
  QVDocsetWriter writer(QVDocsetWriter::Kind::Store, docset.string());
  writer.prepareFolder((dir.path() / "no-tool" / "Vantel").string());
  writer.initDB();
  // Builds the inheritance value from a JSON list. It is stored below as a blob with the same
  // compact text.
  std::optional<std::string> list =
      QVDocsetFormat::inheritanceList(nlohmann::json::parse(R"([{"i":"1","nm":"NSObject"}])"), nullptr);
  // Arguments in order: name, request key, inheritance, usr, and the column read back as
  // request_key_alias.
  writer.insertCacheRow("NSView", "lc/documentation/appkit/nsview", list, "c:objc(cs)NSView", "abc123");
  writer.insertCacheRow("It's \"odd\" & caf\xC3\xA9", "ls/documentation/a&b#c", std::nullopt, std::nullopt, "def");
  writer.finish();

  auto db = QVDatabase::open((docset / "Contents/Resources/docSet.dsidx").string(), QVDatabase::Mode::ReadOnly);
  ASSERT_TRUE(db);
  QVResultSet rs = db->executeQuery(
      "SELECT name, request_key, typeof(inheritance), inheritance, usr, request_key_alias FROM cache ORDER BY id");
  ASSERT_TRUE(rs.next());
  EXPECT_EQ(rs.stringForColumn(0), "NSView");
  EXPECT_EQ(rs.stringForColumn(1), "lc/documentation/appkit/nsview");
  // typeof() proves that the inheritance is stored as a blob, not as text.
  EXPECT_EQ(rs.stringForColumn(2), "blob");
  EXPECT_EQ(rs.blobForColumn(3), R"([{"i":"1","nm":"NSObject"}])");
  EXPECT_EQ(rs.stringForColumn(4), "c:objc(cs)NSView");
  EXPECT_EQ(rs.stringForColumn(5), "abc123");
  ASSERT_TRUE(rs.next());
  // Quotes, "&" and UTF-8 bytes come back unchanged.
  EXPECT_EQ(rs.stringForColumn(0), "It's \"odd\" & caf\xC3\xA9");
  EXPECT_EQ(rs.stringForColumn(1), "ls/documentation/a&b#c");
  // std::nullopt becomes SQL NULL: typeof reports "null" for inheritance, and usr is NULL.
  EXPECT_EQ(rs.stringForColumn(2), "null");
  EXPECT_TRUE(rs.columnIsNull(4));
  EXPECT_EQ(rs.stringForColumn(5), "def");
  EXPECT_FALSE(rs.next());
}

TEST(DocsetWriter, CachedIndexTestNeedsRowsInBothTablesAndClosesTheIndex) {
  TempDir dir;
  QVDocsetWriter writer(QVDocsetWriter::Kind::Store, (dir.path() / "A.docset").string());
  writer.prepareFolder((dir.path() / "no-tool" / "Vantel").string());

  // No index: answered without creating one.
  EXPECT_FALSE(writer.testCachedDB());
  // With no index file, testCachedDB returns false and creates no file.
  EXPECT_FALSE(fs::exists(writer.indexPath()));

  writer.initDB();
  // commit ends the open transaction, which is why each later batch opens a new one through
  // searchIndexDB().
  writer.commit();
  EXPECT_FALSE(writer.testCachedDB()) << "empty tables";
  writer.searchIndexDB().beginExclusiveTransaction();
  writer.insertName("a", "Class", "p");
  writer.commit();
  EXPECT_FALSE(writer.testCachedDB()) << "no cache rows";
  writer.searchIndexDB().beginExclusiveTransaction();
  writer.insertCacheRow("a", "ls/a", std::nullopt, std::nullopt, "a");
  // closeDB keeps the rows inserted after the last commit, since testCachedDB finds rows in both
  // tables afterwards.
  writer.closeDB();

  // testCachedDB opens the index and closes it again, so the number of descriptors on the file is
  // the same before and after.
  int before = openDescriptorsFor(writer.indexPath());
  EXPECT_TRUE(writer.testCachedDB());
  EXPECT_EQ(openDescriptorsFor(writer.indexPath()), before);

  // A file that is no database at all.
  writeFile(writer.indexPath(), "not a database");
  // A file at the index path that SQLite cannot read gives false instead of ending the run.
  EXPECT_FALSE(writer.testCachedDB());
}

// A tool folder and, at the docset's place, a docset from an earlier run.
class DocsetReplacement : public testing::Test {
 protected:
  // `old` is taken before each test, so every check compares against the docset as the earlier run
  // left it.
  void SetUp() override {
    ownPath = makeToolFolder(dir.path() / "tool");
    makeOldDocset(docset);
    old = snapshot(docset);
  }
  // The output folder holds the docset and nothing else (no staging folder).
  std::vector<std::string> outputFolder() const { return vantel::test::folderNames(docset.parent_path()); }

  TempDir dir;
  fs::path ownPath;
  // dir is declared before docset, so dir.path() is ready when this initializer runs.
  fs::path docset = dir.path() / "out" / "Apple_API_Reference.docset";
  std::map<std::string, std::string> old;
  const std::vector<std::string> onlyTheDocset = {"Apple_API_Reference.docset"};
};

TEST_F(DocsetReplacement, FinishedDocsetReplacesTheOldOne) {
  QVDocsetWriter writer(QVDocsetWriter::Kind::Store, docset.string());
  writer.prepareFolder(ownPath.string());
  writer.writeInfoPlist(QVDocsetFormat::StoreInfo{"V", false, false});
  writer.initDB();
  writer.insertName("a", "Class", "p");
  // Writes go only to the staging folder, so the old docset stays unchanged right up to finish.
  EXPECT_EQ(snapshot(docset), old) << "the old docset stays as it is while the new one is built";
  writer.finish();

  EXPECT_EQ(readFile(docset / "Contents/Resources/Documents/Vantel"), "program");
  EXPECT_EQ(countRows((docset / "Contents/Resources/docSet.dsidx").string(), "searchIndex"), 1);
  EXPECT_EQ(outputFolder(), onlyTheDocset);
}

TEST_F(DocsetReplacement, UnfinishedDocsetLeavesTheOldOneUntouched) {
  {
    // The writer is destroyed without finish. Its destructor must remove the staging folder and
    // keep the old docset.
    QVDocsetWriter writer(QVDocsetWriter::Kind::Store, docset.string());
    writer.prepareFolder(ownPath.string());
    writer.initDB();
    writer.insertName("a", "Class", "p");
  }
  EXPECT_EQ(snapshot(docset), old);
  EXPECT_EQ(outputFolder(), onlyTheDocset);

  // A staging folder that a killed run left behind is cleared by the next run.
  writeFile(docset.parent_path() / ".Apple_API_Reference.docset.staging" / "stale", "x");
  QVDocsetWriter writer(QVDocsetWriter::Kind::Store, docset.string());
  writer.prepareFolder(ownPath.string());
  // A run with nothing but prepareFolder still finishes. The stale file is not carried into the
  // new docset.
  writer.finish();
  EXPECT_FALSE(fs::exists(docset / "stale"));
  EXPECT_EQ(outputFolder(), onlyTheDocset);
}

// Each failing run ends with its line and status 1, removes its staging
// folder and leaves the docset that was there byte for byte.
TEST_F(DocsetReplacement, FailedRunsEndWithTheirLineAndKeepTheOldDocset) {
  // 256 KiB in the tool folder is more than the 64 KiB limit in the second case, so copying the
  // tool folder must fail.
  writeFile(dir.path() / "tool" / "Resources" / "large.bin", std::string(256 * 1024, 'r'));
  QVStoreFiles store = makeStore(dir.path() / "Xcode");
  struct Case {
    const char* what;
    std::function<void(QVDocsetWriter&)> run;
    std::string line;
  } cases[] = {
      {"an error line of the run",
       [&](QVDocsetWriter& w) {
         w.prepareFolder(ownPath.string());
         w.initDB();
         w.insertName("a", "Class", "p");
         // exitWithLine prints its line and ends the process with status 1 while a docset is half
         // built.
         QVExit::exitWithLine("Error: Entry with unknown name encountered.", 1);
       },
       "Error: Entry with unknown name encountered.\n"},
      {"a copy that cannot be written",
       [&](QVDocsetWriter& w) {
         // The limit is set before prepareFolder, so the tool copy fails when it reaches
         // large.bin.
         limitFileSize(64 * 1024);
         w.prepareFolder(ownPath.string());
       },
       "Error: Couldn't write docset. Check disk space and try again.\n"},
      {"a store copy that cannot be written",
       [&](QVDocsetWriter& w) {
         w.prepareFolder(ownPath.string());
         // A 4-byte limit refuses "map bytes" (9 bytes), so the store copy fails after the tool
         // copy succeeded.
         limitFileSize(4);
         w.copyStoreFiles(store);
       },
       "Error: Couldn't write docset. Check disk space and try again.\n"},
      {"an Info.plist that cannot be written",
       [&](QVDocsetWriter& w) {
         w.prepareFolder(ownPath.string());
         // With a zero limit, not a single byte of Info.plist can be written.
         limitFileSize(0);
         w.writeInfoPlist(QVDocsetFormat::StoreInfo{"V", false, false});
       },
       "Error: Couldn't write docset. Check disk space and try again.\n"},
      {"a commit that cannot be written",
       [&](QVDocsetWriter& w) {
         w.prepareFolder(ownPath.string());
         w.initDB();
         // 5000 rows, each with a 100-character path (over 500,000 path bytes), so closing must
         // grow the index file after the limit drops to zero.
         for (int i = 0; i < 5000; ++i) w.insertName("name " + std::to_string(i), "Class", std::string(100, 'p'));
         limitFileSize(0);
         w.closeDB();
       },
       "Error: Couldn't write docset. Check disk space and try again.\n"},
      {"an index that cannot be opened",
       [&](QVDocsetWriter& w) {
         w.prepareFolder(ownPath.string());
         // A folder at the index path makes opening the index fail.
         fs::create_directories(w.indexPath());
         w.initDB();
       },
       "Error: Couldn't initialize search index database.\n"},
  };
  for (const Case& c : cases) {
    // Each case runs in its own child, so its exit status, output and file size limit stay out of
    // the test process.
    vantel::test::ForkedRun result = vantel::test::runForked([&] {
      QVDocsetWriter writer(QVDocsetWriter::Kind::Store, docset.string());
      c.run(writer);
      // _exit skips destructors. If a run fails to end the process, the status is 0 and the check
      // below fails.
      _exit(0);  // not reached when the run fails as it should
    });
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_EQ(result.out, c.line) << c.what;
    // Each case leaves the old docset byte for byte and removes its staging folder, as the next
    // check shows.
    EXPECT_EQ(snapshot(docset), old) << c.what;
    EXPECT_EQ(outputFolder(), onlyTheDocset) << c.what;
  }
}

TEST(DocsetWriter, ReplacingWithoutExchangeMovesTheOldFolderAsideAndBack) {
  TempDir dir;
  fs::path target = dir.path() / "A.docset";
  fs::path staged = dir.path() / ".A.docset.staging";
  writeFile(target / "old", "old");
  writeFile(staged / "new", "new");
  // canExchange selects between the two ways of replacing. Both ways must give the same tree and
  // leave no folder set aside.
  for (bool canExchange : {true, false}) {
    ASSERT_TRUE(QVDocsetWriter::replaceFolder(staged.string(), target.string(), canExchange));
    EXPECT_EQ(snapshot(target), (std::map<std::string, std::string>{{"new", "file:new"}}));
    // The old folder moved aside during the replacement is gone afterwards.
    EXPECT_EQ(vantel::test::folderNames(dir.path()), std::vector<std::string>{"A.docset"});
    // And back again for the next round.
    writeFile(staged / "new", "new");
  }
  // Nothing at the target yet: the staged folder simply moves there.
  fs::remove_all(target);
  for (bool canExchange : {true, false}) {
    ASSERT_TRUE(QVDocsetWriter::replaceFolder(staged.string(), target.string(), canExchange));
    // With no target, either way just renames the staged folder to the target.
    EXPECT_EQ(vantel::test::folderNames(dir.path()), std::vector<std::string>{"A.docset"});
    fs::remove_all(target);
    writeFile(staged / "new", "new");
  }
  // A staged folder that is gone replaces nothing.
  fs::remove_all(staged);
  writeFile(target / "old", "old");
  for (bool canExchange : {true, false}) {
    // A missing staged folder returns false, and the target keeps its old contents.
    EXPECT_FALSE(QVDocsetWriter::replaceFolder(staged.string(), target.string(), canExchange));
    EXPECT_EQ(snapshot(target), (std::map<std::string, std::string>{{"old", "file:old"}}));
  }
}

// A copy (of a store, or of the docset a conversion copies) is a stop point
// between two files: a stop that came before it ends the run at its first
// entry rather than after the whole copy.
TEST(DocsetWriter, ACopyIsAStopPointBetweenTwoFiles) {
  TempDir dir;
  const fs::path source = dir.path() / "source";
  for (const char* file : {"a", "b", "fs/c", "fs/d"}) writeFile(source / file, "bytes");
  const fs::path copy = dir.path() / "copy";
  const vantel::test::ForkedRun run = vantel::test::runForked([&] {
    // The scratch folder exists before the signal arrives.
    const QVScratch::Folder staging((dir.path() / "staging").string());
    ::kill(::getpid(), SIGTERM);
    // SIGTERM was sent to the child just before the copy. The copy must notice the stop at its
    // first entry and not finish the whole tree.
    const bool whole = QVDocsetWriter::copyFolder(source.string(), copy.string());
    QVOutput::printLine(whole ? "copied" : "not copied");
  });
  // The child ends with status 128 + SIGTERM and prints nothing, so copyFolder never got to return
  // and print its result.
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_EQ(run.out, "");
  // The copy folder exists but holds no entry: the stop came before the first file.
  EXPECT_EQ(snapshot(copy), (std::map<std::string, std::string>{}));
}
