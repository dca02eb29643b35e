// Declaration text: extraction from both page dialects and the short forms
// that index rows and previews show.
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/ForkedRun.h"
#include "fixtures/StdoutCapture.h"

namespace {

using nlohmann::json;
using vantel::test::captureStdout;
using vantel::test::runForked;

// The exact text the unknown-shape cases expect on the child's stdout, trailing newline included,
// just before the child exits.
constexpr const char* kUnknownDeclarationLine = "Error: Encountered entry with unknown declaration.\n";

// One row of the shortening table: the raw declaration text, the page type it is shortened as, and
// the output expected from each of the two forms.
struct ShortenCase {
  const char* declaration;
  const char* type;
  // Main-index form and the return type it splits off ("" when none).
  const char* mainIndex;
  const char* returnValue;
  // Plain form (previews).
  const char* plain;
};

// gtest uses this overload to name a failing parameter, so a failed row is reported by its type
// and raw declaration instead of the struct's raw bytes.
void PrintTo(const ShortenCase& c, std::ostream* os) { *os << c.type << ": " << c.declaration; }

class ShortenedDeclaration : public testing::TestWithParam<ShortenCase> {};

// Each row is shortened twice: once in main-index form with an out-parameter that receives the
// split-off return type, and once in plain form with no out-parameter. Neither call may print
// anything.
TEST_P(ShortenedDeclaration, BothForms) {
  const ShortenCase& c = GetParam();
  std::string returnValue;
  std::string printed = captureStdout([&] {
    // An empty page object is passed, so every row depends only on its declaration text and its
    // type.
    EXPECT_EQ(QVXcodeHelper::shortenedDeclaration(c.declaration, c.type, json::object(), true, &returnValue),
              c.mainIndex);
    // Checked after the main-index call only. Rows that expect "" have no return type outside
    // every parenthesis, as in "func run(_ block: () -> Void)".
    EXPECT_EQ(returnValue, c.returnValue);
    // Passing nullptr for the return value shows the plain form never needs somewhere to put a
    // return type.
    EXPECT_EQ(QVXcodeHelper::shortenedDeclaration(c.declaration, c.type, json::object(), false, nullptr), c.plain);
  });
  // A diagnostic on stdout fails the row even when both results match. This is what separates the
  // two-line back-deployment row from the one-line case further down.
  EXPECT_EQ(printed, "");
}

// Rows are grouped by declaration shape. The last row uses a type outside the shortened member
// types, so only the text rules apply: outer blanks and the generic clause go, and the "class"
// keyword stays.
INSTANTIATE_TEST_SUITE_P(
    Table, ShortenedDeclaration,
    testing::Values(
        // Methods and functions: keyword and attributes go, the return type
        // splits off only outside every parenthesis.
        ShortenCase{"func tableView(_ tableView: UITableView, cellForRowAt indexPath: IndexPath) -> UITableViewCell",
                    "Method", "tableView(_ tableView: UITableView, cellForRowAt indexPath: IndexPath)",
                    "UITableViewCell",
                    "tableView(_ tableView: UITableView, cellForRowAt indexPath: IndexPath) -> UITableViewCell"},
        ShortenCase{"func perform(_ block: @escaping (Int) -> Void) -> Bool", "Method",
                    "perform(_ block: (Int) -> Void)", "Bool", "perform(_ block: (Int) -> Void) -> Bool"},
        ShortenCase{"func run(_ block: () -> Void)", "Method", "run(_ block: () -> Void)", "",
                    "run(_ block: () -> Void)"},
        ShortenCase{"@MainActor override func viewDidLoad()", "Method", "viewDidLoad()", "", "viewDidLoad()"},
        ShortenCase{"@objc optional func panel(_ p: Panel, didMove: Bool)", "Method",
                    "panel(_ p: Panel, didMove: Bool)", "", "panel(_ p: Panel, didMove: Bool)"},
        ShortenCase{"func  spaced(a:  Int)", "Method", "spaced(a: Int)", "", "spaced(a: Int)"},
        // Effects: "async throws" and "rethrows" vanish in both forms.
        ShortenCase{"func load(from url: URL) async throws -> Data", "Method", "load(from url: URL)", "Data",
                    "load(from url: URL) -> Data"},
        ShortenCase{"func map<T>(_ transform: (Element) throws -> T) rethrows -> [T]", "Method",
                    "map(_ transform: (Element) -> T)", "[T]", "map(_ transform: (Element) -> T) -> [T]"},
        ShortenCase{"func save() throws", "Method", "save()", "", "save()"},
        // Generic clauses vanish inside out; a where clause after the list
        // goes, one after the return type stays with the return type.
        ShortenCase{"func f<T: Collection<Int>>(_ x: T) where T: Equatable", "Function", "f(_ x: T)", "",
                    "f(_ x: T)"},
        ShortenCase{"func max<T>(_ x: T, _ y: T) -> T where T : Comparable", "Function", "max(_ x: T, _ y: T)",
                    "T where T : Comparable", "max(_ x: T, _ y: T) -> T where T : Comparable"},
        // Character references are decoded first.
        ShortenCase{"func f() -&gt; Array&lt;Int&gt;", "Function", "f()", "Array<Int>", "f() -> Array"},
        // Back-deployment attribute on a line of its own.
        ShortenCase{"@backDeployed(before: iOS 17)\n  func area() -> Double", "Method", "area()", "Double",
                    "area() -> Double"},
        // Properties: accessor block and generic arguments go, backticks too.
        ShortenCase{"var frame: CGRect { get set }", "Property", "frame: CGRect", "", "frame: CGRect"},
        ShortenCase{"static var shared: Manager { get }", "Property", "shared: Manager", "", "shared: Manager"},
        ShortenCase{"weak var delegate: (any Delegate)?", "Property", "delegate: (any Delegate)?", "",
                    "delegate: (any Delegate)?"},
        ShortenCase{"let items: Array<Int>", "Property", "items: Array", "", "items: Array"},
        ShortenCase{"var `default`: Self { get }", "Property", "default: Self", "", "default: Self"},
        ShortenCase{"property list key NSCameraUsageDescription", "Property", "NSCameraUsageDescription", "",
                    "NSCameraUsageDescription"},
        ShortenCase{"var handler: () -> Void", "Property", "handler: ()", "Void", "handler: () -> Void"},
        // Subscripts keep angle brackets and backticks, and need no closing
        // parenthesis.
        ShortenCase{"subscript(index: Int) -> Element { get set }", "Script", "subscript(index: Int)",
                    "Element { get set }", "subscript(index: Int) -> Element { get set }"},
        ShortenCase{"subscript<T>(key: Key<T>) -> `T` { get }", "Script", "subscript<T>(key: Key<T>)", "`T` { get }",
                    "subscript<T>(key: Key<T>) -> `T` { get }"},
        // Operators keep them too, and may have a blank before the list.
        ShortenCase{"static func == (lhs: Self, rhs: Self) -> Bool", "Operator", "== (lhs: Self, rhs: Self)", "Bool",
                    "== (lhs: Self, rhs: Self) -> Bool"},
        ShortenCase{"static func + <T>(lhs: `T`, rhs: T) -> T", "Operator", "+ <T>(lhs: `T`, rhs: T)", "T",
                    "+ <T>(lhs: `T`, rhs: T) -> T"},
        // Initialisers: heads dropped in order.
        ShortenCase{"init(frame: CGRect)", "Constructor", "init(frame: CGRect)", "", "init(frame: CGRect)"},
        ShortenCase{"convenience init(title: String)", "Constructor", "init(title: String)", "",
                    "init(title: String)"},
        ShortenCase{"@objc required init?(coder: NSCoder)", "Constructor", "init?(coder: NSCoder)", "",
                    "init?(coder: NSCoder)"},
        ShortenCase{"@nonobjc nonisolated init<T>(value: T)", "Constructor", "init(value: T)", "", "init(value: T)"},
        ShortenCase{"@preconcurrency @Sendable init(_ body: @escaping @Sendable () -> Void)", "Constructor",
                    "init(_ body: () -> Void)", "", "init(_ body: () -> Void)"},
        // Deinitialisers have no parameter list.
        ShortenCase{"deinit", "Method", "deinit", "", "deinit"},
        ShortenCase{"DeInit", "Method", "DeInit", "", "DeInit"},
        // Types outside the checks come through the text rules only.
        ShortenCase{"  class Panel<Content> : NSObject  ", "Class", "class Panel : NSObject", "",
                    "class Panel : NSObject"}));

// Empty text, whitespace only, and a character reference that decodes to a blank all give nullopt
// rather than an empty string, in main-index form and with a null page.
TEST(ShortenedDeclarationTest, EmptyDeclarationIsNil) {
  for (const char* text : {"", "  \n\t ", "&#32;"}) {
    EXPECT_EQ(QVXcodeHelper::shortenedDeclaration(text, "Method", json(), true, nullptr), std::nullopt) << text;
  }
}

// With the attribute on the same line as the declaration, a diagnostic is printed. The result is
// still the same plain form as for the two-line variant in the table.
TEST(ShortenedDeclarationTest, BackDeployWithoutLineBreakPrintsDiagnosticAndGoesOn) {
  std::optional<std::string> shortened;
  const std::string printed = captureStdout([&] {
    shortened = QVXcodeHelper::shortenedDeclaration("@backDeployed(before: macOS 14) func area() -> Double", "Method",
                                                    json(), false, nullptr);
  });
  // Only this exact line passes, newline included. Any other output, or none at all, fails.
  EXPECT_EQ(printed, "HMM\n");
  EXPECT_EQ(shortened, "area() -> Double");
}

// Text with no parameter list comes back as it is in the plain form, and in main-index form for a
// Script. The forked cases below show that a Method in main-index form ends the run instead.
TEST(ShortenedDeclarationTest, PlainFormAcceptsTextWithoutParameterList) {
  EXPECT_EQ(QVXcodeHelper::shortenedDeclaration("func area", "Method", json(), false, nullptr), "area");
  EXPECT_EQ(QVXcodeHelper::shortenedDeclaration("macro stringify", "Script", json(), true, nullptr),
            "macro stringify");
}

// Shapes the rules do not know end the run with the data error.
struct UnknownShape {
  // Raw declaration text handed to the shortener unchanged.
  const char* declaration;
  const char* type;
  // True asks for the main-index form, false for the plain form. Several shapes fail in only one
  // of the two forms.
  bool forMainIndex;
};

// The shortener ends the process on these shapes, so each case runs in a forked child. The parent
// then checks what the child printed and its exit status.
TEST(ShortenedDeclarationTest, UnknownShapeEndsRunWithDataError) {
  const UnknownShape cases[] = {
      {"macro stringify(_ x: Int) -> String", "Function", true},   // unknown keyword before the list
      {"macro stringify(_ x: Int) -> String", "Method", false},    // in the plain form too
      {"public init()", "Constructor", true},                      // a head the checks do not drop
      {"func area", "Method", true},                               // no list, main index
      {"static func -", "Operator", true},                         // operators need their list there too
      {"lazy private(set) thing: Int", "Property", true},          // words left before the name
      {"case north: Int", "Property", false},
  };
  for (const UnknownShape& c : cases) {
    // The lambda runs only in the child; its result is discarded because the child is expected to
    // exit first.
    const auto run = runForked([&] {
      QVXcodeHelper::shortenedDeclaration(c.declaration, c.type, json(), c.forMainIndex, nullptr);
    });
    EXPECT_EQ(run.out, kUnknownDeclarationLine) << c.declaration;
    // Status 1 is the data-error exit. A child that returned normally, crashed, or exited with
    // another code fails here.
    EXPECT_EQ(run.status, 1) << c.declaration;
  }
}

// The match is exact and case-sensitive. Lowercase, a trailing blank, the empty string and near
// names such as "Subscript" or "Variable" are all refused.
TEST(ShouldShortenDeclarationForTypeTest, MemberTypesOnly) {
  for (const char* type : {"Method", "Function", "Property", "Constructor", "Script", "Operator"}) {
    EXPECT_TRUE(QVXcodeHelper::shouldShortenDeclarationForType(type)) << type;
  }
  for (const char* type : {"", "method", "Class", "Variable", "Subscript", "Constant", "Method "}) {
    EXPECT_FALSE(QVXcodeHelper::shouldShortenDeclarationForType(type)) << type;
  }
}

// A page in the short-key dialect yields the "x" text of the first "d" entry only. Tags are
// stripped but character references stay encoded, and a type not rewritten by the markup comes
// back as passed.
TEST(DeclarationForJSONTest, ShortKeyPageTakesContentXMLWithoutTags) {
  const json page = json::parse(R"({"d": [{"x": "<cl><decl.name>frame</decl.name>: &lt;CGRect&gt;</cl>"}, {"x": "b"}]})");
  std::string type = "Class";
  EXPECT_EQ(QVXcodeHelper::declarationForJSON(page, type), "frame: &lt;CGRect&gt;");
  EXPECT_EQ(type, "Class");
}

// Variable-keyword markup, found whatever the case of its tag, makes declarationForJSON rewrite
// Method and Function to Property through the reference argument. The following shortening then
// applies the property rules and drops "var" and the accessor block.
TEST(DeclarationForJSONTest, VariableMarkupTurnsMethodIntoPropertyAndShortensAsOne) {
  const json page = json::parse(
      R"({"d": [{"x": "<CL><Decl.Var.Keyword>var</Decl.Var.Keyword> <decl.name>frame</decl.name>: CGRect { get }</CL>"}]})");
  for (const char* asked : {"Method", "Function"}) {
    std::string type = asked;
    const std::string declaration = QVXcodeHelper::declarationForJSON(page, type);
    EXPECT_EQ(declaration, "var frame: CGRect { get }");
    EXPECT_EQ(type, "Property");
    EXPECT_EQ(QVXcodeHelper::shortenedDeclaration(declaration, type, page, true, nullptr), "frame: CGRect");
  }
  // The same markup leaves a Constructor type untouched, so only the two function-like types are
  // rewritten.
  std::string constructor = "Constructor";
  QVXcodeHelper::declarationForJSON(page, constructor);
  EXPECT_EQ(constructor, "Constructor");
}

// Render-JSON pages: the text tokens of the first declaration are concatenated. Tokens with no
// string text (empty, missing or a number) add nothing, and later declarations are ignored.
// Metadata fragments are used only when no tokens are found.
TEST(DeclarationForJSONTest, RenderPageJoinsTokensElseFragments) {
  struct Case {
    const char* page;
    const char* declaration;
  };
  // The cases cover a page with no declarations section, one with an empty token list, "fragments"
  // that is not a list, a "d" entry whose "x" is not text, and JSON that is not an object at all.
  const Case cases[] = {
      {R"j({"primaryContentSections": [{"kind": "declarations", "declarations": [
           {"tokens": [{"kind": "keyword", "text": "func"}, {"kind": "text", "text": " "},
                       {"kind": "identifier", "text": "f"}, {"text": ""}, {"kind": "x"}, {"text": 3},
                       {"kind": "text", "text": "()"}]},
           {"tokens": [{"text": "second"}]}]}],
          "metadata": {"fragments": [{"text": "fragments"}]}})j",
       "func f()"},
      {R"j({"primaryContentSections": [{"kind": "content"}],
          "metadata": {"fragments": [{"text": "var "}, {"text": "x"}]}})j",
       "var x"},
      {R"j({"primaryContentSections": [{"declarations": [{"tokens": []}]}],
          "metadata": {"fragments": [{"text": "case "}, {"text": "north"}]}})j",
       "case north"},
      {R"j({"metadata": {"title": "No declaration"}})j", ""},
      {R"j({"d": [], "metadata": {"fragments": "not a list"}})j", ""},
      {R"j({"d": [{"x": 3}], "metadata": {"fragments": [{"text": "from fragments"}]}})j", "from fragments"},
      {R"j({})j", ""},
      {R"j([1, 2])j", ""},
      {R"j("text")j", ""},
  };
  // None of these pages carries variable markup, so the type must stay "Method" in every case,
  // including the error cases.
  for (const Case& c : cases) {
    std::string type = "Method";
    // Each case is reported by its page text so a failing one can be found.
    EXPECT_EQ(QVXcodeHelper::declarationForJSON(json::parse(c.page), type), c.declaration) << c.page;
    EXPECT_EQ(type, "Method");
  }
}

}  // namespace
