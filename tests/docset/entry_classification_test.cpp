// Pages and the index rows they become, in a store docset and in a DocC
// docset. Every page of the table goes through both writers' classification.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "docset/QVEntryClassification.h"
#include "fixtures/FixtureDocC.h"
#include "fixtures/ForkedRun.h"

using nlohmann::json;
using vantel::test::addReference;
using vantel::test::setDeclaration;
using vantel::test::setPageLanguage;

namespace {

// kSwiftKey goes with swift pages and kObjCKey with occ pages in the cases below. kRelativePath is
// the DocC file that every doccPath names.
constexpr std::string_view kSwiftKey = "ls/documentation/kit/widget/child";
constexpr std::string_view kObjCKey = "lc/documentation/kit/widget/child";
constexpr std::string_view kRelativePath = "kit/widget/child.json";

// A render JSON page Kit/Widget/Child whose parent Widget is titled "Widget"
// (unless `withParent` is false: then the hierarchy names a page the
// references do not hold). A missing kind or heading is left out.
json renderPage(const std::string& title, std::optional<std::string> symbolKind,
                std::optional<std::string> roleHeading, const std::string& language = "swift",
                bool withParent = true) {
  // A missing kind or heading is passed as an empty string and then erased below. The page then
  // lacks the key entirely instead of holding an empty value.
  json page = vantel::test::symbolPage("Kit", "Kit/Widget/Child", title, symbolKind.value_or(""),
                                       roleHeading.value_or(""));
  if (!symbolKind) page["metadata"].erase("symbolKind");
  if (!roleHeading) page["metadata"].erase("roleHeading");
  setPageLanguage(page, language);
  // This reference to Kit/Widget, titled "Widget", is where the "Widget." menus in the expected
  // rows come from. Pages built with withParent false have no such reference.
  if (withParent) addReference(page, vantel::test::topicReference("Kit", "Kit/Widget", "Widget"));
  return page;
}

// Takes the page by value, so cases can derive variants from one base page without changing it.
json with(json page, const std::string& key, json value) {
  page[key] = std::move(value);
  return page;
}

json withDeclaration(json page, const std::string& declaration) {
  // The declaration is set for the page's own interface language, so the language has to be set
  // before this call. renderPage always sets it.
  setDeclaration(page, declaration, page["identifier"]["interfaceLanguage"].get<std::string>());
  return page;
}

// Entry paths written out in full; names and menus are given escaped.
std::string entryPath(std::string_view base, std::string_view language, std::string_view menu,
                      std::string_view name, std::string_view expanded = "") {
  // Nothing is escaped here: callers pass names already escaped. For example, base "b", language
  // "swift", menu "W.x" and name "x" give
  // "b#<quor_entry_language=swift><quor_entry_menuDescription=W.x><quor_entry_name=x>".
  std::string path = std::string(base) + "#<quor_entry_language=" + std::string(language) +
                     "><quor_entry_menuDescription=" + std::string(menu) + "><quor_entry_name=" + std::string(name) +
                     ">";
  // The expanded-name part is added only when one is given, as for Swift methods with a return
  // type.
  if (!expanded.empty()) path += "<quor_entry_expandedName=" + std::string(expanded) + ">";
  return path;
}

std::string storePath(std::string_view key, std::string_view language, std::string_view menu, std::string_view name,
                      std::string_view expanded = "") {
  // Store rows point at the request key. DocC rows instead point at kRelativePath.
  return entryPath("quor-apple-api://load?request_key=" + std::string(key), language, menu, name, expanded);
}

std::string doccPath(std::string_view language, std::string_view menu, std::string_view name,
                     std::string_view expanded = "") {
  return entryPath("quor-apple-api://load?docc_file=" + std::string(kRelativePath), language, menu, name, expanded);
}

// A store page that has no variant in the other language is listed under
// both: the other language's row first.
std::vector<QVIndexRow> twinned(QVIndexRow row) {
  // The twin is the same row with swift and occ swapped in its path. For a swift row the result is
  // {occ row, swift row}. A path with neither language gives two equal rows.
  QVIndexRow twin = row;
  const std::string swift = "quor_entry_language=swift", occ = "quor_entry_language=occ";
  if (size_t at = twin.path.find(swift); at != std::string::npos) {
    twin.path.replace(at, swift.size(), occ);
  } else if (size_t at2 = twin.path.find(occ); at2 != std::string::npos) {
    twin.path.replace(at2, occ.size(), swift);
  }
  return {twin, row};
}

// An empty Expected means a skip: no rows, no error line, no cache row.
struct Expected {
  Expected() = default;
  // This constructor lets a case write {rows, error, cacheRow} in braces. For example, {{},
  // unknownName} is a data error with no rows.
  Expected(std::vector<QVIndexRow> rows, std::string_view error = {}, bool cacheRow = false)
      : rows(std::move(rows)), error(error), cacheRow(cacheRow) {}
  std::vector<QVIndexRow> rows;
  // A string_view is enough because every value is a literal or a static line of
  // QVEntryClassifier.
  std::string_view error;
  bool cacheRow = false;  // store only
};

// key, build and isXcode12 form the store source for the case. The defaults give a swift page in a
// build-1107 store that is not an Xcode 12 store.
struct Case {
  std::string what;
  json page;
  Expected store;
  Expected docc;
  std::string_view key = kSwiftKey;
  int64_t build = 1107;
  bool isXcode12 = false;
};

// No case in runCases expects a property getter. Getters are checked in
// ObjectiveCPropertyGettersInAStore.
void expectClassification(const QVEntryClassification& got, const Expected& expected, const std::string& where) {
  EXPECT_EQ(got.errorLine, expected.error) << where;
  EXPECT_EQ(got.rows, expected.rows) << where;
  EXPECT_EQ(got.getter, std::nullopt) << where;
}

// The same page goes through both classifiers. A DocC page never gets a cache row, whatever the
// case expects of the store.
void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    QVEntryClassification store =
        QVEntryClassifier::classifyStorePage(c.page, QVStorePage{c.key, c.build, c.isXcode12});
    expectClassification(store, c.store, c.what + " (store)");
    EXPECT_EQ(store.getsCacheRow, c.store.cacheRow) << c.what;
    QVEntryClassification docc = QVEntryClassifier::classifyDocCPage(c.page, QVDocCPage{kRelativePath});
    expectClassification(docc, c.docc, c.what + " (DocC)");
    EXPECT_FALSE(docc.getsCacheRow) << c.what;
  }
}

}  // namespace

