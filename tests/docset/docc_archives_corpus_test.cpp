// generate-docc over the real DocC archives of ../shared/data/docc, each
// copied to a temporary folder first (the run writes its docset into the
// archive). The docsets are read back the way a reader would: the property
// list through libplist, the index through sqlite3, and the rows compared
// with what the page files themselves say.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

#include <nlohmann/json.hpp>
#include <plist/plist.h>
#include <sqlite3.h>

#include "fixtures/TestPaths.h"
#include "fixtures/TreeSnapshot.h"
#include "foundation/QVHTML.h"

namespace fs = std::filesystem;
using vantel::test::readFile;
using vantel::test::TempDir;

namespace {

// Dereferences sharedDataDir() without a check, so it may only be called after the fixture's SetUp
// has found the shared data folder; every test here runs after that check.
fs::path doccDir() { return *vantel::test::sharedDataDir() / "docc"; }

// Expected outcome for one archive folder under the docc data folder; the docset built from a copy
// of that folder is checked against these values.
struct Archive {
  std::string folder;
  // Also the expected number of index rows and of distinct files those rows point to, because the
  // test holds all three equal.
  size_t pages;  // JSON files under data/documentation
  // Expected quorIndexFilePath in the docset's Info.plist, the page the docset opens on.
  std::string indexFilePath;
  // Rows per entry type, tallied by hand from each page's own metadata: the
  // symbol kind gives the type; articles are Guides, and API collections
  // whose title ends in " Implementations" are Sections.
  std::map<std::string, int> types;
};

// Each entry's type counts must add up to its page count, because the test checks both the row
// total and the per-type tally. For deeplink: 23 + 10 + 8 + 4 + 4 + 2 + 2 + 2 + 1 + 1 + 1 + 1 + 1
// = 60. A page added to an archive therefore changes both pages and one of the type counts.
const Archive kArchives[] = {
    {"auth0-swift", 825, "quor-apple-api://load?docc_file=auth0.json",
     {{"Property", 347}, {"Method", 203}, {"Section", 63}, {"Constructor", 52}, {"Struct", 45}, {"Operator", 25},
      {"Constant", 21}, {"Protocol", 21}, {"Extension", 16}, {"Type", 11}, {"Function", 10}, {"Enum", 5},
      {"Guide", 3}, {"Class", 1}, {"Framework", 1}, {"Variable", 1}}},
    {"deeplink", 60, "quor-apple-api://load?docc_file=deeplink.json",
     {{"Method", 23}, {"Constructor", 10}, {"Section", 8}, {"Property", 4}, {"Struct", 4}, {"Constant", 2},
      {"Operator", 2}, {"Type", 2}, {"Class", 1}, {"Enum", 1}, {"Framework", 1}, {"Guide", 1}, {"Protocol", 1}}},
    {"floatingpanel", 291, "quor-apple-api://load?docc_file=floatingpanel.json",
     {{"Method", 97}, {"Property", 92}, {"Constructor", 22}, {"Constant", 21}, {"Class", 20}, {"Section", 15},
      {"Enum", 8}, {"Operator", 6}, {"Protocol", 4}, {"Extension", 2}, {"Variable", 2}, {"Framework", 1},
      {"Type", 1}}},
    {"productrecognition", 630, "quor-apple-api://load?docc_file=productrecognition.json",
     {{"Property", 376}, {"Method", 85}, {"Constructor", 52}, {"Struct", 37}, {"Class", 32}, {"Section", 13},
      {"Constant", 10}, {"Guide", 7}, {"Operator", 7}, {"Enum", 5}, {"Protocol", 3}, {"Variable", 2},
      {"Framework", 1}}},
    {"swift-docc-plugin", 6, "quor-apple-api://load?docc_file=swiftdoccplugin.json", {{"Guide", 5}, {"Framework", 1}}},
    // Its index lists the tutorials first; the top page is the documentation's.
    {"swift-mocking", 398, "quor-apple-api://load?docc_file=swiftmocking.json",
     {{"Method", 205}, {"Property", 66}, {"Function", 27}, {"Constructor", 24}, {"Section", 17}, {"Operator", 15},
      {"Struct", 15}, {"Class", 8}, {"Enum", 7}, {"Protocol", 6}, {"Extension", 2}, {"Script", 2}, {"Constant", 1},
      {"Framework", 1}, {"Macro", 1}, {"Type", 1}}},
};

// A copy of the archive, last modified a minute ago so the run does not wait
// for it to settle.
fs::path copyArchive(const std::string& folder, const fs::path& into) {
  // The copy is always named <folder>.doccarchive, so its docset lands at
  // <folder>.doccarchive/<folder>.docset (for example auth0-swift.doccarchive/auth0-swift.docset),
  // which is where the tests look for it.
  fs::path copy = into / (folder + ".doccarchive");
  // Working on a copy leaves the shared data unchanged, since the run writes its docset inside the
  // archive it is given.
  fs::copy(doccDir() / folder, copy, fs::copy_options::recursive);
  // Only the top folder's time is set back; the files inside keep whatever times the copy gave
  // them.
  fs::last_write_time(copy, fs::file_time_type::clock::now() - std::chrono::minutes(1));
  return copy;
}

// Runs the tool's generate-docc command on the archive, with the build number passed on the
// command line; the result carries stdout, stderr and the exit status.
vantel::test::RunResult generate(const fs::path& archive) {
  return vantel::test::runTool({"--generate-docc", "--input", archive.string(), "--quor-build-number", "1107"});
}

// Keeps only the top-level keys whose values are strings. A file that fails to parse, or whose
// root is not a dictionary, gives an empty map, so each lookup in the test then yields an empty
// string and fails visibly.
std::map<std::string, std::string> plistStrings(const fs::path& path) {
  std::map<std::string, std::string> strings;
  const std::string bytes = readFile(path);
  plist_t root = nullptr;
  // libplist detects the format from the bytes; on failure root stays null and the check below
  // returns the empty map.
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (!root || plist_get_node_type(root) != PLIST_DICT) return strings;
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(root, &it);
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(root, it, &key, &value);
    // The iterator signals the end of the dictionary by handing back a null key.
    if (!key) break;
    if (plist_get_node_type(value) == PLIST_STRING) {
      char* text = nullptr;
      plist_get_string_val(value, &text);
      // libplist hands out malloc'd copies of key and value, so the value is copied into the map
      // and both are freed.
      strings[key] = text;
      free(text);
    }
    free(key);
  }
  free(it);
  plist_free(root);
  return strings;
}

