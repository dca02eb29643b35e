/*
 * Checks the classic renderer's shared entry-type registry and the viewer helper's two symbol-kind
 * maps. The tests only read the two singletons and change no state, so they can run in any order.
 * One group pins the registry's ordered rows, plurals, aliases, derived maps, headers and row
 * descriptions, and checks that concurrent first use builds a single registry. The lookup tests
 * trace names through those maps, the Scala-kind lookup and the generated SQLite ORDER BY clause.
 * The shared kKindCases table drives both symbol-kind tests, so a row added there is checked by
 * each of them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "render/classic/QVATypes.h"
#include "render/classic/QVViewerHelper.h"

namespace {

using Opt = std::optional<std::string_view>;
// Lets rows of the case tables write a missing result as none instead of a spelled-out
// std::nullopt.
constexpr std::nullopt_t none = std::nullopt;

// Every test reads this one shared instance, so each test sees whatever the registry built on
// first use.
const QVATypes& registry() { return QVATypes::sharedTypes(); }

// ---- the registry's rows ----

TEST(EntryTypeRegistry, HoldsTheRowsInTheirOrder) {
  // "_Struct" and "Struct" are separate rows, and the set check at the end proves that no other
  // pair of entries collides.
  const std::vector<std::string_view> expected = {
      "Snippet", "Class", "_Struct", "Tag", "Trait", "Database", "Protocol", "Delegate",
      "Interface", "Indirection", "Object", "Schema", "Category", "Collection", "Framework",
      "Module", "Library", "Namespace", "Package", "Exception", "Struct", "Type", "Diagram",
      "Table", "Query", "Component", "Constructor", "Element", "Resource", "Directive",
      "Extension", "Plugin", "Filter", "Service", "Provider", "Decorator", "Method", "Property",
      "Field", "Attribute", "Index", "Mixin", "Event", "Binding", "Foreign Key", "View",
      "Special Form", "Record", "Report", "Modifier", "Shortcut", "Hook", "Trigger", "Helper",
      "Pipe", "Relationship", "Column", "Function", "Procedure", "Subroutine", "Builtin", "Word",
      "Callback", "Annotation", "File", "Error", "Enum", "Tactic", "Environment", "Command",
      "Provisioner", "Axiom", "Lemma", "Inductive", "Instance", "Global", "Union", "Variable",
      "Constant", "Macro", "Value", "Variant", "Define", "Literal", "Keyword", "Instruction",
      "Request", "Option", "Setting", "Style", "Script", "Notation", "Abbreviation",
      "Projection", "Parameter", "Syntax", "Signature", "Conversion", "Pattern", "Test",
      "Operator", "Statement", "Alias", "Guide", "Sample", "Section", "Entry", "Unknown"};
  // Counting the literal first means a miscounted list fails here and not as a confusing mismatch
  // in the comparisons below.
  ASSERT_EQ(expected.size(), 108u);
  EXPECT_EQ(registry().orderedTypes(), expected);
  ASSERT_EQ(registry().orderedTypeObjects().size(), 108u);
  for (size_t i = 0; i < expected.size(); ++i) {
    // Compares position by position, so the string list and the object list must agree row for
    // row, not just as sets.
    EXPECT_EQ(registry().orderedTypeObjects()[i].humanType(), expected[i]);
  }
  EXPECT_EQ(std::set<std::string_view>(expected.begin(), expected.end()).size(), 108u);
}

// Any row missing from the irregular map must take its singular plus "s", for example "Method"
// becomes "Methods". "Projection" and "Unknown" are their own plurals, which matters for the map
// sizes checked later.
TEST(EntryTypeRegistry, PluralsAddAnSExceptForTheIrregularRows) {
  const std::map<std::string_view, std::string_view> irregular = {
      {"Class", "Classes"}, {"Category", "Categories"}, {"Library", "Libraries"},
      {"Query", "Queries"}, {"Property", "Properties"}, {"Index", "Indexes"},
      {"Projection", "Projection"}, {"Syntax", "Syntaxes"}, {"Alias", "Aliases"},
      {"Entry", "Entries"}, {"Unknown", "Unknown"}};
  for (const QVAType& type : registry().orderedTypeObjects()) {
    auto it = irregular.find(type.humanType());
    // The fallback appends "s" to the singular, so "_Struct" must give "_Structs", as the headers
    // test also expects.
    std::string expected = it != irregular.end() ? std::string(it->second) : type.humanType() + "s";
    EXPECT_EQ(type.humanTypePlural(), expected) << type.humanType();
  }
}

TEST(EntryTypeRegistry, AliasesKeepTheirOrder) {
  // The alias vectors are compared with vector equality, so order matters, such as "tag" coming
  // before "tdef" for Type.
  const std::map<std::string_view, std::vector<std::string>> samples = {
      {"Class", {"cl", "tmplt", "specialization"}},
      {"Protocol", {"intf"}},
      {"Struct", {"Data Structures", "struct"}},
      {"Type", {"tag", "tdef", "Public Types", "Protected Types", "Private Types", "Typedefs",
                "Package Types", "Data Types"}},
      {"Constant", {"clconst", "econst", "data", "Notifications", "enumelt", "structdata",
                    "enumdata", "writerid"}},
      {"Request", {"httpGet", "httpPost", "httpDelete", "httpPut"}},
      {"Guide", {"doc"}}};
  size_t withAliases = 0, aliasCount = 0;
  for (const QVAType& type : registry().orderedTypeObjects()) {
    // A row without aliases has no list at all rather than an empty one, and the check inside
    // enforces that.
    if (type.aliases()) {
      ++withAliases;
      aliasCount += type.aliases()->size();
      EXPECT_FALSE(type.aliases()->empty()) << type.humanType();
    }
    auto it = samples.find(type.humanType());
    if (it != samples.end()) {
      ASSERT_TRUE(type.aliases()) << type.humanType();
      EXPECT_EQ(*type.aliases(), it->second);
    }
  }
  // Across all 108 rows, 23 rows carry aliases, adding 109 alias names. The map sizes below are
  // derived from these counts.
  EXPECT_EQ(withAliases, 23u);
  EXPECT_EQ(aliasCount, 109u);
}

TEST(EntryTypeRegistry, DerivedMapsHaveTheirSizes) {
  // The 108 singulars plus 108 plurals plus 109 aliases give 325 names. Two plurals, "Projection"
  // and "Unknown", equal their singulars, which leaves 323 keys.
  EXPECT_EQ(registry().encodedToSingular().size(), 323u);
  // The map is keyed by singulars and aliases, but not by plurals: 108 + 109 = 217.
  EXPECT_EQ(registry().encodedToPlural().size(), 217u);
  // Each row contributes its plural plus its aliases, 108 + 109 = 217, and the trailing "See also"
  // makes 218.
  EXPECT_EQ(registry().orderedHeaders().size(), 218u);
  EXPECT_EQ(registry().pluralToSingular().size(), 108u);
}

// No name is claimed by two rows: every name a row lists maps back to that
// row, so no later row overwrote an earlier one.
TEST(EntryTypeRegistry, EveryNameMapsBackToItsOwnRow) {
  for (const QVAType& type : registry().orderedTypeObjects()) {
    std::vector<std::string> names = {type.humanType(), type.humanTypePlural()};
    if (type.aliases()) names.insert(names.end(), type.aliases()->begin(), type.aliases()->end());
    for (const std::string& name : names) {
      // at() throws on a missing key, so a name that is absent from the map fails the test as well
      // as a name that maps to another row.
      EXPECT_EQ(registry().encodedToSingular().at(name), type.humanType()) << name;
    }
    EXPECT_EQ(registry().pluralToSingular().at(type.humanTypePlural()), type.humanType());
    EXPECT_EQ(registry().encodedToPlural().at(type.humanType()), type.humanTypePlural());
  }
}

TEST(EntryTypeRegistry, HeadersListPluralsAndAliasesThenSeeAlso) {
  const auto& headers = registry().orderedHeaders();
  ASSERT_GE(headers.size(), 6u);
  // "Snippet" has no aliases, so "Classes" follows directly, then Class's three aliases in their
  // order, then the next row's plural.
  EXPECT_EQ(headers[0], "Snippets");
  EXPECT_EQ(headers[1], "Classes");
  EXPECT_EQ(headers[2], "cl");
  EXPECT_EQ(headers[3], "tmplt");
  EXPECT_EQ(headers[4], "specialization");
  EXPECT_EQ(headers[5], "_Structs");
  EXPECT_EQ(headers.back(), "See also");
}

TEST(EntryTypeRegistry, DescribesARow) {
  const auto& rows = registry().orderedTypeObjects();
  // The format is singular, plural and the comma-joined aliases in parentheses, with "(null)" when
  // a row has no alias list.
  EXPECT_EQ(rows[0].description(), "Snippet - Snippets - (null)");
  EXPECT_EQ(rows[1].description(), "Class - Classes - (cl, tmplt, specialization)");
}

// The registry is built once, completely, however many threads ask first.
TEST(EntryTypeRegistry, ConcurrentFirstUseSeesOneCompleteRegistry) {
  // Each thread writes only its own slot, so the vectors need no lock. The explicit joins finish
  // all writes before they are read.
  std::vector<const QVATypes*> seen(8);
  std::vector<size_t> sizes(8);
  std::vector<std::jthread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      seen[i] = &QVATypes::sharedTypes();
      sizes[i] = seen[i]->encodedToSingular().size();
    });
  }
  for (auto& thread : threads) thread.join();
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    // A size of 323 from every thread shows that no caller saw a partly filled map.
    EXPECT_EQ(sizes[i], 323u);
  }
}

// ---- registry lookups ----

TEST(EntryTypeRegistry, SingularFromEncodedIsExactAndCaseSensitive) {
  struct Case {
    std::string_view encoded;
    Opt expected;
  };
  // Lookup matches exact keys only. "methods" and "INSTM" miss, while "enum" and "tag" hit as
  // aliases. "tag" and "Tag" resolve to different rows, as do "schema" and "Schema". "See also" is
  // a header but not a key.
  const Case cases[] = {
      {"Instance Methods", "Method"}, {"instm", "Method"},      {"Methods", "Method"},
      {"Method", "Method"},           {"methods", none},         {"INSTM", none},
      {"tag", "Type"},                {"Tag", "Tag"},            {"Tags", "Tag"},
      {"clconst", "Constant"},        {"enum", "Enum"},          {"Enum", "Enum"},
      {"struct", "Struct"},           {"Struct", "Struct"},      {"union", "Union"},
      {"macro", "Macro"},             {"event", "Event"},        {"binding", "Binding"},
      {"schema", "Property"},         {"Schema", "Schema"},      {"Schemas", "Schema"},
      {"httpGet", "Request"},         {"httpget", none},         {"instsub", "Method"},
      {"Projection", "Projection"},   {"Unknown", "Unknown"},    {"See also", none},
      {"", none},                     {"Sections", "Section"},   {"Data Types", "Type"}};
  for (const Case& c : cases) {
    EXPECT_EQ(QVATypes::singularFromEncoded(c.encoded), c.expected) << c.encoded;
  }
  EXPECT_EQ(QVATypes::singularFromEncoded("Nothing Like It", "Section"), Opt("Section"));
  EXPECT_EQ(QVATypes::singularFromEncoded("Methods", "Section"), Opt("Method"));
}

TEST(EntryTypeRegistry, SingularFromPluralKnowsOnlyPlurals) {
  struct Case {
    std::string_view plural;
    Opt expected;
  };
  // Only plural keys match here. "Method" and the alias "cl" miss, and "Projection" hits only
  // because its plural equals its singular.
  const Case cases[] = {{"Projection", "Projection"}, {"Unknown", "Unknown"}, {"Method", none},
                        {"Methods", "Method"},        {"Classes", "Class"},   {"cl", none},
                        {"Instance Methods", none},   {"Entries", "Entry"},   {"classes", none}};
  for (const Case& c : cases) {
    EXPECT_EQ(QVATypes::singularFromPlural(c.plural), c.expected) << c.plural;
  }
  EXPECT_EQ(QVATypes::singularFromPlural("Method", "fallback"), Opt("fallback"));
}

TEST(EntryTypeRegistry, PluralFromEncoded) {
  // Unknown names give the string "Unknown" rather than an empty result. A plural such as
  // "Methods" is not a key of this map, so it also gives "Unknown".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"_Type", "Types"},   {"_Struct", "Structs"}, {"Struct", "Structs"}, {"Class", "Classes"},
      {"instm", "Methods"}, {"tag", "Types"},       {"Tag", "Tags"},       {"Methods", "Unknown"},
      {"zzz", "Unknown"},   {"", "Unknown"},        {"Projection", "Projection"}};
  for (const auto& [encoded, plural] : cases) {
    EXPECT_EQ(QVATypes::pluralFromEncoded(encoded), plural) << encoded;
  }
}

TEST(EntryTypeRegistry, TypeFromScalaTypeByEnding) {
  // A multi-word kind is judged by its last word, so "implicit val" reads as "val" and "case
  // class" as "class". The match is exact and case-sensitive, so "Class" and "defs" miss.
  const std::pair<std::string_view, Opt> cases[] = {
      {"new", "Constructor"}, {"def", "Function"},  {"implicit val", "Constant"},
      {"var", "Variable"},    {"trait", "Trait"},   {"case class", "Class"},
      {"type", "Type"},       {"object", "Object"}, {"package", "Package"},
      {"Class", none},        {"defs", none},       {"", none}};
  for (const auto& [scala, type] : cases) {
    EXPECT_EQ(registry().typeFromScalaType(scala), type) << scala;
  }
}

TEST(EntryTypeRegistry, SQLiteOrderClause) {
  const std::string swift = registry().unifiedSQLiteOrder(true, "swift");
  // For "swift", the Type row moves to the front: Type and every alias of Type share rank 1, and
  // the remaining rows follow from rank 2.
  EXPECT_TRUE(swift.starts_with(
      "ORDER BY (CASE WHEN type = 'Type' THEN 1 WHEN type = 'tag' THEN 1 "
      "WHEN type = 'tdef' THEN 1 WHEN type = 'Public Types' THEN 1 "))
      << swift.substr(0, 200);
  EXPECT_NE(swift.find("WHEN type = 'Data Types' THEN 1 WHEN type = 'Snippet' THEN 2 "),
            std::string::npos);
  // The last row, "Unknown", is ranked 108, any other value is ranked 109, and ties sort shorter
  // names first. This form ends with a semicolon.
  EXPECT_TRUE(swift.ends_with("WHEN type = 'Unknown' THEN 108 ELSE 109 END), LENGTH(name) ASC;"));

  const std::string plain = registry().unifiedSQLiteOrder(false, "occ");
  // The plain form compares the ty.ZTYPENAME column, with ranks in plain row order. Aliases share
  // their row's rank, so "cl" is ranked 2 like "Class".
  EXPECT_TRUE(plain.starts_with(
      "ORDER BY (CASE WHEN ty.ZTYPENAME = 'Snippet' THEN 1 WHEN ty.ZTYPENAME = 'Class' THEN 2 "
      "WHEN ty.ZTYPENAME = 'cl' THEN 2 "));
  // The ties here sort by t.ZTOKENNAME length instead, and no semicolon follows.
  EXPECT_TRUE(plain.ends_with("ELSE 109 END), LENGTH(t.ZTOKENNAME) ASC"));
  size_t clauses = 0;
  for (size_t at = plain.find("WHEN "); at != std::string::npos; at = plain.find("WHEN ", at + 1)) {
    ++clauses;
  }
  // Each of the 108 singulars and 109 aliases gets one WHEN clause, but plurals get none, and ELSE
  // adds no WHEN.
  EXPECT_EQ(clauses, 108u + 109u);

  // Each language moves its own row first: Function for "php" with its alias "func" at rank 1, and
  // Type for "godoc".
  EXPECT_TRUE(registry().unifiedSQLiteOrder(true, "php").starts_with(
      "ORDER BY (CASE WHEN type = 'Function' THEN 1 WHEN type = 'func' THEN 1 "));
  EXPECT_TRUE(registry().unifiedSQLiteOrder(true, "godoc").starts_with(
      "ORDER BY (CASE WHEN type = 'Type' THEN 1 "));
  // Moving a row to the front keeps the others in order: Snippet follows.
  EXPECT_NE(registry().unifiedSQLiteOrder(true, "go").find(
                "WHEN type = 'Data Types' THEN 1 WHEN type = 'Snippet' THEN 2 "),
            std::string::npos);
}

// ---- the two symbol-kind maps ----

struct KindCase {
  // The kind is optional, so the maps are also checked on an absent kind, which must give none for
  // both.
  std::optional<std::string_view> kind;
  Opt quorType;   // encodedTypeToQuorType
  Opt humanType;  // encodedTypeToHumanType
};

// One kind or more from each set of both maps, with the places where the maps
// and the registry disagree.
const KindCase kKindCases[] = {
    {"data", "Constant", "Global Constant"},
    {"framework", "Framework", none},
    {"module", "Framework", none},
    {"sample code", "Sample", none},
    {"tdef", "Type", "Type Alias"},
    {"intftdef", "Type", "Associated Type"},
    {"associatedtype", "Type", none},
    {"type", "Type", none},
    {"func", "Function", "Global Function"},
    {"generic function", "Function", none},
    {"op", "Operator", "Operator Function"},
    {"opfunc", "Operator", "Operator Function"},
    {"intfopfunc", "Operator", "Operator Function"},
    {"macro", "Macro", "Macro"},
    {"extension", "Extension", none},
    {"enum", "Enum", "Enumeration"},
    {"enumeration", "Enum", none},
    {"enumelt", "Constant", "Enumeration Case"},
    {"econst", "Constant", "Enumeration Case"},
    {"static let", "Constant", none},
    {"var", "Variable", none},
    {"ivar", "Variable", none},
    {"object", "Object", none},
    {"struct", "Struct", "Structure"},
    {"tag", "Struct", "Structure"},  // the registry reads "tag" as Type
    {"union", "Union", "Union"},
    {"cl", "Class", "Class"},
    {"generic class", "Class", none},
    {"cat", "Category", "Category"},
    {"dictionary", "Category", none},
    {"intf", "Protocol", "Protocol"},
    {"protocol", "Protocol", none},
    {"instctr", "Constructor", "Initializer"},  // the registry reads it as Method
    {"init", "Constructor", none},
    {"instm", "Method", "Instance Method"},
    {"instance method", "Method", none},
    {"type method", "Method", none},
    {"deinit", "Method", none},
    {"+", "Method", none},
    {"-", "Method", none},
    {"unionp", "Property", "Instance Property"},
    {"property list key", "Property", none},
    {"instsub", "Script", "Instance Subscript"},  // the registry reads it as Method
    {"enumsub", "Script", "Instance Subscript"},
    {"subscript", "Script", none},
    {"kw", "Keyword", none},
    {"clm", "Method", "Type Method"},
    {"generic type method", "Method", none},
    {"clconst", "Property", "Type Property"},  // the registry reads it as Constant
    {"structdata", "Property", "Type Property"},
    {"pseudo", "Property", none},
    {"schema", "Property", none},
    {"subschema", "Property", none},
    {"httpget", "Request", "Request"},
    {"httpPost", "Request", "Request"},
    {"dict", "Object", "Object"},
    {"device management profile", "Object", none},
    {"device management command", "Object", none},
    {"namespace", "Namespace", none},
    // Case does not matter to either map.
    {"INSTM", "Method", "Instance Method"},
    {"HTTPGET", "Request", "Request"},
    {"Instance Method", "Method", none},
    {"Enum", "Enum", "Enumeration"},
    // Kinds neither map knows.
    {"group", none, none},
    {"uid", none, none},
    {"ns", none, none},
    {"doc", none, none},
    {"", none, none},
    {"instm ", none, none},
    {"a kind much longer than any kind either table knows about", none, none},
    {std::nullopt, none, none},
};

TEST(SymbolKindMaps, MapKindsToEntryTypesAndDisplayNames) {
  const QVViewerHelper& helper = QVViewerHelper::sharedViewerHelper();
  for (const KindCase& c : kKindCases) {
    // An absent kind is labelled "(none)" in failure messages, because value_or cannot print an
    // empty optional.
    std::string label(c.kind.value_or("(none)"));
    EXPECT_EQ(helper.encodedTypeToQuorType(c.kind), c.quorType) << label;
    EXPECT_EQ(helper.encodedTypeToHumanType(c.kind), c.humanType) << label;
  }
}

TEST(SymbolKindMaps, EntryTypesAreRegistrySingulars) {
  const QVViewerHelper& helper = QVViewerHelper::sharedViewerHelper();
  const auto& singulars = registry().orderedTypes();
  for (const KindCase& c : kKindCases) {
    Opt type = helper.encodedTypeToQuorType(c.kind);
    // Kinds without an entry type are skipped, since only the names the map returns must be
    // registry rows.
    if (!type) continue;
    EXPECT_NE(std::find(singulars.begin(), singulars.end(), *type), singulars.end()) << *type;
  }
}

// Lower-casing covers the whole of Unicode, not only ASCII: the Kelvin sign
// lower-cases to "k". Text that is not UTF-8 matches nothing.
TEST(SymbolKindMaps, LowerCaseBeyondASCII) {
  const QVViewerHelper& helper = QVViewerHelper::sharedViewerHelper();
  EXPECT_EQ(helper.encodedTypeToQuorType("\u212Aw"), Opt("Keyword"));
  EXPECT_EQ(helper.encodedTypeToQuorType("\u212AW"), Opt("Keyword"));
  // "kw" has an entry type but no display name, so this miss is expected and is not a failure to
  // lower-case.
  EXPECT_EQ(helper.encodedTypeToHumanType("\u212Aw"), none);
  // The accented ending makes "instmé", which matches no kind, since lookups compare whole
  // strings.
  EXPECT_EQ(helper.encodedTypeToQuorType("instm\xC3\xA9"), none);
  EXPECT_EQ(helper.encodedTypeToQuorType(std::string_view("\xFF\xFE", 2)), none);
  // The view keeps all six bytes, including the NUL, so it is not cut short to "inst". The full
  // string matches no kind.
  EXPECT_EQ(helper.encodedTypeToHumanType(std::string_view("inst\0m", 6)), none);
}

}  // namespace
