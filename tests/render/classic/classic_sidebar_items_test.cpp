// The items of a classic page's sidebar that the helper builds: availability,
// the language picker and the inheritance tree.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/ClassicFixture.h"
#include "foundation/QVRenderingError.h"
#include "render/QVInheritanceTree.h"
#include "render/classic/QVViewer.h"
#include "render/classic/QVViewerHelper.h"

namespace {

using nlohmann::json;
using vantel::test::ClassicFixture;

class ClassicSidebarItems : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ClassicFixture::inProcess(); }

  static QVViewerHelper& helper() { return QVViewerHelper::sharedViewerHelper(); }

  // The names and levels of a tree, "name@level".
  static std::vector<std::string> outline(const json& tree) {
    std::vector<std::string> lines;
    for (const json& entry : tree) {
      lines.push_back(entry["nm"].get<std::string>() + "@" + std::to_string(entry["indentLevel"].get<int>()));
    }
    return lines;
  }

  json tree(const json& entries, const std::string& language, int level = 0) {
    viewer_.setCurrentLanguage(language);
    return helper().fullInheritanceStartingWith(entries, level, viewer_);
  }

  QVViewer viewer_;
};

TEST_F(ClassicSidebarItems, Availability) {
  struct Case {
    json platform;
    std::optional<std::string> item;  // none: the page fails
  };
  const std::vector<Case> cases = {
      {{{"p", "ios"}, {"ir", "13.0"}},
       "<li class='topicsummary-section-item' title='Available in iOS 13.0 and later'><span>iOS 13.0+</span></li>"},
      {{{"p", "macos"}, {"ir", "10.15"}, {"de", "12.0"}, {"b", true}},
       "<li class='topicsummary-section-item' title='Introduced in macOS 10.15 and deprecated in macOS 12.0'><span>"
       "macOS 10.15-12.0</span><span class='violator violator-inline violator-deprecated sdk-violator'>Deprecated"
       "</span></li>"},
      // A beta mark whatever "b" holds.
      {{{"p", "watchos"}, {"ir", 6}, {"b", false}},
       "<li class='topicsummary-section-item' title='Available in watchOS 6 and later'><span>watchOS 6+</span><span "
       "class='violator violator-inline violator-beta sdk-violator'>Beta</span></li>"},
      {{{"p", "tvos"}, {"ir", "13.0"}},
       "<li class='topicsummary-section-item' title='Available in tvOS 13.0 and later'><span>tvOS 13.0+</span></li>"},
      {{{"p", "xcode"}, {"ir", "11.0"}},
       "<li class='topicsummary-section-item' title='Available in Xcode 11.0 and later'><span>Xcode 11.0+</span></li>"},
      {{{"p", "Mac Catalyst"}, {"ir", "13.0"}},
       "<li class='topicsummary-section-item' title='Available in Mac Catalyst 13.0 and later'><span>Mac Catalyst "
       "13.0+</span></li>"},
      // Page data stays inside its attribute and opens no markup; entities
      // the store wrote stay as they are.
      {{{"p", "x'<b>\"&amp;"}, {"ir", "1"}},
       "<li class='topicsummary-section-item' title='Available in x&#39;<b>&quot;&amp; 1 and later'><span>"
       "x'&lt;b>\"&amp; 1+</span></li>"},
      // Without an introduced version (members every conforming type
      // inherits): the name, with the badge of a deprecation or a beta.
      {{{"p", "ios"}}, "<li class='topicsummary-section-item' title='Available in iOS'><span>iOS</span></li>"},
      {{{"p", "ios"}, {"ir", ""}}, "<li class='topicsummary-section-item' title='Available in iOS'><span>iOS</span></li>"},
      {{{"p", "macos"}, {"ir", nullptr}, {"de", "12.0"}, {"b", true}},
       "<li class='topicsummary-section-item' title='Deprecated in macOS 12.0'><span>macOS</span><span "
       "class='violator violator-inline violator-deprecated sdk-violator'>Deprecated</span></li>"},
      {{{"p", "watchos"}, {"b", false}},
       "<li class='topicsummary-section-item' title='Available in watchOS'><span>watchOS</span><span "
       "class='violator violator-inline violator-beta sdk-violator'>Beta</span></li>"},
      {{{"p", "x'<b>"}, {"de", "1'"}},
       "<li class='topicsummary-section-item' title='Deprecated in x&#39;<b> 1&#39;'><span>x'&lt;b></span><span "
       "class='violator violator-inline violator-deprecated sdk-violator'>Deprecated</span></li>"},
      {{{"ir", "13.0"}}, std::nullopt},
      {{{"p", "ios"}, {"de", ""}}, std::nullopt},
      {{{"p", "ios"}, {"ir", "13.0"}, {"de", nullptr}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platform.dump());
    if (c.item) {
      EXPECT_EQ(helper().htmlForPlatformSidebarForPlatform(c.platform, viewer_), *c.item);
    } else {
      EXPECT_THROW(helper().htmlForPlatformSidebarForPlatform(c.platform, viewer_), QVRenderingError);
    }
  }
}

TEST_F(ClassicSidebarItems, LanguagePicker) {
  viewer_.setJson({{"i", 200}});
  viewer_.setCurrentLanguage("swift");
  EXPECT_EQ(helper().htmlForLanguagePickerForLanguage("swift", viewer_),
            "<li class='topicsummary-section-item languages-list-item current-language'><span aria-label='Swift: "
            "Current language' aria-disabled='true' data-language='swift'>Swift</span></li>");
  EXPECT_EQ(helper().htmlForLanguagePickerForLanguage("occ", viewer_),
            "<li class='topicsummary-section-item languages-list-item'><a "
            "href='quor-apple-api://load?topic_id=200&language=occ' data-language='occ'>Objective-C</a></li>");
  viewer_.setCurrentLanguage("occ");
  EXPECT_EQ(helper().htmlForLanguagePickerForLanguage("occ", viewer_),
            "<li class='topicsummary-section-item languages-list-item current-language'><span aria-label='Objective-C: "
            "Current language' aria-disabled='true' data-language='occ'>Objective-C</span></li>");
  // The self-test follows links to files.
  viewer_.setIsTesting(true);
  EXPECT_EQ(helper().htmlForLanguagePickerForLanguage("swift", viewer_),
            "<li class='topicsummary-section-item languages-list-item'><a "
            "href='ls/documentation/fixturekit/widget.html' data-language='swift'>Swift</a></li>");
  viewer_.setIsTesting(false);
  for (const char* language : {"javascript", "", "Swift"}) {
    EXPECT_THROW(helper().htmlForLanguagePickerForLanguage(language, viewer_), QVRenderingError) << language;
  }
  // A page without a topic id cannot link to its other language.
  viewer_.setJson(json::object());
  EXPECT_THROW(helper().htmlForLanguagePickerForLanguage("swift", viewer_), QVRenderingError);
  EXPECT_NO_THROW(helper().htmlForLanguagePickerForLanguage("occ", viewer_));
}

TEST_F(ClassicSidebarItems, InheritanceTree) {
  // Sorted by name without regard to case, in a stable sort.
  EXPECT_EQ(
      outline(tree(json::array({{{"i", 1}, {"nm", "b"}}, {{"i", 2}, {"nm", "A"}}, {{"i", 3}, {"nm", "a"}}}), "swift")),
      (std::vector<std::string>{"A@0", "a@0", "b@0"}));
  // Each entry is followed by the tree the docset stores for its page, in the
  // page's language (the Objective-C widget inherits from FKObject) or else
  // in any (the root object has a Swift page only).
  EXPECT_EQ(outline(tree(ClassicFixture::pageJSON("ls/documentation/fixturekit/widget")["in"], "swift")),
            (std::vector<std::string>{"FixtureObject@0", "FixtureRoot@1"}));
  EXPECT_EQ(outline(tree(json::array({{{"i", 200}, {"nm", "FKWidget"}}}), "occ", 2)),
            (std::vector<std::string>{"FKWidget@2", "FKObject@3", "FixtureRoot@4"}));
  // Copies, with every member the entries had.
  const json copied = tree(json::array({{{"i", "901"}, {"nm", "Root"}, {"extra", true}}}), "swift");
  EXPECT_EQ(copied, json::array({{{"i", "901"}, {"nm", "Root"}, {"extra", true}, {"indentLevel", 0}}}));
  EXPECT_EQ(tree(json(), "swift"), json::array());
  EXPECT_EQ(tree(json::array(), "swift"), json::array());
  for (const json& bad : {json::array({{{"nm", "no id"}}}), json::array({{{"i", ""}, {"nm", "empty id"}}}),
                          json::array({7}), json("not a list")}) {
    EXPECT_THROW(tree(bad, "swift"), QVRenderingError) << bad.dump();
  }
}

// Stored lists that loop back on themselves end: the entry that closes the
// loop is listed and not expanded again.
TEST_F(ClassicSidebarItems, InheritanceLoopsEnd) {
  EXPECT_EQ(outline(tree(ClassicFixture::pageJSON("ls/documentation/fixturekit/cyclea")["in"], "swift")),
            (std::vector<std::string>{"CycleB@0", "CycleA@1", "CycleB@2"}));
  EXPECT_EQ(outline(tree(json::array({{{"i", 950}, {"nm", "CycleA"}}, {{"i", 951}, {"nm", "CycleB"}}}), "swift")),
            (std::vector<std::string>{"CycleA@0", "CycleB@1", "CycleA@2", "CycleB@0", "CycleA@1", "CycleB@2"}));
  // However often a list names them, the tree stays within its size.
  const json many(1500, {{"i", 950}, {"nm", "CycleA"}});
  const json capped = tree(many, "swift");
  EXPECT_EQ(capped.size(), QVInheritanceTree::kMaximumEntries);
  EXPECT_EQ(outline(json::array({capped[3], capped[4], capped.back()})),
            (std::vector<std::string>{"CycleA@0", "CycleB@1", "CycleA@0"}));
}

}  // namespace
