#pragma once
// The render-node renderer: one page of an Xcode 12 or later store, or of a
// DocC archive, from its render JSON to HTML. The view command attaches it
// to the classic renderer (QVViewer::setXcode12Viewer), so that
// QVViewer::sharedViewer() answers with it for the rest of the run.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "render/classic/QVPageRenderer.h"

class QVXcode12Viewer : public QVPageRenderer {
 public:
  // The one instance of the process, created on first use.
  static QVXcode12Viewer& sharedViewer();
  // Drops the shared instance; the next sharedViewer() makes a new one.
  static void cleanUp();

  // Tab navigators and their tabs are numbered from two process-wide
  // counters, shared by every instance and never reset between pages:
  // group 0 and id 1 at process start.
  static int64_t lastTabGroupID();
  static void setLastTabGroupID(int64_t value);
  static int64_t lastTabID();
  static void setLastTabID(int64_t value);
  // Sets both counters to 0.
  void resetlastTabGroupID();

  // ---- QVPageRenderer ----
  std::string htmlOutput() override;
  std::string previewHTMLOutput() override;
  nlohmann::json grabJSON() override;
  std::unique_ptr<QVPageRenderer> newInstance() const override;
  std::string errorHTMLOutputWithString(std::string_view message) const override;
  std::string onlinePageComment() override;
  std::string offlinePageComment() override;
  std::optional<std::string> tryToMakeOnlineURLLocal(const std::optional<std::string>& url,
                                                     bool isStringAnchorHack) override;
  std::string makeQuorLink(const std::optional<std::string>& topicId, const std::optional<std::string>& containerId,
                           const std::optional<std::string>& requestKey, const std::optional<std::string>& language,
                           const std::optional<std::string>& hash) override;

  // ---- properties of the render-node renderer ----
  // On a preview instance: the linking page's reference record of the page
  // being previewed (null otherwise).
  const nlohmann::json& ownReference() const { return ownReference_; }
  void setOwnReference(nlohmann::json reference) { ownReference_ = std::move(reference); }
  bool previewingRefused() const { return previewingRefused_; }
  void setPreviewingRefused(bool refused) { previewingRefused_ = refused; }
  bool isCollectionGroup() const { return isCollectionGroup_; }
  void setIsCollectionGroup(bool group) { isCollectionGroup_ = group; }
  bool isDeprecated() const { return isDeprecated_; }
  void setIsDeprecated(bool deprecated) { isDeprecated_ = deprecated; }
  // DocC pages: the path the host gave, the page's file relative to the
  // archive's data/documentation, and that file's full path. docCFile marks
  // a DocC page everywhere.
  const std::optional<std::string>& basePath() const { return basePath_; }
  void setBasePath(std::optional<std::string> path) { basePath_ = std::move(path); }
  const std::optional<std::string>& docCFile() const { return docCFile_; }
  void setDocCFile(std::optional<std::string> file) { docCFile_ = std::move(file); }
  const std::optional<std::string>& docCFullPath() const { return docCFullPath_; }
  void setDocCFullPath(std::optional<std::string> path) { docCFullPath_ = std::move(path); }

 protected:
  // "&", "<", ">" escaped in that order, U+201C straightened.
  std::string escapeText(std::string text) const override;

 private:
  nlohmann::json ownReference_;
  bool previewingRefused_ = false;
  bool isCollectionGroup_ = false;
  bool isDeprecated_ = false;
  std::optional<std::string> basePath_;
  std::optional<std::string> docCFile_;
  std::optional<std::string> docCFullPath_;
};
