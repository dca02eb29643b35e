#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <plist/plist.h>

#include "app/QVViewCommand.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVPlist.h"

using vantel::test::TempDir;

namespace {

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
    ASSERT_TRUE(QVPlist::writeFileAtomically(QVViewCommand::hostPreferencesPath(), preferences));
  }
  void writeBinaryPreferencesWithTheme(int64_t theme) {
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

TEST_F(HostThemeTest, MissingOrUnreadablePreferencesRenderLight) {
  EXPECT_FALSE(QVViewCommand::hostWantsDark(961));
  vantel::test::writeFile(QVViewCommand::hostPreferencesPath(), "not a property list");
  EXPECT_FALSE(QVViewCommand::hostWantsDark(961));
  writePreferences(nlohmann::json::array({2}));
  EXPECT_FALSE(QVViewCommand::hostWantsDark(961));
}

}  // namespace
