#include "render/classic/QVViewer.h"

#include <mutex>

#include "foundation/QVRenderingError.h"

namespace {

std::mutex& sharedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unique_ptr<QVViewer>& sharedInstance() {
  static std::unique_ptr<QVViewer> instance;
  return instance;
}

constexpr std::string_view kUnknownError = "Error: Unknown error encountered while generating HTML.";

}  // namespace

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

std::string QVViewer::errorHTMLOutputWithString(std::string_view message) const {
  if (isPreviewing()) {
    return QVFormat::format("<div class='section section-content row'><div class='topic-abstract'><p>%@</p></div></div>",
                            {message});
  }
  return QVFormat::format("<html><head><title>Error</title></head><body>%@</body></html>", {message});
}

// The page writers below are not built yet: every classic page is the
// generic error page.
std::string QVViewer::htmlOutput() { return errorHTMLOutputWithString(kUnknownError); }
std::string QVViewer::previewHTMLOutput() { return errorHTMLOutputWithString(kUnknownError); }
nlohmann::json QVViewer::grabJSON() { return std::string(kUnknownError); }
std::string QVViewer::onlinePageComment() { throw QVRenderingError("not built"); }
std::string QVViewer::offlinePageComment() { throw QVRenderingError("not built"); }

std::optional<std::string> QVViewer::tryToMakeOnlineURLLocal(const std::optional<std::string>& url, bool) {
  return url;
}

std::string QVViewer::makeQuorLink(const std::optional<std::string>&, const std::optional<std::string>&,
                                   const std::optional<std::string>&, const std::optional<std::string>&,
                                   const std::optional<std::string>&) {
  throw QVRenderingError("not built");
}
