// Docsets of DocC archives opened as the host opens them: generate-docc
// builds the docset, and each index row, and the index page the docset opens
// on, is handed to the view command with the docset's base_path put in
// front of its query. Every one must show its own page.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "fixtures/DocCCorpus.h"
#include "fixtures/FixtureDocC.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVDatabase.h"
#include "foundation/QVHTML.h"
#include "foundation/QVPlist.h"

namespace fs = std::filesystem;
using nlohmann::json;
using vantel::test::FixtureDocC;
using vantel::test::RunResult;
using vantel::test::TempDir;

namespace {

constexpr std::string_view kLoad = "quor-apple-api://load?";

RunResult generate(const FixtureDocC& archive) {
  // Older than the settle time: no wait.
  fs::last_write_time(archive.root(), fs::file_time_type::clock::now() - std::chrono::minutes(1));
  return vantel::test::runTool({"--generate-docc", "--input", archive.root().string(), "--quor-build-number", "1107"});
}

struct Row {
  std::string name, path;
};

std::vector<Row> rowsOf(const fs::path& docset) {
  std::vector<Row> rows;
  auto db = QVDatabase::open((docset / "Contents/Resources/docSet.dsidx").string(), QVDatabase::Mode::ReadOnly);
  if (!db) return rows;
  QVResultSet result = db->executeQuery("SELECT name, path FROM searchIndex ORDER BY id");
  while (result.next()) rows.push_back({result.stringForColumn(0).value_or(""), result.stringForColumn(1).value_or("")});
  return rows;
}

// A docset path ("quor-apple-api://load?docc_file=...") as the host asks for
// it: the docset's folder as base_path in front of the rest of the query.
std::string hostURL(const fs::path& docset, const std::string& path) {
  EXPECT_TRUE(path.starts_with(kLoad)) << path;
  return std::string(kLoad) + "base_path=" + vantel::test::doccQueryValue(docset.string()) + "&" +
         path.substr(kLoad.size());
}

RunResult view(const std::string& url) { return vantel::test::runTool({"--view", "--url", url}); }

std::string escapedTitle(std::string title) {
  std::string escaped;
  for (char c : title) escaped += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : std::string(1, c);
  return escaped;
}

// The view shows the page titled `title`, not an error page.
void expectPage(const RunResult& run, const std::string& title, const std::string& what) {
  EXPECT_EQ(run.status, 0) << what;
  EXPECT_EQ(run.out.find("404 Not Found"), std::string::npos) << what << "\n" << run.out.substr(0, 600);
  EXPECT_NE(run.out.find("<title>" + escapedTitle(title)), std::string::npos) << what << "\n" << run.out.substr(0, 600);
}

json operatorPage(const std::string& op) {
  json page = vantel::test::symbolPage("Kit", "Kit/" + op + "(_:_:)", op + "(_:_:)", "op", "Operator");
  vantel::test::addReference(page, vantel::test::topicReference("Kit", "Kit", "Kit"));
  return page;
}

}  // namespace

