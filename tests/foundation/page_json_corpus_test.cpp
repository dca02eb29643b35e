// The page-JSON accessors and DocC paths over every render-JSON page of the
// DocC archives in the shared data folder.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/CorpusData.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVDictionary.h"
#include "foundation/QVJSON.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Per-archive tallies: checkPage fills them, and the test sums them and checks which archives are
// bilingual.
struct ArchiveFigures {
  int pages = 0;
  int bilingualPages = 0;
  int inheritancePages = 0;
  int patches = 0;
};

// Only the archive's data subtree is walked. It is sorted so pages are checked in a stable order.
std::vector<fs::path> renderPages(const fs::path& archive) {
  std::vector<fs::path> pages;
  for (const auto& entry : fs::recursive_directory_iterator(archive / "data")) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") pages.push_back(entry.path());
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

// A key as a DocC path component: "/" written "~1".
std::string pathComponent(const std::string& key) {
  std::string component;
  for (char c : key) component += c == '/' ? std::string("~1") : std::string(1, c);
  return component;
}

// Returns the first section whose "type" is "inheritsFrom"; a section without a type reads as ""
// and is passed over.
const json* inheritsFromSection(const json& page) {
  auto sections = page.find("relationshipsSections");
  if (sections == page.end() || !sections->is_array()) return nullptr;
  for (const json& section : *sections) {
    if (section.is_object() && section.value("type", "") == "inheritsFrom") return &section;
  }
  return nullptr;
}

// A failed ASSERT here returns only from checkPage, so the test goes on with the next page.
void checkPage(const fs::path& file, const json& page, ArchiveFigures& figures) {
  SCOPED_TRACE(file.string());
  ++figures.pages;

  auto title = QVDictionary::apple_title(page);
  ASSERT_TRUE(title);
  EXPECT_FALSE(title->empty());

  auto language = QVDictionary::apple_language(page);
  ASSERT_TRUE(language);
  EXPECT_EQ(*language, page["identifier"]["interfaceLanguage"]);

  // Languages come from the variants, each once, the page's own among them,
  // and each leads back to the paths of its variant.
  auto languages = QVDictionary::apple_languages(page);
  ASSERT_TRUE(languages && languages->is_array());
  std::set<std::string> distinct;
  for (const json& each : *languages) {
    ASSERT_TRUE(each.is_string());
    EXPECT_TRUE(distinct.insert(each.get<std::string>()).second) << "repeated " << each;
    auto paths = QVDictionary::pathsForLanguageVariant(page, each.get<std::string>());
    ASSERT_TRUE(paths && paths->is_array() && !paths->empty()) << each;
    for (const json& path : *paths) EXPECT_EQ(path.get<std::string>().front(), '/');
  }
  // The page's own interface language must be among the variant languages.
  EXPECT_TRUE(distinct.count(*language)) << *language;
  if (distinct.size() > 1) ++figures.bilingualPages;

  // The inheritance list follows the first inheritsFrom section.
  const json inheritance = QVDictionary::xcode12Inheritance(page);
  ASSERT_TRUE(inheritance.is_array());
  if (const json* section = inheritsFromSection(page)) {
    const json& identifiers = (*section)["identifiers"];
    // The list has one entry per identifier, in the same order.
    ASSERT_EQ(inheritance.size(), identifiers.size());
    if (!inheritance.empty()) ++figures.inheritancePages;
    for (size_t i = 0; i < identifiers.size(); ++i) {
      EXPECT_EQ(inheritance[i]["identifier"], identifiers[i]);
      // The identifier is looked up as a key of "references", with its slashes escaped for the
      // path.
      const json* reference =
          QVDictionary::valueForDocCPath(page, "/references/" + pathComponent(identifiers[i].get<std::string>()));
      // The entry carries a title only when its reference has one.
      if (reference != nullptr && reference->contains("title")) {
        EXPECT_EQ(inheritance[i]["title"], (*reference)["title"]);
      } else {
        EXPECT_FALSE(inheritance[i].contains("title"));
      }
    }
  } else {
    EXPECT_TRUE(inheritance.empty());
  }

  // Every override patch walks its path: a replaced value is found there
  // before and after, an added value ends the array at its path.
  auto overrides = page.find("variantOverrides");
  if (overrides == page.end()) return;
  // Patches change a copy and are applied in order, so each one sees the results of the ones
  // before it.
  json patched = page;
  for (const json& override : *overrides) {
    for (const json& patch : override["patch"]) {
      ++figures.patches;
      const std::string path = patch["path"];
      // Some "add" patches come without a value, which reads as null.
      const json value = patch.contains("value") ? patch["value"] : json();
      // A replaced path must already exist before it is set.
      if (patch["op"] == "replace") {
        EXPECT_NE(QVDictionary::valueForDocCPath(patched, path), nullptr) << path;
        QVDictionary::setObject(patched, value, path);
        const json* now = QVDictionary::valueForDocCPath(patched, path);
        ASSERT_NE(now, nullptr) << path;
        EXPECT_EQ(*now, value) << path;
      } else if (patch["op"] == "add" && !value.is_null()) {
        QVDictionary::addObject(patched, value, path);
        const json* now = QVDictionary::valueForDocCPath(patched, path);
        ASSERT_TRUE(now != nullptr && now->is_array() && !now->empty()) << path;
        EXPECT_EQ(now->back(), value) << path;
      }
    }
  }
}

}  // namespace

TEST(PageJSONCorpus, AccessorsAnswerForEveryDocCPage) {
  const auto archives = vantel::test::corpusDocCArchives();
  if (!archives) return;
  std::map<std::string, ArchiveFigures> figures;
  for (const fs::path& archive : *archives) {
    // The map is keyed by archive folder name, so totals and messages come out in name order.
    ArchiveFigures& archiveFigures = figures[archive.filename().string()];
    for (const fs::path& file : renderPages(archive)) {
      // Pages go through QVJSON::parse, so its parsing rules apply here.
      auto page = QVJSON::parse(vantel::test::readFile(file));
      ASSERT_TRUE(page && page->is_object()) << file;
      checkPage(file, *page, archiveFigures);
    }
  }

  int pages = 0, inheritancePages = 0, patches = 0;
  for (const auto& [name, archive] : figures) {
    pages += archive.pages;
    inheritancePages += archive.inheritancePages;
    patches += archive.patches;
    // Only these two archives carry Objective-C variants.
    const bool bilingual = name == "floatingpanel" || name == "productrecognition";
    // Every other archive must have no page with more than one language.
    EXPECT_EQ(archive.bilingualPages > 0, bilingual) << name;
  }
  // These figures pin the corpus: 7 archives and 2,426 pages.
  EXPECT_EQ(figures.size(), 7u);
  EXPECT_EQ(pages, 2426);
  EXPECT_GT(inheritancePages, 0);
  EXPECT_GT(patches, 0);
}