// Rows in failure messages.
static std::ostream& operator<<(std::ostream& out, const QVIndexRow& row) {
  // Lets gtest print a row readably when vectors of rows differ.
  return out << "{" << row.name << " | " << row.type << " | " << row.path << "}";
}

TEST(EntryClassification, SkipsAndDataErrorsInTheirOrder) {
  const std::string_view unknownName = QVEntryClassifier::kUnknownNameLine;
  const std::string_view unknownType = QVEntryClassifier::kUnknownTypeLine;
  // In each case, the third field is the store result and the fourth the DocC result. A non-object
  // page gives nothing in either. A store sends data pages, pages without a language, tutorials
  // and skipped titles to the cache alone. The same store page errors before build 1013 when it is
  // an ivar page, and is listed from 1013 on. A DocC writer lists tutorials and ivars.
  runCases({
      {"not a dictionary", json::array({1, 2}), {}, {}},
      // The kind is looked at before the title: an untitled overview is no error.
      {"overview page", with(renderPage("", "symbol", "Overview"), "kind", "overview"), {}, {}},
      {"tutorial project", with(renderPage("Build It", "project", "Project"), "kind", "project"), {}, {}},
      {"blank title", renderPage(" \n ", "class", "Class"), {{}, unknownName}, {{}, unknownName}},
      {"blank title under the root key", renderPage("", "module", "Framework"), {{}, unknownName},
       {{}, unknownName}, "ls/documentation"},
      // The documentation root has no cache row; a DocC module page is a row.
      {"documentation root", renderPage("Kit", "module", "Framework"), {},
       {{{"Kit", "Framework", doccPath("swift", "Widget.Kit", "Kit")}}}, "ls/documentation"},
      {"skipped title", renderPage("Defines", "macro", "Macro"), {{}, {}, true}, {}},
      {"skipped title, exact", renderPage("Anonymous", "struct", "Structure"), {{}, {}, true}, {}},
      {"data page", with(renderPage("Payload", "dict", "Object"), "identifier", {{"interfaceLanguage", "data"}}),
       {{}, {}, true}, {}},
      {"page without a language", with(renderPage("Thing", "class", "Class"), "identifier", json::object()),
       {{}, {}, true}, {}},
      {"store tutorial", renderPage("Meet Kit", std::nullopt, "Article"), {{}, {}, true},
       {{{"Meet Kit", "Guide", doccPath("swift", "Widget.Meet Kit", "Meet%20Kit")}}}, "ls/tutorials/kit/meet"},
      // Skipped even where a sample-code role would give it a type.
      {"web service endpoint", with(renderPage("Get Items", std::nullopt, "Web Service Endpoint"), "r", "sampleCode"),
       {{}, {}, true}, {}},
      {"unmapped raw kind", renderPage("Gadget", "gizmo", "Gizmo"), {{}, unknownType, true}, {{}, unknownType}},
      {"instance variable before build 1013", renderPage("_count", "ivar", "Instance Variable", "occ"),
       {{}, QVEntryClassifier::kInstanceVariableLine, true},
       {{{"_count", "Variable", doccPath("occ", "Widget._count", "_count")}}}, kObjCKey, 1012},
      {"instance variable from build 1013",
       renderPage("_count", "ivar", "Instance Variable", "occ"),
       {twinned({"_count", "Variable", storePath(kObjCKey, "occ", "_count", "_count")}), {}, true},
       {{{"_count", "Variable", doccPath("occ", "Widget._count", "_count")}}}, kObjCKey, 1013},
  });
}

