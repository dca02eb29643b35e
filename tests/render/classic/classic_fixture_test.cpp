// The classic fixture store: its page files agree with the manifest, and the
// store, the docset index and the settings file it writes answer as a
// store of Xcode 11 does.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/ClassicFixture.h"
#include "fixtures/StoreEnvironment.h"
#include "foundation/QVCommandLineParser.h"
#include "foundation/QVJSON.h"
#include "foundation/QVPlist.h"
#include "foundation/QVRenderingError.h"
#include "foundation/QVXML.h"
#include "render/classic/QVViewer.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vantel::test::ClassicFixture;
using vantel::test::ClassicPageEntry;

// Looks the key up and renders it with decimalText, so a number 200 and a string "200" both give
// "200"; a missing key, null or array gives "", which then fails any comparison against a
// non-empty manifest field.
std::string text(const json& page, const char* key) {
  const json* value = QVJSON::find(page, key);
  return value ? QVViewer::decimalText(*value).value_or("") : "";
}

// Walks the manifest once: keys must be unique, and every entry with a page file is checked field
// by field against that file.
TEST(ClassicFixtureData, PagesAgreeWithTheManifest) {
  std::set<std::string> keys;
  size_t pages = 0;
  for (const ClassicPageEntry& entry : ClassicFixture::manifest()) {
    SCOPED_TRACE(entry.key);
    // The insert's second member is false when the key was already in the set, so a key listed
    // twice fails here.
    EXPECT_TRUE(keys.insert(entry.key).second) << "listed twice";
    if (!entry.page) continue;
    ++pages;
    const json page = ClassicFixture::pageJSON(entry.key);
    if (!page.is_object() || !page.contains("i")) continue;  // index pages and pages with faults
    EXPECT_EQ(text(page, "i"), entry.topicId);
    if (page.contains("l")) {
      EXPECT_EQ(text(page, "l"), entry.language);
    }
    // The key's first three characters carry the language: "ls/" for swift and "lc/" for any
    // other, so "ls/documentation/fixturekit/widget" must be a swift entry.
    EXPECT_EQ(entry.key.substr(0, 3), entry.language == "swift" ? "ls/" : "lc/");
    if (page.contains("u")) {
      EXPECT_EQ(text(page, "u"), entry.usr.value_or(""));
    }
    ASSERT_TRUE(page.contains("pt"));
    // Together with the next check, this ties the key to the page: key equals prefix plus
    // "documentation/" plus referencePath, and so does the page's first path entry.
    EXPECT_EQ(page["pt"][0], "documentation/" + entry.referencePath);
    EXPECT_EQ(entry.key.substr(3), "documentation/" + entry.referencePath);
    // The docset stores what the indexer takes from the page.
    if (page.contains("in")) {
      EXPECT_EQ(entry.inheritance, page["in"]);
    }
  }
  // Counts entries with a page file, including skipped ones, so an emptied or truncated manifest
  // cannot pass with nothing checked.
  EXPECT_GE(pages, 30u);
  // These three keys name the index pages, which are stored as JSON arrays rather than objects.
  for (const char* index : {"as", "ac", "aj"}) EXPECT_TRUE(ClassicFixture::pageJSON(index).is_array()) << index;
}

// Every text of a page that holds markup: the content XML of content values
// ("x") and display names ("n").
void collectMarkup(const json& value, std::vector<std::string>& markup) {
  // Descends through arrays and objects alike; a string met outside an "x" or "n" member adds
  // nothing.
  if (value.is_array()) {
    for (const json& element : value) collectMarkup(element, markup);
  } else if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      // Only values starting with "<" count as markup, so plain display names are not handed to
      // the XML parser.
      if ((key == "x" || key == "n") && member.is_string() && member.get_ref<const std::string&>().starts_with("<")) {
        markup.push_back(member.get<std::string>());
      }
      collectMarkup(member, markup);
    }
  }
}

TEST(ClassicFixtureData, MarkupIsWellFormed) {
  std::vector<std::string> markup;
  for (const ClassicPageEntry& entry : ClassicFixture::manifest()) {
    if (entry.page) collectMarkup(ClassicFixture::pageJSON(entry.key), markup);
  }
  EXPECT_GT(markup.size(), 50u);  // the walk found the pages' markup
  for (const std::string& text : markup) EXPECT_TRUE(QVXMLDocument::parse(text)) << text;
}

