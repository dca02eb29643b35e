// The page resources the build makes from the pinned npm packages and from
// resources/: the Resources folder beside the program, prism.js and the error
// pages' compiled-in style sheet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/PageCheckers.h"
#include "fixtures/TestPaths.h"
#include "render/classic/QVViewerHelper.h"

using namespace vantel::test;

namespace {

std::string lowered(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

TEST(PageResources, ResourcesFolderHoldsTheInlinedFiles) {
  for (const char* name : {"style.css", "style_extras.css", "style_index_page.css", "prism.js"}) {
    SCOPED_TRACE(name);
    std::string text = readFile(toolDir() / "Resources" / name);
    EXPECT_GT(text.size(), 500u);
    // Pages put these inside <style> and <script> elements.
    EXPECT_EQ(lowered(text).find("</style"), std::string::npos);
    EXPECT_EQ(lowered(text).find("</script"), std::string::npos);
  }
}

// prism.js runs in Node as it runs in a page: the languages both renderers
// name in their listings' classes (after the render-node renderer's syntax
// mapping) are there, "cfamily" is Objective-C, and code gets tokens.
TEST(PageResources, PrismKnowsEveryListingLanguage) {
  const std::string script = R"js(
    const vm = require('vm'), fs = require('fs');
    vm.runInThisContext(fs.readFileSync(process.argv[1], 'utf8'));
    const names = ['swift', 'objectivec', 'objc', 'cfamily', 'c', 'cpp', 'bash', 'shell', 'json',
                   'markup', 'xml', 'html', 'javascript'];
    const missing = names.filter((name) => !Prism.languages[name]);
    if (missing.length) throw new Error('missing ' + missing.join(' '));
    if (Prism.languages.cfamily !== Prism.languages.objectivec) throw new Error('cfamily is not Objective-C');
    process.stdout.write(Prism.highlight('@interface A : NSObject', Prism.languages.cfamily, 'cfamily') + '\n' +
                         Prism.highlight('let x = 1', Prism.languages.swift, 'swift'));
  )js";
  RunResult run = runProgram(nodeProgram(), {"-e", script, (toolDir() / "Resources/prism.js").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, testing::HasSubstr("<span class=\"token keyword\">@interface</span>"));
  EXPECT_THAT(run.out, testing::HasSubstr("<span class=\"token keyword\">let</span>"));
}

TEST(PageResources, MinimalCSSIsNormalizeThenMilligramMinified) {
  std::string css{QVViewerHelper::minimalCSS()};
  ASSERT_FALSE(css.empty());
  EXPECT_EQ(lowered(css).find("</style"), std::string::npos);
  size_t normalize = css.find("normalize.css v8.0.1");
  size_t milligram = css.find("Milligram");
  ASSERT_NE(normalize, std::string::npos);
  ASSERT_NE(milligram, std::string::npos);
  EXPECT_LT(normalize, milligram);
  size_t sources = readFile(sourceDir() / "node_modules/normalize.css/normalize.css").size() +
                   readFile(sourceDir() / "node_modules/milligram/dist/milligram.css").size();
  EXPECT_LT(css.size(), sources * 3 / 4) << "not minified";
}

// Every class the two renderers write has a rule in the style sheets, which
// stay small because every page inlines them. The few classes that only mark
// markup for the host or for other rules are listed apart.
TEST(PageResources, StyleSheetsCoverEveryClassThePagesWrite) {
  const std::vector<std::string> styled = {
      // grid and page frame
      "row", "column", "large-3", "large-9", "large-12", "medium-3", "medium-9", "medium-12", "small-12",
      "large-push-9", "medium-push-9", "small-push-0", "large-pull-3", "medium-pull-3", "small-pull-0",
      "with-columns", "main", "section", "section-content", "alt-light", "container",
      "localnav", "breadcrumb", "localnav-menu-items", "localnav-menu-item", "more", "localnav-menu-link", "current",
      "pagetitle", "eyebrow", "pagetitle-name",
      // sidebar
      "topicsummary", "topicsummary-section", "topicsummary-section-label", "topicsummary-section-list",
      "topicsummary-section-item", "current-language", "inherits-from", "conforms-to", "constraints",
      "overflow-visible", "quor-indent", "preview-availability-list", "sdk-violator",
      // main column
      "primarycontent", "topic-abstract", "abstract", "formatted-content", "no-overview", "topic-abstract-rule",
      "downloadsample", "button", "declaration", "code-listing", "code-source", "caption-title", "caption-content",
      "detail", "availability-constraint", "params", "param-name", "discussion", "conditional-constraints",
      "other-declaration-button", "aside", "aside-name", "aside-note", "aside-important", "aside-warning",
      "aside-tip", "aside-experiment", "aside-deprecated", "terms", "term", "definition",
      // code
      "code-voice", "reference", "display_name_code_text", "syntax-code-text", "syntax-keyword", "syntax-type",
      "syntax-number", "syntax-identifier", "syntax-param-name", "syntax-attribute", "syntax-method",
      "syntax-path", "syntax-baseURL", "label", "identifier", "decorator", "text",
      // topics and relationships
      "task", "task-title", "task-content", "symbol", "symbol-name", "symbol-name-decorated", "symbol-deprecated",
      "symbol-beta", "symbol-abstract", "symbol-data", "symbol-preview", "svg-icon", "symbol-name-icon",
      "quorAnchor", "task-relationships-list", "generic-constraints", "generic-constraint",
      "violator", "violator-inline", "violator-deprecated", "violator-beta", "violator-required",
      "symbol-violator", "symbol-data-inline",
      // dictionary and REST blocks, media, tabs, links
      "param", "param-symbol", "property-name", "property-metadata", "property-type", "param-content",
      "parameter-attributes", "content", "centered-block", "quor-ignore-dark-mode", "video-replay-container",
      "tabNavigator", "nav", "nav-tabs", "tabs", "nav-item", "tab-content", "tab-pane", "tab",
      "links-block", "link-block", "topic-link-block",
      // tutorials
      "tutorial-time", "tutorial-steps", "tutorial-step", "tutorial-step-caption", "tutorial-code-file",
      "tutorial-choices", "tutorial-choice", "tutorial-choice-correct", "tutorial-choice-incorrect",
      "tutorial-call-to-action", "tutorial-hero-media", "tutorial-step-preview", "tutorial-chapter-media",
      "tutorial-chapter-image", "tutorial-chapter-body", "has-line-marks", "code-line-marks", "code-line", "highlighted",
      // index page
      "index-page", "modules", "hero", "hero-icon", "icon-reference", "hero-title", "hero-content",
      "languages-list-item", "categories", "category", "category-details", "category-icon", "category-title",
      "category-list", "category-list-item"};
  // Hooks without a look of their own: body and section markers the host or
  // other selectors read, the task heading and symbol-list wrappers laid out by
  // the grid, the first tab pane (shown through its checked radio input), the
  // sidebar group names and the sections of tutorials, which the prose rules
  // lay out.
  const std::vector<std::string> hooks = {"quor_xcode12", "task-section-heading", "task-symbols",
                                          "task-relationships", "active", "languages", "platforms",
                                          "tutorial-task", "tutorial-content", "tutorial-content-media",
                                          "tutorial-code", "tutorial-action", "tutorial-assessments",
                                          "tutorial-questions", "tutorial-question",
                                          "tutorial-volume", "tutorial-chapter", "tutorial-resources",
                                          "tutorial-tile"};

  std::string css;
  for (const char* name : {"style.css", "style_extras.css", "style_index_page.css"}) {
    css += readFile(sourceDir() / "resources" / name);
  }
  EXPECT_LT(css.size(), 20000u) << "every page inlines these sheets";
  auto hasRule = [&](const std::string& name) {
    for (size_t at = css.find("." + name); at != std::string::npos; at = css.find("." + name, at + 1)) {
      char next = at + 1 + name.size() < css.size() ? css[at + 1 + name.size()] : ' ';
      if (!std::isalnum(static_cast<unsigned char>(next)) && next != '-' && next != '_') return true;
    }
    return false;
  };
  for (const std::string& name : styled) EXPECT_TRUE(hasRule(name)) << "no rule for ." << name;
  for (const std::string& name : hooks) EXPECT_FALSE(hasRule(name)) << "." << name << " is styled: list it above";
}
