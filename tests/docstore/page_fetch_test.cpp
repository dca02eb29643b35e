// Page fetch: the keys a page is looked for under (language heads, aliases,
// alternate spellings, the other language) and the parsing of what is found,
// as a program inside a generated docset sees its store copy and index.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/FixtureDocset.h"
#include "fixtures/FixtureStore.h"
#include "fixtures/StdoutCapture.h"
#include "fixtures/StoreEnvironment.h"
#include "foundation/QVCommandLineParser.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vantel::test;

namespace {

StoreRecord page(const std::string& key, const std::string& bytes) {
  StoreRecord record;
  record.key = key;
  record.bytes = bytes;
  record.inMap = false;
  return record;
}

std::string labelled(const std::string& label) { return json{{"page", label}}.dump(); }

class PageFetch : public testing::Test {
 protected:
  void SetUp() override {
    docset.dir = env.root() / "Test.docset";
    fs::create_directories(docset.documentsDir());
    QVCommandLineParser::sharedParser().setOwnPath(docset.programPath().string());

    StoreOptions options;
    options.compression = StoreCompression::None;
    options.topics = 0;
    options.images = 0;
    options.fileImage = false;
    options.extraRecords = {
        page("ls/documentation/kit/direct", labelled("swift direct")),
        page("lc/documentation/kit/direct", labelled("occ direct")),
        page("STORE-ALIASED", labelled("through the alias")),
        page("lc/documentation/kit/occonly", labelled("occ only")),
        page("ls/documentation/kit/swiftonly", labelled("swift only")),
        page("STORE-THING-STRUCT", labelled("alias of the struct spelling")),
        page("ls/documentation/appkit/view", labelled("appkit spelling")),
        page("ls/documentation/kit/under-score", labelled("hyphen spelling")),
        page("STORE-FIVE-swift.struct", labelled("alternate of the last alias")),
        page("STORE-FLIP", labelled("alias of the other language")),
        page("ls/documentation/kit/garbage", "{\"page\": "),
        page("ls/documentation/kit/text", "\"a text page\""),
        page("ls/documentation/kit/array", "[1, {\"page\": 2}]"),
        page("ls/documentation/kit/empty", "{}"),
        page("ls/documentation/kit/deep", std::string(600, '[') + std::string(600, ']')),
        page("ls/documentation/kit/variants", R"({"metadata": {"title": "Swift"}, "variantOverrides": [
            {"traits": [{"interfaceLanguage": "occ"}],
             "patch": [{"op": "replace", "path": "/metadata/title", "value": "Objective-C"}]}]})"),
    };
    store_ = writeStoreFolder(docset.documentsDir(), options);

    auto alias = [](const std::string& key, const std::string& storeKey) {
      return DocsetCacheRow{key, key, std::nullopt, std::nullopt, storeKey};
    };
    writeDocsetIndex(docset.indexPath(), {
                                             alias("ls/documentation/kit/aliased", "STORE-ALIASED"),
                                             alias("ls/documentation/kit/thing-swift.struct", "STORE-THING-STRUCT"),
                                             alias("ls/documentation/kit/five", "STORE-NOT-THERE"),
                                             alias("ls/documentation/kit/five-swift.enum", "STORE-FIVE"),
                                             alias("lc/documentation/kit/flip", "STORE-FLIP"),
                                         });
  }

  // The label of the page found, "(nil)" when none, or the page's JSON text
  // when it has no label.
  std::string fetch(const std::string& href, std::optional<std::string_view> language) {
    std::optional<json> found;
    EXPECT_EQ(captureStdout([&] { found = helper.jsonForHref(href, language); }), "");
    if (!found) return "(nil)";
    if (found->is_object() && found->contains("page")) return found->at("page").get<std::string>();
    return found->dump();
  }

  StoreEnvironment env;
  DocsetLayout docset;
  std::optional<FixtureStore> store_;
  QVXcodeHelper helper;
};