TEST(EntryClassification, TypesWhereTheKindMapsToNone) {
  // Neither a kind nor a heading: both classifiers make it a Guide.
  json noKind = renderPage("Notes", std::nullopt, std::nullopt);
  // A page made only of short keys. As the expected rows show, t.x becomes the name and l the
  // language, and the role r = "sampleCode" gives the type Sample.
  json shortKeySample = {{"t", {{"x", "Sampler"}}}, {"l", "swift"}, {"k", "cl"}, {"r", "sampleCode"}};
  json shortKeyFramework = {{"t", {{"x", "Kit"}}}, {"l", "occ"}, {"k", "bundle"}, {"r", "pseudoCollection"}};
  // Types that come from something other than the kind. An article or a page without a kind
  // becomes Guide, a "Global Variable" heading gives Constant, collectionGroup gives Section, and
  // pseudoCollection gives Framework. Store rows are twinned because none of these pages has a
  // variant in the other language. Store menus here hold the title alone, except for the global
  // variable, while DocC menus start with "Widget." wherever the page holds that reference.
  runCases({
      {"article", with(renderPage("Getting Started", std::nullopt, "Article"), "kind", "article"),
       {twinned({"Getting Started", "Guide", storePath(kSwiftKey, "swift", "Getting%20Started", "Getting%20Started")}),
        {}, true},
       {{{"Getting Started", "Guide", doccPath("swift", "Widget.Getting Started", "Getting%20Started")}}}},
      {"global variable of an unmapped kind", renderPage("maxCount", "xyz", "Global Variable"),
       {twinned({"maxCount", "Constant", storePath(kSwiftKey, "swift", "Widget.maxCount", "maxCount")}), {}, true},
       {{{"maxCount", "Constant", doccPath("swift", "Widget.maxCount", "maxCount")}}}},
      {"no raw kind at all", noKind,
       {twinned({"Notes", "Guide", storePath(kSwiftKey, "swift", "Notes", "Notes")}), {}, true},
       {{{"Notes", "Guide", doccPath("swift", "Widget.Notes", "Notes")}}}},
      {"API collection of implementations",
       with(with(renderPage("Equatable Implementations", std::nullopt, "API Collection"), "kind", "article"),
            "metadata", {{"title", "Equatable Implementations"}, {"role", "collectionGroup"}}),
       {twinned({"Equatable Implementations", "Section",
                 storePath(kSwiftKey, "swift", "Equatable%20Implementations", "Equatable%20Implementations")}),
        {}, true},
       {{{"Equatable Implementations", "Section",
          doccPath("swift", "Widget.Equatable Implementations", "Equatable%20Implementations")}}}},
      // The parent placeholder stays out of the menu of a type that is not joined.
      {"sample code", shortKeySample,
       {twinned({"Sampler", "Sample", storePath(kSwiftKey, "swift", "Sampler", "Sampler")}), {}, true},
       {{{"Sampler", "Sample", doccPath("swift", "Sampler", "Sampler")}}}},
      {"framework role", shortKeyFramework,
       {twinned({"Kit", "Framework", storePath(kObjCKey, "occ", "Kit", "Kit")}), {}, true},
       {{{"Kit", "Framework", doccPath("occ", "Kit", "Kit")}}}, kObjCKey},
  });
}

