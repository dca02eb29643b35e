/*
 * Holds the classic renderer's registry of entry types. Each QVAType pairs a singular and a plural
 * heading with optional aliases, and QVATypes turns the rows into an ordered type list, an ordered
 * header list and three name maps. The single instance comes from sharedTypes(), whose
 * construction runs setUp(), and the name lookups all read that instance. The lists and maps store
 * string_views into the rows' own strings, so orderedTypeObjects_ must stay unchanged once setUp()
 * has filled it. unifiedSQLiteOrder turns the same row order into an SQL ORDER BY clause.
 */
#include "render/classic/QVATypes.h"

#include <algorithm>
#include <array>

QVAType::QVAType(std::string humanType, std::string humanTypePlural)
    : humanType_(std::move(humanType)), humanTypePlural_(std::move(humanTypePlural)) {}

// Leaves aliases_ unset, which description prints as "(null)" and which both the map-building loop
// and the SQL ordering skip.
QVAType QVAType::typeWithHumanType(std::string humanType, std::string humanTypePlural) {
  return QVAType(std::move(humanType), std::move(humanTypePlural));
}

// aliases_ is set even when the list is empty, so description then prints "()" rather than
// "(null)".
QVAType QVAType::typeWithHumanType(std::string humanType, std::string humanTypePlural,
                                   std::vector<std::string> aliases) {
  QVAType type(std::move(humanType), std::move(humanTypePlural));
  type.aliases_ = std::move(aliases);
  return type;
}

// For example, Class gives "Class - Classes - (cl, tmplt, specialization)" and Snippet gives
// "Snippet - Snippets - (null)".
std::string QVAType::description() const {
  std::string text = humanType_ + " - " + humanTypePlural_ + " - ";
  if (!aliases_) return text + "(null)";
  text += '(';
  for (size_t i = 0; i < aliases_->size(); ++i) {
    if (i) text += ", ";
    text += (*aliases_)[i];
  }
  return text + ')';
}

QVATypes::QVATypes() { setUp(); }

// Callers get a const reference that stays valid for the rest of the program.
const QVATypes& QVATypes::sharedTypes() {
  // The static's guarded initialisation is the class-wide lock: the registry
  // is complete before any caller can see it.
  static const QVATypes registry;
  return registry;
}

