#pragma once
// What both page renderers answer: the classic renderer (QVViewer) for
// short-key pages of older stores, the render-node renderer
// (QVXcode12Viewer) for render JSON of newer stores and DocC archives.
// Callers outside the renderers reach the active one through
// QVViewer::sharedViewer().
//
// Values read from page JSON arrive as `const nlohmann::json*`, nullptr
// standing for a missing value. `renderText(nullptr)` is the abort idiom: it
// throws QVRenderingError, which the page's htmlOutput turns into an error
// page.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/QVFormat.h"

namespace QVPageURL {

// Every internal page link begins so.
inline constexpr std::string_view kLoadPrefix = "quor-apple-api://load?";
// A link to a page by its store key: the key follows.
inline constexpr std::string_view kRequestKeyLinkPrefix = "quor-apple-api://load?request_key=";
static_assert(kRequestKeyLinkPrefix.starts_with(kLoadPrefix));

// The value of `key` in an internal page URL: the text after the first
// "key=" (case-sensitive, anywhere in the URL) up to the next "&" or the end;
// nullopt when "key=" does not occur, "" for "key=&". Nothing is decoded.
std::optional<std::string> queryValue(std::string_view url, std::string_view key);

}  // namespace QVPageURL

class QVPageRenderer {
 public:
  QVPageRenderer() = default;
  virtual ~QVPageRenderer();
  QVPageRenderer(const QVPageRenderer&) = delete;
  QVPageRenderer& operator=(const QVPageRenderer&) = delete;

  // ---- the page ----
  // The whole page for `url`, or the error page in its place.
  virtual std::string htmlOutput() = 0;
  // The fragment shown inside a symbol row of the linking page.
  virtual std::string previewHTMLOutput() = 0;
  // The page JSON `url` names (an object), or a text in its place.
  virtual nlohmann::json grabJSON() = 0;
  // A fresh renderer of the same class, made for one inline preview.
  virtual std::unique_ptr<QVPageRenderer> newInstance() const = 0;

  // ---- output ----
  // A page as it is written out: each NUL, which a reader of lines of text
  // does not take, becomes U+FFFD, the character a browser shows for it, and
  // so does each byte that is no UTF-8. Page data that no parser checked
  // (property list and database texts, file names, values of the page's
  // URL) may hold such bytes; the page is UTF-8 whatever it held.
  static std::string pageTextForOutput(std::string page);
  // Formats (QVFormat) and appends the result and "\n" to `output`.
  void appendFormat(std::string_view format, std::initializer_list<QVFormatArgument> arguments = {});

  // ---- value checks ----
  // The text of a value: a number becomes its decimal text (true "1", 1.5
  // "1.5"); then it must be a non-empty text, else QVRenderingError. The
  // render-node renderer escapes the result (escapeRenderedText).
  std::string renderText(const nlohmann::json* value);
  std::string renderText(const nlohmann::json& value) { return renderText(&value); }
  std::string renderText(std::string_view text);
  std::string renderText(const std::optional<std::string>& text);
  std::string renderText(const char* text) { return renderText(std::string_view(text)); }
  [[noreturn]] void renderText(std::nullptr_t);
  // Ready HTML: returned unchanged when it is a non-empty text.
  std::string renderHTML(const nlohmann::json* value);
  std::string renderHTML(std::string_view html);
  std::string renderHTML(const std::optional<std::string>& html);
  // Returns when the value is a text of at least one character; otherwise
  // throws QVRenderingError.
  static void checkStringValueForNil(const nlohmann::json* value);
  static void checkStringValueForNil(std::string_view text);
  static void checkStringValueForNil(const std::optional<std::string>& text);

  // The error page around `message` (inserted as it stands): a document, or
  // the inline fragment when previewing.
  virtual std::string errorHTMLOutputWithString(std::string_view message) const = 0;
  // The text of Resources/<fileName> beside the program; nullopt when it
  // cannot be read. Each file is read once in a run.
  std::optional<std::string> stringForResource(std::string_view fileName) const;
  // The same text without a copy (the pages inline the same large files);
  // empty when it cannot be read. Valid for the rest of the run.
  std::string_view resourceText(std::string_view fileName) const;
  // The two comments that open every page.
  virtual std::string onlinePageComment() = 0;
  virtual std::string offlinePageComment() = 0;
  // The page JSON with readable keys, for debugging.
  std::string description() const;