// DocC names an operator's page by the operator. The view reads a query
// value up to the next "&" and decodes every escape in it, so the row of
// such a page must carry "&", "#" and "%" escaped; names without them keep
// their bytes.
TEST(DocCDocsetViews, EveryRowOfAnArchiveWithOperatorPagesOpensItsPage) {
  TempDir dir;
  FixtureDocC archive{dir.path() / "Kit.doccarchive"};
  archive.writeIndex({{"interfaceLanguages", {{"swift", json::array({{{"path", "/documentation/kit"}}})}}}});
  archive.addPage("kit.json", vantel::test::symbolPage("Kit", "Kit", "Kit", "module", "Framework"));
  struct Page {
    std::string op;         // "" for the article
    std::string file;       // under data/documentation
    std::string fileInRow;  // as the row writes it
  } pages[] = {
      {"&&", "kit/&&(_:_:).json", "kit/%26%26(_:_:).json"},
      {"&+", "kit/&+(_:_:).json", "kit/%26+(_:_:).json"},
      {"&", "kit/&(_:_:).json", "kit/%26(_:_:).json"},
      {"&=", "kit/&=(_:_:).json", "kit/%26=(_:_:).json"},
      {"%", "kit/%(_:_:).json", "kit/%25(_:_:).json"},
      {"%=", "kit/%=(_:_:).json", "kit/%25=(_:_:).json"},
      {"+=", "kit/+=(_:_:).json", "kit/+=(_:_:).json"},
      {"==", "kit/==(_:_:).json", "kit/==(_:_:).json"},
      // What reads like an escape in a name is part of the name.
      {"", "kit/rate-%2b1.json", "kit/rate-%252b1.json"},
  };
  std::set<std::string> expectedRowFiles = {"kit.json"};
  for (const Page& page : pages) {
    expectedRowFiles.insert(page.fileInRow);
    archive.addPage(page.file, page.op.empty() ? vantel::test::articlePage("Kit", "Kit/rate-%2b1", "Rate %2b1")
                                               : operatorPage(page.op));
  }

  const RunResult run = generate(archive);
  EXPECT_EQ(run.out, "");
  ASSERT_EQ(run.status, 0);

  const fs::path docset = archive.docsetPath();
  const std::vector<Row> rows = rowsOf(docset);
  ASSERT_EQ(rows.size(), expectedRowFiles.size());
  std::set<std::string> rowFiles;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    // Each row's name is its page's title.
    expectPage(view(hostURL(docset, row.path)), row.name, row.path);
    const std::string prefix = "quor-apple-api://load?docc_file=";
    const size_t hash = row.path.find('#');
    ASSERT_TRUE(row.path.starts_with(prefix));
    ASSERT_NE(hash, std::string::npos);
    rowFiles.insert(row.path.substr(prefix.size(), hash - prefix.size()));
    // The escaping ends at the file: the entry markers behind its "#" stay
    // unescaped.
    EXPECT_TRUE(row.path.substr(hash).starts_with("#<quor_entry_language=swift><quor_entry_menuDescription="));
  }
  EXPECT_EQ(rowFiles, expectedRowFiles);

  const json info = QVPlist::parse(vantel::test::readFile(docset / "Contents/Info.plist")).value_or(json());
  EXPECT_EQ(info["quorIndexFilePath"], "quor-apple-api://load?docc_file=kit.json");
}

// An archive merged from several modules opens on the landing page DocC's
// merge writes beside the modules' folder; its links lead to the modules'
// top pages.
TEST(DocCDocsetViews, MergedArchiveOpensOnItsLandingPageWhoseLinksOpenTheModules) {
  TempDir dir;
  FixtureDocC archive{dir.path() / "Merged.doccarchive", "ModuleA"};
  const std::vector<std::string> modules = {"ModuleA", "ModuleB"};
  archive.writeIndex(vantel::test::mergedIndex("Documentation", modules));
  archive.addLandingPage(vantel::test::mergedLandingPage("Documentation", modules));
  for (const std::string& module : modules) {
    std::string file = module;
    for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    archive.addPage(file + ".json", vantel::test::symbolPage(module, module, module, "module", "Framework"));
  }
  archive.addPage("modulea/thing.json", vantel::test::symbolPage("ModuleA", "ModuleA/Thing", "Thing", "struct", "Structure"));

  const RunResult run = generate(archive);
  EXPECT_EQ(run.out, "");
  ASSERT_EQ(run.status, 0);

  const fs::path docset = archive.docsetPath("Merged");
  const json info = QVPlist::parse(vantel::test::readFile(docset / "Contents/Info.plist")).value_or(json());
  ASSERT_EQ(info["quorIndexFilePath"], "quor-apple-api://load?docc_file=../documentation.json");
  // The landing page is no page of a module: it has no row.
  std::set<std::string> names;
  for (const Row& row : rowsOf(docset)) names.insert(row.name);
  EXPECT_EQ(names, (std::set<std::string>{"ModuleA", "ModuleB", "Thing"}));

  const RunResult landing = view(hostURL(docset, info["quorIndexFilePath"].get<std::string>()));
  expectPage(landing, "Documentation", "landing page");

  std::set<std::string> linkedFiles;
  const std::regex link("href='(quor-apple-api://load\\?[^']*)'");
  for (auto it = std::sregex_iterator(landing.out.begin(), landing.out.end(), link); it != std::sregex_iterator();
       ++it) {
    const std::string href = QVString::stringByUnescapingFromHTML((*it)[1].str());
    const size_t at = href.find("docc_file=");
    ASSERT_NE(at, std::string::npos) << href;
    const std::string value = href.substr(at + 10, href.find('&', at) - at - 10);
    const std::string file = QVString::stringByReplacingPercentEscapes(value);
    if (!linkedFiles.insert(file).second) continue;
    EXPECT_TRUE(fs::is_regular_file(archive.documentationDir() / file)) << href;
    const std::string title = file == "modulea.json" ? "ModuleA" : "ModuleB";
    expectPage(view(href), title, href);
  }
  EXPECT_EQ(linkedFiles, (std::set<std::string>{"modulea.json", "moduleb.json"}));
}