TEST(EntryClassification, ParentsMenusAndJoins) {
  // The pa title KTWidget becomes the store menu prefix, giving "KTWidget.doThing:". The DocC menu
  // ignores it and holds the title alone.
  json shortKeyMethod = {{"t", {{"x", "doThing:"}}}, {"l", "occ"}, {"k", "instm"}, {"pa", {{"t", {{"x", "KTWidget"}}}}}};
  // hi holds a hierarchy whose last title, KTWidget, gives the same store menu as pa.
  json hierarchyMethod = {{"t", {{"x", "doThing:"}}},
                          {"l", "occ"},
                          {"k", "instm"},
                          {"hi", json::array({json::array({{{"t", {{"x", "Kit"}}}}, {{"t", {{"x", "KTWidget"}}}}})})}};
  json objcClass = renderPage("KTPanel", "class", "Class", "occ");
  // The store menu joins the title and the pt path after "documentation/": "anonymous - kit/anon".
  // The DocC menu stays "Widget.anonymous".
  json anonymous = with(renderPage("anonymous", "struct", "Structure"), "pt", json::array({"documentation/kit/anon"}));
  // No parent reference. The store menu therefore uses the escaped placeholder naming the module
  // key ls/documentation/kit, followed by ".Widget.Style", while DocC uses the title alone.
  json nested = renderPage("Widget.Style", "enum", "Enumeration", "swift", /*withParent=*/false);
  // isXcode12 alone changes the objcClass store menu, from "KTPanel" to "Widget.KTPanel". The
  // module page has no parent, so its menu is its title in both writers.
  runCases({
      // Short-key parents count in a store only.
      {"parent from pa", shortKeyMethod,
       {twinned({"doThing:", "Method", storePath(kObjCKey, "occ", "KTWidget.doThing:", "doThing:")}), {}, true},
       {{{"doThing:", "Method", doccPath("occ", "doThing:", "doThing:")}}}, kObjCKey},
      {"parent from hi", hierarchyMethod,
       {twinned({"doThing:", "Method", storePath(kObjCKey, "occ", "KTWidget.doThing:", "doThing:")}), {}, true},
       {{{"doThing:", "Method", doccPath("occ", "doThing:", "doThing:")}}}, kObjCKey},
      // A store joins only members, Swift constants and operators, unless it is an Xcode 12 store.
      {"class in an older store", objcClass,
       {twinned({"KTPanel", "Class", storePath(kObjCKey, "occ", "KTPanel", "KTPanel")}), {}, true},
       {{{"KTPanel", "Class", doccPath("occ", "Widget.KTPanel", "KTPanel")}}}, kObjCKey},
      {"class in an Xcode 12 store", objcClass,
       {twinned({"KTPanel", "Class", storePath(kObjCKey, "occ", "Widget.KTPanel", "KTPanel")}), {}, true},
       {{{"KTPanel", "Class", doccPath("occ", "Widget.KTPanel", "KTPanel")}}}, kObjCKey, 1107, true},
      {"anonymous with paths", anonymous,
       {twinned({"anonymous", "Struct", storePath(kSwiftKey, "swift", "anonymous - kit/anon", "anonymous")}), {}, true},
       {{{"anonymous", "Struct", doccPath("swift", "Widget.anonymous", "anonymous")}}}},
      // A type titled "Widget.Style" belongs to its module, not to a page Widget.
      {"module-parent type with a dotted title", nested,
       {twinned({"Widget.Style", "Enum",
                 storePath("ls/documentation/kit/widget/style", "swift",
                           "%7Bname_for_requestKey:ls/documentation/kitrequest_key%7D.Widget.Style", "Widget.Style")}),
        {}, true},
       {{{"Widget.Style", "Enum", doccPath("swift", "Widget.Style", "Widget.Style")}}},
       "ls/documentation/kit/widget/style", 1107, true},
      {"module page", renderPage("Kit", "module", "Framework", "swift", false),
       {twinned({"Kit", "Framework", storePath("ls/documentation/kit", "swift", "Kit", "Kit")}), {}, true},
       {{{"Kit", "Framework", doccPath("swift", "Kit", "Kit")}}}, "ls/documentation/kit", 1107, true},
  });
}

