// Every page of the DocC archives in the shared data folder through the built
// program, as the host asks for it: each page in Swift, and again in
// Objective-C where it has such a variant, in a home folder of its own
// without any documentation store. Each view is a whole page with no error
// in it (no error page, no inline error of a preview, no 404), or exactly
// the data error line the reviewed list names for it; its links to pages of
// the archive name files that are there; the Nu HTML Checker finds nothing
// the allow list does not name. One test per archive, so that ctest runs
// them side by side. Tutorials and tables of contents are among the pages;
// their links to each other are checked like any other, every picture,
// marked line, time and eyebrow their data gives is on them, and they pass
// the checker without its entries for repeated ids and skipped heading
// levels. And two pages in
// Chromium: the inlined prism.js marks up Swift code, and a tutorial's quiz
// answers stay folded until a reader opens them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sched.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/CorpusData.h"
#include "fixtures/DocCCorpus.h"
#include "fixtures/PageCheckers.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVHTML.h"
#include "render/QVPageRenderer.h"

namespace fs = std::filesystem;
using namespace vantel::test;

namespace {

// Texts the program writes only when a page or a part of it failed.
const std::vector<std::string> kErrorTexts = {
    "<title>Error</title>",
    "Error: Unknown error encountered while generating HTML.",
    "Error: 404 Not Found",
    "Error: Unknown error while processing metadata.",
    "Error: Index pages are not supported",
};

// Views of each archive: its pages, and its pages with an Objective-C variant.
const std::map<std::string, size_t> kViewsPerArchive = {
    {"auth0-swift", 825},       {"deeplink", 64},         {"floatingpanel", 291 + 220},
    {"floatingpanel-2021", 207}, {"productrecognition", 630 + 144}, {"swift-docc-plugin", 6},
    {"swift-mocking", 403},
};

// Half the processors this process may use, at most four; a lower
// CTEST_PARALLEL_LEVEL holds the views to it, as it holds ctest.
unsigned viewThreads() {
  cpu_set_t usable;
  const unsigned processors = ::sched_getaffinity(0, sizeof usable, &usable) == 0
                                  ? static_cast<unsigned>(CPU_COUNT(&usable))
                                  : std::thread::hardware_concurrency();
  unsigned threads = std::clamp(processors / 2, 1u, 4u);
  if (const char* level = std::getenv("CTEST_PARALLEL_LEVEL"); level && *level) {
    unsigned limit = 0;
    const char* end = level + std::strlen(level);
    if (std::from_chars(level, end, limit).ptr == end && limit > 0) threads = std::min(threads, limit);
  }
  return threads;
}

// Runs every view through the program, `viewThreads()` at a time.
std::vector<RunResult> runViews(const std::vector<DocCPageView>& views, const fs::path& home) {
  std::vector<RunResult> results(views.size());
  std::atomic<size_t> next = 0;
  auto work = [&] {
    for (size_t i = next++; i < views.size(); i = next++) {
      results[i] = runTool({"--view", "--url", doccViewURL(views[i])}, {"HOME=" + home.string(), "DEVELOPER_DIR"});
    }
  };
  const unsigned threads = viewThreads();
  std::vector<std::jthread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::jthread& thread : pool) thread.join();
  return results;
}

// The value of an attribute as a browser reads it.
std::string attributeText(std::string value) {
  return value.find('&') == std::string::npos ? value : QVString::stringByUnescapingFromHTML(value);
}