TEST(ClassicFixtureData, EveryPageFileIsListed) {
  std::set<std::string> listed;
  for (const ClassicPageEntry& entry : ClassicFixture::manifest()) {
    if (entry.page) listed.insert(*entry.page);
  }
  // The reverse of the manifest check: a file in the pages directory that no entry names fails
  // here, so orphan files cannot accumulate.
  for (const fs::directory_entry& file : fs::directory_iterator(ClassicFixture::dataDir() / "pages")) {
    EXPECT_TRUE(listed.contains(file.path().filename().string())) << file.path();
  }
}

TEST(ClassicFixtureStore, AnswersAsAStoreOfXcode11) {
  ClassicFixture fixture;
  EXPECT_TRUE(fs::is_regular_file(fixture.xcode().appPath() / "Contents/Info.plist"));
  EXPECT_TRUE(fs::is_symlink(fixture.programPath()));
  EXPECT_TRUE(fs::is_regular_file(fixture.docset().documentsDir() / "Resources/style.css"));
  std::optional<json> settings = QVPlist::readFile(fixture.settingsFile().string());
  ASSERT_TRUE(settings);
  EXPECT_EQ((*settings)["storedXcodePath"], fixture.xcode().appPath().string());

  // A helper of its own, seeing what a view run there sees.
  vantel::test::StoreEnvironment environment;
  // HOME and the program's own path are set before setUp, which is the call that resolves
  // xcodePath checked just after it.
  setenv("HOME", fixture.home().c_str(), 1);
  QVCommandLineParser::sharedParser().setOwnPath(fixture.programPath().string());
  QVXcodeHelper store;
  store.setUp();
  ASSERT_EQ(store.xcodePath(), fixture.xcode().appPath().string());
  // The fixture must read as the older layout: not Xcode 12, not 13.3, yet isXcode9 true.
  EXPECT_FALSE(store.checkIfXcode12AtPath(store.xcodePath()));
  EXPECT_TRUE(store.isXcode9());
  EXPECT_FALSE(store.isXcode133());

  for (const ClassicPageEntry& entry : ClassicFixture::manifest()) {
    SCOPED_TRACE(entry.key);
    if (entry.isImage) {
      if (entry.key.ends_with(".png")) {
        // PNG images come back as data URIs; any other image type throws QVRenderingError instead
        // of returning nothing.
        EXPECT_TRUE(store.imageBase64StringForHref(entry.key).value_or("").starts_with("data:image/png;base64,"));
      } else {
        // A picture stored under a type pages cannot show.
        EXPECT_THROW(store.imageBase64StringForHref(entry.key), QVRenderingError);
      }
      continue;
    }
    if (entry.page) {
      // The helper's answer for a page must equal the fixture's page file exactly.
      EXPECT_EQ(store.jsonForHref(entry.key, std::nullopt), ClassicFixture::pageJSON(entry.key));
    }
    if (!entry.topicId.empty()) {
      // Both lookups, by topic id and by reference path, must lead back to the same key for the
      // entry's language.
      EXPECT_EQ(store.requestKeyForTopicId(entry.topicId, entry.language), entry.key);
      EXPECT_EQ(store.requestKeyForReferencePath("documentation/" + entry.referencePath, entry.language), entry.key);
    }
    if (entry.name) {
      EXPECT_EQ(store.nameForRequestKey(entry.key), entry.name);
    }
    if (entry.inheritance) {
      std::shared_ptr<const json> stored = store.inheritancesForRequestKey(entry.key);
      ASSERT_TRUE(stored);
      EXPECT_EQ(*stored, *entry.inheritance);
    }
  }
  // Real LZFSE blobs, some of them in fs files.
  EXPECT_GT(store.fetchStatistics().blobsDecoded, 4);
  EXPECT_GT(store.fetchStatistics().blobFilesRead, 0);
  EXPECT_EQ(store.fetchStatistics().failedFetches, 0);
  EXPECT_EQ(store.requestKeyForUSR("c:objc(cs)FKWidget"), "ls/documentation/fixturekit/widget");
  // "maponly" has a map row with topic id 814 but no stored page, so jsonForHref answers an empty
  // optional.
  EXPECT_EQ(store.mapRowForRequestKey("ls/documentation/fixturekit/maponly")->topicId, "814");
  EXPECT_FALSE(store.jsonForHref("ls/documentation/fixturekit/maponly", std::nullopt));
}

}  // namespace