TEST(EntryClassification, DeclarationsNameSwiftMembersAndEnumerationValues) {
  // The name drops the generic clause and the effects: "move(to point: T)". The expanded name
  // keeps "-> Bool", and the menu is "Widget" alone.
  json method = withDeclaration(renderPage("move(to:)", "method", "Instance Method"),
                                "func move<T>(to point: T) async throws -> Bool");
  // With no parent, the store menu is the placeholder for the parent key
  // ls/documentation/kit/widget, and the DocC menu is empty.
  json orphanMethod = withDeclaration(renderPage("stop()", "method", "Instance Method", "swift", false), "func stop()");
  json objcMethod = withDeclaration(renderPage("moveTo:", "method", "Instance Method", "occ"),
                                    "- (BOOL)moveTo:(CGPoint)point;");
  // The short kind econst overrides the metadata kind, and the declaration's "north = 1" becomes
  // the name.
  json swiftValue = withDeclaration(with(renderPage("north", "case", "Case"), "k", "econst"), "case north = 1");
  json objcValue = withDeclaration(with(renderPage("KTNorth", "case", "Case", "occ"), "k", "econst"), "KTNorth = 1");
  // An enumelt whose declaration does not begin with the title keeps the title as its name.
  json objcOther = withDeclaration(with(renderPage("KTSouth", "case", "Case", "occ"), "k", "enumelt"),
                                   "enum { KTSouth = 2 }");
  // Without a short kind, the "case south = 2" declaration does not change the name.
  json swiftCase = withDeclaration(renderPage("south", "case", "Case"), "case south = 2");
  // Swift members get names from their declarations, while Objective-C methods keep their titles.
  // For Objective-C values, the store menu drops the parent ("KTNorth") while DocC keeps
  // "Widget.KTNorth". Names and expanded names are escaped in paths: a space becomes %20 and ">"
  // becomes %3E.
  runCases({
      {"Swift method", method,
       {twinned({"move(to point: T)", "Method",
                 storePath(kSwiftKey, "swift", "Widget", "move(to%20point:%20T)", "move(to%20point:%20T)%20-%3E%20Bool")}),
        {}, true},
       {{{"move(to point: T)", "Method",
          doccPath("swift", "Widget", "move(to%20point:%20T)", "move(to%20point:%20T)%20-%3E%20Bool")}}}},
      // Shortened, the menu is the parent alone, here the placeholder a store fills in later.
      {"Swift method without a known parent", orphanMethod,
       {twinned({"stop()", "Method",
                 storePath(kSwiftKey, "swift", "%7Bname_for_requestKey:ls/documentation/kit/widgetrequest_key%7D",
                           "stop()")}),
        {}, true},
       {{{"stop()", "Method", doccPath("swift", "", "stop()")}}}},
      {"Objective-C method keeps its title", objcMethod,
       {twinned({"moveTo:", "Method", storePath(kObjCKey, "occ", "Widget.moveTo:", "moveTo:")}), {}, true},
       {{{"moveTo:", "Method", doccPath("occ", "Widget.moveTo:", "moveTo:")}}}, kObjCKey},
      {"Swift enumeration value", swiftValue,
       {twinned({"north = 1", "Constant", storePath(kSwiftKey, "swift", "Widget.north", "north%20=%201")}), {}, true},
       {{{"north = 1", "Constant", doccPath("swift", "Widget.north", "north%20=%201")}}}},
      {"Objective-C enumeration value", objcValue,
       {twinned({"KTNorth = 1", "Constant", storePath(kObjCKey, "occ", "KTNorth", "KTNorth%20=%201")}), {}, true},
       {{{"KTNorth = 1", "Constant", doccPath("occ", "Widget.KTNorth", "KTNorth%20=%201")}}}, kObjCKey},
      {"Objective-C value whose declaration begins otherwise", objcOther,
       {twinned({"KTSouth", "Constant", storePath(kObjCKey, "occ", "KTSouth", "KTSouth")}), {}, true},
       {{{"KTSouth", "Constant", doccPath("occ", "Widget.KTSouth", "KTSouth")}}}, kObjCKey},
      // " = " names come from the two short kinds only, not from a DocC case.
      {"Swift case kind", swiftCase,
       {twinned({"south", "Constant", storePath(kSwiftKey, "swift", "Widget.south", "south")}), {}, true},
       {{{"south", "Constant", doccPath("swift", "Widget.south", "south")}}}},
  });
}

