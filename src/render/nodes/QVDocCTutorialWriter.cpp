// Tutorials of DocC archives. Their sections are shown in order: the hero,
// the tasks with their numbered steps, the quiz, the call to action, the
// volumes with their chapters, and the resources. Answers to the quiz are
// folded into details elements, so that no script is needed to hide them.
// Pictures go through the image handler like every other image of a page,
// so an absent file is treated the same way wherever it is named.
#include "render/nodes/QVDocCTutorialWriter.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "foundation/QVJSON.h"
#include "foundation/QVPaths.h"
#include "foundation/QVString.h"
#include "foundation/QVStringCase.h"
#include "render/nodes/QVDocCFiles.h"
#include "render/nodes/QVNodeValues.h"
#include "render/nodes/QVXcode12Viewer.h"

namespace fs = std::filesystem;
using JSON = nlohmann::json;
using QVJSON::find;
using QVNodeValues::forEachObject;
using QVNodeValues::isText;
using QVNodeValues::present;
using QVNodeValues::textOf;

namespace {

constexpr std::string_view kTutorialsFolder = "../tutorials/";
// In place of a listing past the page's budget, under the file's name; in
// the muted look of a step's caption, so that it does not read as the step.
constexpr std::string_view kListingLeftOut =
    "<p class='tutorial-code-omitted tutorial-step-caption'>Listing left out: this page already shows as much code "
    "as a page may hold.</p>";
const JSON kNoSteps = JSON::array();
// Entries of data/tutorials looked at before the listing stops; a hostile
// archive may hold any number of them.
constexpr size_t kMaxListedEntries = 100000;

// The path after "tutorials/" of a tutorial identifier: "/tutorials/a/b",
// "tutorials/a/b" and "doc://Bundle/tutorials/a/b" give "a/b"; nullopt for
// any other identifier, and for one that names no page under the folder.
std::optional<std::string_view> tutorialPathOf(std::string_view identifier) {
  if (identifier.starts_with("doc://")) {
    identifier.remove_prefix(6);
    const size_t slash = identifier.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    identifier.remove_prefix(slash + 1);
  } else if (identifier.starts_with('/')) {
    identifier.remove_prefix(1);
  }
  if (!identifier.starts_with("tutorials/")) return std::nullopt;
  identifier.remove_prefix(10);
  if (identifier.empty()) return std::nullopt;
  return identifier;
}

// A node built here to pass through the node handlers: its type and the
// values given (absent ones left out).
JSON nodeOfType(std::string_view type, std::initializer_list<std::pair<const char*, const JSON*>> values) {
  JSON node = {{"type", type}};
  for (const auto& [key, value] : values) {
    if (value) node[key] = *value;
  }
  return node;
}

// Whether every node of a list is inline content, which needs a paragraph
// around it to stand as a block.
bool isInlineContent(const JSON& nodes) {
  static const std::set<std::string, std::less<>> kInlineTypes = {
      "text", "emphasis", "strong", "codeVoice", "reference", "image", "inlineHead", "newTerm",
      "superscript", "subscript", "link", "strikethrough"};
  auto isInline = [](const JSON& node) {
    const std::string* type = node.is_object() ? textOf(find(node, "type")) : nullptr;
    return type && kInlineTypes.contains(*type);
  };
  if (!nodes.is_array()) return isInline(nodes);
  return std::all_of(nodes.begin(), nodes.end(), isInline);
}

// The line numbers a code file reference marks as changed.
std::set<int64_t> highlightedLines(const JSON& file) {
  std::set<int64_t> lines;
  forEachObject(present(find(file, "highlights")), [&](const JSON& highlight) {
    if (const JSON* line = present(find(highlight, "line")); line && line->is_number_integer()) {
      lines.insert(line->get<int64_t>());
    }
  });
  return lines;
}

}  // namespace

// ---- the files links name ----

QVDocCTutorialFiles::QVDocCTutorialFiles(const std::string& archive) : archive_(archive) {
  if (archive.empty()) return;
  const fs::path folder = fs::path(archive) / "data/tutorials";
  std::error_code error;
  fs::recursive_directory_iterator it(folder, error);
  size_t entries = 0;
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (++entries > kMaxListedEntries || files_.size() >= kMaxFiles) break;
    const fs::path& path = it->path();
    if (path.extension() != ".json") continue;
    const std::string file = path.string();
    if (!QVDocCFiles::isRegularFileInsideFolder(archive, QVDocCFiles::lexicallyNormal(file))) continue;
    std::string relative = path.lexically_relative(folder).generic_string();
    relative.resize(relative.size() - 5);
    longestFile_ = std::max(longestFile_, relative.size());
    files_.insert(std::move(relative));
  }
}

