#pragma once
// The classic renderer: one page of a store older than Xcode 12 (short-key
// page JSON with content XML) as HTML. Its shared instance answers with the
// render-node renderer once one is attached, so every caller reaches the
// active renderer through sharedViewer().
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "render/classic/QVPageRenderer.h"

class QVViewer : public QVPageRenderer {
 public:
  // The active renderer of the process: the attached render-node renderer
  // when there is one, else the one QVViewer, created on first use.
  static QVPageRenderer& sharedViewer();
  // The one QVViewer itself, whatever is attached.
  static QVViewer& sharedClassicViewer();
  // Drops the shared instance (and with it the attachment); the next
  // sharedViewer() makes a new one.
  static void cleanUp();

  // The render-node renderer sharedViewer() answers with; not owned.
  QVPageRenderer* xcode12Viewer() const { return xcode12Viewer_; }
  void setXcode12Viewer(QVPageRenderer* viewer) { xcode12Viewer_ = viewer; }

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
  const std::set<std::string>& previewedSymbolIds() const override { return previewedSymbolIds_; }

  // ---- properties of the classic renderer ----
  // Reference id to reference record, from every "f" map of the page.
  const nlohmann::json& references() const { return references_; }
  nlohmann::json& references() { return references_; }
  // Table-of-contents records collected while dumping (an array).
  const nlohmann::json& tocEntries() const { return tocEntries_; }
  nlohmann::json& tocEntries() { return tocEntries_; }
  std::set<std::string>& mutablePreviewedSymbolIds() { return previewedSymbolIds_; }
  bool isDumping() const { return isDumping_; }
  void setIsDumping(bool dumping) { isDumping_ = dumping; }
  bool isIOS() const { return isIOS_; }
  void setIsIOS(bool iOS) { isIOS_ = iOS; }

 private:
  QVPageRenderer* xcode12Viewer_ = nullptr;
  nlohmann::json references_ = nlohmann::json::object();
  nlohmann::json tocEntries_ = nlohmann::json::array();
  std::set<std::string> previewedSymbolIds_;
  bool isDumping_ = false;
  bool isIOS_ = false;
};