TEST(EntryClassification, ObjectiveCPropertyGettersInAStore) {
  struct Case {
    std::string what;
    std::string parent;  // empty: no parent title
    std::string title;
    std::string declaration;
    std::optional<QVIndexRow> getter;
    std::string key = "lc/documentation/kit/widget/child";
  };
  // The base for rows under the default key. topBase is for the cases whose key has no parent
  // page.
  const std::string base = "quor-apple-api://load?request_key=lc/documentation/kit/widget/child#";
  const std::string topBase = "quor-apple-api://load?request_key=lc/documentation/enabled#";
  // The getter is the text after "getter=", up to "," or ")": "getter=isOn, setter=turnOn:" gives
  // isOn. The getter replaces the title in both the name and the menu. "getter=" with nothing
  // after it gives no getter.
  const Case cases[] = {
      {"getter under its owner", "Widget", "enabled", "@property (nonatomic, getter=isEnabled) BOOL enabled;",
       QVIndexRow{"isEnabled", "Property",
                  base + "<quor_entry_language=occ><quor_entry_menuDescription=Widget.isEnabled>"
                         "<quor_entry_name=isEnabled>"}},
      {"cut at the comma", "Widget", "on", "@property (getter=isOn, setter=turnOn:) BOOL on;",
       QVIndexRow{"isOn", "Property",
                  base + "<quor_entry_language=occ><quor_entry_menuDescription=Widget.isOn><quor_entry_name=isOn>"}},
      {"no parent: the getter alone", "", "enabled", "@property (getter=isEnabled) BOOL enabled;",
       QVIndexRow{"isEnabled", "Property",
                  topBase + "<quor_entry_language=occ><quor_entry_menuDescription=isEnabled><quor_entry_name=isEnabled>"},
       "lc/documentation/enabled"},
      {"parent not known yet: under the placeholder", "", "enabled", "@property (getter=isEnabled) BOOL enabled;",
       QVIndexRow{"isEnabled", "Property",
                  base + "<quor_entry_language=occ><quor_entry_menuDescription="
                         "%7Bname_for_requestKey:lc/documentation/kit/widgetrequest_key%7D.isEnabled>"
                         "<quor_entry_name=isEnabled>"}},
      {"owner found at the start", ".enabled", "enabled", "@property (getter=isEnabled) BOOL enabled;",
       QVIndexRow{"isEnabled", "Property",
                  base + "<quor_entry_language=occ><quor_entry_menuDescription=.isEnabled><quor_entry_name=isEnabled>"}},
      // A getter name is written into the path as it stands.
      {"getter name not escaped", "My Widget", "value", "@property (getter=val%ue) int value;",
       QVIndexRow{"val%ue", "Property",
                  base + "<quor_entry_language=occ><quor_entry_menuDescription=My%20Widget.val%ue>"
                         "<quor_entry_name=val%ue>"}},
      {"menu with a dot but not the name", "", "en.abled", "@property (getter=isEnabled) BOOL enabled;", std::nullopt,
       "lc/documentation/enabled"},
      {"no getter", "Widget", "enabled", "@property (nonatomic) BOOL enabled;", std::nullopt},
      {"empty getter", "Widget", "enabled", "@property (getter=) BOOL enabled;", std::nullopt},
  };
  for (const Case& c : cases) {
    // The page has no parent reference unless the case names one, which is added on the next line.
    json page = withDeclaration(renderPage(c.title, "property", "Instance Property", "occ", false), c.declaration);
    if (!c.parent.empty()) addReference(page, vantel::test::topicReference("Kit", "Kit/Widget", c.parent));
    QVEntryClassification store = QVEntryClassifier::classifyStorePage(page, QVStorePage{c.key, 1107, false});
    EXPECT_EQ(store.getter, c.getter) << c.what;
    // Every case also gives the property row and its twin, whatever the getter result is.
    ASSERT_EQ(store.rows.size(), 2u) << c.what;
    EXPECT_EQ(store.rows[1].type, "Property") << c.what;
    // A DocC page never reports a getter.
    EXPECT_EQ(QVEntryClassifier::classifyDocCPage(page, QVDocCPage{kRelativePath}).getter, std::nullopt) << c.what;
  }

  // A short-key page's declaration comes first.
  json shortKey = {{"t", {{"x", "hidden"}}},
                   {"l", "occ"},
                   {"k", "instp"},
                   {"pa", {{"t", {{"x", "KTView"}}}}},
                   {"d", json::array({{{"x", "@property(getter=isHidden) BOOL hidden;"}}})}};
  // The declaration set here says isConcealed, yet the getter below is isHidden, so the short-key
  // d declaration takes precedence.
  setDeclaration(shortKey, "@property(getter=isConcealed) BOOL hidden;", "occ");
  QVEntryClassification store = QVEntryClassifier::classifyStorePage(shortKey, QVStorePage{"lc/documentation/kit/view/hidden", 1107, false});
  ASSERT_TRUE(store.getter);
  EXPECT_EQ(store.getter->name, "isHidden");
  EXPECT_EQ(store.getter->path, "quor-apple-api://load?request_key=lc/documentation/kit/view/hidden#<quor_entry_language=occ>"
                                "<quor_entry_menuDescription=KTView.isHidden><quor_entry_name=isHidden>");
}