std::string_view QVDocCTutorialFiles::longestListedPart(std::string_view path) const {
  // Only parts no longer than the longest listed page can be one, so a
  // path of any length costs no more than that page's name.
  size_t end = path.size();
  if (end > longestFile_) {
    end = longestFile_ == 0 ? std::string_view::npos : path.rfind('/', longestFile_);
  }
  while (end != std::string_view::npos && end > 0) {
    const std::string_view candidate = path.substr(0, end);
    if (files_.find(candidate) != files_.end()) return candidate;
    end = path.rfind('/', end - 1);
  }
  return path;
}

std::optional<std::string> QVXcode12Viewer::docCTutorialPath(std::string_view identifier) const {
  const std::optional<std::string_view> path = tutorialPathOf(identifier);
  if (!path) return std::nullopt;
  const std::string lowered = QVString::lowercaseString(*path);
  // Without a base path there is no archive to look in.
  const std::string archive =
      basePath() && !basePath()->empty() ? QVDocCFiles::archivePath(*basePath()) : std::string();
  if (!tutorialFiles_ || tutorialFiles_->archive() != archive) {
    tutorialFiles_ = std::make_shared<const QVDocCTutorialFiles>(archive);
  }
  return std::string(kTutorialsFolder) + std::string(tutorialFiles_->longestListedPart(lowered));
}

// ---- the page ----

bool QVDocCTutorialWriter::isTutorialPage(const JSON& page) {
  const JSON* kind = find(page, "kind");
  return isText(kind, "project") || isText(kind, "overview");
}

void QVDocCTutorialWriter::writeSections() {
  const JSON* sections = QVNodeValues::optionalList(find(page_.json(), "sections"));
  // The hero is the page's title block; a page without one gets the usual.
  bool hasHero = false;
  if (sections) {
    for (const JSON& section : *sections) {
      const JSON* kind = section.is_object() ? find(section, "kind") : nullptr;
      hasHero = hasHero || isText(kind, "hero") || isText(kind, "intro");
    }
  }
  if (!hasHero && !page_.isPreviewing()) page_.writeTitleBlock();

  page_.appendLine("<div class='section section-content row'>");
  page_.appendLine("<div class='primarycontent column large-12 medium-12 small-12'>");
  forEachObject(sections, [&](const JSON& section) {
    const JSON* kind = find(section, "kind");
    std::string html;
    if (isText(kind, "hero") || isText(kind, "intro")) {
      appendHero(section, html);
    } else if (isText(kind, "tasks")) {
      forEachObject(present(find(section, "tasks")), [&](const JSON& task) { appendTask(task, html); });
    } else if (isText(kind, "assessments")) {
      appendAssessments(section, html);
    } else if (isText(kind, "callToAction")) {
      appendCallToAction(section, html);
    } else if (isText(kind, "volume")) {
      appendVolume(section, html);
    } else if (isText(kind, "resources")) {
      appendResources(section, html);
    }
    if (html.empty()) return;
    page_.appendLine(html);
  });
  page_.appendLine("</div>");
  page_.appendLine("</div>");
}

// ---- sections ----

void QVDocCTutorialWriter::appendHero(const JSON& hero, std::string& out) {
  out += "<h1 class='pagetitle'>";
  if (const std::string chapter = page_.optionalText(present(find(hero, "chapter"))); !chapter.empty()) {
    out += "<span class='eyebrow'>";
    out += chapter;
    out += "</span>";
  }
  out += "<span class='pagetitle-name'>";
  out += page_.requiredText(find(hero, "title"));
  out += "</span></h1>";

  out += "<div class='topic-abstract'><div class='abstract formatted-content'>";
  page_.appendNodes(present(find(hero, "content")), out);
  if (const JSON* minutes = present(find(hero, "estimatedTimeInMinutes"))) {
    out += "<p class='tutorial-time'>Estimated time: ";
    out += std::to_string(QVNodeValues::integerValue(minutes));
    out += " min</p>";
  }
  appendAction(present(find(hero, "action")), out);
  out += "</div></div>";
  // The background image is left out: under the title and abstract it would
  // make them hard to read, and real heroes give the same picture as both.
  if (page_.reference(present(find(hero, "image")))) {
    out += "<div class='tutorial-hero-media'>";
    appendMedia(present(find(hero, "image")), out);
    out += "</div>";
  }
}

void QVDocCTutorialWriter::appendAction(const JSON* action, std::string& out) {
  if (!action) return;
  std::string link;
  page_.appendNodes(action, link);
  if (link.empty()) return;
  out += "<p class='tutorial-action'>";
  out += link;
  out += "</p>";
}