// Links to pages of the archive that name no file of it; tutorials are
// reached as "../tutorials/..." beside the documentation folder. Counts the
// links checked, and among them the links to tutorials.
std::vector<std::string> brokenLinks(const std::string& page, const DocCPageView& view, size_t& checked,
                                     size_t& tutorialLinks) {
  static const std::regex href("href='([^']*docc_file=[^']*)'");
  std::vector<std::string> broken;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), href); it != std::sregex_iterator(); ++it) {
    const std::string link = attributeText((*it)[1].str());
    const std::optional<std::string> file = QVPageURL::queryValue(link, "docc_file");
    const std::string basePath =
        QVString::stringByReplacingPercentEscapes(QVPageURL::queryValue(link, "base_path").value_or(""));
    std::string path = file ? file->substr(0, file->find('#')) : "";
    path = QVString::stringByReplacingPercentEscapes(path);
    if (basePath != doccBasePath(view.archive).string()) {
      broken.push_back("base path of " + link);
    } else if (!fs::is_regular_file(view.archive / "data/documentation" / path)) {
      broken.push_back(link);
    }
    if (path.starts_with("../tutorials/")) ++tutorialLinks;
    ++checked;
  }
  return broken;
}

// What a tutorial or table of contents gives beside its text, counted on
// its data and on its page.
struct TutorialParts {
  size_t previews = 0;       // steps with a runtime preview of a known image
  size_t markedLines = 0;    // highlighted lines of the steps' code files
  size_t chapterImages = 0;  // chapters with a picture
  size_t times = 0;          // tutorials of a chapter with an estimated time
  size_t eyebrows = 0;       // calls to action with an eyebrow
  bool operator==(const TutorialParts&) const = default;
  TutorialParts& operator+=(const TutorialParts& other) {
    previews += other.previews;
    markedLines += other.markedLines;
    chapterImages += other.chapterImages;
    times += other.times;
    eyebrows += other.eyebrows;
    return *this;
  }
};

void PrintTo(const TutorialParts& parts, std::ostream* out) {
  *out << parts.previews << " previews, " << parts.markedLines << " marked lines, " << parts.chapterImages
       << " chapter images, " << parts.times << " times, " << parts.eyebrows << " eyebrows";
}