TEST(EntryClassification, StoreRowsForEachLanguageVariant) {
  json both = renderPage("Panel", "class", "Class");
  // Adds an occ variant whose path is the page's own, so the page exists in both languages.
  both["variants"].push_back({{"traits", json::array({{{"interfaceLanguage", "occ"}}})},
                              {"paths", json::array({"/documentation/kit/widget/child"})}});
  const QVStorePage source{"ls/documentation/kit/widget/child", 1107, false};
  // With both variants there is one row.
  QVEntryClassification store = QVEntryClassifier::classifyStorePage(both, source);
  // With both variants present there is one row and no twin.
  ASSERT_EQ(store.rows.size(), 1u);
  EXPECT_EQ(store.rows[0].path, storePath(kSwiftKey, "swift", "Panel", "Panel"));
  // An empty variant list counts as none.
  both["variants"][1]["paths"] = json::array();
  EXPECT_EQ(QVEntryClassifier::classifyStorePage(both, source).rows,
            twinned({"Panel", "Class", storePath(kSwiftKey, "swift", "Panel", "Panel")}));
  // A key holding "&" or "#" is written escaped into every row.
  EXPECT_EQ(QVEntryClassifier::classifyStorePage(both, {"ls/documentation/kit/a&b#c", 1107, false}).rows.back().path,
            storePath("ls/documentation/kit/a%26b%23c", "swift", "Panel", "Panel"));
}

