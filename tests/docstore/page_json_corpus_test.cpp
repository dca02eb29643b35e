// Variant overrides and declaration text over real DocC archives, read in
// place: floatingpanel is Swift-first with Objective-C variants,
// productrecognition holds Objective-C-only pages beside them.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/CorpusData.h"
#include "fixtures/ForkedRun.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVDictionary.h"
#include "foundation/QVJSON.h"
#include "foundation/QVOutput.h"
#include "render/classic/QVViewerHelper.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct CorpusPage {
  std::string name;  // archive/path below data/
  json page;
};

// Every render JSON page of every archive, in a stable order (the fixture's
// SetUp has found every archive).
const std::vector<CorpusPage>& corpusPages() {
  // Built on the first call only: the function-local static holds the parsed corpus, so every test
  // in this file shares one parse and one order.
  static const std::vector<CorpusPage> pages = [] {
    std::vector<CorpusPage> all;
    for (const std::string_view name : vantel::test::kDocCCorpusArchives) {
      const fs::path archive = *vantel::test::sharedDataDir() / "docc" / name;
      const fs::path data = archive / "data";
      for (const auto& entry : fs::recursive_directory_iterator(data)) {
        // Only regular files ending in ".json" are read. Folders, links to nothing and other files
        // are passed over.
        if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
        std::optional<json> page = QVJSON::parse(vantel::test::readFile(entry.path()));
        // A file that does not parse is dropped without a message, so the page counts checked
        // below count parseable pages only.
        if (!page) continue;
        // The name joins the archive's folder name and the path below data/, ".json" kept, e.g.
        // "floatingpanel/documentation/floatingpanel/floatingpanelcontroller.json". The first test
        // groups pages by the text before the first '/'.
        all.push_back({(archive.filename() / entry.path().lexically_relative(data)).string(), std::move(*page)});
      }
    }
    // Sorting by name removes the unspecified order of recursive_directory_iterator, so the pages
    // and any failure messages come in the same order on every run.
    std::sort(all.begin(), all.end(), [](const CorpusPage& a, const CorpusPage& b) { return a.name < b.name; });
    return all;
  }();
  return pages;
}

// A linear search over the whole corpus, used only for the few hand-checked pages. An unknown name
// throws, and gtest reports that as a failure of the calling test.
const json& pageNamed(const std::string& name) {
  for (const CorpusPage& page : corpusPages()) {
    if (page.name == name) return page.page;
  }
  throw std::runtime_error("no corpus page " + name);
}

// The patch goes into a copy, so the cached corpus page stays as read and each call starts again
// from the unpatched page.
json patched(const json& page, std::string_view language) {
  json copy = page;
  QVXcodeHelper::applyVariantOverrides(copy, language);
  return copy;
}

// The indexers' raw kind: "rg", else "k", else the symbol kind, else the
// role heading.
std::optional<std::string> rawKind(const json& page) {
  // "rg" is tried before "k", and only string values count. A page whose "rg" is a number falls
  // through to "k", then to metadata.
  for (const char* key : {"rg", "k"}) {
    if (const json* value = QVJSON::find(page, key); value && value->is_string()) return value->get<std::string>();
  }
  // With no metadata object, both metadata keys are skipped and the result is nullopt unless "rg"
  // or "k" was found.
  const json* metadata = QVJSON::find(page, "metadata");
  for (const char* key : {"symbolKind", "roleHeading"}) {
    const json* value = metadata ? QVJSON::find(*metadata, key) : nullptr;
    if (value && value->is_string()) return value->get<std::string>();
  }
  return std::nullopt;
}

// Passes an empty type and keeps only the returned text. The shortening test below passes the
// resolved entry type instead.
std::string declarationText(const json& page) {
  std::string type;
  return QVXcodeHelper::declarationForJSON(page, type);
}

// at() throws when "references" or the identifier is missing, which fails the test. Indexing a
// const json with operator[] has no such check.
const json& reference(const json& page, const std::string& identifier) { return page.at("references").at(identifier); }

class PageJSONCorpus : public testing::Test {
 protected:
  // Without the archives, or one of them, the test is skipped or failed
  // here, and its body does not run.
  void SetUp() override { vantel::test::corpusDocCArchives(); }
};

