// Variant overrides of render JSON and the readable names of short keys.
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/ForkedRun.h"

namespace {

using nlohmann::json;
using vantel::test::runForked;

// The line printed before the run ends on a patch operation it does not apply. The test at the end
// checks it together with exit status 1.
constexpr const char* kUnknownPatchLine = "Error: Encountered unknown patch operation.\n";

// A Swift page with Objective-C variants, as DocC writes them.
json bilingualPage() {
  // The first override names Objective-C alone. The second names three languages, so it applies to
  // a request for Swift as well as for occ.
  return json::parse(R"({
    "identifier": {"url": "doc://p/documentation/p/panel", "interfaceLanguage": "swift"},
    "metadata": {"title": "Panel", "symbolKind": "class", "fragments": [{"text": "class "}, {"text": "Panel"}]},
    "topicSections": [{"title": "Swift topics"}],
    "variantOverrides": [
      {"traits": [{"interfaceLanguage": "occ"}],
       "patch": [
         {"op": "replace", "path": "/identifier/interfaceLanguage", "value": "occ"},
         {"op": "replace", "path": "/metadata/title", "value": "FPPanel"},
         {"op": "replace", "path": "/metadata/fragments", "value": [{"text": "@interface FPPanel"}]},
         {"op": "add", "path": "/topicSections/-", "value": {"title": "Objective-C topics"}},
         {"op": "add", "path": "/seeAlsoSections", "value": {"title": "Related"}}
       ]},
      {"traits": [{"interfaceLanguage": "data"}, {"interfaceLanguage": "swift"}, {"interfaceLanguage": "occ"}],
       "patch": [{"op": "replace", "path": "/metadata/roleHeading", "value": "Class"}]}
    ]
  })");
}

TEST(ApplyVariantOverridesTest, PatchesOnlyTheAskedLanguageAndOverridesNamingItAmongOthers) {
  json occ = bilingualPage();
  QVXcodeHelper::applyVariantOverrides(occ, "occ");
  EXPECT_EQ(occ["identifier"]["interfaceLanguage"], "occ");
  EXPECT_EQ(occ["metadata"]["title"], "FPPanel");
  EXPECT_EQ(occ["metadata"]["fragments"], json::parse(R"([{"text": "@interface FPPanel"}])"));
  // "/-" appends to the existing array, after the Swift topic.
  EXPECT_EQ(occ["topicSections"], json::parse(R"([{"title": "Swift topics"}, {"title": "Objective-C topics"}])"));
  // An "add" of an object at a key the page lacks yields a one-element array holding that object,
  // not the bare object.
  EXPECT_EQ(occ["seeAlsoSections"], json::parse(R"([{"title": "Related"}])"));
  // Comes from the second override, which names occ among other languages.
  EXPECT_EQ(occ["metadata"]["roleHeading"], "Class");
  EXPECT_EQ(occ["variantOverrides"], bilingualPage()["variantOverrides"]);

  // For Swift only the second override applies, so the page differs from the original by
  // roleHeading alone.
  json swift = bilingualPage();
  QVXcodeHelper::applyVariantOverrides(swift, "swift");
  json expected = bilingualPage();
  expected["metadata"]["roleHeading"] = "Class";
  EXPECT_EQ(swift, expected);

  // No language, or one that no trait names exactly: nothing changes.
  for (std::optional<std::string_view> language : {std::optional<std::string_view>(), std::optional<std::string_view>("OCC"),
                                                   std::optional<std::string_view>("javascript"),
                                                   std::optional<std::string_view>("")}) {
    json page = bilingualPage();
    // The page is patched in place, and the same reference is returned.
    EXPECT_EQ(&QVXcodeHelper::applyVariantOverrides(page, language), &page);
    EXPECT_EQ(page, bilingualPage()) << language.value_or("(none)");
  }
}