TEST_F(PageFetch, EachKeyIsLookedForWhereThePageMayBe) {
  struct Case {
    const char* href;
    std::optional<std::string_view> language;
    const char* found;
  };
  const Case cases[] = {
      // An href with a leading "/" takes the language's head.
      {"/documentation/kit/direct", "swift", "swift direct"},
      {"/documentation/kit/direct", "SWIFT", "swift direct"},
      {"/documentation/kit/direct", "Swift", "swift direct"},
      {"/documentation/kit/direct", "occ", "occ direct"},
      {"/documentation/kit/direct", "javascript", "occ direct"},
      {"/documentation/kit/direct", std::nullopt, "(nil)"},
      {"/documentation/kit/direct", "", "(nil)"},
      // Request keys stand as they are.
      {"ls/documentation/kit/direct", "occ", "swift direct"},
      {"lc/documentation/kit/direct", std::nullopt, "occ direct"},
      // The key's alias.
      {"ls/documentation/kit/aliased", std::nullopt, "through the alias"},
      {"/documentation/kit/aliased", "swift", "through the alias"},
      // The alternates, directly and through their aliases.
      {"ls/documentation/uikit/view", std::nullopt, "appkit spelling"},
      {"ls/documentation/kit/thing", std::nullopt, "alias of the struct spelling"},
      {"ls/documentation/kit/under_score", std::nullopt, "hyphen spelling"},
      // The alternates of the alias of the last alternate tried.
      {"ls/documentation/kit/five", std::nullopt, "alternate of the last alias"},
      // The other language, directly and through its alias; the head is
      // recognised in any letter case.
      {"ls/documentation/kit/occonly", std::nullopt, "occ only"},
      {"/documentation/kit/occonly", "swift", "occ only"},
      {"LS/documentation/kit/occonly", std::nullopt, "occ only"},
      {"lc/documentation/kit/swiftonly", std::nullopt, "swift only"},
      {"Lc/documentation/kit/swiftonly", std::nullopt, "swift only"},
      {"ls/documentation/kit/flip", std::nullopt, "alias of the other language"},
      // Nowhere.
      {"ls/documentation/kit/nowhere", std::nullopt, "(nil)"},
      {"/documentation/kit/nowhere", "occ", "(nil)"},
      {"documentation/kit/direct", "swift", "(nil)"},
      {"", std::nullopt, "(nil)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fetch(c.href, c.language), c.found) << c.href << " " << c.language.value_or("(none)");
  }
}

TEST_F(PageFetch, FoundBytesParseToAnyValueOrNil) {
  const std::pair<const char*, const char*> cases[] = {
      {"ls/documentation/kit/garbage", "(nil)"},
      {"ls/documentation/kit/text", "\"a text page\""},
      {"ls/documentation/kit/array", "[1,{\"page\":2}]"},
      {"ls/documentation/kit/empty", "{}"},
      // Deeper than the parser's bound: nil, and no stack is exhausted.
      {"ls/documentation/kit/deep", "(nil)"},
  };
  for (const auto& [key, found] : cases) {
    for (std::optional<std::string_view> language : {std::optional<std::string_view>(), std::optional<std::string_view>("occ")}) {
      EXPECT_EQ(fetch(key, language), found) << key;
    }
  }
}

TEST_F(PageFetch, VariantOverridesOfTheAskedLanguageAreApplied) {
  const auto swift = helper.jsonForHref("ls/documentation/kit/variants", std::nullopt);
  ASSERT_TRUE(swift);
  EXPECT_EQ((*swift)["metadata"]["title"], "Swift");
  EXPECT_TRUE(swift->contains("variantOverrides"));
  EXPECT_EQ((*helper.jsonForHref("/documentation/kit/variants", "swift"))["metadata"]["title"], "Swift");
  // Objective-C asked, found under the Swift key through the language flip.
  const auto occ = helper.jsonForHref("/documentation/kit/variants", "occ");
  ASSERT_TRUE(occ);
  EXPECT_EQ((*occ)["metadata"]["title"], "Objective-C");
  // Every call parses afresh: a caller's changes stay its own.
  EXPECT_EQ((*helper.jsonForHref("ls/documentation/kit/variants", std::nullopt))["metadata"]["title"], "Swift");
}

}  // namespace