// Read-only handle on a docset's index. The connection closes when the Index goes out of scope, so
// rows must be copied out before then.
struct Index {
  sqlite3* db = nullptr;
  explicit Index(const fs::path& path) {
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  }
  ~Index() { sqlite3_close(db); }
  // Runs one statement and returns every result row, with each column as text. A statement that
  // fails to prepare returns no rows, so a broken or absent index shows up as a mismatch in the
  // caller's expectations.
  std::vector<std::vector<std::string>> rows(const char* sql) const {
    std::vector<std::vector<std::string>> result;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return result;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* text = sqlite3_column_text(stmt, i);
        // SQL NULL becomes an empty string, so a NULL and '' compare equal in the results.
        row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
      }
      result.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return result;
  }
};

// Counts regular .json files at any depth under data/documentation; the extension comparison is
// case-sensitive.
size_t pageFiles(const fs::path& archive) {
  size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(archive / "data/documentation")) {
    count += entry.is_regular_file() && entry.path().extension() == ".json";
  }
  return count;
}

class DocCArchivesCorpus : public testing::Test {
 protected:
  // Skips every test here when the shared data folder or its docc folder is absent, which is what
  // lets doccDir() dereference sharedDataDir().
  void SetUp() override {
    if (!vantel::test::sharedDataDir() || !fs::is_directory(doccDir())) GTEST_SKIP() << "no DocC archives";
  }
};

}  // namespace