  // ---- links ----
  virtual std::optional<std::string> tryToMakeOnlineURLLocal(const std::optional<std::string>& url,
                                                             bool isStringAnchorHack) = 0;
  virtual std::string makeQuorLink(const std::optional<std::string>& topicId,
                                   const std::optional<std::string>& containerId,
                                   const std::optional<std::string>& requestKey,
                                   const std::optional<std::string>& language,
                                   const std::optional<std::string>& hash) = 0;
  // Topic ids previewed on the current page; links to them stay in the page.
  // Only the classic renderer previews by topic id.
  virtual const std::set<std::string>& previewedSymbolIds() const;

  // ---- properties ----
  const std::string& url() const { return url_; }
  void setUrl(std::string url) { url_ = std::move(url); }
  const std::optional<std::string>& desiredLanguage() const { return desiredLanguage_; }
  void setDesiredLanguage(std::optional<std::string> language) { desiredLanguage_ = std::move(language); }
  const std::optional<std::string>& requestKey() const { return requestKey_; }
  void setRequestKey(std::optional<std::string> key) { requestKey_ = std::move(key); }
  // The page JSON, or after a failed lookup the error text in its place.
  const nlohmann::json& json() const { return json_; }
  nlohmann::json& json() { return json_; }
  void setJson(nlohmann::json json) { json_ = std::move(json); }
  const std::string& output() const { return output_; }
  std::string& output() { return output_; }
  const std::optional<std::string>& currentLanguage() const { return currentLanguage_; }
  void setCurrentLanguage(std::optional<std::string> language) { currentLanguage_ = std::move(language); }
  bool isTesting() const { return isTesting_; }
  void setIsTesting(bool testing) { isTesting_ = testing; }
  bool isPreviewing() const { return isPreviewing_; }
  void setIsPreviewing(bool previewing) { isPreviewing_ = previewing; }
  const std::optional<std::string>& type() const { return type_; }
  void setType(std::optional<std::string> type) { type_ = std::move(type); }
  // The flat, indented inheritance list of the last page (an array).
  const nlohmann::json& inheritances() const { return inheritances_; }
  void setInheritances(nlohmann::json inheritances) { inheritances_ = std::move(inheritances); }

 protected:
  // The body of tryToMakeOnlineURLLocal, shared by both renderers: with
  // `rewriteRedirects`, a link into the vendor's old online documentation
  // ("http..." on the vendor's developer host, with "/redirect/") must hold
  // "content/1189" (else the page aborts) and becomes a file:// URL of the
  // local copy of that documentation when the file is there; with
  // `isStringAnchorHack`, a file:// answer becomes a dead "#" link whose click
  // hands the URL to the host's script bridge.
  std::optional<std::string> onlineURLMadeLocal(const std::optional<std::string>& url, bool isStringAnchorHack,
                                                bool rewriteRedirects);
  // The script-bridge answer is the file URL between these two. It leaves
  // the href on purpose, so whoever writes it in an href must not escape it.
  static constexpr std::string_view kBridgeStart = "#' onclick='window.quor.jsGoToURL_(\"";
  static constexpr std::string_view kBridgeEnd = "\"); return false;";

  // How a checked text is shown: as it stands here (classic page data is
  // markup already).
  virtual std::string escapeRenderedText(std::string text) const { return text; }

 private:
  std::string url_;
  std::optional<std::string> desiredLanguage_;
  std::optional<std::string> requestKey_;
  nlohmann::json json_;
  std::string output_;
  std::optional<std::string> currentLanguage_;
  bool isTesting_ = false;
  bool isPreviewing_ = false;
  std::optional<std::string> type_;
  nlohmann::json inheritances_ = nlohmann::json::array();
};