TEST_F(PageJSONCorpus, OverridesOfEveryPageApplyForBothLanguages) {
  // Keyed by archive folder name, the text of the page name before its first '/'.
  std::map<std::string, int> pagesTurnedObjectiveC;
  size_t pagesWithOverrides = 0;
  for (const CorpusPage& corpus : corpusPages()) {
    ASSERT_TRUE(corpus.page.is_object()) << corpus.name;
    const bool hasOverrides = corpus.page.contains("variantOverrides");
    // The bool adds 0 or 1.
    pagesWithOverrides += hasOverrides;
    // The archives hold Objective-C variants only, so Swift changes nothing.
    EXPECT_EQ(patched(corpus.page, "swift"), corpus.page) << corpus.name;
    const json occ = patched(corpus.page, "occ");
    // Applying the overrides keeps the override array on the page, unchanged, as the next check
    // confirms.
    EXPECT_EQ(occ.contains("variantOverrides"), hasOverrides) << corpus.name;
    if (hasOverrides) {
      EXPECT_EQ(occ.at("variantOverrides"), corpus.page.at("variantOverrides")) << corpus.name;
    }
    // Counted only when the page was Swift before the patch and Objective-C after it.
    if (QVDictionary::apple_language(corpus.page) == "swift" && QVDictionary::apple_language(occ) == "occ") {
      ++pagesTurnedObjectiveC[corpus.name.substr(0, corpus.name.find('/'))];
    }
  }
  // The lower bound catches archives read only in part. The exact counts below pin what the
  // archives hold.
  EXPECT_GT(corpusPages().size(), 2000u);
  EXPECT_EQ(pagesWithOverrides, 520u);
  // Swift pages whose overrides switch the page language (the others patch
  // only their references).
  EXPECT_EQ(pagesTurnedObjectiveC["floatingpanel"], 158);
  EXPECT_EQ(pagesTurnedObjectiveC["productrecognition"], 134);
}