// Replaces the rows and then rebuilds every derived list and map from them. Aliases are matched
// exactly, case included: "tag" belongs to Type while "Tag" is a type of its own, and "schema"
// belongs to Property while "Schema" is its own row.
void QVATypes::setUp() {
  // The registry, in the order every ordered listing follows.
  orderedTypeObjects_ = {
      QVAType::typeWithHumanType("Snippet", "Snippets"),
      QVAType::typeWithHumanType("Class", "Classes", {"cl", "tmplt", "specialization"}),
      QVAType::typeWithHumanType("_Struct", "_Structs"),
      QVAType::typeWithHumanType("Tag", "Tags"),
      QVAType::typeWithHumanType("Trait", "Traits"),
      QVAType::typeWithHumanType("Database", "Databases"),
      QVAType::typeWithHumanType("Protocol", "Protocols", {"intf"}),
      QVAType::typeWithHumanType("Delegate", "Delegates"),
      QVAType::typeWithHumanType("Interface", "Interfaces"),
      QVAType::typeWithHumanType("Indirection", "Indirections"),
      QVAType::typeWithHumanType("Object", "Objects", {"dict"}),
      QVAType::typeWithHumanType("Schema", "Schemas"),
      QVAType::typeWithHumanType("Category", "Categories", {"cat", "Groups", "Pages"}),
      QVAType::typeWithHumanType("Collection", "Collections"),
      QVAType::typeWithHumanType("Framework", "Frameworks"),
      QVAType::typeWithHumanType("Module", "Modules"),
      QVAType::typeWithHumanType("Library", "Libraries"),
      QVAType::typeWithHumanType("Namespace", "Namespaces", {"ns"}),
      QVAType::typeWithHumanType("Package", "Packages"),
      QVAType::typeWithHumanType("Exception", "Exceptions"),
      QVAType::typeWithHumanType("Struct", "Structs", {"Data Structures", "struct"}),
      QVAType::typeWithHumanType("Type", "Types", {"tag", "tdef", "Public Types", "Protected Types", "Private Types", "Typedefs", "Package Types", "Data Types"}),
      QVAType::typeWithHumanType("Diagram", "Diagrams"),
      QVAType::typeWithHumanType("Table", "Tables"),
      QVAType::typeWithHumanType("Query", "Queries"),
      QVAType::typeWithHumanType("Component", "Components"),
      QVAType::typeWithHumanType("Constructor", "Constructors", {"Public Constructors"}),
      QVAType::typeWithHumanType("Element", "Elements"),
      QVAType::typeWithHumanType("Resource", "Resources"),
      QVAType::typeWithHumanType("Directive", "Directives"),
      QVAType::typeWithHumanType("Extension", "Extensions"),
      QVAType::typeWithHumanType("Plugin", "Plugins"),
      QVAType::typeWithHumanType("Filter", "Filters"),
      QVAType::typeWithHumanType("Service", "Services"),
      QVAType::typeWithHumanType("Provider", "Providers"),
      QVAType::typeWithHumanType("Decorator", "Decorators"),
      QVAType::typeWithHumanType("Method", "Methods", {"instm", "intfm", "clm", "intfcm", "Class Methods", "Instance Methods", "Public Methods", "Inherited Methods", "Private Methods", "Protected Methods", "instctr", "intfctr", "enumm", "intfsub", "enumcm", "structctr", "structcm", "enumctr", "instsub", "structsub", "structm"}),
      QVAType::typeWithHumanType("Property", "Properties", {"intfp", "instp", "Protected Properties", "Public Properties", "Inherited Properties", "Private Properties", "structp", "enump", "intfdata", "cldata", "schema", "subschema"}),
      QVAType::typeWithHumanType("Field", "Fields", {"Data Fields"}),
      QVAType::typeWithHumanType("Attribute", "Attributes", {"XML Attributes", "Public Attributes", "Static Public Attributes", "Protected Attributes", "Static Protected Attributes", "Private Attributes", "Static Private Attributes", "Package Attributes", "Static Package Attributes"}),
      QVAType::typeWithHumanType("Index", "Indexes"),
      QVAType::typeWithHumanType("Mixin", "Mixins"),
      QVAType::typeWithHumanType("Event", "Events", {"event", "Public Events", "Inherited Events", "Private Events"}),
      QVAType::typeWithHumanType("Binding", "Bindings", {"binding"}),
      QVAType::typeWithHumanType("Foreign Key", "Foreign Keys"),
      QVAType::typeWithHumanType("View", "Views"),
      QVAType::typeWithHumanType("Special Form", "Special Forms"),
      QVAType::typeWithHumanType("Record", "Records"),
      QVAType::typeWithHumanType("Report", "Reports"),
      QVAType::typeWithHumanType("Modifier", "Modifiers"),
      QVAType::typeWithHumanType("Shortcut", "Shortcuts"),
      QVAType::typeWithHumanType("Hook", "Hooks"),
      QVAType::typeWithHumanType("Trigger", "Triggers"),
      QVAType::typeWithHumanType("Helper", "Helpers"),
      QVAType::typeWithHumanType("Pipe", "Pipes"),
      QVAType::typeWithHumanType("Relationship", "Relationships"),
      QVAType::typeWithHumanType("Column", "Columns"),
      QVAType::typeWithHumanType("Function", "Functions", {"func", "ffunc", "signal", "slot", "dcop", "Public Member Functions", "Static Public Member Functions", "Protected Member Functions", "Static Protected Member Functions", "Private Member Functions", "Static Private Member Functions", "Package Functions", "Static Package Functions", "Functions/Subroutines", "Function Prototypes", "Public Slots", "Signals", "Protected Slots", "Private Slots", "Members", "grammar"}),
      QVAType::typeWithHumanType("Procedure", "Procedures"),
      QVAType::typeWithHumanType("Subroutine", "Subroutines"),
      QVAType::typeWithHumanType("Builtin", "Builtins"),
      QVAType::typeWithHumanType("Word", "Words"),
      QVAType::typeWithHumanType("Callback", "Callbacks"),
      QVAType::typeWithHumanType("Annotation", "Annotations"),
      QVAType::typeWithHumanType("File", "Files"),
      QVAType::typeWithHumanType("Error", "Errors"),
      QVAType::typeWithHumanType("Enum", "Enums", {"Enumerations", "enum"}),
      QVAType::typeWithHumanType("Tactic", "Tactics"),
      QVAType::typeWithHumanType("Environment", "Environments"),
      QVAType::typeWithHumanType("Command", "Commands"),
      QVAType::typeWithHumanType("Provisioner", "Provisioners"),
      QVAType::typeWithHumanType("Axiom", "Axioms"),
      QVAType::typeWithHumanType("Lemma", "Lemmas"),
      QVAType::typeWithHumanType("Inductive", "Inductives"),
      QVAType::typeWithHumanType("Instance", "Instances"),
      QVAType::typeWithHumanType("Global", "Globals"),
      QVAType::typeWithHumanType("Union", "Unions", {"union"}),
      QVAType::typeWithHumanType("Variable", "Variables", {"var", "Class Variable"}),
      QVAType::typeWithHumanType("Constant", "Constants", {"clconst", "econst", "data", "Notifications", "enumelt", "structdata", "enumdata", "writerid"}),
      QVAType::typeWithHumanType("Macro", "Macros", {"macro"}),
      QVAType::typeWithHumanType("Value", "Values"),
      QVAType::typeWithHumanType("Variant", "Variants"),
      QVAType::typeWithHumanType("Define", "Defines"),
      QVAType::typeWithHumanType("Literal", "Literals"),
      QVAType::typeWithHumanType("Keyword", "Keywords"),
      QVAType::typeWithHumanType("Instruction", "Instructions"),
      QVAType::typeWithHumanType("Request", "Requests", {"httpGet", "httpPost", "httpDelete", "httpPut"}),
      QVAType::typeWithHumanType("Option", "Options"),
      QVAType::typeWithHumanType("Setting", "Settings"),
      QVAType::typeWithHumanType("Style", "Styles"),
      QVAType::typeWithHumanType("Script", "Scripts"),
      QVAType::typeWithHumanType("Notation", "Notations"),
      QVAType::typeWithHumanType("Abbreviation", "Abbreviations"),
      QVAType::typeWithHumanType("Projection", "Projection"),
      QVAType::typeWithHumanType("Parameter", "Parameters"),
      QVAType::typeWithHumanType("Syntax", "Syntaxes"),
      QVAType::typeWithHumanType("Signature", "Signatures"),
      QVAType::typeWithHumanType("Conversion", "Conversions"),
      QVAType::typeWithHumanType("Pattern", "Patterns"),
      QVAType::typeWithHumanType("Test", "Tests"),
      QVAType::typeWithHumanType("Operator", "Operators", {"opfunc"}),
      QVAType::typeWithHumanType("Statement", "Statements"),
      QVAType::typeWithHumanType("Alias", "Aliases"),
      QVAType::typeWithHumanType("Guide", "Guides", {"doc"}),
      QVAType::typeWithHumanType("Sample", "Samples"),
      QVAType::typeWithHumanType("Section", "Sections"),
      QVAType::typeWithHumanType("Entry", "Entries"),
      QVAType::typeWithHumanType("Unknown", "Unknown"),
  };

  // The clears come after the rows are replaced, so a repeated setUp leaves no views into the old
  // rows and no duplicate entries in the ordered lists.
  orderedTypes_.clear();
  encodedToSingular_.clear();
  encodedToPlural_.clear();
  orderedHeaders_.clear();
  pluralToSingular_.clear();

  // The views below point into the rows, which stay where they are from here on.
  for (const QVAType& type : orderedTypeObjects_) {
    // On a repeated key the later assignment wins. "Projection" and "Unknown" use the same word
    // for both forms, so their plural entry simply rewrites the same singular.
    std::string_view singular = type.humanType();
    std::string_view plural = type.humanTypePlural();
    orderedTypes_.push_back(singular);
    encodedToSingular_[singular] = singular;
    encodedToSingular_[plural] = singular;
    encodedToPlural_[singular] = plural;
    pluralToSingular_[plural] = singular;
    // orderedHeaders_ gets the plural and each alias but never the singular: Class contributes
    // "Classes", "cl", "tmplt" and "specialization".
    orderedHeaders_.push_back(plural);
    if (!type.aliases()) continue;
    for (const std::string& alias : *type.aliases()) {
      encodedToSingular_[alias] = singular;
      encodedToPlural_[alias] = plural;
      orderedHeaders_.push_back(alias);
    }
  }
  // Appended after every row, so "See also" comes after every registry heading.
  orderedHeaders_.push_back("See also");
}