TutorialParts tutorialPartsOfData(const nlohmann::json& page) {
  TutorialParts parts;
  const nlohmann::json& references = page.value("references", nlohmann::json::object());
  auto isReference = [&](const nlohmann::json& value) { return value.is_string() && references.contains(value); };
  for (const nlohmann::json& section : page.value("sections", nlohmann::json::array())) {
    for (const nlohmann::json& task : section.value("tasks", nlohmann::json::array())) {
      for (const nlohmann::json& step : task.value("stepsSection", nlohmann::json::array())) {
        if (step.value("type", "") != "step") continue;
        parts.previews += isReference(step.value("runtimePreview", nlohmann::json()));
        const nlohmann::json code = step.value("code", nlohmann::json());
        if (!isReference(code)) continue;
        const nlohmann::json& file = references[code.get<std::string>()];
        const size_t lines = file.value("content", nlohmann::json::array()).size();
        std::set<int64_t> marked;
        for (const nlohmann::json& highlight : file.value("highlights", nlohmann::json::array())) {
          const int64_t line = highlight.value("line", int64_t{0});
          if (line >= 1 && static_cast<size_t>(line) <= lines) marked.insert(line);
        }
        parts.markedLines += marked.size();
      }
    }
    for (const nlohmann::json& chapter : section.value("chapters", nlohmann::json::array())) {
      parts.chapterImages += isReference(chapter.value("image", nlohmann::json()));
      for (const nlohmann::json& tutorial : chapter.value("tutorials", nlohmann::json::array())) {
        parts.times += isReference(tutorial) && references[tutorial.get<std::string>()].contains("estimatedTime");
      }
    }
    parts.eyebrows += section.value("kind", "") == "callToAction" && !section.value("featuredEyebrow", "").empty();
  }
  return parts;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TutorialParts tutorialPartsOfPage(const std::string& page) {
  return {occurrences(page, "<div class='tutorial-step-preview'>"),
          occurrences(page, "<span class='code-line highlighted'>"),
          occurrences(page, "<div class='tutorial-chapter-image'>"),
          occurrences(page, "<span class='tutorial-time'>"),
          occurrences(page, "<section class='tutorial-call-to-action'><p class='eyebrow'>")};
}

class EveryDocCPage : public testing::TestWithParam<std::string> {};

TEST_P(EveryDocCPage, IsAWholePageThroughTheProgramOrTheDataErrorItIsListedFor) {
  const std::optional<fs::path> found = corpusData(fs::path("docc") / GetParam());
  if (!found) return;
  const fs::path archive = *found;
  const std::vector<DocCPageView> views = doccPageViews(archive);
  ASSERT_EQ(views.size(), kViewsPerArchive.at(GetParam()));

  TempDir home;
  TempDir pages;
  const auto start = std::chrono::steady_clock::now();
  const std::vector<RunResult> results = runViews(views, home.path());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %zu views in %.1f s, %.1f pages per second\n", GetParam().c_str(), views.size(), seconds,
              static_cast<double>(views.size()) / seconds);

  std::vector<fs::path> passing;
  std::vector<fs::path> tutorials;
  TutorialParts tutorialParts;
  size_t listed = 0;
  size_t links = 0;
  size_t tutorialLinks = 0;
  size_t tutorialPages = 0;
  for (size_t i = 0; i < views.size(); ++i) {
    const DocCPageView& view = views[i];
    const RunResult& run = results[i];
    SCOPED_TRACE(view.name());
    EXPECT_EQ(run.err, "");
    if (const std::optional<std::string> line = doccDataErrorLine(view)) {
      ++listed;
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, *line + "\n");
      continue;
    }
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("<!DOCTYPE html><html lang='en'>")) << run.out.substr(0, 300);
    // The page's last line, and the line end of the message that prints it.
    EXPECT_TRUE(run.out.ends_with("</body></html>\n\n")) << run.out.substr(run.out.size() - std::min<size_t>(300, run.out.size()));
    for (const std::string& error : kErrorTexts) {
      const size_t at = run.out.find(error);
      EXPECT_EQ(at, std::string::npos) << error << " in: " << run.out.substr(at == std::string::npos ? 0 : at, 300);
    }
    EXPECT_THAT(brokenLinks(run.out, view, links, tutorialLinks), testing::IsEmpty());
    if (!view.documentation) {
      // A tutorial or table of contents shows its sections, not the note
      // of a page without content.
      ++tutorialPages;
      EXPECT_EQ(run.out.find("No overview available."), std::string::npos);
      EXPECT_NE(run.out.find("<h1 class='pagetitle'>"), std::string::npos);
      // Every picture, marked line, time and eyebrow its data gives.
      const TutorialParts parts = tutorialPartsOfData(
          nlohmann::json::parse(readFile(archive / "data/documentation" / view.doccFile)));
      EXPECT_EQ(tutorialPartsOfPage(run.out), parts);
      tutorialParts += parts;
    }
    const fs::path file = pages.path() / (std::to_string(i) + ".html");
    writeFile(file, run.out);
    passing.push_back(file);
    if (!view.documentation) tutorials.push_back(file);
  }
  std::printf("%s: %zu listed data errors, %zu links checked, %zu tutorial pages, %zu links to tutorials\n",
              GetParam().c_str(), listed, links, tutorialPages, tutorialLinks);
  EXPECT_GT(links, 0u);
  if (tutorialPages > 0) {
    std::printf("%s tutorials: %s\n", GetParam().c_str(), testing::PrintToString(tutorialParts).c_str());
  }

  // One checker run over the archive's passing pages.
  const std::vector<NuMessage> messages = nuCheckerMessages(passing, nuAllowList());
  std::vector<std::string> shown;
  for (size_t i = 0; i < std::min<size_t>(messages.size(), 40); ++i) {
    const size_t index = std::stoul(fs::path(messages[i].file).stem().string());
    shown.push_back(views[index].name() + ":" + std::to_string(messages[i].line) + ": " + messages[i].message +
                    " [" + messages[i].extract + "]");
  }
  EXPECT_THAT(shown, testing::IsEmpty()) << messages.size() << " messages";
  // Tutorials and tables of contents repeat no id and skip no heading level.
  std::vector<std::string> tutorialMessages;
  for (const NuMessage& message : nuCheckerMessages(tutorials, nuAllowListForTutorials(pages.path()))) {
    tutorialMessages.push_back(message.file + ":" + std::to_string(message.line) + ": " + message.message);
  }
  EXPECT_THAT(tutorialMessages, testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(SharedArchives, EveryDocCPage,
                         testing::Values("auth0-swift", "deeplink", "floatingpanel", "floatingpanel-2021",
                                         "productrecognition", "swift-docc-plugin", "swift-mocking"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(EveryDocCPageInChromium, ThePrismOfAPageMarksUpItsSwiftCode) {
  const std::optional<fs::path> archive = corpusData("docc/auth0-swift");
  if (!archive) return;
  TempDir home;
  const DocCPageView view{*archive, "auth0/request.json", "swift", true};
  const RunResult run =
      runTool({"--view", "--url", doccViewURL(view)}, {"HOME=" + home.path().string(), "DEVELOPER_DIR"});
  ASSERT_EQ(run.status, 0);
  const fs::path file = home.path() / "request.html";
  writeFile(file, run.out);
  const std::string dom = chromiumDumpDom(file);
  // A Swift code element holding a token span the highlighter made.
  static const std::regex highlighted(R"(<code class="[^"]*\blanguage-swift\b[^"]*">(?:(?!</code>)[\s\S])*<span class="token )");
  EXPECT_TRUE(std::regex_search(dom, highlighted)) << dom.substr(0, 4000);
  // The page as written holds no such span: prism made them.
  EXPECT_EQ(run.out.find("<span class='token "), std::string::npos);
}

TEST(EveryDocCPageInChromium, ATutorialKeepsItsQuizAnswersFoldedAndMarksUpItsCode) {
  const std::optional<fs::path> archive = corpusData("docc/swift-mocking");
  if (!archive) return;
  TempDir home;
  const DocCPageView view{*archive, "../tutorials/swiftmocking/matching-arguments.json", "swift",
                          false};
  const RunResult run =
      runTool({"--view", "--url", doccViewURL(view)}, {"HOME=" + home.path().string(), "DEVELOPER_DIR"});
  ASSERT_EQ(run.status, 0);
  // After the page, a script of ours tells what a reader sees of the quiz.
  const std::string audit = R"(<script>
    const answers = document.querySelectorAll('.tutorial-choice details');
    let shown = 0;
    for (const details of answers) {
      for (const part of details.children) {
        if (part.tagName !== 'SUMMARY' && part.checkVisibility()) ++shown;
      }
    }
    document.body.setAttribute('data-audit', answers.length + ' answers, ' + shown + ' shown, ' +
        document.querySelectorAll('.tutorial-step').length + ' steps');
  </script>)";
  std::string page = run.out;
  page.insert(page.rfind("</body>"), audit);
  const fs::path file = home.path() / "matching-arguments.html";
  writeFile(file, page);
  const std::string dom = chromiumDumpDom(file);
  static const std::regex audited(R"(data-audit="([1-9][0-9]*) answers, 0 shown, ([1-9][0-9]*) steps")");
  EXPECT_TRUE(std::regex_search(dom, audited)) << dom.substr(dom.find("<body"), 400);
  // The code files of its steps are marked up as Swift.
  static const std::regex highlighted(
      R"(class="tutorial-code-file"><code>[^<]*</code></p><figure><div class="code-listing"><pre[^>]*><code )"
      R"(class="[^"]*\blanguage-swift\b[^"]*">(?:(?!</code>)[\s\S])*<span class="token )");
  EXPECT_TRUE(std::regex_search(dom, highlighted)) << dom.substr(0, 4000);
}

}  // namespace
