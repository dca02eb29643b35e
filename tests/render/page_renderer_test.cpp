/*
 * Tests the interface shared by the classic renderer QVViewer and the render-node renderer
 * QVXcode12Viewer: reading query values from a page URL, turning JSON values into text and HTML,
 * building output with appendFormat, writing error pages, and choosing the shared renderer. Text
 * and HTML rendering throw QVRenderingError on empty or missing values, where the two renderers
 * differ only in escaping. The shared renderer is global state: the shared-viewer test calls
 * cleanUp before and after itself so other tests see the classic renderer.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/QVRenderingError.h"
#include "render/QVPageRenderer.h"
#include "render/classic/QVViewer.h"
#include "render/nodes/QVXcode12Viewer.h"

namespace {

using nlohmann::json;

// Keys match case-sensitively and values come back still percent-encoded, up to the next "&" or
// the end; a key with "=" but no value gives "", an absent key gives no value.
TEST(PageURL, QueryValuesAreCutAtTheNextAmpersand) {
  const std::string url = "quor-apple-api://load?request_key=ls/a&language=swift&usr=c%3Aobjc&topic_id=&x";
  EXPECT_EQ(QVPageURL::queryValue(url, "request_key"), "ls/a");
  EXPECT_EQ(QVPageURL::queryValue(url, "language"), "swift");
  EXPECT_EQ(QVPageURL::queryValue(url, "usr"), "c%3Aobjc");
  EXPECT_EQ(QVPageURL::queryValue(url, "topic_id"), "");
  EXPECT_EQ(QVPageURL::queryValue(url, "index_page"), std::nullopt);
  EXPECT_EQ(QVPageURL::queryValue(url, "Language"), std::nullopt);
  // The first occurrence anywhere wins, even inside another key's value.
  EXPECT_EQ(QVPageURL::queryValue("quor-apple-api://load?request_key=a_language=x&language=y", "language"), "x");
}

TEST(PageRenderer, RenderTextChecksAndShowsValues) {
  QVViewer classic;
  QVXcode12Viewer nodes;
  // The classic renderer passes text through as is; the render-node renderer escapes "<" and "&",
  // even inside an existing entity, and turns a left curly quote into a straight one while keeping
  // the right one.
  EXPECT_EQ(classic.renderText(json("a<b & \u201Cq\u201D")), "a<b & \u201Cq\u201D");
  EXPECT_EQ(nodes.renderText(json("a<b & \u201Cq\u201D")), "a&lt;b &amp; \"q\u201D");
  EXPECT_EQ(nodes.renderText(json("&lt;")), "&amp;lt;");
  for (QVPageRenderer* renderer : {static_cast<QVPageRenderer*>(&classic), static_cast<QVPageRenderer*>(&nodes)}) {
    // Numbers print in their shortest form and true prints as "1" in both renderers.
    EXPECT_EQ(renderer->renderText(json(3)), "3");
    EXPECT_EQ(renderer->renderText(json(1.5)), "1.5");
    EXPECT_EQ(renderer->renderText(json(true)), "1");
    EXPECT_EQ(renderer->renderText(json(-2)), "-2");
    // Empty text, objects, JSON null, null pointers and empty optionals all throw instead of
    // yielding an empty string.
    EXPECT_THROW(renderer->renderText(json("")), QVRenderingError);
    EXPECT_THROW(renderer->renderText(json::object()), QVRenderingError);
    EXPECT_THROW(renderer->renderText(json()), QVRenderingError);
    EXPECT_THROW(renderer->renderText(static_cast<const json*>(nullptr)), QVRenderingError);
    EXPECT_THROW(renderer->renderText(nullptr), QVRenderingError);
    EXPECT_THROW(renderer->renderText(std::optional<std::string>()), QVRenderingError);
    EXPECT_EQ(renderer->renderHTML(std::string_view("<p>x</p>")), "<p>x</p>");
    // A default string_view has no data and throws, while any HTML text passes unchanged.
    EXPECT_THROW(renderer->renderHTML(std::string_view()), QVRenderingError);
  }
}

TEST(PageRenderer, AppendFormatEndsEveryPieceWithANewline) {
  QVViewer viewer;
  viewer.appendFormat("<p>");
  // Arguments fill "%@" and "%ld" in order and "%%" becomes "%"; a substituted "%@" is not read
  // again, and each call appends a newline.
  viewer.appendFormat("<a href='%@'>%ld%%</a>", {"%@", int64_t{5}});
  EXPECT_EQ(viewer.output(), "<p>\n<a href='%@'>5%</a>\n");
}

TEST(PageRenderer, ErrorPagesOfBothRenderers) {
  QVViewer classic;
  EXPECT_EQ(classic.errorHTMLOutputWithString("Error: <b>x</b>"),
            "<html><head><title>Error</title></head><body>Error: <b>x</b></body></html>");
  // While previewing, the classic error is a content fragment with the message in a paragraph, not
  // a whole page.
  classic.setIsPreviewing(true);
  EXPECT_EQ(classic.errorHTMLOutputWithString("m"),
            "<div class='section section-content row'><div class='topic-abstract'><p>m</p></div></div>");
  QVXcode12Viewer nodes;
  EXPECT_TRUE(nodes.errorHTMLOutputWithString("m").starts_with("<html><head><title>Error</title><style>"));
  EXPECT_TRUE(nodes.errorHTMLOutputWithString("m").ends_with("</style></head><body>m</body></html>"));
}

TEST(PageRenderer, SharedViewerAnswersWithTheAttachedRenderer) {
  // cleanUp first clears any renderer that an earlier test attached, so the shared renderer starts
  // as the classic one.
  QVViewer::cleanUp();
  QVPageRenderer& classic = QVViewer::sharedViewer();
  EXPECT_EQ(&classic, &QVViewer::sharedClassicViewer());
  QVViewer::sharedClassicViewer().setXcode12Viewer(&QVXcode12Viewer::sharedViewer());
  EXPECT_EQ(&QVViewer::sharedViewer(), static_cast<QVPageRenderer*>(&QVXcode12Viewer::sharedViewer()));
  // A fresh instance for a preview has the shared renderer's class.
  EXPECT_NE(dynamic_cast<QVXcode12Viewer*>(QVViewer::sharedViewer().newInstance().get()), nullptr);
  QVViewer::cleanUp();
  EXPECT_EQ(&QVViewer::sharedViewer(), static_cast<QVPageRenderer*>(&QVViewer::sharedClassicViewer()));
  QVViewer::cleanUp();
}

}  // namespace