namespace {

// Returns notFoundReturn, which may itself be nullopt, only when the key is absent; a key that is
// found always yields its mapped view.
std::optional<std::string_view> find(const QVATypes::NameMap& map, std::string_view key,
                                     std::optional<std::string_view> notFoundReturn) {
  auto it = map.find(key);
  if (it == map.end()) return notFoundReturn;
  return it->second;
}

}  // namespace

std::optional<std::string_view> QVATypes::singularFromPlural(
    std::string_view plural, std::optional<std::string_view> notFoundReturn) {
  // Plural to singular only: "Classes" gives "Class", but "Class" or "cl" give notFoundReturn.
  return find(sharedTypes().pluralToSingular_, plural, notFoundReturn);
}

std::optional<std::string_view> QVATypes::singularFromEncoded(
    std::string_view encoded, std::optional<std::string_view> notFoundReturn) {
  // Accepts a singular, a plural or an alias: "cl", "Classes" and "Class" all give "Class".
  return find(sharedTypes().encodedToSingular_, encoded, notFoundReturn);
}

std::string_view QVATypes::pluralFromEncoded(std::string_view encoded) {
  // Checked before the map: "_Struct" would otherwise give its registry plural "_Structs", and
  // "_Type" has no row at all.
  if (encoded == "_Struct") return "Structs";
  if (encoded == "_Type") return "Types";
  // The fallback is never nullopt, so the dereference always has a value. Plurals are not keys of
  // encodedToPlural_, so "Classes" gives "Unknown" while "Class" or "cl" give "Classes".
  return *find(sharedTypes().encodedToPlural_, encoded, "Unknown");
}

