// Finding Xcode and its documentation store, the settings file that
// remembers it, and the version flags.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/FixtureStore.h"
#include "fixtures/StdoutCapture.h"
#include "fixtures/StoreEnvironment.h"
#include "foundation/QVPlist.h"

namespace fs = std::filesystem;
using namespace vantel::test;

namespace {

// Each test owns one StoreEnvironment, env, which the fixture's helpers use to reach the settings
// file. Tests that need a clean tree for every case build a local StoreEnvironment instead, so
// folders from one case cannot leak into the next.
class StoreLocator : public ::testing::Test {
 protected:
  // Runs the search in a fresh helper; the search must print nothing.
  std::unique_ptr<QVXcodeHelper> search() {
    // The helper is built fresh each time, so nothing found by an earlier search carries over. It
    // is returned still holding whatever setUp found, so callers can inspect paths and flags.
    auto helper = std::make_unique<QVXcodeHelper>();
    ::testing::internal::CaptureStderr();
    // Stderr capture is started before stdout is captured and read after it. Output to either
    // stream during setUp then fails one of the two expectations below.
    std::string out = captureStdout([&] { helper->setUp(); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(out, "");
    return helper;
  }

  // A missing or unreadable settings file becomes JSON null rather than an empty optional.
  // Comparing one of its keys against an expected path then fails the expectation instead of
  // throwing.
  nlohmann::json settings() const { return QVPlist::readFile(env.settingsFile().string()).value_or(nullptr); }

  // The two stored-path keys are written last, so they override same-named keys in extra, and a
  // non-object extra is dropped. ASSERT_TRUE in a void helper only returns from the helper, so a
  // failed write lets the calling test go on.
  void writeSettings(const std::string& xcodePath, const std::string& docsPath, nlohmann::json extra = {}) const {
    env.createSettingsFolder();
    nlohmann::json value = extra.is_object() ? extra : nlohmann::json::object();
    value["storedXcodePath"] = xcodePath;
    value["storedXcodeDocsPath"] = docsPath;
    ASSERT_TRUE(QVPlist::writeFileAtomically(env.settingsFile().string(), value));
  }

  // This is the docs path expected when the chosen store is the folder named external under the
  // installation's store root.
  static std::string external(const FixtureXcode& xcode) { return (xcode.storeRoot() / "external").string(); }

  StoreEnvironment env;
};

// Every store is cut down to two topics with no images and no file image, keeping fixture
// installations small. An empty list gives options with no stores, which a test then fills by
// hand.
XcodeOptions withStores(std::vector<std::pair<std::string, StoreOptions>> stores) {
  XcodeOptions options;
  for (auto& [name, store] : stores) {
    store.topics = 2;
    store.images = 0;
    store.fileImage = false;
  }
  options.stores = std::move(stores);
  return options;
}

// The installation has a single store, named external, which the search is expected to pick.
XcodeOptions smallXcode() { return withStores({{"external", {}}}); }

TEST_F(StoreLocator, CandidatesComeInTheFixedOrderEachOnce) {
  const std::string home = env.home().string();
  struct Case {
    std::optional<std::string> developerDir;
    std::optional<std::string> preferred;
    std::vector<std::string> expected;
  };
  // The fixed tail comes in this order: beta before release, and the home Applications folder
  // before the system one. Every case ends with it unless a duplicate removes an entry.
  const std::vector<std::string> fixed = {home + "/Applications/Xcode-beta.app", "/Applications/Xcode-beta.app",
                                          home + "/Applications/Xcode.app", "/Applications/Xcode.app"};
  auto withFixed = [&](std::vector<std::string> head) {
    head.insert(head.end(), fixed.begin(), fixed.end());
    return head;
  };
  // The order under test is the developer-dir bundle, then the preferred path, then the fixed
  // tail. In the Inner.APP case, the trailing newline is dropped and the result ends in lowercase
  // .app. Empty strings count as unset. In the last case, /Applications/Xcode.app comes first
  // through the developer dir, so its later fixed entry and the repeated home path disappear.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, fixed},
      // The developer folder inside a bundle stands for the bundle.
      {"/Volumes/Tools/Xcode-13.app/Contents/Developer", "/Stored/Xcode.app",
       withFixed({"/Volumes/Tools/Xcode-13.app", "/Stored/Xcode.app"})},
      // Cut after the last ".app", whatever its case.
      {"/Apps/Outer.app/Inner.APP/Contents/Developer\n", std::nullopt, withFixed({"/Apps/Outer.app/Inner.app"})},
      // Command-line tools only: added as they are.
      {"/Library/Developer/CommandLineTools", std::nullopt, withFixed({"/Library/Developer/CommandLineTools"})},
      {"", "", fixed},
      // A path met twice keeps its first place.
      {"/Applications/Xcode.app/Contents/Developer", home + "/Applications/Xcode.app",
       {"/Applications/Xcode.app", home + "/Applications/Xcode.app", home + "/Applications/Xcode-beta.app",
        "/Applications/Xcode-beta.app"}},
  };
  // The developer dir is set before the helper is constructed, and getAllPossibleXcodePaths is
  // called without setUp.
  for (const Case& c : cases) {
    env.setDeveloperDir(c.developerDir);
    QVXcodeHelper helper;
    EXPECT_EQ(helper.getAllPossibleXcodePaths(c.preferred), c.expected) << c.developerDir.value_or("(unset)");
  }
}

TEST_F(StoreLocator, FindsTheStoreAndRemembersItKeepingOtherSettings) {
  FixtureXcode xcode = env.installXcode("Applications/Xcode.app", smallXcode());
  env.createSettingsFolder();
  // These unrelated keys must survive the search's rewrite of the settings file. This shows the
  // search merges into the existing dictionary rather than replacing it.
  ASSERT_TRUE(QVPlist::writeFileAtomically(env.settingsFile().string(), {{"hostTheme", 2}, {"recent", {"a", "b"}}}));

  auto helper = search();
  EXPECT_EQ(helper->xcodePath(), xcode.appPath().string());
  EXPECT_EQ(helper->xcodeDocsPath(), external(xcode));
  nlohmann::json stored = settings();
  EXPECT_EQ(stored["storedXcodePath"], xcode.appPath().string());
  EXPECT_EQ(stored["storedXcodeDocsPath"], external(xcode));
  EXPECT_EQ(stored["hostTheme"], 2);
  EXPECT_EQ(stored["recent"], nlohmann::json({"a", "b"}));
  // Written beside and renamed into place: nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(env.settingsFile().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(StoreLocator, TriesExternalFirstAndSkipsStoresWithoutPages) {
  struct Case {
    std::vector<std::pair<std::string, bool>> folders;  // name, has pages
    std::string expected;                               // empty: none chosen
  };
  // The expectations show external tried before any other folder, then the rest with aaa ahead of
  // bbb and zzz. A folder without pages is passed over wherever it falls. An empty expected value
  // means no store qualifies.
  const std::vector<Case> cases = {
      {{{"aaa", true}, {"external", true}, {"zzz", true}}, "external"},
      {{{"aaa", false}, {"external", false}, {"zzz", true}}, "zzz"},
      {{{"aaa", true}, {"bbb", true}}, "aaa"},
      {{{"external", false}}, ""},
  };
  for (const Case& c : cases) {
    StoreEnvironment local;
    // No stores are installed, so the only store folders are the ones this loop writes.
    XcodeOptions options = withStores({});
    FixtureXcode xcode = local.installXcode("Applications/Xcode.app", options);
    for (const auto& [name, hasPages] : c.folders) {
      if (hasPages) {
        StoreOptions store;
        store.topics = 1;
        writeStoreFolder(xcode.storeRoot() / name, store);
      } else {
        // The folder has the Refs layout but no pages, which must not count as a usable store.
        writeEmptyStoreFolder(xcode.storeRoot() / name, StoreLayout::Refs);
      }
    }
    QVXcodeHelper helper;
    helper.setUp();
    // With no usable store, the installation itself is rejected as well: both paths stay unset,
    // not just the docs path.
    if (c.expected.empty()) {
      EXPECT_FALSE(helper.xcodeDocsPath());
      EXPECT_FALSE(helper.xcodePath());
    } else {
      EXPECT_EQ(helper.xcodeDocsPath(), (xcode.storeRoot() / c.expected).string());
    }
  }
}

TEST_F(StoreLocator, PassesOverInstallationsWithoutAUsableStore) {
  // The xcode-select answer comes first but its stores are empty, lack
  // cache.db or hold something else; the next candidate has pages.
  FixtureXcode selected = env.installXcode(env.root() / "Selected/Xcode.app", withStores({}));
  // Each folder in the selected installation fails differently. This one has the Response layout
  // but no pages.
  writeEmptyStoreFolder(selected.storeRoot() / "external", StoreLayout::Response);
  // This folder has an fs subfolder but no cache.db.
  fs::create_directories(selected.storeRoot() / "nocache/fs");
  // This entry is a plain file rather than a folder.
  writeFile(selected.storeRoot() / "notafolder", "x");
  // Here cache.db is a directory.
  fs::create_directories(selected.storeRoot() / "dbfolder/cache.db");
  // Here cache.db is a file that cannot be opened as a database.
  writeFile(selected.storeRoot() / "garbage/cache.db", "this is not a database");
  // Pointing the developer dir at the selected bundle makes it the first candidate, so the beta
  // win below can only come from passing over all five folders.
  env.setDeveloperDir((selected.appPath() / "Contents/Developer").string());
  FixtureXcode beta = env.installXcode("Applications/Xcode-beta.app", smallXcode());

  auto helper = search();
  EXPECT_EQ(helper->xcodePath(), beta.appPath().string());
  EXPECT_EQ(helper->xcodeDocsPath(), external(beta));
}

TEST_F(StoreLocator, TheSelectedXcodeWinsOverTheFixedPaths) {
  FixtureXcode fixed = env.installXcode("Applications/Xcode.app", smallXcode());
  // Both installations are usable, so only candidate order decides the winner.
  FixtureXcode selected = env.installXcode(env.root() / "Tools/Xcode-15.app", smallXcode());
  env.setDeveloperDir((selected.appPath() / "Contents/Developer").string());
  EXPECT_EQ(search()->xcodePath(), selected.appPath().string());
}

TEST_F(StoreLocator, StoredXcodeIsPreferredOverTheFixedPathsOutsideView) {
  FixtureXcode fixed = env.installXcode("Applications/Xcode.app", smallXcode());
  FixtureXcode stored = env.installXcode(env.root() / "Stored/Xcode.app", smallXcode());
  // The stored path is not among the fixed candidates, so finding it proves the settings feed the
  // candidate list.
  writeSettings(stored.appPath().string(), external(stored));
  EXPECT_EQ(search()->xcodePath(), stored.appPath().string());

  // It comes after the xcode-select answer.
  FixtureXcode selected = env.installXcode(env.root() / "Selected/Xcode.app", smallXcode());
  // Once a developer dir is set, its bundle outranks the stored one. The winner is then written
  // back over the old stored path.
  env.setDeveloperDir((selected.appPath() / "Contents/Developer").string());
  EXPECT_EQ(search()->xcodePath(), selected.appPath().string());
  EXPECT_EQ(settings()["storedXcodePath"], selected.appPath().string());
}

TEST_F(StoreLocator, ViewAdoptsTheStoredPathsWithoutProbing) {
  FixtureXcode fixed = env.installXcode("Applications/Xcode.app", smallXcode());
  // The stored store folder exists but holds no database: any probe of it
  // would pass it over.
  const fs::path storedDocs = env.root() / "Stored/Xcode.app/docs";
  fs::create_directories(storedDocs);
  // The stored docs folder exists but has no database. Only a search that skips probing can accept
  // it.
  writeSettings((env.root() / "Stored/Xcode.app").string(), storedDocs.string());
  // This snapshot lets the test check that the view path leaves the settings file untouched, byte
  // for byte.
  const std::string before = readFile(env.settingsFile());

  env.setViewCommand(true);
  auto helper = search();
  EXPECT_EQ(helper->xcodePath(), (env.root() / "Stored/Xcode.app").string());
  EXPECT_EQ(helper->xcodeDocsPath(), storedDocs.string());
  EXPECT_EQ(readFile(env.settingsFile()), before);
  // No database is opened when the stored paths are adopted without probing.
  EXPECT_EQ(helper->cacheDB(), nullptr);

  // Any other command probes, and the stored Xcode fails the test.
  env.setViewCommand(false);
  // The same settings, read by a search that probes, fall through to the fixed installation.
  EXPECT_EQ(search()->xcodePath(), fixed.appPath().string());
}

TEST_F(StoreLocator, StaleOrBrokenSettingsAreIgnoredAndRewritten) {
  FixtureXcode xcode = env.installXcode("Applications/Xcode.app", smallXcode());
  // Even with the view command set, each stale case must fall back to a full search. Adoption
  // without probing still rejects stored values that are gone, empty, of the wrong type or
  // unparsable.
  env.setViewCommand(true);
  struct Case {
    const char* name;
    std::function<void()> write;
  };
  const std::vector<Case> cases = {
      {"stored store gone", [&] { writeSettings("/Gone/Xcode.app", "/Gone/Xcode.app/external", {{"keep", true}}); }},
      {"one value empty", [&] { writeSettings("", external(xcode), {{"keep", true}}); }},
      {"values of another type",
       [&] {
         env.createSettingsFolder();
         // The return value is not checked, since a failed write would show up as the search
         // ignoring the file anyway.
         QVPlist::writeFileAtomically(env.settingsFile().string(),
                                      {{"storedXcodePath", 3}, {"storedXcodeDocsPath", {1}}, {"keep", true}});
       }},
      {"not a property list",
       [&] {
         env.createSettingsFolder();
         // The text is written straight to disk, bypassing QVPlist, so the file cannot parse as a
         // property list.
         writeFile(env.settingsFile(), "{ this is not a property list");
       }},
      {"a list, not a dictionary",
       [&] {
         env.createSettingsFolder();
         QVPlist::writeFileAtomically(env.settingsFile().string(), nlohmann::json::array({"a"}));
       }},
  };
  for (const Case& c : cases) {
    // The cases share env, and each case's write replaces the file the previous search rewrote.
    c.write();
    auto helper = search();
    // The rewrite is checked only for the two path keys. The keep key written by some cases is not
    // examined.
    EXPECT_EQ(helper->xcodePath(), xcode.appPath().string()) << c.name;
    nlohmann::json stored = settings();
    EXPECT_EQ(stored["storedXcodePath"], xcode.appPath().string()) << c.name;
    EXPECT_EQ(stored["storedXcodeDocsPath"], external(xcode)) << c.name;
  }
}

TEST_F(StoreLocator, NothingFoundLeavesPathsUnsetAndSettingsAlone) {
  // No installation anywhere; a settings folder that is missing is never made.
  auto helper = search();
  EXPECT_FALSE(helper->xcodePath());
  EXPECT_FALSE(helper->xcodeDocsPath());
  // The absence of home/Library shows the search never creates the settings folder, even for an
  // empty result.
  EXPECT_FALSE(fs::exists(env.home() / "Library"));

  // With an installation but without the settings folder the search still
  // succeeds; nothing is remembered.
  FixtureXcode xcode = env.installXcode("Applications/Xcode.app", smallXcode());
  EXPECT_EQ(search()->xcodePath(), xcode.appPath().string());
  // A successful search still does not create the missing settings folder.
  EXPECT_FALSE(fs::exists(env.home() / "Library"));

  // A settings file stays as it was when nothing is found.
  fs::remove_all(xcode.appPath());
  // The installation is gone and the stored paths point nowhere, so no candidate qualifies.
  writeSettings("/Gone/Xcode.app", "/Gone/docs");
  const std::string before = readFile(env.settingsFile());
  EXPECT_FALSE(search()->xcodePath());
  // A failed search leaves the stale settings exactly as written.
  EXPECT_EQ(readFile(env.settingsFile()), before);
}

TEST_F(StoreLocator, SharedHelperIsSetUpOnce) {
  FixtureXcode xcode = env.installXcode("Applications/Xcode.app", smallXcode());
  QVXcodeHelper& shared = QVXcodeHelper::sharedXcodeHelper();
  // Two calls return the same object. Its paths are already set without an explicit setUp, so the
  // first access runs the search.
  EXPECT_EQ(&shared, &QVXcodeHelper::sharedXcodeHelper());
  EXPECT_EQ(shared.xcodePath(), xcode.appPath().string());
}

// ---- version flags ----

TEST_F(StoreLocator, Xcode12AndXcode125ByDTXcode) {
  struct Case {
    std::optional<std::string> dtXcode;  // nullopt: no Info.plist
    bool xcode12;
    bool xcode125;
  };
  // The thresholds show Xcode 12 starting at 1200 and 12.5 at 1250. An empty value, a non-numeric
  // value and a missing Info.plist all answer false for both.
  const std::vector<Case> cases = {
      {"1199", false, false}, {"1200", true, false}, {"1249", true, false}, {"1250", true, true},
      {"1500", true, true},   {"0830", false, false}, {"", false, false},   {"garbage", false, false},
      {std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    StoreEnvironment local;
    // Only Contents is created, so the nullopt case really has no Info.plist to read.
    const fs::path app = local.root() / "Xcode.app";
    fs::create_directories(app / "Contents");
    if (c.dtXcode) writeStringPlist(app / "Contents/Info.plist", {{"DTXcode", *c.dtXcode}});
    QVXcodeHelper helper;
    // isXcode125 is checked after the call because it is set as a side effect of
    // checkIfXcode12AtPath.
    EXPECT_EQ(helper.checkIfXcode12AtPath(app.string()), c.xcode12) << c.dtXcode.value_or("(none)");
    EXPECT_EQ(helper.isXcode125(), c.xcode125) << c.dtXcode.value_or("(none)");
  }
  // Once set, isXcode125 stays set; a missing path answers NO.
  const fs::path newer = env.root() / "Newer.app";
  const fs::path older = env.root() / "Older.app";
  writeStringPlist(newer / "Contents/Info.plist", {{"DTXcode", "1300"}});
  writeStringPlist(older / "Contents/Info.plist", {{"DTXcode", "1100"}});
  // One helper sees the newer bundle first. The later older-bundle and missing-path calls return
  // false but do not clear isXcode125.
  QVXcodeHelper helper;
  EXPECT_TRUE(helper.checkIfXcode12AtPath(newer.string()));
  EXPECT_FALSE(helper.checkIfXcode12AtPath(older.string()));
  EXPECT_FALSE(helper.checkIfXcode12AtPath(std::nullopt));
  EXPECT_TRUE(helper.isXcode125());
}

TEST_F(StoreLocator, BrotliByCFBundleVersion) {
  struct Case {
    std::optional<std::string> bundleVersion;  // nullopt: key missing
    bool brotli;
  };
  // The threshold is 20008: 20007 and below, an empty value and a missing key all select no
  // brotli.
  const std::vector<Case> cases = {{"20008", true}, {"20010", true}, {"20007", false}, {"", false},
                                   {"10107", false}, {std::nullopt, false}};
  for (const Case& c : cases) {
    StoreEnvironment local;
    XcodeOptions options = smallXcode();
    FixtureXcode xcode = local.installXcode("Applications/Xcode.app", options);
    // SourceVersion and BuildVersion are always present, so only CFBundleVersion varies between
    // cases.
    std::vector<std::pair<std::string, std::string>> keys = {{"SourceVersion", "1"}, {"BuildVersion", "2"}};
    if (c.bundleVersion) keys.emplace_back("CFBundleVersion", *c.bundleVersion);
    writeStringPlist(xcode.storeRoot() / "version.plist", keys);
    QVXcodeHelper helper;
    helper.setUp();
    EXPECT_EQ(helper.isXcode133(), c.brotli) << c.bundleVersion.value_or("(none)");
  }
}

TEST_F(StoreLocator, VersionPlistBesideTheProgramDecidesTheCompression) {
  for (const char* besideProgram : {"20007", "20008"}) {
    for (const char* store : {"20007", "20010"}) {
      StoreEnvironment local;
      XcodeOptions options = smallXcode();
      // The store's own bundle version is set to both sides of the threshold. The expectation
      // ignores it, so the plist beside the program decides whenever it is present.
      options.bundleVersion = store;
      local.installXcode("Applications/Xcode.app", options);
      writeStringPlist(local.toolFolder() / "version.plist", {{"CFBundleVersion", besideProgram}});
      QVXcodeHelper helper;
      helper.setUp();
      EXPECT_EQ(helper.isXcode133(), std::string(besideProgram) == "20008") << besideProgram << " " << store;
    }
  }
}

TEST_F(StoreLocator, LayoutFlagByTheRefsTable) {
  // The presets differ in whether their store has a refs table, and isXcode9 follows that table.
  for (auto [preset, refs] : {std::pair{XcodeOptions::xcode8(), false}, {XcodeOptions::xcode11(), true},
                              {XcodeOptions::xcode15(), true}}) {
    StoreEnvironment local;
    // Each preset is expected to bring at least one store, whose topic count is raised so it has
    // pages.
    preset.stores[0].second.topics = 2;
    local.installXcode("Applications/Xcode.app", preset);
    QVXcodeHelper helper;
    helper.setUp();
    EXPECT_EQ(helper.isXcode9(), refs);
  }
  // Without a store the layout reads as the old one.
  QVXcodeHelper helper;
  helper.setUp();
  EXPECT_FALSE(helper.isXcode9());
}

TEST_F(StoreLocator, DocsVersionJoinsTheThreeKeys) {
  FixtureXcode xcode = env.installXcode("Applications/Xcode.app", smallXcode());
  QVXcodeHelper helper;
  helper.setUp();
  // The version joins SourceVersion, BuildVersion and CFBundleVersion with hyphens, and slashes
  // within a value also become hyphens.
  EXPECT_EQ(helper.xcodeDocsVersion(), "1500.40.12-DocumentationSupport-4-20010");
  EXPECT_EQ(helper.xcodeDocsBundleVersionAtDocsPath(external(xcode)), "20010");
  // An empty or absent docs path gives no bundle version.
  EXPECT_EQ(helper.xcodeDocsBundleVersionAtDocsPath(""), std::nullopt);
  EXPECT_EQ(helper.xcodeDocsBundleVersionAtDocsPath(std::nullopt), std::nullopt);

  struct Case {
    std::vector<std::pair<std::string, std::string>> keys;
    std::optional<std::string> version;
  };
  // Without SourceVersion there is no version at all. A missing BuildVersion or CFBundleVersion is
  // written as (null) in its place.
  const std::vector<Case> cases = {
      {{{"SourceVersion", "a/b"}, {"BuildVersion", "c"}, {"CFBundleVersion", "d/e"}}, "a-b-c-d-e"},
      {{{"BuildVersion", "c"}, {"CFBundleVersion", "d"}}, std::nullopt},
      // The other two keys may be missing: the version still names the store
      // the same way on every run, so a docset made from it stays current.
      {{{"SourceVersion", "a"}, {"CFBundleVersion", "d"}}, "a-(null)-d"},
      {{{"SourceVersion", "a/b"}, {"BuildVersion", "c"}}, "a-b-c-(null)"},
      {{{"SourceVersion", "a"}}, "a-(null)-(null)"},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The same helper rereads version.plist on every call. Each rewrite shows up without a new
    // setUp.
    writeStringPlist(xcode.storeRoot() / "version.plist", c.keys);
    EXPECT_EQ(helper.xcodeDocsVersionAtDocsPath(external(xcode)), c.version);
  }
  // An unparsable version.plist yields no version and no bundle version.
  writeFile(xcode.storeRoot() / "version.plist", "not a plist");
  EXPECT_EQ(helper.xcodeDocsVersion(), std::nullopt);
  EXPECT_EQ(helper.xcodeDocsBundleVersionAtDocsPath(external(xcode)), std::nullopt);
  // A missing version.plist likewise yields no version.
  fs::remove(xcode.storeRoot() / "version.plist");
  EXPECT_EQ(helper.xcodeDocsVersion(), std::nullopt);
}

}  // namespace