TEST(ApplyVariantOverridesTest, OperationsApplyInOrderSoTheLaterReplaceWins) {
  // The key "a~b" is a decoy. "~1" in the path decodes to '/', so "/a~1b" targets "a/b", which the
  // replace creates.
  json page = json::parse(R"({"metadata": {"title": "base"}, "a~b": {}, "variantOverrides": [
    {"traits": [{"interfaceLanguage": "occ"}], "patch": [
      {"op": "replace", "path": "/metadata/title", "value": "first"},
      {"op": "replace", "path": "/metadata/title", "value": "second"},
      {"op": "replace", "path": "/a~1b", "value": "slash"}]},
    {"traits": [{"interfaceLanguage": "occ"}], "patch": [
      {"op": "add", "path": "/list/3", "value": 1},
      {"op": "add", "path": "/list/-", "value": 2}]}]})");
  // Both overrides match occ and are applied in array order, each one's operations in their own
  // order.
  QVXcodeHelper::applyVariantOverrides(page, "occ");
  EXPECT_EQ(page["metadata"]["title"], "second");
  EXPECT_EQ(page["a/b"], "slash");
  EXPECT_EQ(page["list"], json::parse("[1, 2]"));
}

// Pages and overrides of the wrong shape are left as they are, or the
// offending part is skipped; nothing crashes.
TEST(ApplyVariantOverridesTest, WrongShapesAreSkipped) {
  // The unknown "move" operations sit in overrides whose traits or patch have the wrong shape, so
  // they are never reached. If they were, the run would end, as the last test shows. The final
  // case holds only malformed operations: no value, an empty or non-string path, or a path through
  // a missing object or a string.
  const char* unchanged[] = {
      R"({})",
      R"("a text page")",
      R"([{"variantOverrides": []}])",
      R"(42)",
      R"(null)",
      R"({"variantOverrides": {"traits": [{"interfaceLanguage": "occ"}]}})",
      R"({"variantOverrides": [null, 3, "x", [], {"traits": "occ", "patch": [{"op": "move"}]}]})",
      R"({"variantOverrides": [{"traits": [null, "occ", {"interfaceLanguage": 1}], "patch": [{"op": "move"}]}]})",
      R"({"variantOverrides": [{"traits": [{"interfaceLanguage": "occ"}], "patch": {"op": "move"}}]})",
      R"({"variantOverrides": [{"traits": [{"interfaceLanguage": "occ"}]}]})",
      R"({"variantOverrides": [{"traits": [{"interfaceLanguage": "occ"}], "patch": [
          null, 7, ["replace"],
          {"op": "replace", "path": "/t"},
          {"op": "add", "path": "", "value": 1},
          {"op": "replace", "path": 5, "value": 1},
          {"op": "add", "path": null, "value": 1},
          {"op": "replace", "path": ["t"], "value": 1},
          {"op": "replace", "path": "/missing/deeper/t", "value": 1},
          {"op": "replace", "path": "/t/0/x", "value": 1}]}], "t": "x"})",
  };
  for (const char* text : unchanged) {
    json page = json::parse(text);
    QVXcodeHelper::applyVariantOverrides(page, "occ");
    EXPECT_EQ(page, json::parse(text)) << text;
  }
}

TEST(ApplyVariantOverridesTest, PatchesReadTheOverridesAsTheyWereBeforeTheFirst) {
  // The first operation turns variantOverrides into a string. The second's path now runs through
  // that string and is skipped, so its "move" is never read. The third still applies because the
  // operation list was taken before any operation ran.
  json page = json::parse(R"({"variantOverrides": [{"traits": [{"interfaceLanguage": "occ"}], "patch": [
      {"op": "replace", "path": "/variantOverrides", "value": "gone"},
      {"op": "add", "path": "/variantOverrides/0/patch/-", "value": {"op": "move"}},
      {"op": "replace", "path": "/title", "value": "still applied"}]}]})");
  QVXcodeHelper::applyVariantOverrides(page, "occ");
  EXPECT_EQ(page["variantOverrides"], "gone");
  EXPECT_EQ(page["title"], "still applied");
}

