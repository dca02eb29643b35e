#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <plist/plist.h>

#include "app/QVViewCommand.h"
#include "fixtures/ForkedRun.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVPlist.h"

using vantel::test::TempDir;

namespace {

// Only the exact lowercase prefix at the very start counts; a leading space, a '#' or a single
// slash gives nullopt. For example, "...topic_id=1#quor_2#more" is cut at its first '#', leaving
// "...topic_id=1".
TEST(ViewCommand, PageURLIsTheURLBeforeItsFirstFragment) {
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {"quor-apple-api://load?request_key=ls/documentation/x&language=swift",
       "quor-apple-api://load?request_key=ls/documentation/x&language=swift"},
      {"quor-apple-api://load?topic_id=1#quor_2#more", "quor-apple-api://load?topic_id=1"},
      {"quor-apple-api://", "quor-apple-api://"},
      {"#quor-apple-api://load?topic_id=1", std::nullopt},
      {"QUOR-APPLE-API://load?topic_id=1", std::nullopt},
      {" quor-apple-api://load?topic_id=1", std::nullopt},
      {"https://developer.invalid/documentation/x", std::nullopt},
      {"quor-apple-api:/load", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [option, expected] : cases) {
    EXPECT_EQ(QVViewCommand::pageURL(option), expected) << option.value_or("(no url option)");
  }
}

// The parameter name matches in any case but must be followed by '='; an empty value after the '='
// still counts. "docc" appearing inside another value does not count.
TEST(ViewCommand, DocCFileInAnyCaseChoosesTheRenderNodeRenderer) {
  EXPECT_TRUE(QVViewCommand::namesDocCFile("quor-apple-api://load?base_path=/a&docc_file=b.json"));
  EXPECT_TRUE(QVViewCommand::namesDocCFile("quor-apple-api://load?DOCC_FILE=b.json"));
  EXPECT_TRUE(QVViewCommand::namesDocCFile("quor-apple-api://load?Docc_File="));
  EXPECT_FALSE(QVViewCommand::namesDocCFile("quor-apple-api://load?docc_file"));
  EXPECT_FALSE(QVViewCommand::namesDocCFile("quor-apple-api://load?request_key=ls/docc"));
  EXPECT_FALSE(QVViewCommand::namesDocCFile(""));
}

// A temporary home folder for the host's preferences, restored afterwards.
class HostThemeTest : public ::testing::Test {
 protected:
  // home_ is built before this body runs, so HOME names its folder for the whole test. savedHome_
  // stays empty when HOME was unset, and the destructor then unsets it again.
  HostThemeTest() {
    if (const char* home = std::getenv("HOME")) savedHome_ = home;
    setenv("HOME", home_.path().c_str(), 1);
  }
  ~HostThemeTest() override {
    if (savedHome_) setenv("HOME", savedHome_->c_str(), 1);
    else unsetenv("HOME");
  }

  void writePreferences(const nlohmann::json& preferences) {
    std::filesystem::create_directories(home_.path() / "Library/Preferences");
    // The folders are created first. The path comes from hostPreferencesPath, so it follows the
    // HOME set above.
    ASSERT_TRUE(QVPlist::writeFileAtomically(QVViewCommand::hostPreferencesPath(), preferences));
  }
  void writeBinaryPreferencesWithTheme(int64_t theme) {
    // Writes the binary form through libplist, storing theme as an unsigned integer. plist_to_bin
    // allocates the bytes, which are released with free once written.
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "theme", plist_new_uint(static_cast<uint64_t>(theme)));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    vantel::test::writeFile(QVViewCommand::hostPreferencesPath(), std::string_view(bytes, length));
    free(bytes);
    plist_free(root);
  }

  TempDir home_;
  std::optional<std::string> savedHome_;
};

TEST_F(HostThemeTest, PreferencesLiveInTheHomeFolder) {
  EXPECT_EQ(QVViewCommand::hostPreferencesPath(),
            home_.path().string() + "/Library/Preferences/com.morvik.quordoc.plist");
}