void QVDocCTutorialWriter::appendAnchoredHeading(const JSON* title, const JSON* anchor, std::string& out) {
  if (QVNodeValues::isAbsentOrEmpty(anchor)) {
    out += "<h2>";
    out += page_.requiredText(title);
    out += "</h2>";
  } else {
    const JSON level = 2;
    appendNode(nodeOfType("heading", {{"level", &level}, {"text", title}, {"anchor", anchor}}), out);
  }
}

void QVDocCTutorialWriter::appendTask(const JSON& task, std::string& out) {
  out += "<section class='tutorial-task'>";
  appendAnchoredHeading(find(task, "title"), present(find(task, "anchor")), out);

  forEachObject(present(find(task, "contentSection")), [&](const JSON& layout) {
    const JSON* media = present(find(layout, "media"));
    out += media ? "<div class='tutorial-content tutorial-content-media'>" : "<div class='tutorial-content'>";
    page_.appendNodes(present(find(layout, "content")), out);
    appendMedia(media, out);
    out += "</div>";
  });

  // Steps are numbered across the task; other blocks between them stand
  // outside the list.
  int64_t stepNumber = 0;
  bool listOpen = false;
  const JSON* steps = QVNodeValues::optionalList(find(task, "stepsSection"));
  for (const JSON& block : steps ? *steps : kNoSteps) {
    const JSON& item = QVNodeValues::asObject(block);
    if (!isText(find(item, "type"), "step")) {
      if (listOpen) out += "</ol>";
      listOpen = false;
      page_.appendNodes(&item, out);
      continue;
    }
    ++stepNumber;
    if (!listOpen) {
      out += stepNumber == 1 ? "<ol class='tutorial-steps'>"
                             : "<ol class='tutorial-steps' start='" + std::to_string(stepNumber) + "'>";
      listOpen = true;
    }
    appendStep(item, out);
  }
  if (listOpen) out += "</ol>";
  out += "</section>";
}

void QVDocCTutorialWriter::appendStep(const JSON& step, std::string& out) {
  out += "<li class='tutorial-step'>";
  page_.appendNodes(present(find(step, "content")), out);
  appendMedia(present(find(step, "media")), out);
  if (const JSON* caption = present(find(step, "caption")); caption && !caption->empty()) {
    out += "<div class='tutorial-step-caption'>";
    page_.appendNodes(caption, out);
    out += "</div>";
  }
  const JSON* code = present(find(step, "code"));
  if (const JSON* file = page_.reference(code); file && textOf(code) && isText(find(*file, "type"), "file")) {
    appendCodeFile(*textOf(code), *file, out);
  }
  // What the step's code shows when it runs, after the code.
  if (page_.reference(present(find(step, "runtimePreview")))) {
    out += "<div class='tutorial-step-preview'>";
    appendMedia(present(find(step, "runtimePreview")), out);
    out += "</div>";
  }
  out += "</li>";
}

void QVDocCTutorialWriter::appendCodeFile(const std::string& identifier, const JSON& file, std::string& out) {
  // The file with its lines as the reference holds them; every step repeats
  // the whole file, so the lines the step changed are marked. Once listings
  // are left out, a file's listing is made only the first time, to learn
  // whether it has any code.
  std::string listing;
  auto known = listingSizes_.find(identifier);
  if (!listingsLeftOut_ || known == listingSizes_.end()) {
    page_.appendCodeListing(
        nodeOfType("codeListing", {{"syntax", present(find(file, "syntax"))}, {"code", present(find(file, "content"))}}),
        highlightedLines(file), listing);
    known = listingSizes_.insert_or_assign(identifier, listing.size()).first;
  }
  const size_t size = known->second;
  if (size == 0) return;
  listingsLeftOut_ = listingsLeftOut_ || size > listingBudget_ - listingBytes_;
  if (!listingsLeftOut_) listingBytes_ += size;

  out += "<div class='tutorial-code'>";
  // A file name that is no text is left out.
  const JSON* fileName = find(file, "fileName");
  if (const std::string name = textOf(fileName) ? page_.optionalText(fileName) : ""; !name.empty()) {
    out += "<p class='tutorial-code-file'><code>";
    out += name;
    out += "</code></p>";
  }
  out += listingsLeftOut_ ? kListingLeftOut : std::string_view(listing);
  out += "</div>";
}

void QVDocCTutorialWriter::appendMedia(const JSON* identifier, std::string& out) {
  const JSON* reference = page_.reference(identifier);
  if (!reference) return;
  const std::string_view type = isText(find(*reference, "type"), "video") ? "video" : "image";
  appendNode(nodeOfType(type, {{"identifier", identifier}}), out);
}