TEST(ApplyVariantOverridesTest, UnknownOperationEndsTheRun) {
  // Each patch holds an operation other than "replace" or "add", including a missing op, a
  // different case and a number. The last one shows that a valid replace before it does not
  // prevent the exit.
  const char* patches[] = {
      R"([{"op": "remove", "path": "/metadata/title"}])",
      R"([{"op": "move", "path": "", "from": "/a"}])",
      R"([{"path": "/metadata/title", "value": "x"}])",
      R"([{"op": "Replace", "path": "/metadata/title", "value": "x"}])",
      R"([{"op": 1}])",
      R"([{"op": "replace", "path": "/metadata/title", "value": "x"}, {"op": "test", "value": "x"}])",
  };
  for (const char* patch : patches) {
    json page = json::parse(R"({"metadata": {"title": "t"}})");
    page["variantOverrides"] = json::array({{{"traits", json::parse(R"([{"interfaceLanguage": "occ"}])")},
                                             {"patch", json::parse(patch)}}});
    // The run ends the process, so it happens in a forked child, and its output and exit status
    // are compared here.
    const auto run = runForked([&] { QVXcodeHelper::applyVariantOverrides(page, "occ"); });
    EXPECT_EQ(run.out, kUnknownPatchLine) << patch;
    EXPECT_EQ(run.status, 1) << patch;
    // Only overrides of the asked language are read.
    const auto other = runForked([&] { QVXcodeHelper::applyVariantOverrides(page, "swift"); });
    EXPECT_EQ(other.out, "") << patch;
    EXPECT_EQ(other.status, 0) << patch;
  }
}

TEST(ShortKeyTableTest, SixtyTwoKeysWithTheirNames) {
  // A table of 62 short keys, each mapped to its readable name.
  const QVShortKeyTable table = QVXcodeHelper::defaultEncodedToHumanJSONMappings();
  EXPECT_EQ(table.size(), 62u);
  const std::pair<const char*, const char*> samples[] = {
      {"a", "Abstract"}, {"ab", "Adopted By"},  {"cd", "Container ID"}, {"i", "id"},
      {"is", "ids"},     {"it", "Typedef"},     {"rq", "Required"},     {"v", "App Extension Availability"},
      {"x", "Content"},  {"1x", "@1x Scale"},   {"2x", "@2x Scale"},    {"hi", "Hierarchy"},
  };
  // at() throws on a key missing from the table, failing the test.
  for (const auto& [key, name] : samples) EXPECT_EQ(table.at(key), name) << key;
  QVXcodeHelper helper;
  // A new helper starts with the default table.
  EXPECT_EQ(helper.encodedToHumanJSONMappings(), table);
}

TEST(MakeJSONHumanReadableTest, RenamesShortKeysAtEveryDepthAndWritesLeavesAsText) {
  QVXcodeHelper helper;
  // Leaves inside containers become text: numbers keep their digits, true becomes "1" and false
  // "0", null stays null. Spaces in names become underscores. Unknown keys keep their names, but
  // their values are still converted. A scalar at the top level is left as it is: 12 stays a
  // number.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"a": 1, "other": {"d": []}})", R"({"Abstract": "1", "other": {"Declaration": []}})"},
      {R"({"ab": [{"i": 7, "nm": "Panel", "b": true, "de": false, "w": 1.5, "h": null}], "1x": "img"})",
       R"({"Adopted_By": [{"id": "7", "Name": "Panel", "Beta": "1", "Deprecated": "0", "Width": "1.5", "Height": null}],
           "@1x_Scale": "img"})"},
      {R"([1, true, false, null, "x", -2, 0.25, [{"t": {"x": "T"}}]])",
       R"(["1", "1", "0", null, "x", "-2", "0.25", [{"Title": {"Content": "T"}}]])"},
      // A short key moves over a readable one already there.
      {R"({"a": "short", "Abstract": "long", "unknown": 3})", R"({"Abstract": "short", "unknown": "3"})"},
      {R"("text")", R"("text")"},
      {R"(12)", R"(12)"},
  };
  for (const auto& [input, output] : cases) {
    json value = json::parse(input);
    // Converted in place, and the same reference is returned.
    EXPECT_EQ(&helper.makeJSONHumanReadable(value), &value);
    EXPECT_EQ(value, json::parse(output)) << input;
  }

  // The new table replaces the default one, so "k" is renamed and "a" is no longer known and stays
  // as written.
  helper.setEncodedToHumanJSONMappings({{"k", "Kind Of Thing"}});
  json value = json::parse(R"({"k": "cl", "a": "x"})");
  helper.makeJSONHumanReadable(value);
  EXPECT_EQ(value, json::parse(R"({"Kind_Of_Thing": "cl", "a": "x"})"));
}

}  // namespace