TEST(EntryClassification, TitlesAndPassingPagesAreReported) {
  const QVStorePage source{kSwiftKey, 1107, false};
  // A title that is skipped is still reported, with passedTitleSkips false.
  QVEntryClassification skipped = QVEntryClassifier::classifyStorePage(renderPage("Defines", "macro", "Macro"), source);
  EXPECT_EQ(skipped.title, "Defines");
  EXPECT_FALSE(skipped.passedTitleSkips);
  // The title is reported trimmed, "  Payload " becoming "Payload". The data page passes the title
  // skips and is then dropped with no rows.
  QVEntryClassification data = QVEntryClassifier::classifyStorePage(
      with(renderPage("  Payload ", "dict", "Object"), "identifier", {{"interfaceLanguage", "data"}}), source);
  EXPECT_EQ(data.title, "Payload");
  EXPECT_TRUE(data.passedTitleSkips);
  EXPECT_TRUE(data.rows.empty());
}

TEST(EntryClassification, PagesOfTheWrongShapeAreReadAsAbsent) {
  const QVStorePage source{kSwiftKey, 1107, false};
  json odd = renderPage("Odd", "class", "Class");
  // Every field below has the wrong type. Each one must be read as absent, not raise an error.
  odd["hierarchy"] = {{"paths", json::array({"not a list"})}};
  odd["references"] = json::array();
  odd["pt"] = json::object();
  odd["pa"] = "x";
  odd["hi"] = json::array({json::object()});
  odd["r"] = 7;
  odd["kind"] = json::array();
  odd["primaryContentSections"] = "none";
  // The references are an array, so no parent is found and the menu is the title alone.
  EXPECT_EQ(QVEntryClassifier::classifyDocCPage(odd, {kRelativePath}).rows,
            (std::vector<QVIndexRow>{{"Odd", "Class", doccPath("swift", "Odd", "Odd")}}));
  // A non-text "rg" is no raw kind; the metadata's kind decides.
  odd["rg"] = 12;
  // A numeric rg is ignored, and the type Class comes from the metadata.
  EXPECT_EQ(QVEntryClassifier::classifyStorePage(odd, source).rows.back().type, "Class");
  // null, a number and a string give no error. An object lacking a title gives the unknown-name
  // line.
  for (json value : {json(nullptr), json(3), json("text"), json::object()}) {
    QVEntryClassification result = QVEntryClassifier::classifyDocCPage(value, {kRelativePath});
    EXPECT_TRUE(result.rows.empty());
    EXPECT_EQ(result.errorLine, value.is_object() ? QVEntryClassifier::kUnknownNameLine : "");
  }
}

TEST(EntryClassification, UnreadableSwiftDeclarationEndsTheRun) {
  // This Swift declaration cannot be shortened, so classification ends the process. That is why it
  // runs in a child.
  json page = withDeclaration(renderPage("init(frame:)", "init", "Initializer"), "public init(frame: CGRect)");
  for (bool store : {true, false}) {
    vantel::test::ForkedRun run = vantel::test::runForked([&] {
      if (store) {
        QVEntryClassifier::classifyStorePage(page, {kSwiftKey, 1107, false});
      } else {
        QVEntryClassifier::classifyDocCPage(page, {kRelativePath});
      }
    });
    // Both classifiers end the same way: this line on output and status 1.
    EXPECT_EQ(run.out, "Error: Encountered entry with unknown declaration.\n");
    EXPECT_EQ(run.status, 1);
  }
  // An Objective-C page is never shortened.
  setPageLanguage(page, "occ");
  // Once the page is occ, the same declaration gives an ordinary row.
  EXPECT_EQ(QVEntryClassifier::classifyDocCPage(page, {kRelativePath}).rows.size(), 1u);
}
