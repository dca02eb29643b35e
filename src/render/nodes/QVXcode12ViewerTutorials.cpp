// Tutorials of DocC archives: a tutorial (kind "project") and a table of
// contents (kind "overview") keep their pages under data/tutorials, beside
// the documentation folder. Their sections are shown in order inside the
// usual page frame, each made of the nodes the other pages use: the hero,
// the tasks with their numbered steps, the quiz, the call to action, the
// volumes with their chapters, and the resources. Answers to the quiz are
// folded into details elements, so that no script is needed to hide them.
#include <climits>

#include "foundation/QVJSON.h"
#include "foundation/QVPaths.h"
#include "foundation/QVString.h"
#include "foundation/QVStringCase.h"
#include "render/QVEscape.h"
#include "render/nodes/QVDocCFiles.h"
#include "render/nodes/QVNodeValues.h"
#include "render/nodes/QVXcode12Viewer.h"

using JSON = nlohmann::json;
using QVJSON::find;
using QVNodeValues::forEachObject;
using QVNodeValues::isText;
using QVNodeValues::present;
using QVNodeValues::textOf;

namespace {

constexpr std::string_view kTutorialsFolder = "../tutorials/";
const JSON kNoSteps = JSON::array();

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

}  // namespace

// ---- links ----

std::optional<std::string> QVXcode12Viewer::docCTutorialPath(std::string_view identifier) const {
  const std::optional<std::string_view> path = tutorialPathOf(identifier);
  if (!path) return std::nullopt;
  const std::string lowered = QVString::lowercaseString(*path);
  // Volumes and chapters have no file of their own: they are parts of their
  // table of contents, the longest leading part of the path that has one.
  // A path longer than any file name the system takes names no file, and
  // walking up its parts one by one would take long.
  const std::string archive = QVDocCFiles::archivePath(basePath().value_or(""));
  const std::string folder = QVPaths::appendingPathComponent(archive, "data/tutorials");
  std::string_view candidate = lowered.size() < PATH_MAX ? std::string_view(lowered) : std::string_view();
  while (!candidate.empty()) {
    const std::string file = QVPaths::appendingPathComponent(folder, std::string(candidate) + ".json");
    if (QVDocCFiles::isRegularFileInsideFolder(archive, QVDocCFiles::lexicallyNormal(file))) {
      return std::string(kTutorialsFolder) + std::string(candidate);
    }
    const size_t slash = candidate.rfind('/');
    candidate = slash == std::string_view::npos ? std::string_view() : candidate.substr(0, slash);
  }
  // None is there: the link names the page the identifier stands for.
  return std::string(kTutorialsFolder) + lowered;
}

// ---- the page ----

bool QVXcode12Viewer::isDocCTutorialPage() const {
  if (!docCFile()) return false;
  const JSON* kind = find(json(), "kind");
  return isText(kind, "project") || isText(kind, "overview");
}

void QVXcode12Viewer::writeTutorialSections() {
  const JSON* sections = QVNodeValues::optionalList(find(json(), "sections"));
  // The hero is the page's title block; a page without one gets the usual.
  bool hasHero = false;
  if (sections) {
    for (const JSON& section : *sections) {
      const JSON* kind = section.is_object() ? find(section, "kind") : nullptr;
      hasHero = hasHero || isText(kind, "hero") || isText(kind, "intro");
    }
  }
  if (!hasHero && !isPreviewing()) writeTitleBlock();

  appendFormat("<div class='section section-content row'>");
  appendFormat("<div class='primarycontent column large-12 medium-12 small-12'>");
  forEachObject(sections, [&](const JSON& section) {
    const JSON* kind = find(section, "kind");
    std::string html;
    if (isText(kind, "hero") || isText(kind, "intro")) {
      appendTutorialHero(section, html);
    } else if (isText(kind, "tasks")) {
      forEachObject(present(find(section, "tasks")), [&](const JSON& task) { appendTutorialTask(task, html); });
    } else if (isText(kind, "assessments")) {
      appendTutorialAssessments(section, html);
    } else if (isText(kind, "callToAction")) {
      appendTutorialCallToAction(section, html);
    } else if (isText(kind, "volume")) {
      appendTutorialVolume(section, html);
    } else if (isText(kind, "resources")) {
      appendTutorialResources(section, html);
    }
    if (html.empty()) return;
    QVNodeValues::appendLine(output(), html);
  });
  appendFormat("</div>");
  appendFormat("</div>");
}