// Dark requires a build of at least 961 and a theme of 2. The string "2" with surrounding spaces
// and reals such as 2.9 also count as 2, while a boolean, -2 and "dark" do not. The null case
// leaves the theme key out entirely.
TEST_F(HostThemeTest, DarkOnlyForThemeTwoFromBuild961) {
  struct Case {
    int64_t build;
    nlohmann::json theme;
    bool dark;
  };
  const std::vector<Case> cases = {
      {961, 2, true},    {5000, 2, true},   {960, 2, false},  {0, 2, false},   {961, 1, false},
      {961, 0, false},   {961, 3, false},   {961, -2, false}, {961, "2", true}, {961, " 2 ", true},
      {961, "dark", false}, {961, 2.0, true}, {961, 2.9, true}, {961, true, false},
      {961, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theme.dump() + " build " + std::to_string(c.build));
    // "other" is also 2, so only the "theme" key can decide the result.
    nlohmann::json preferences = {{"other", 2}};
    if (!c.theme.is_null()) preferences["theme"] = c.theme;
    writePreferences(preferences);
    EXPECT_EQ(QVViewCommand::hostWantsDark(c.build), c.dark);
  }
}

TEST_F(HostThemeTest, ReadsBinaryPreferences) {
  writeBinaryPreferencesWithTheme(2);
  EXPECT_TRUE(QVViewCommand::hostWantsDark(961));
  EXPECT_FALSE(QVViewCommand::hostWantsDark(960));
  writeBinaryPreferencesWithTheme(1);
  EXPECT_FALSE(QVViewCommand::hostWantsDark(961));
}

// Preferences the property list library would abort on, or spend all memory
// on, are unreadable: the view renders light and goes on.
TEST_F(HostThemeTest, HostilePreferencesRenderLight) {
  std::filesystem::create_directories(home_.path() / "Library/Preferences");
  // {"CF\0Name": "x", ...} with 9-byte offsets; then arrays that each name
  // the next sixteen times.
  auto binaryList = [](std::string objects, const std::vector<size_t>& offsets, size_t offsetWidth) {
    const size_t table = objects.size();
    for (size_t offset : offsets) {
      objects += std::string(offsetWidth - 1, '\0');
      objects += static_cast<char>(offset);
    }
    std::string trailer(32, '\0');
    trailer[6] = static_cast<char>(offsetWidth);
    trailer[7] = 1;
    trailer[15] = static_cast<char>(offsets.size());
    trailer[23] = static_cast<char>(offsets.size() - 1);  // the root is the last object
    trailer[31] = static_cast<char>(table);
    return objects + trailer;
  };
  std::string shared = "bplist00\x51x";
  std::vector<size_t> offsets = {8};
  for (size_t level = 0; level < 12; ++level) {
    offsets.push_back(shared.size());
    shared += "\xAF\x10\x10" + std::string(16, static_cast<char>(level));
  }
  const std::vector<std::string> lists = {
      binaryList(std::string("bplist00\x51x\x57" "CF\0Name\xD1\x01\x00", 21), {8, 10, 18}, 9),
      binaryList(shared, offsets, 1),
  };
  for (const std::string& list : lists) {
    vantel::test::writeFile(QVViewCommand::hostPreferencesPath(), list);
    // Runs in a forked child so that an abort or runaway allocation stays there. Status 0 together
    // with "light" shows the file was treated as unreadable.
    const vantel::test::ForkedRun run = vantel::test::runForked(
        [] { std::fputs(QVViewCommand::hostWantsDark(961) ? "dark" : "light", stdout); });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "light");
  }
}

// A missing file, text that is not a property list, and a root that is an array rather than a
// dictionary each render light.
TEST_F(HostThemeTest, MissingOrUnreadablePreferencesRenderLight) {
  EXPECT_FALSE(QVViewCommand::hostWantsDark(961));
  vantel::test::writeFile(QVViewCommand::hostPreferencesPath(), "not a property list");
  EXPECT_FALSE(QVViewCommand::hostWantsDark(961));
  writePreferences(nlohmann::json::array({2}));
  EXPECT_FALSE(QVViewCommand::hostWantsDark(961));
}

}  // namespace
