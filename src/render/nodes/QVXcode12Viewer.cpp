#include "render/nodes/QVXcode12Viewer.h"

#include <mutex>

#include "foundation/QVRenderingError.h"
#include "render/classic/QVViewerHelper.h"

namespace {

std::mutex& sharedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unique_ptr<QVXcode12Viewer>& sharedInstance() {
  static std::unique_ptr<QVXcode12Viewer> instance;
  return instance;
}

int64_t tabGroupCounter = 0;
int64_t tabIdCounter = 1;

constexpr std::string_view kUnknownError = "Error: Unknown error encountered while generating HTML.";

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

QVXcode12Viewer& QVXcode12Viewer::sharedViewer() {
  std::lock_guard lock(sharedMutex());
  std::unique_ptr<QVXcode12Viewer>& instance = sharedInstance();
  if (!instance) instance = std::make_unique<QVXcode12Viewer>();
  return *instance;
}

void QVXcode12Viewer::cleanUp() {
  std::lock_guard lock(sharedMutex());
  sharedInstance().reset();
}

int64_t QVXcode12Viewer::lastTabGroupID() { return tabGroupCounter; }
void QVXcode12Viewer::setLastTabGroupID(int64_t value) { tabGroupCounter = value; }
int64_t QVXcode12Viewer::lastTabID() { return tabIdCounter; }
void QVXcode12Viewer::setLastTabID(int64_t value) { tabIdCounter = value; }

void QVXcode12Viewer::resetlastTabGroupID() {
  tabGroupCounter = 0;
  tabIdCounter = 0;
}

std::unique_ptr<QVPageRenderer> QVXcode12Viewer::newInstance() const { return std::make_unique<QVXcode12Viewer>(); }

std::string QVXcode12Viewer::escapeText(std::string text) const {
  if (text.find_first_of("&<>\xE2") == std::string::npos) return text;
  replaceAll(text, "&", "&amp;");
  replaceAll(text, "<", "&lt;");
  replaceAll(text, ">", "&gt;");
  replaceAll(text, "\u201C", "\"");
  return text;
}

std::string QVXcode12Viewer::errorHTMLOutputWithString(std::string_view message) const {
  if (isPreviewing()) {
    return QVFormat::format("<div class='section section-content row'><div class='topic-abstract'><p>%@</p></div></div>",
                            {message});
  }
  return QVFormat::format("<html><head><title>Error</title><style>%@</style></head><body>%@</body></html>",
                          {QVViewerHelper::minimalCSS(), message});
}

// The page writers below are not built yet: every render-node page is the
// generic error page.
std::string QVXcode12Viewer::htmlOutput() { return errorHTMLOutputWithString(kUnknownError); }
std::string QVXcode12Viewer::previewHTMLOutput() { return errorHTMLOutputWithString(kUnknownError); }
nlohmann::json QVXcode12Viewer::grabJSON() { return std::string(kUnknownError); }
std::string QVXcode12Viewer::onlinePageComment() { throw QVRenderingError("not built"); }
std::string QVXcode12Viewer::offlinePageComment() { throw QVRenderingError("not built"); }

std::optional<std::string> QVXcode12Viewer::tryToMakeOnlineURLLocal(const std::optional<std::string>& url, bool) {
  return url;
}

std::string QVXcode12Viewer::makeQuorLink(const std::optional<std::string>&, const std::optional<std::string>&,
                                          const std::optional<std::string>&, const std::optional<std::string>&,
                                          const std::optional<std::string>&) {
  throw QVRenderingError("not built");
}
