/*
 * Checks QVDictionary's page accessors on JSON pages written in two key styles (short keys such as
 * "l", "t" and "ls", or longer ones such as "identifier", "metadata" and "variants"), DocC path
 * lookup and editing, and two QVObject and QVArray helpers. The accessor tests feed parsed pages
 * straight to each accessor. The path tests share the kPage fixture: lookups read one parsed copy,
 * while expectEdit parses a fresh page for every edit case so no edit leaks into the next.
 * Expected edits are given as top-level members merged over the original page.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "foundation/QVDictionary.h"

using nlohmann::json;

namespace {

// nlohmann::json::parse throws on malformed text, so a typo in a fixture fails the test instead of
// producing a wrong page.
json J(const char* text) { return json::parse(text); }

}  // namespace

// The cases expect a non-empty string "l" to win. An empty or null "l" falls back to
// identifier.interfaceLanguage. A non-string "l", an identifier that is not an object, or a
// top-level array each give nullopt.
TEST(PageAccessors, LanguageFromEitherDialect) {
  const struct {
    const char* page;
    std::optional<std::string> language;
  } cases[] = {
      {R"({"l":"occ","identifier":{"interfaceLanguage":"swift"}})", "occ"},
      {R"({"l":"","identifier":{"interfaceLanguage":"swift"}})", "swift"},
      {R"({"l":null,"identifier":{"interfaceLanguage":"occ"}})", "occ"},
      {R"({"identifier":{"interfaceLanguage":"data"}})", "data"},
      {R"({"l":""})", std::nullopt},
      {R"({"identifier":{"url":"doc://x"}})", std::nullopt},
      {R"({"l":3,"identifier":"swift"})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(QVDictionary::apple_language(J(c.page)), c.language) << c.page;
}

// The cases expect "t.x" to win once whitespace is trimmed, unless it trims to nothing. Then
// metadata.title is used, also trimmed, including the no-break space. An empty metadata title
// comes back as "" rather than being skipped, while a null title or an all-space "t.x" alone gives
// nullopt.
TEST(PageAccessors, TitleFromEitherDialect) {
  const struct {
    const char* page;
    std::optional<std::string> title;
  } cases[] = {
      {R"({"t":{"x":"  Title \n"},"metadata":{"title":"Meta"}})", "Title"},
      {R"({"t":{"x":" \n\t "},"metadata":{"title":"Meta"}})", "Meta"},
      {R"({"t":{"x":""},"metadata":{"title":" \u00a0Meta\n"}})", "Meta"},
      {R"({"t":"not a content dictionary","metadata":{"title":"Meta"}})", "Meta"},
      {R"({"metadata":{"title":""}})", ""},
      {R"({"t":{"x":"  "}})", std::nullopt},
      {R"({"metadata":{"title":null}})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(QVDictionary::apple_title(J(c.page)), c.title) << c.page;
}

// A non-empty "ls" wins. Otherwise languages are collected from the variants' traits in first-seen
// order without repeats, so swift, occ, swift becomes ["swift","occ"], and these beat
// metadata.supportedLanguages. A null supportedLanguages gives a JSON null inside the optional,
// not nullopt.
TEST(PageAccessors, LanguagesFromEitherDialect) {
  const char* variants = R"("variants":[
      {"traits":[{"interfaceLanguage":"swift"}],"paths":["/documentation/a"]},
      {"traits":[{"interfaceLanguage":"occ"}],"paths":["/documentation/b"]},
      {"traits":[{"interfaceLanguage":"swift"}],"paths":["/documentation/c"]}])";
  const struct {
    std::string page;
    std::optional<json> languages;
  } cases[] = {
      {R"({"ls":["swift","occ"],)" + std::string(variants) + "}", J(R"(["swift","occ"])")},
      {R"({"ls":[],)" + std::string(variants) + "}", J(R"(["swift","occ"])")},
      {"{" + std::string(variants) + R"(,"metadata":{"supportedLanguages":["data"]}})", J(R"(["swift","occ"])")},
      {R"({"variants":[{"traits":[]}],"metadata":{"supportedLanguages":["swift"]}})", J(R"(["swift"])")},
      {R"({"metadata":{"supportedLanguages":null}})", json()},
      {R"({"ls":"swift"})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(QVDictionary::apple_languages(json::parse(c.page)), c.languages) << c.page;

  const json page = json::parse("{" + std::string(variants) + "}");
  // Trait matching is exact and case-sensitive ("Swift" finds nothing), and a page without
  // variants gives nullopt.
  EXPECT_EQ(QVDictionary::pathsForLanguageVariant(page, "swift"), J(R"(["/documentation/a"])"));
  EXPECT_EQ(QVDictionary::pathsForLanguageVariant(page, "occ"), J(R"(["/documentation/b"])"));
  EXPECT_EQ(QVDictionary::pathsForLanguageVariant(page, "Swift"), std::nullopt);
  EXPECT_EQ(QVDictionary::pathsForLanguageVariant(J(R"({"ls":["swift"]})"), "swift"), std::nullopt);
}

// Only the first inheritsFrom section counts, so the later ["z"] is ignored, and null and
// conformsTo sections are skipped. Each identifier is paired with the title from references when
// one exists. "b" has a reference without a title, "c" has no reference, and the non-string 7 is
// kept as it is.
TEST(PageAccessors, InheritanceFromTheFirstInheritsFromSection) {
  const json page = J(R"({
      "relationshipsSections":[null,
        {"type":"conformsTo","identifiers":["p"]},
        {"type":"inheritsFrom","identifiers":["a","b","c",7]},
        {"type":"inheritsFrom","identifiers":["z"]}],
      "references":{"a":{"title":"A"},"b":{"kind":"symbol"},"p":{"title":"P"}}})");
  EXPECT_EQ(QVDictionary::xcode12Inheritance(page),
            J(R"([{"identifier":"a","title":"A"},{"identifier":"b"},{"identifier":"c"},{"identifier":7}])"));
  // A page with no usable section gives an empty array, not null.
  EXPECT_EQ(QVDictionary::xcode12Inheritance(J(R"({"references":{}})")), json::array());
  EXPECT_EQ(QVDictionary::xcode12Inheritance(J(R"({"relationshipsSections":[{"type":"conformsTo"}]})")),
            json::array());
  // A key outside the allowed list makes the check return false.
  EXPECT_FALSE(QVDictionary::checkForAnyKeysOtherThan(J(R"({"unexpected":1})"), {"type", "text"}));
}

// ---------------------------------------------------------------------------
// DocC paths

namespace {

// The fixture holds one of each shape a path can meet: nested objects, an array of objects, nested
// arrays, a key containing "/", a string, a null and a plain array.
const char* const kPage = R"({
  "metadata":{"title":"Old"},
  "primaryContentSections":[{"declarations":[1]},{"kind":"content"}],
  "topicSections":[{"t":1},{"t":2}],
  "rows":[[1],[2]],
  "a/b":0,
  "dict":{"k":1},
  "text":"t",
  "nothing":null,
  "x":[10,20,30]
})";

// changes is nullptr when the edit must leave the page exactly as it was.
struct PathCase {
  const char* path;
  json value;
  const char* changes;  // members of the page after the edit (merged over the original)
};

// Only top-level keys are overwritten from changes, so each changes string must spell out the
// whole new value of every top-level member it touches.
void expectEdit(void (*edit)(json&, json, std::string_view), const PathCase& c) {
  json page = json::parse(kPage);
  edit(page, c.value, c.path);
  json expected = json::parse(kPage);
  if (c.changes != nullptr) {
    const json changes = json::parse(c.changes);
    for (const auto& [key, value] : changes.items()) expected[key] = value;
  }
  EXPECT_EQ(page, expected) << c.path << " with " << c.value.dump();
}

}  // namespace

TEST(DocCPaths, Lookup) {
  const json page = json::parse(kPage);
  const struct {
    const char* path;
    std::optional<json> value;
  } cases[] = {
      {"/metadata/title", "Old"},
      {"metadata", J(R"({"title":"Old"})")},
      {"/primaryContentSections/0/declarations", J("[1]")},
      {"//primaryContentSections//1/kind", "content"},  // empty components are skipped
      {"/a~1b", 0},
      {"/x/2", 30},
      {"/x/02", 30},
      {"/x/3", std::nullopt},
      {"/x/-", std::nullopt},
      {"/x/-1", std::nullopt},
      {"/x/+1", std::nullopt},
      {"/x/abc", std::nullopt},
      {"/x/99999999999999999999999", std::nullopt},
      {"/rows/-/0", std::nullopt},
      {"/text/0", std::nullopt},
      {"/missing/title", std::nullopt},
      {"/nothing", json()},  // a null value is there
      {"/a~0b", std::nullopt},
  };
  // Each path also goes through setValue with nullopt, which must find a target exactly when
  // valueForDocCPath does. It works on a copy so the shared page stays untouched. Per the cases,
  // array indices accept leading zeros ("02") but not signs, "-", letters or values too large to
  // parse.
  for (const auto& c : cases) {
    const json* found = QVDictionary::valueForDocCPath(page, c.path);
    EXPECT_EQ(found != nullptr, c.value.has_value()) << c.path;
    if (found != nullptr && c.value) {
      EXPECT_EQ(*found, *c.value) << c.path;
    }
    json copy = page;
    const json* viaSetter = QVDictionary::setValue(copy, std::nullopt, c.path);
    EXPECT_EQ(viaSetter != nullptr, c.value.has_value()) << c.path;
  }
}

// setObject writes into an existing object, creating the member if needed, or overwrites an
// existing array element. It never appends: index 3 of a three-element array and "-" leave the
// page alone, and missing intermediate containers are not created.
TEST(DocCPaths, Replace) {
  const PathCase cases[] = {
      {"/metadata/title", "New", R"({"metadata":{"title":"New"}})"},
      {"/metadata/newMember", 1, R"({"metadata":{"title":"Old","newMember":1}})"},
      {"/primaryContentSections/0/declarations", json::array(),
       R"({"primaryContentSections":[{"declarations":[]},{"kind":"content"}]})"},
      {"/a~1b", 5, R"({"a/b":5})"},
      {"newKey", 1, R"({"newKey":1})"},
      {"/x/1", 99, R"({"x":[10,99,30]})"},
      {"/rows/0/0", 9, R"({"rows":[[9],[2]]})"},
      {"/nothing", 1, R"({"nothing":1})"},
      {"/metadata/title", json(), R"({"metadata":{"title":null}})"},  // the null is stored, not skipped
      // Nothing to replace: the page stays as it was.
      {"/x/3", 99, nullptr},
      {"/x/-", 99, nullptr},  // "-" addresses no element
      {"/x/abc", 99, nullptr},
      {"/primaryContentSections/-/kind", "x", nullptr},
      {"/text/0", 1, nullptr},
      {"/missing/key", 1, nullptr},
  };
  for (const auto& c : cases) expectEdit(QVDictionary::setObject, c);
}

// addObject appends to an array. "-", an index (even 0) or the array's own path all put the value
// at the end rather than inserting it. A missing key, string or null target is replaced by a
// one-element array, but only when its parent exists.
TEST(DocCPaths, Add) {
  const PathCase cases[] = {
      {"/topicSections/-", J(R"({"t":3})"), R"({"topicSections":[{"t":1},{"t":2},{"t":3}]})"},
      {"/topicSections/2", J(R"({"t":3})"), R"({"topicSections":[{"t":1},{"t":2},{"t":3}]})"},
      {"/topicSections/0", J(R"({"t":3})"), R"({"topicSections":[{"t":1},{"t":2},{"t":3}]})"},
      {"/topicSections", J(R"({"t":3})"), R"({"topicSections":[{"t":1},{"t":2},{"t":3}]})"},
      {"/newKey", 1, R"({"newKey":[1]})"},
      {"/rows/0/-", 5, R"({"rows":[[1,5],[2]]})"},
      {"/missing/-", 1, R"({"missing":[1]})"},
      {"/text", 1, R"({"text":[1]})"},
      {"/text/-", 1, R"({"text":[1]})"},
      {"/nothing/-", 1, R"({"nothing":[1]})"},
      {"/x/\xd9\xa3", 1, R"({"x":[10,20,30,1]})"},  // an Arabic-Indic digit is no letter
      // A dictionary is never replaced by an array: a last component without
      // letters names a member of it instead.
      {"/dict/-", 1, R"({"dict":{"k":1,"-":[1]}})"},
      {"/dict/3", 1, R"({"dict":{"k":1,"3":[1]}})"},
      {"/dict", 1, nullptr},
      {"/metadata", 1, nullptr},
      // Nothing to add to.
      {"/missing/deeper/-", 1, nullptr},
      {"/x/\xc3\xa9", 1, nullptr},  // with a letter the component is a key, and arrays have none
      {"/x/-", json(), nullptr},    // a null value is ignored
  };
  for (const auto& c : cases) expectEdit(QVDictionary::addObject, c);
}

// The copy must be equal to the original yet separate: setting copy.a[0].b to 2 leaves the
// original's value at 1. Only objects and arrays are copied; a string, null or number gives
// nullopt.
TEST(JSONHelpers, DeepMutableCopyIsIndependent) {
  const json original = J(R"({"a":[{"b":1}],"c":"d"})");
  auto copy = QVObject::qv_deepMutableCopy(original);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, original);
  (*copy)["a"][0]["b"] = 2;
  EXPECT_EQ(original["a"][0]["b"], 1);
  EXPECT_EQ(QVObject::qv_deepMutableCopy(J("[[1]]")), J("[[1]]"));
  EXPECT_EQ(QVObject::qv_deepMutableCopy(json("text")), std::nullopt);
  EXPECT_EQ(QVObject::qv_deepMutableCopy(json()), std::nullopt);
  EXPECT_EQ(QVObject::qv_deepMutableCopy(json(3)), std::nullopt);
}

// Values under the key are joined in order. Objects without the key, a null value and the
// non-object "loose" are skipped, and the number 2 is written as "2". Tracing the first case gives
// "func" + " " + "f" + "2" + "()" = "func f2()".
TEST(JSONHelpers, DictionaryComponentsJoined) {
  const json fragments = J(R"JSON([{"kind":"keyword","text":"func"},{"text":" "},{"kind":"x"},{"text":"f"},
                                  {"text":2},"loose",{"text":null},{"text":"()"}])JSON");
  EXPECT_EQ(QVArray::dictionaryComponentsJoinedByString(fragments, "", "text"), "func f2()");
  EXPECT_EQ(QVArray::dictionaryComponentsJoinedByString(J(R"([{"t":"a"},{"t":"b"}])"), ", ", "t"), "a, b");
  EXPECT_EQ(QVArray::dictionaryComponentsJoinedByString(json::array(), ", ", "t"), "");
}
