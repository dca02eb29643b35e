/*
 * Holds the renderer's frame: one process-wide instance kept behind a mutex, two tab counters
 * shared by all instances, the escaping and error-page overrides, and the HTML comments that name
 * the page online and in the local store. The comment methods read the page's JSON and request
 * key, which grabJSON sets, so they belong after it; DocC pages get no comments.
 */
#include "render/nodes/QVXcode12Viewer.h"

#include <mutex>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVHosts.h"
#include "foundation/QVJSON.h"
#include "foundation/QVRenderingError.h"
#include "foundation/QVString.h"
#include "render/QVEscape.h"
#include "render/QVPageStyle.h"
#include "render/nodes/QVNodeValues.h"

using QVNodeValues::replaceOccurrences;

namespace {

// Function-local statics are built on first call, so the mutex and the instance exist before any
// caller uses them.
std::mutex& sharedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unique_ptr<QVXcode12Viewer>& sharedInstance() {
  static std::unique_ptr<QVXcode12Viewer> instance;
  return instance;
}

// Not guarded by the mutex; every instance reads and moves the same numbers.
int64_t tabGroupCounter = 0;
int64_t tabIdCounter = 1;

}  // namespace

// Creation and cleanUp take the same lock, so two first calls cannot each build an instance.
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

std::string QVXcode12Viewer::escapeRenderedText(std::string text) const {
  return QVEscape::renderedText(std::move(text));
}

// A preview is a fragment inside the linking page, so its error is a section row rather than a
// whole document.
std::string QVXcode12Viewer::errorHTMLOutputWithString(std::string_view message) const {
  if (isPreviewing()) {
    return QVFormat::format(
        "<div class='section section-content row'><div class='topic-abstract'><p>%@</p></div></div>", {message});
  }
  return QVFormat::format("<html><head><title>Error</title><style>%@</style></head><body>%@</body></html>",
                          {QVPageStyle::minimalCSS(), message});
}

// ---- page comments ----

std::string QVXcode12Viewer::onlinePageURL() {
  std::optional<std::string> path;
  const nlohmann::json* identifier = QVJSON::find(json(), "identifier");
  const nlohmann::json* identifierURL = identifier ? QVJSON::find(*identifier, "url") : nullptr;
  if (identifierURL && identifierURL->is_string()) {
    std::string text = identifierURL->get<std::string>();
    // Welcome-experience identifiers are rewritten first so that both trees yield one
    // documentation path, e.g. ".../com.apple.welcome-experience-documentation/kit/x" gives
    // "kit/x".
    replaceOccurrences(text, "com.apple.welcome-experience-documentation/", "com.apple.documentation/");
    path = QVString::substringFromStringReturningNil(text, "com.apple.documentation/");
  }
  // renderText of nothing aborts the page, so the dereference below only runs with a path.
  if (!path) renderText(nullptr);
  std::string pageURL = std::string(QVHosts::kVendorSiteRoot) + *path;
  // The page's "occ" language is named "objc" on the online site.
  if (currentLanguage() == "occ") pageURL += "?language=objc";
  return pageURL;
}

std::string QVXcode12Viewer::onlinePageComment() {
  if (docCFile()) return "";
  return QVFormat::format("<!--Online page at %@-->", {QVEscape::addressInComment(onlinePageURL())});
}

std::string QVXcode12Viewer::offlinePageComment() {
  if (docCFile()) return "";
  // Aborts a store page without a request key before it is dereferenced.
  checkStringValueForNil(requestKey());
  const std::string& key = *requestKey();
  if (QVXcodeHelper::sharedXcodeHelper().isXcode125()) {
    std::string local = key;
    // The prefix is compared without regard to case, and the key is cut from index 3, just after
    // it; "lc/documentation/kit" becomes "documentation/kit?language=occ".
    if (QVString::hasCaseInsensitivePrefix(key, "lc/")) {
      local = QVString::substringFromQuorIndex(key, 3) + "?language=occ";
    } else if (QVString::hasCaseInsensitivePrefix(key, "ls/")) {
      local = QVString::substringFromQuorIndex(key, 3) + "?language=swift";
    }
    return QVFormat::format("<!--Local page at doc://com.apple.documentation/%@-->", {QVEscape::addressInComment(local)});
  }
  // Stores before 12.5 take the key percent-encoded, keeping only letters and digits.
  return QVFormat::format("<!--Local page at apple-reference-documentation://%@-->",
                          {QVString::stringByAddingPercentEncodingKeepingAlphanumerics(key)});
}