TEST_F(DocCArchivesCorpus, EachArchiveBecomesADocsetWithOneRowPerPage) {
  for (const Archive& expected : kArchives) {
    // Labels each failure with the archive. A failing ASSERT below ends the whole test, so the
    // later archives then go unchecked.
    SCOPED_TRACE(expected.folder);
    // A fresh temporary folder scoped to one iteration, so no archive sees another's docset.
    TempDir dir;
    const fs::path archive = copyArchive(expected.folder, dir.path());
    vantel::test::RunResult run = generate(archive);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.status, 0);

    const fs::path docset = archive / (expected.folder + ".docset");
    std::map<std::string, std::string> info = plistStrings(docset / "Contents/Info.plist");
    // The display name comes from the copy's own metadata.json; at() throws if the key is absent,
    // which fails the test with an exception.
    const nlohmann::json metadata = nlohmann::json::parse(readFile(archive / "metadata.json"));
    EXPECT_EQ(info["CFBundleName"], metadata.at("bundleDisplayName").get<std::string>());
    EXPECT_EQ(info["CFBundleIdentifier"], "docc");
    EXPECT_EQ(info["quorIndexFilePath"], expected.indexFilePath);

    Index index(docset / "Contents/Resources/docSet.dsidx");
    ASSERT_NE(index.db, nullptr);
    // SQLite's integrity check answers with the single row "ok" when the file is sound.
    EXPECT_EQ(index.rows("PRAGMA integrity_check"), (std::vector<std::vector<std::string>>{{"ok"}}));
    // sqlite_master in rowid order lists objects in creation order, and the SQL text is compared
    // exactly. Any change to the schema's wording, or to the order in which objects are created,
    // fails here.
    EXPECT_EQ(index.rows("SELECT sql FROM sqlite_master ORDER BY rowid"),
              (std::vector<std::vector<std::string>>{
                  {"CREATE TABLE searchIndex(id INTEGER PRIMARY KEY, name TEXT, type TEXT, path TEXT)"},
                  {"CREATE UNIQUE INDEX anchor ON searchIndex (name, type, path)"},
                  {"CREATE TABLE cache(id INTEGER PRIMARY KEY, name TEXT, request_key TEXT, inheritance BLOB, usr "
                   "TEXT, request_key_alias TEXT)"},
                  {"CREATE INDEX requestKey ON cache (request_key)"},
                  {"CREATE INDEX name ON cache (name)"},
                  {"CREATE INDEX usrIndex ON cache (usr)"},
                  {"CREATE INDEX request_key_alias ON cache (request_key_alias)"},
              }));

    // Checked first against the files on disk, so a changed corpus can be told apart from a
    // changed indexer.
    EXPECT_EQ(pageFiles(archive), expected.pages);
    const auto rows = index.rows("SELECT name, type, path FROM searchIndex");
    EXPECT_EQ(rows.size(), expected.pages);
    std::map<std::string, int> types;
    std::set<std::string> files;
    for (const auto& row : rows) {
      ++types[row[1]];
      const std::string& path = row[2];
      const std::string prefix = "quor-apple-api://load?docc_file=";
      // rfind at position 0 is a starts-with test; a row without the prefix ends the test, because
      // the substring taken below would not be a file name.
      ASSERT_EQ(path.rfind(prefix, 0), 0u) << path;
      // The viewer decodes the escapes of the file's name.
      const std::string file =
          QVString::stringByReplacingPercentEscapes(path.substr(prefix.size(), path.find('#') - prefix.size()));
      EXPECT_TRUE(fs::is_regular_file(archive / "data/documentation" / file)) << file;
      files.insert(file);
    }
    // A set of decoded files as large as the page count means no two rows point to the same file;
    // together with the row count, it also means no page lacks a row.
    EXPECT_EQ(files.size(), expected.pages) << "one row per page file";
    // Comparing whole maps also fails on any type the table does not list.
    EXPECT_EQ(types, expected.types);
  }
}

