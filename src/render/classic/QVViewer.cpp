// The classic renderer's shared instance, its page comments and the frame of
// its two page methods: the checks every page passes before a writer runs,
// the one handler that turns any failure into the error page, and the final
// clean-up of the text.
#include "render/classic/QVViewer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>

#include "foundation/QVDictionary.h"
#include "foundation/QVEmbeddedImages.h"
#include "foundation/QVHosts.h"
#include "foundation/QVJSON.h"
#include "foundation/QVRenderingError.h"
#include "foundation/QVString.h"
#include "render/QVEscape.h"

namespace {

using JSON = nlohmann::json;

std::mutex& sharedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unique_ptr<QVViewer>& sharedInstance() {
  static std::unique_ptr<QVViewer> instance;
  return instance;
}

constexpr std::string_view kUnknownError = "Error: Unknown error encountered while generating HTML.";
constexpr std::string_view kTutorialError = "Error: Tutorial pages are not supported in Quor yet.";

// Page kinds of the tutorial dialect, which this renderer does not show.
bool isTutorialPage(const JSON& page) {
  const JSON* kind = QVJSON::find(page, "kind");
  if (!kind || !kind->is_string()) return false;
  const std::string& text = kind->get_ref<const std::string&>();
  return text == "project" || text == "learn" || text == "technologies" || text == "overview";
}

// A lookup failure as the error page shows it. The store's own error texts
// come from page data: "<" must not open markup there.
std::string lookupFailureMessage(const JSON& text) {
  return QVEscape::classicElementText(text.get_ref<const std::string&>());
}

void removeEvery(std::string& text, std::string_view marker) {
  // Markers are rare in a page full of "<": glibc's memmem skips through
  // the text where a search that stops at every "<" would crawl.
  auto find = [&](size_t from) {
    const void* found = memmem(text.data() + from, text.size() - from, marker.data(), marker.size());
    return found == nullptr ? std::string::npos : static_cast<size_t>(static_cast<const char*>(found) - text.data());
  };
  size_t found = find(0);
  if (found == std::string::npos) return;
  // One pass: what the removal joins together is not searched again.
  size_t write = found;
  size_t read = found + marker.size();
  while (true) {
    size_t next = find(read);
    size_t end = next == std::string::npos ? text.size() : next;
    // Moves left over the removed markers; the ranges may overlap.
    std::copy(text.begin() + static_cast<std::ptrdiff_t>(read), text.begin() + static_cast<std::ptrdiff_t>(end),
              text.begin() + static_cast<std::ptrdiff_t>(write));
    write += end - read;
    if (next == std::string::npos) break;
    read = next + marker.size();
  }
  text.resize(write);
}

}  // namespace

// ---- shared instance ----

QVViewer& QVViewer::sharedClassicViewer() {
  std::lock_guard lock(sharedMutex());
  std::unique_ptr<QVViewer>& instance = sharedInstance();
  if (!instance) instance = std::make_unique<QVViewer>();
  return *instance;
}

QVPageRenderer& QVViewer::sharedViewer() {
  QVViewer& viewer = sharedClassicViewer();
  if (QVPageRenderer* attached = viewer.xcode12Viewer()) return *attached;
  return viewer;
}

void QVViewer::cleanUp() {
  std::lock_guard lock(sharedMutex());
  sharedInstance().reset();
}

std::unique_ptr<QVPageRenderer> QVViewer::newInstance() const { return std::make_unique<QVViewer>(); }

// ---- texts ----

std::optional<std::string> QVViewer::decimalText(const JSON& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  if (value.is_number_float()) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>());
    return std::string(buffer, result.ptr);
  }
  return std::nullopt;
}

bool QVViewer::isIndexPageKey(std::string_view requestKey) {
  return requestKey == "as" || requestKey == "ac" || requestKey == "aj";
}

void QVViewer::removeUnwrapMarkers(std::string& html) {
  removeEvery(html, "<ufidkefdwid>");
  removeEvery(html, "</ufidkefdwid>");
}

std::string QVViewer::errorHTMLOutputWithString(std::string_view message) const {
  if (isPreviewing()) {
    return QVFormat::format("<div class='section section-content row'><div class='topic-abstract'><p>%@</p></div></div>",
                            {message});
  }
  return QVFormat::format("<html><head><title>Error</title></head><body>%@</body></html>", {message});
}

std::string QVViewer::onlinePageComment() {
  std::optional<std::string> path;
  const JSON* paths = QVJSON::find(json(), "pt");
  if (paths && paths->is_array() && !paths->empty() && paths->front().is_string() &&
      !paths->front().get_ref<const std::string&>().empty()) {
    path = paths->front().get<std::string>();
  } else if (const JSON* identifier = QVJSON::find(json(), "identifier")) {
    const JSON* url = QVJSON::find(*identifier, "url");
    if (url && url->is_string()) {
      path = QVString::substringFromStringReturningNil(url->get_ref<const std::string&>(), "com.apple.documentation/");
    }
  }
  if (requestKey() && isIndexPageKey(*requestKey())) {
    path = "reference";
  } else if (!path) {
    renderText(nullptr);
  }
  std::string url = std::string(QVHosts::kVendorSiteRoot) + *path;
  if (currentLanguage() == "occ") url += "?language=objc";
  // The path is page data: it must not end the comment and open markup.
  return QVFormat::format("<!--Online page at %@-->", {QVEscape::addressInComment(std::move(url))});
}

std::string QVViewer::offlinePageComment() {
  if (!requestKey() || requestKey()->empty()) renderText(nullptr);
  if (isIndexPageKey(*requestKey())) {
    std::string comment = onlinePageComment();
    constexpr std::string_view online = "Online page at";
    comment.replace(comment.find(online), online.size(), "Local page at");
    return comment;
  }
  return QVFormat::format("<!--Local page at apple-reference-documentation://%@-->",
                          {QVEscape::addressInComment(*requestKey())});
}

// ---- the page ----

std::string QVViewer::htmlOutput() {
  const QVEmbeddedImages::PageScope images;
  // The one thing a failed page keeps: the records of an earlier page go.
  if (isDumping() || isIOS()) tocEntries_ = JSON::array();
  try {
    output().clear();
    setJson(grabJSON());
    if (json().is_string()) return errorHTMLOutputWithString(lookupFailureMessage(json()));
    if (isTutorialPage(json())) return errorHTMLOutputWithString(kTutorialError);
    setCurrentLanguage(renderText(QVDictionary::apple_language(json())));
    if ((isTesting() || isDumping()) && (currentLanguage() == "javascript" || currentLanguage() == "data")) {
      return "";
    }
    if (QVJSON::find(json(), "Index_Page")) {
      writeIndexPage();
    } else if (std::optional<std::string> instead = writeSymbolPage()) {
      return std::move(*instead);
    }
    removeUnwrapMarkers(output());
    return output();
  } catch (const std::exception&) {
    return errorHTMLOutputWithString(kUnknownError);
  }
}

std::string QVViewer::previewHTMLOutput() {
  const QVEmbeddedImages::PageScope images;
  setIsPreviewing(true);
  output().clear();
  setJson(grabJSON());
  if (json().is_string()) return errorHTMLOutputWithString(lookupFailureMessage(json()));
  setCurrentLanguage(renderText(QVDictionary::apple_language(json())));
  writePreview();
  return output();
}
