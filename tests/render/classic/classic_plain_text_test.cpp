// Titles and display names that are no content XML are written as text in
// every place a classic page shows them: the head's title, the breadcrumb,
// the page title, the framework sidebar, sub-section, group and row titles,
// display names and See Also. "<", ">" and quotes become character
// references; the references the store wrote stay, so a real title such as
// "Array&lt;Element&gt;" reads as it always did.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "fixtures/ClassicGivenPage.h"

namespace {

using nlohmann::json;
using testing::HasSubstr;
using testing::Not;
using vantel::test::content;
using vantel::test::count;
using vantel::test::symbolPage;

class ClassicPlainText : public vantel::test::ClassicGivenPageTest {
 protected:
  // A page whose every title field, and the display name and title of its
  // rows (classes of the store, which show no preview), is `title`.
  std::string pageTitled(const std::string& title) {
    return given(symbolPage({
        {"t", content(title)},
        {"k", "cl"},
        {"md", {{{"t", content(title)}, {"i", 100}}}},
        {"pa", {{"i", 200}, {"u", "c:objc(cs)FKWidget"}, {"t", content(title)}}},
        {"o",
         {{"x", "<d><p>o</p></d>"}, {"c", {{{"i", "s"}, {"t", content(title)}, {"a", content("<a><p>a</p></a>")}}}}}},
        {"c",
         {{{"r", "task"},
           {"i", "g"},
           {"t", content(title)},
           {"s", {{{"i", 200}, {"k", "cl"}, {"n", title}}, {{"i", 900}, {"k", "cl"}, {"t", content(title)}}}}}}},
        {"di", {{{"r", "task"}, {"i", "d"}, {"t", content(title)}, {"s", {{{"i", 300}, {"k", "cl"}, {"n", title}}}}}}},
        {"sa",
         {{"is", {901}}, {"f", {{"901", {{"r", "link"}, {"t", content(title)}, {"ur", "https://example.com/"}}}}}}},
    }));
  }

  // Title, the breadcrumb's module, parent and page, page title, framework,
  // sub-section, group, two rows, default implementations and their row, See
  // Also.
  static constexpr size_t kPlaces = 13;
};

TEST_F(ClassicPlainText, MarkupAndQuotesBecomeReferencesInEveryPlace) {
  const std::string html = pageTitled("CycleB<img src=x onerror=alert(1)>'\"");
  ASSERT_THAT(html, HasSubstr("</body></html>"));
  EXPECT_THAT(html, Not(HasSubstr("<img")));
  EXPECT_EQ(count(html, "CycleB&lt;img src=x onerror=alert(1)&gt;&#39;&quot;"), kPlaces);
  EXPECT_THAT(html, HasSubstr("<title>CycleB&lt;img src=x onerror=alert(1)&gt;&#39;&quot;</title>"));
  EXPECT_THAT(html,
              HasSubstr("<span class='pagetitle-name'>CycleB&lt;img src=x onerror=alert(1)&gt;&#39;&quot;</span>"));
}

TEST_F(ClassicPlainText, ReferencesTheStoreWroteStay) {
  const std::string html = pageTitled("Array&lt;Element&gt; &amp; &#39;s");
  ASSERT_THAT(html, HasSubstr("</body></html>"));
  EXPECT_EQ(count(html, "Array&lt;Element&gt; &amp; &#39;s"), kPlaces);
  EXPECT_THAT(html, HasSubstr("<title>Array&lt;Element&gt; &amp; &#39;s</title>"));
}

TEST_F(ClassicPlainText, TextThatOnlyLooksLikeMarkupStaysText) {
  // It begins with "<" but neither parses nor ends with ">".
  const std::string html = pageTitled("<b>Bold</b> or not");
  ASSERT_THAT(html, HasSubstr("</body></html>"));
  EXPECT_THAT(html, Not(HasSubstr("<b>")));
  EXPECT_EQ(count(html, "&lt;b&gt;Bold&lt;/b&gt; or not"), kPlaces);
}

}  // namespace