TEST_F(DocCArchivesCorpus, RowsCheckedByHand) {
  struct Row {
    std::string archive, file, name, type, path;
  } checks[] = {
      {"deeplink", "deeplink/deeplinkscenter/parse(url:).json", "parse(url: URL)", "Method",
       "quor-apple-api://load?docc_file=deeplink/deeplinkscenter/parse(url:).json#<quor_entry_language=swift>"
       "<quor_entry_menuDescription=DeeplinksCenter><quor_entry_name=parse(url:%20URL)>"},
      {"deeplink", "deeplink/deeplinkbuilder/buildarray(_:).json",
       "buildArray(_ components: [DeeplinkBuilder.Component])", "Method",
       "quor-apple-api://load?docc_file=deeplink/deeplinkbuilder/buildarray(_:).json#<quor_entry_language=swift>"
       "<quor_entry_menuDescription=DeeplinkBuilder>"
       "<quor_entry_name=buildArray(_%20components:%20%5BDeeplinkBuilder.Component%5D)>"
       "<quor_entry_expandedName=buildArray(_%20components:%20%5BDeeplinkBuilder.Component%5D)%20-%3E%20"
       "DeeplinkBuilder.Component>"},
      {"deeplink", "deeplink/deeplink/catchall.json", "catchAll: Deeplink", "Property",
       "quor-apple-api://load?docc_file=deeplink/deeplink/catchall.json#<quor_entry_language=swift>"
       "<quor_entry_menuDescription=Deeplink><quor_entry_name=catchAll:%20Deeplink>"},
      {"productrecognition", "productrecognition/resultvc/initwithcoder:.json", "initWithCoder:", "Method",
       "quor-apple-api://load?docc_file=productrecognition/resultvc/initwithcoder:.json#<quor_entry_language=occ>"
       "<quor_entry_menuDescription=ResultVC.initWithCoder:><quor_entry_name=initWithCoder:>"},
  };
  // Rows per archive, filled on that archive's first check, so deeplink is generated once for its
  // three checks.
  std::map<std::string, std::vector<std::vector<std::string>>> rowsByArchive;
  // One temporary folder for all archives; each copy has its own folder name inside it.
  TempDir dir;
  for (const Row& check : checks) {
    auto& rows = rowsByArchive[check.archive];
    if (rows.empty()) {
      const fs::path archive = copyArchive(check.archive, dir.path());
      ASSERT_EQ(generate(archive).status, 0) << check.archive;
      // The Index is a temporary, so its connection closes at the end of this statement, after its
      // rows have been copied into the map.
      rows = Index(archive / (check.archive + ".docset/Contents/Resources/docSet.dsidx"))
                 .rows("SELECT name, type, path FROM searchIndex");
    }
    std::vector<std::vector<std::string>> found;
    for (const auto& row : rows) {
      // Anchoring on docc_file= before the name and # after it matches this file only, not a file
      // whose name merely contains it.
      if (row[2].find("docc_file=" + check.file + "#") != std::string::npos) found.push_back(row);
    }
    // Exactly one row per file. The name column keeps spaces and brackets raw, while the path's
    // marker values are percent-escaped: parse(url: URL) appears as parse(url:%20URL), and the
    // brackets in buildArray appear as %5B and %5D.
    EXPECT_EQ(found, (std::vector<std::vector<std::string>>{{check.name, check.type, check.path}})) << check.file;
  }
}

// Its Swift initialisers are declared "public init(...)", a shape the
// declaration rules refuse: the run stops and leaves the archive as it was.
TEST_F(DocCArchivesCorpus, ArchiveWithAnUnreadableDeclarationStopsAndLeavesNothing) {
  TempDir dir;
  // This archive is not in kArchives; it is used only here, for its refused declarations.
  const fs::path archive = copyArchive("floatingpanel-2021", dir.path());
  vantel::test::RunResult run = generate(archive);
  // The error goes to stdout, stderr stays empty, and the exit status is 1.
  EXPECT_EQ(run.out, "Error: Encountered entry with unknown declaration.\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
  // The copy's folder names equal the source's, so the failed run left neither a docset nor a
  // staging folder behind.
  EXPECT_EQ(vantel::test::folderNames(archive), vantel::test::folderNames(doccDir() / "floatingpanel-2021"));
}