// ---- sections ----

void QVXcode12Viewer::appendTutorialHero(const JSON& hero, std::string& out) {
  out += "<h1 class='pagetitle'>";
  if (const JSON* chapter = find(hero, "chapter"); !QVNodeValues::isAbsentOrEmpty(present(chapter))) {
    out += "<span class='eyebrow'>";
    out += renderText(chapter);
    out += "</span>";
  }
  out += "<span class='pagetitle-name'>";
  out += renderText(find(hero, "title"));
  out += "</span></h1>";

  out += "<div class='topic-abstract'><div class='abstract formatted-content'>";
  appendJSONToHTML(present(find(hero, "content")), out);
  if (const JSON* minutes = present(find(hero, "estimatedTimeInMinutes"))) {
    out += "<p class='tutorial-time'>Estimated time: ";
    out += std::to_string(QVNodeValues::integerValue(minutes));
    out += " min</p>";
  }
  appendTutorialAction(present(find(hero, "action")), out);
  out += "</div></div>";
}

void QVXcode12Viewer::appendTutorialAction(const JSON* action, std::string& out) {
  if (!action) return;
  std::string link;
  appendJSONToHTML(action, link);
  if (link.empty()) return;
  out += "<p class='tutorial-action'>";
  out += link;
  out += "</p>";
}

void QVXcode12Viewer::appendTutorialTask(const JSON& task, std::string& out) {
  out += "<section class='tutorial-task'>";
  const JSON* title = find(task, "title");
  const JSON* anchor = present(find(task, "anchor"));
  if (QVNodeValues::isAbsentOrEmpty(anchor)) {
    out += "<h2>";
    out += renderText(title);
    out += "</h2>";
  } else {
    const JSON level = 2;
    out += renderJSONToHTML(nodeOfType("heading", {{"level", &level}, {"text", title}, {"anchor", anchor}}));
  }

  forEachObject(present(find(task, "contentSection")), [&](const JSON& layout) {
    const JSON* media = present(find(layout, "media"));
    out += media ? "<div class='tutorial-content tutorial-content-media'>" : "<div class='tutorial-content'>";
    appendJSONToHTML(present(find(layout, "content")), out);
    appendTutorialMedia(media, out);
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
      appendJSONToHTML(&item, out);
      continue;
    }
    ++stepNumber;
    if (!listOpen) {
      out += stepNumber == 1 ? "<ol class='tutorial-steps'>"
                             : "<ol class='tutorial-steps' start='" + std::to_string(stepNumber) + "'>";
      listOpen = true;
    }
    appendTutorialStep(item, out);
  }
  if (listOpen) out += "</ol>";
  out += "</section>";
}

void QVXcode12Viewer::appendTutorialStep(const JSON& step, std::string& out) {
  out += "<li class='tutorial-step'>";
  appendJSONToHTML(present(find(step, "content")), out);
  appendTutorialMedia(present(find(step, "media")), out);
  if (const JSON* caption = present(find(step, "caption")); caption && !caption->empty()) {
    out += "<div class='tutorial-step-caption'>";
    appendJSONToHTML(caption, out);
    out += "</div>";
  }
  // The code file the step shows, with its lines as the file reference
  // holds them.
  if (const JSON* file = pageReference(present(find(step, "code"))); file && isText(find(*file, "type"), "file")) {
    const std::string listing = renderJSONToHTML(nodeOfType(
        "codeListing", {{"syntax", present(find(*file, "syntax"))}, {"code", present(find(*file, "content"))}}));
    if (!listing.empty()) {
      out += "<div class='tutorial-code'>";
      if (const std::string* name = textOf(find(*file, "fileName")); name && !name->empty()) {
        out += "<p class='tutorial-code-file'><code>";
        out += QVEscape::renderedText(*name);
        out += "</code></p>";
      }
      out += listing;
      out += "</div>";
    }
  }
  out += "</li>";
}