void QVDocCTutorialWriter::appendAssessments(const JSON& section, std::string& out) {
  out += "<section class='tutorial-assessments'>";
  const JSON heading = "Check Your Understanding";
  appendAnchoredHeading(&heading, present(find(section, "anchor")), out);
  out += "<ol class='tutorial-questions'>";
  forEachObject(present(find(section, "assessments")), [&](const JSON& question) {
    out += "<li class='tutorial-question'>";
    page_.appendNodes(present(find(question, "title")), out);
    page_.appendNodes(present(find(question, "content")), out);
    out += "<ul class='tutorial-choices'>";
    forEachObject(present(find(question, "choices")), [&](const JSON& choice) {
      const bool correct = QVNodeValues::boolValue(present(find(choice, "isCorrect")));
      out += "<li class='tutorial-choice'>";
      page_.appendNodes(present(find(choice, "content")), out);
      out += "<details><summary>Answer</summary>";
      out += correct ? "<p class='tutorial-choice-correct'>Correct</p>"
                     : "<p class='tutorial-choice-incorrect'>Incorrect</p>";
      page_.appendNodes(present(find(choice, "justification")), out);
      out += "</details></li>";
    });
    out += "</ul></li>";
  });
  out += "</ol></section>";
}

void QVDocCTutorialWriter::appendCallToAction(const JSON& section, std::string& out) {
  out += "<section class='tutorial-call-to-action'>";
  // The eyebrow names what the card leads to ("Tutorial").
  if (const std::string eyebrow = page_.optionalText(present(find(section, "featuredEyebrow"))); !eyebrow.empty()) {
    out += "<p class='eyebrow'>";
    out += eyebrow;
    out += "</p>";
  }
  out += "<h2>";
  out += page_.requiredText(find(section, "title"));
  out += "</h2>";
  const JSON* abstract = present(find(section, "abstract"));
  std::string html;
  page_.appendNodes(abstract, html);
  // An abstract of inline content becomes a paragraph of its own.
  if (!html.empty() && isInlineContent(*abstract)) {
    out += "<p>";
    out += html;
    out += "</p>";
  } else {
    out += html;
  }
  appendAction(present(find(section, "action")), out);
  out += "</section>";
}

void QVDocCTutorialWriter::appendVolume(const JSON& section, std::string& out) {
  out += "<section class='tutorial-volume'>";
  const std::string name = page_.optionalText(find(section, "name"));
  if (!name.empty()) {
    out += "<h2>";
    out += name;
    out += "</h2>";
  }
  // Chapters are headed one level below their volume, which may have no
  // heading of its own.
  const std::string_view chapterHeading = name.empty() ? "h2" : "h3";
  page_.appendNodes(present(find(section, "content")), out);
  forEachObject(present(find(section, "chapters")), [&](const JSON& chapter) {
    const JSON* image = present(find(chapter, "image"));
    const bool hasImage = page_.reference(image) != nullptr;
    out += hasImage ? "<div class='tutorial-chapter tutorial-chapter-media'><div class='tutorial-chapter-image'>"
                    : "<div class='tutorial-chapter'>";
    if (hasImage) {
      appendMedia(image, out);
      out += "</div><div class='tutorial-chapter-body'>";
    }
    if (const std::string chapterName = page_.optionalText(find(chapter, "name")); !chapterName.empty()) {
      out += "<";
      out += chapterHeading;
      out += ">";
      out += chapterName;
      out += "</";
      out += chapterHeading;
      out += ">";
    }
    page_.appendNodes(present(find(chapter, "content")), out);
    if (const JSON* tutorials = QVNodeValues::optionalList(find(chapter, "tutorials")); tutorials && !tutorials->empty()) {
      // Each tutorial with the time its reference estimates.
      const JSON withTimes = true;
      appendNode(nodeOfType("links", {{"items", tutorials}, {"estimatedTimes", &withTimes}}), out);
    }
    out += hasImage ? "</div></div>" : "</div>";
  });
  out += "</section>";
}

void QVDocCTutorialWriter::appendResources(const JSON& section, std::string& out) {
  out += "<section class='tutorial-resources'><h2>Resources</h2>";
  page_.appendNodes(present(find(section, "content")), out);
  forEachObject(present(find(section, "tiles")), [&](const JSON& tile) {
    out += "<div class='tutorial-tile'>";
    if (const std::string title = page_.optionalText(find(tile, "title")); !title.empty()) {
      out += "<h3>";
      out += title;
      out += "</h3>";
    }
    page_.appendNodes(present(find(tile, "content")), out);
    appendAction(present(find(tile, "action")), out);
    out += "</div>";
  });
  out += "</section>";
}