std::optional<std::string_view> QVATypes::typeFromScalaType(std::string_view scalaType) const {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kEndings = {{
      {"new", "Constructor"},
      {"def", "Function"},
      {"val", "Constant"},
      {"var", "Variable"},
      {"trait", "Trait"},
      {"class", "Class"},
      {"type", "Type"},
      {"object", "Object"},
      {"package", "Package"},
  }};
  // A plain suffix test where the first match in table order wins. "case class" gives "Class" and
  // "private val" gives "Constant", and a word that merely ends in an ending, such as "undef",
  // gives "Function".
  for (const auto& [ending, type] : kEndings) {
    if (scalaType.ends_with(ending)) return type;
  }
  return std::nullopt;
}

// Ranks each row by its type's position in the registry, after any platform-specific move to the
// front, and then by name length.
std::string QVATypes::unifiedSQLiteOrder(bool docsetIndex, std::string_view platform) const {
  std::vector<const QVAType*> rows;
  rows.reserve(orderedTypeObjects_.size());
  // Pointers rather than copies, so reordering for a platform leaves the shared registry
  // untouched.
  for (const QVAType& type : orderedTypeObjects_) rows.push_back(&type);

  auto moveToFront = [&rows](std::string_view singular) {
    auto it = std::find_if(rows.begin(), rows.end(),
                           [singular](const QVAType* type) { return type->humanType() == singular; });
    // rotate moves the single match to the front and shifts the rows that were before it back by
    // one, keeping their relative order. A name with no row leaves the order as it is.
    if (it != rows.end()) std::rotate(rows.begin(), it, it + 1);
  };
  // Only these platforms reorder. For "swift", Type takes rank 1 and Snippet, normally first,
  // becomes rank 2.
  if (platform == "php") moveToFront("Function");
  if (platform == "go" || platform == "godoc") moveToFront("Type");
  if (platform == "swift") moveToFront("Type");

  // docsetIndex picks the column names: type and name when true, ty.ZTYPENAME and t.ZTOKENNAME
  // otherwise.
  const std::string_view when = docsetIndex ? "WHEN type = '" : "WHEN ty.ZTYPENAME = '";
  std::string clause = "ORDER BY (CASE ";
  // Each name is placed between the quotes as it stands; none of the registry's names contains a
  // quote.
  auto addWhen = [&](std::string_view name, size_t number) {
    clause += when;
    clause += name;
    clause += "' THEN ";
    clause += std::to_string(number);
    clause += ' ';
  };
  size_t number = 1;
  // A type and all its aliases share one rank. Plurals get no WHEN, so a row whose type is
  // "Classes" falls to the ELSE rank.
  for (const QVAType* type : rows) {
    addWhen(type->humanType(), number);
    if (type->aliases()) {
      for (const std::string& alias : *type->aliases()) addWhen(alias, number);
    }
    ++number;
  }
  // ELSE takes the next number, one past the last rank, so any type not in the registry sorts
  // after all registry types.
  clause += "ELSE " + std::to_string(number) + " END)";
  // Within a rank, shorter names come first; only the docset form ends with ";".
  clause += docsetIndex ? ", LENGTH(name) ASC;" : ", LENGTH(t.ZTOKENNAME) ASC";
  return clause;
}