TEST_F(PageJSONCorpus, HandCheckedPatchedValues) {
  {
    const json& swift = pageNamed("floatingpanel/documentation/floatingpanel/floatingpanelcontroller.json");
    const json occ = patched(swift, "occ");
    // The top-level identifier moves to Objective-C along with the title and fragments.
    EXPECT_EQ(occ["identifier"]["interfaceLanguage"], "occ");
    EXPECT_EQ(occ["metadata"]["title"], "FloatingPanelController");
    EXPECT_EQ(occ["metadata"]["fragments"], json::parse(R"([{"kind": "identifier", "text": "FloatingPanelController"}])"));
    EXPECT_EQ(occ["relationshipsSections"][0]["identifiers"],
              json::parse(R"(["doc://com.scenee.FloatingPanel/objc(cs)UIViewController"])"));
    const std::string initCoder =
        "doc://com.scenee.FloatingPanel/documentation/FloatingPanel/FloatingPanelController/init(coder:)";
    EXPECT_EQ(reference(swift, initCoder)["title"], "init(coder:)");
    // References are patched too: the Swift page names its reference "init(coder:)", and the
    // patched copy names the same identifier "initWithCoder:".
    EXPECT_EQ(reference(occ, initCoder)["title"], "initWithCoder:");
    EXPECT_EQ(reference(occ, initCoder)["fragments"],
              json::parse(R"([{"kind": "text", "text": "- "}, {"text": "initWithCoder:", "kind": "identifier"}])"));
    EXPECT_EQ(declarationText(swift), "@objc class FloatingPanelController");
    // rfind(prefix, 0) == 0 is a prefix test, so only the start of the Objective-C declaration is
    // pinned.
    EXPECT_EQ(declarationText(occ).rfind("@interface FloatingPanelController", 0), 0u) << declarationText(occ);
  }
  {
    const json& swift =
        pageNamed("floatingpanel/documentation/floatingpanel/floatingpanelcontroller/move(to:animated:completion:).json");
    const json occ = patched(swift, "occ");
    EXPECT_EQ(occ["metadata"]["title"], "moveToState:animated:completion:");
    EXPECT_EQ(occ["metadata"]["roleHeading"], "Instance Method");
    // The null "add"s of the sections that Objective-C lacks change nothing.
    EXPECT_FALSE(occ.contains("topicSections"));
    EXPECT_FALSE(occ.contains("seeAlsoSections"));
    EXPECT_EQ(declarationText(occ),
              "- (void) moveToState:(FloatingPanelState *) to animated:(BOOL) animated completion:(void (^)(void)) "
              "completion;");
    const std::string swiftDeclaration = declarationText(swift);
    EXPECT_EQ(swiftDeclaration,
              "@objc(moveToState:animated:completion:) func move(to: FloatingPanelState, animated: Bool, completion: "
              "(() -> Void)? = nil)");
    std::string returnValue;
    // The @objc(...) attribute and "func" go, and the argument list stays whole. With no return
    // type in the declaration, returnValue stays empty.
    EXPECT_EQ(QVXcodeHelper::shortenedDeclaration(swiftDeclaration, "Method", swift, true, &returnValue),
              "move(to: FloatingPanelState, animated: Bool, completion: (() -> Void)? = nil)");
    EXPECT_EQ(returnValue, "");
  }
  {
    const json& swift = pageNamed("productrecognition/documentation/productrecognition/resultvc.json");
    const json occ = patched(swift, "occ");
    EXPECT_EQ(occ["identifier"]["interfaceLanguage"], "occ");
    EXPECT_EQ(occ["metadata"]["symbolKind"], "class");
    EXPECT_EQ(declarationText(swift), "class ResultVC");
    EXPECT_EQ(declarationText(occ), "@interface ResultVC : UIViewController");
    EXPECT_EQ(occ["relationshipsSections"][0]["identifiers"][0],
              "doc://com.microblink.ProductRecognition/objc(cs)UIViewController");
  }
  {
    // An Objective-C-only page: its overrides patch references only.
    const json& occBase = pageNamed("productrecognition/documentation/productrecognition/resultvc/initwithcoder:.json");
    // This page is already Objective-C before patching, and the occ patch keeps it so.
    const json occ = patched(occBase, "occ");
    EXPECT_EQ(QVDictionary::apple_language(occ), "occ");
    const std::string resultVC = "doc://com.microblink.ProductRecognition/documentation/ProductRecognition/ResultVC";
    EXPECT_EQ(reference(occ, resultVC)["fragments"], json::parse(R"([{"kind": "identifier", "text": "ResultVC"}])"));
    EXPECT_EQ(declarationText(occ), "- (id) initWithCoder:(NSCoder *)coder;");
  }
  {
    const json& swift =
        pageNamed("productrecognition/documentation/productrecognition/resultvc/viewwillappear(_:).json");
    EXPECT_EQ(patched(swift, "occ")["metadata"]["title"], "viewWillAppear:");
    std::string returnValue;
    EXPECT_EQ(QVXcodeHelper::shortenedDeclaration(declarationText(swift), "Method", swift, true, &returnValue),
              "viewWillAppear(_ animated: Bool)");
    const json& property = pageNamed("productrecognition/documentation/productrecognition/resultvc/currentstore.json");
    // returnValue is reused from the previous call, and its value is not checked here.
    EXPECT_EQ(QVXcodeHelper::shortenedDeclaration(declarationText(property), "Property", property, true, &returnValue),
              "currentStore: Store?");
  }
}

// Orders by all three fields, so the set below drops a work item only when name, type and
// declaration all match. That is the case when both patches leave a Swift page with the same
// declaration.
struct DeclarationWork {
  std::string name;
  std::string type;
  std::string declaration;
  bool operator<(const DeclarationWork& other) const {
    return std::tie(name, type, declaration) < std::tie(other.name, other.type, other.declaration);
  }
};

// Shortens every declaration of Swift member pages in both forms, in child
// processes, so that the data error of one page ends only its child.
TEST_F(PageJSONCorpus, SwiftMemberDeclarationsShortenInBothFormsWithoutCrash) {
  std::set<DeclarationWork> unique;
  for (const CorpusPage& corpus : corpusPages()) {
    // Each page is patched both ways, and only results that are still Swift are kept. A page that
    // the occ patch switches to Objective-C therefore gives one item, and an Objective-C-only page
    // gives none.
    for (const char* language : {"swift", "occ"}) {
      const json page = patched(corpus.page, language);
      if (QVDictionary::apple_language(page) != "swift") continue;
      const auto type = QVViewerHelper::sharedViewerHelper().encodedTypeToQuorType(rawKind(page));
      // Pages whose raw kind maps to no type, or to a type that is not shortened, are left out.
      if (!type || !QVXcodeHelper::shouldShortenDeclarationForType(*type)) continue;
      // The type goes in as a copy and is stored only after declarationForJSON, so the item holds
      // whatever the call left in it.
      std::string entryType(*type);
      std::string declaration = QVXcodeHelper::declarationForJSON(page, entryType);
      unique.insert({corpus.name, std::move(entryType), std::move(declaration)});
    }
  }
  // The vector keeps the set's sorted order. Index i names the same item in the children, in
  // walk.output and in walk.endedRun.
  const std::vector<DeclarationWork> work(unique.begin(), unique.end());
  ASSERT_GT(work.size(), 1000u);

  // An empty json is passed as the page, so shortening works from the declaration text and type
  // alone. Any child that gets an empty or missing result prints "empty", and the per-index output
  // check below catches it.
  const auto walk = vantel::test::walkForked(work.size(), [&](size_t i) {
    std::string returnValue;
    const auto main = QVXcodeHelper::shortenedDeclaration(work[i].declaration, work[i].type, json(), true, &returnValue);
    const auto plain = QVXcodeHelper::shortenedDeclaration(work[i].declaration, work[i].type, json(), false, nullptr);
    if (!main || main->empty() || !plain || plain->empty()) QVOutput::printLine("empty");
  });
  // crashedAt holds the index of a child that crashed, and the message names its page.
  ASSERT_FALSE(walk.crashedAt) << "status " << walk.crashStatus << " at " << work[*walk.crashedAt].name;

  std::set<size_t> endedRun(walk.endedRun.begin(), walk.endedRun.end());
  for (size_t i = 0; i < work.size(); ++i) {
    // A child that ended by the data error must have printed exactly that line. Every other child
    // must print nothing at all, so a stray "empty" fails here.
    const std::string expected = endedRun.count(i) ? "Error: Encountered entry with unknown declaration.\n" : "";
    EXPECT_EQ(walk.output[i], expected) << work[i].name << ": " << work[i].declaration;
  }
  std::cout << "Shortened " << work.size() - endedRun.size() << " of " << work.size()
            << " Swift member declarations; " << endedRun.size() << " ended with the data error:\n";
  for (size_t i : endedRun) {
    std::cout << "  " << work[i].name << " (" << work[i].type << "): " << work[i].declaration << "\n";
  }
}

}  // namespace