void QVXcode12Viewer::appendTutorialMedia(const JSON* identifier, std::string& out) {
  const JSON* reference = pageReference(identifier);
  if (!reference) return;
  const std::string_view type = isText(find(*reference, "type"), "video") ? "video" : "image";
  out += renderJSONToHTML(nodeOfType(type, {{"identifier", identifier}}));
}

void QVXcode12Viewer::appendTutorialAssessments(const JSON& section, std::string& out) {
  out += "<section class='tutorial-assessments'>";
  const JSON* anchor = present(find(section, "anchor"));
  const JSON heading = "Check Your Understanding";
  if (QVNodeValues::isAbsentOrEmpty(anchor)) {
    out += "<h2>Check Your Understanding</h2>";
  } else {
    const JSON level = 2;
    out += renderJSONToHTML(nodeOfType("heading", {{"level", &level}, {"text", &heading}, {"anchor", anchor}}));
  }
  out += "<ol class='tutorial-questions'>";
  forEachObject(present(find(section, "assessments")), [&](const JSON& question) {
    out += "<li class='tutorial-question'>";
    appendJSONToHTML(present(find(question, "title")), out);
    appendJSONToHTML(present(find(question, "content")), out);
    out += "<ul class='tutorial-choices'>";
    forEachObject(present(find(question, "choices")), [&](const JSON& choice) {
      const bool correct = QVNodeValues::boolValue(present(find(choice, "isCorrect")));
      out += "<li class='tutorial-choice'>";
      appendJSONToHTML(present(find(choice, "content")), out);
      out += "<details><summary>Answer</summary>";
      out += correct ? "<p class='tutorial-choice-correct'>Correct</p>"
                     : "<p class='tutorial-choice-incorrect'>Incorrect</p>";
      appendJSONToHTML(present(find(choice, "justification")), out);
      out += "</details></li>";
    });
    out += "</ul></li>";
  });
  out += "</ol></section>";
}

void QVXcode12Viewer::appendTutorialCallToAction(const JSON& section, std::string& out) {
  out += "<section class='tutorial-call-to-action'><h2>";
  out += renderText(find(section, "title"));
  out += "</h2>";
  std::string abstract;
  appendJSONToHTML(present(find(section, "abstract")), abstract);
  // An abstract of inline content becomes a paragraph of its own.
  if (!abstract.empty() && !QVString::contains(abstract, "<p>")) {
    abstract.insert(0, "<p>");
    abstract += "</p>";
  }
  out += abstract;
  appendTutorialAction(present(find(section, "action")), out);
  out += "</section>";
}

void QVXcode12Viewer::appendTutorialVolume(const JSON& section, std::string& out) {
  out += "<section class='tutorial-volume'>";
  if (const std::string name = escapedTextOrEmpty(find(section, "name")); !name.empty()) {
    out += "<h2>";
    out += name;
    out += "</h2>";
  }
  appendJSONToHTML(present(find(section, "content")), out);
  forEachObject(present(find(section, "chapters")), [&](const JSON& chapter) {
    out += "<div class='tutorial-chapter'>";
    if (const std::string name = escapedTextOrEmpty(find(chapter, "name")); !name.empty()) {
      out += "<h3>";
      out += name;
      out += "</h3>";
    }
    appendJSONToHTML(present(find(chapter, "content")), out);
    if (const JSON* tutorials = QVNodeValues::optionalList(find(chapter, "tutorials")); tutorials && !tutorials->empty()) {
      out += renderJSONToHTML(nodeOfType("links", {{"items", tutorials}}));
    }
    out += "</div>";
  });
  out += "</section>";
}

void QVXcode12Viewer::appendTutorialResources(const JSON& section, std::string& out) {
  out += "<section class='tutorial-resources'><h2>Resources</h2>";
  appendJSONToHTML(present(find(section, "content")), out);
  forEachObject(present(find(section, "tiles")), [&](const JSON& tile) {
    out += "<div class='tutorial-tile'>";
    if (const std::string title = escapedTextOrEmpty(find(tile, "title")); !title.empty()) {
      out += "<h3>";
      out += title;
      out += "</h3>";
    }
    appendJSONToHTML(present(find(tile, "content")), out);
    appendTutorialAction(present(find(tile, "action")), out);
    out += "</div>";
  });
  out += "</section>";
}
