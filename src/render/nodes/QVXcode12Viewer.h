#pragma once
// The render-node renderer: one page of an Xcode 12 or later store, or of a
// DocC archive, from its render JSON to HTML. The view command attaches it
// to the classic renderer (QVViewer::setXcode12Viewer), so that
// QVViewer::sharedViewer() answers with it for the rest of the run.
//
// Its sources, one concern each:
//   QVXcode12Viewer.cpp          the frame: shared instance, tab counters,
//                                escaping, error page, page comments
//   QVXcode12ViewerPage.cpp      htmlOutput: early exits and redirects, the
//                                inheritance tree, head, breadcrumb, title
//                                block and the end of the document
//   QVXcode12ViewerGrabJSON.cpp  the request URL and the page it names
//   QVXcode12ViewerLinks.cpp     links, references and symbol links
//   QVXcode12ViewerNodes.cpp     the node dispatcher and the prose nodes
//   QVXcode12ViewerDeclarations.cpp
//                                declarations and their syntax tokens, and
//                                the API details: parameters, properties,
//                                attributes, possible values, code listings
//   QVXcode12ViewerMedia.cpp     tables, column rows, tab navigators, link
//                                blocks, mentions, images and their variants,
//                                videos, and the small structure nodes
//   QVXcode12ViewerSidebar.cpp   the SDK list and the sidebar: languages,
//                                SDKs, framework, relationships
//   QVXcode12ViewerMainColumn.cpp
//                                the page row and the top of the main
//                                column: abstract, sample code download,
//                                notes, deprecation, primary sections
//   QVXcode12ViewerSections.cpp  the sections after the main column: topics,
//                                relationships, availability, see also
//   QVXcode12ViewerPreviews.cpp  topic rows and the inline previews in them
//   QVDocCTutorialWriter.cpp     DocC tutorials, and the files links name
//   QVDocCFiles.cpp              reading files inside a DocC archive
//
// Page data is untrusted: DocC archives come from anyone. Text from it is
// escaped before it reaches markup, values written into attributes have
// their quotes escaped as well (QVEscape::attributeValue), links with a
// scripting scheme become "#", and a docc_file never leaves its archive.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "render/QVInheritanceTree.h"
#include "render/QVPageRenderer.h"
#include "render/nodes/QVDocCTutorialWriter.h"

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
  // The page for `url`; in its place the error page when the request names
  // no page or anything needed is missing ("Error: Unknown error encountered
  // while generating HTML."), the redirect page to the vendor's site for
  // tutorials and landing pages of the store, the refusal of index pages, or
  // "" for script and data pages in test mode. On a preview instance the
  // page is a fragment: no head, breadcrumb, title block or document end.
  std::string htmlOutput() override;
  // On a preview instance (isPreviewing, ownReference and url set): the
  // fragment the linking page's row shows, the preview's anchor, the symbol
  // link and the page itself; the anchor alone when the page is a type or
  // another container that only a group previews (previewingRefused is then
  // set); "" when there is nothing to preview (no page, a page of no symbol
  // kind, a device management page). A Swift declaration whose shape cannot
  // be shortened ends the run with its data error.
  std::string previewHTMLOutput() override;
  // The page `url` names: its render JSON (an object, with the variant
  // overrides of `desiredLanguage` applied), or a text to show in its place
  // (a 404 fragment or an error line; a page that is a bare JSON string comes
  // back HTML-escaped). Sets desiredLanguage; on the DocC road basePath,
  // docCFile and docCFullPath; on the store road requestKey (and url for
  // index pages).
  nlohmann::json grabJSON() override;
  std::unique_ptr<QVPageRenderer> newInstance() const override;
  std::string errorHTMLOutputWithString(std::string_view message) const override;
  // "<!--Online page at <onlinePageURL>-->"; empty for DocC pages.
  std::string onlinePageComment() override;
  // "<!--Local page at ...-->" naming the request key; empty for DocC pages.
  // A store page without request key is aborted.
  std::string offlinePageComment() override;
  std::optional<std::string> tryToMakeOnlineURLLocal(const std::optional<std::string>& url,
                                                     bool isStringAnchorHack) override;
  std::string makeQuorLink(const std::optional<std::string>& topicId, const std::optional<std::string>& containerId,
                           const std::optional<std::string>& requestKey, const std::optional<std::string>& language,
                           const std::optional<std::string>& hash) override;

  // The page on the vendor's online documentation site, from the page's
  // identifier URL (pages of the welcome experience live in the main tree);
  // "?language=objc" for Objective-C. Aborts without a documentation path.
  std::string onlinePageURL();

  // ---- the page (QVXcode12ViewerPage.cpp) ----
  // The inheritance tree of a list of {identifier, title} entries: the
  // entries sorted by title without regard to case, each followed by the
  // tree of the list the docset index stores for its page, one level deeper.
  // Each entry is a copy with "indentLevel". An identifier among its own
  // ancestors is not expanded again, and the tree keeps within the limits of
  // QVInheritanceTree, so stored lists that name each other still give a
  // finite tree.
  nlohmann::json fullInheritanceStartingWith(const nlohmann::json& list, int64_t indentLevel);

  // ---- sidebar (QVXcode12ViewerSidebar.cpp) ----
  // One item of the SDK list for a platform entry {name, introducedAt,
  // deprecatedAt, beta}: deprecated, beta, available from a version, or
  // available without one. Its texts are escaped; a name, or a version the
  // form needs, that is missing aborts the page.
  std::string htmlForPlatformSidebarForPlatform(const nlohmann::json& platform);
  // The list items of a relationships section {identifiers, titles,
  // indentLevels}: each identifier indented by its level, linked to its
  // reference, shown unlinked when the reference is "unresolvable", or
  // linked by the identifier under the section's title for it when the page
  // has no reference. "" for a section without identifiers.
  std::string htmlForRelationshipSection(const nlohmann::json& section);
  // Relationship items are indented by at most this many levels.
  static constexpr int64_t kMaxRelationshipIndent = QVInheritanceTree::kMaximumDepth;
  // The SDK list of the last page written ("" when it had no platforms);
  // previews show it as their availability.
  const std::string& sdkList() const { return sdkList_; }

  // ---- topic rows and previews (QVXcode12ViewerPreviews.cpp) ----
  // Whether the row of a referenced page shows the page itself: collection
  // groups, deprecated-symbols groups and symbols, except on frameworks,
  // sections and samples, and inside previews other than of groups.
  bool shouldShowPreviewForSymbol(const nlohmann::json& reference) const;
  // One row of the Topics section: the linked page's preview when it has
  // one, else the row's anchor (not inside previews), the symbol link with
  // its badges ("Online Tutorial" for the store's tutorials) and the
  // abstract. The task title is not used.
  std::string htmlForSymbol(const nlohmann::json& reference, const std::optional<std::string>& taskTitle);
  // Previews inside previews (of groups) go this many levels deep at most;
  // a row of a deeper one, or one leading to a page already being shown
  // above it, is written plainly. The real archives go two levels deep.
  static constexpr size_t kMaxPreviewNesting = 3;
  // The pages previewed above this instance, the printed page first, each
  // as pageIdentity names it; empty for the instance that prints the page.
  const std::vector<std::string>& previewChain() const { return previewChain_; }
  void setPreviewChain(std::vector<std::string> chain) { previewChain_ = std::move(chain); }
  // Which page an internal URL shows, as a text that is the same for two
  // URLs of the same page: the DocC file's full path ("." and ".." resolved)
  // or the request key.
  static std::string pageIdentity(std::string_view url);

  // ---- links and references (QVXcode12ViewerLinks.cpp) ----
  // A request key or DocC path for a link: "&amp;", "&lt;" and "&gt;" undone,
  // then "#" as "%23" and "&" as "%26"; nothing else changes.
  std::string addPercentEscapesToRequestKey(std::string_view key) const;
  // A link in store form ("quor-apple-api://load?request_key=...") in the
  // form the page's source needs; "#" and the fragment when it leads to a
  // place on the page being printed (the shared renderer's page).
  std::string adjustQuorLinkIfNeeded(std::string_view link) const;
  // The store request key an identifier stands for; "" for a place on the
  // page being printed.
  std::string requestKeyFromIdentifier(std::string_view identifier) const;
  // The page's reference record (an object) for an identifier or a path
  // under "doc://com.apple.documentation"; nullptr when there is none.
  const nlohmann::json* referenceForPath(std::string_view path) const;
  bool referenceShouldBeMonospaced(const nlohmann::json& reference);
  // The href of a referenced page, or of an outside address (HTML-escaped).
  std::string hrefForReference(const nlohmann::json& reference);
  // The link to a documentation path ("documentation/kit/thing") or, on
  // DocC pages, to a tutorial ("tutorials/kit/build").
  std::string hrefForIdentifier(std::string_view identifier) const;
  // On DocC pages: the file of a tutorial identifier ("/tutorials/...",
  // "tutorials/..." or "doc://<bundle>/tutorials/...", without fragment)
  // relative to data/documentation, without ".json": "../tutorials/" and
  // the lower-cased path, cut as QVDocCTutorialFiles::longestListedPart
  // says. nullopt for other identifiers.
  std::optional<std::string> docCTutorialPath(std::string_view identifier) const;
  // One symbol link: "<a class='symbol-name <suffix>' href='...'>...</a>",
  // showing `text` (ready HTML) when it is non-empty, else the reference's
  // declaration fragments (when wanted) or its title.
  std::string htmlLinkForReference(const nlohmann::json& reference, bool wantsPlainLink, bool wantsStrikethrough,
                                   bool wantsFragments, const std::optional<std::string>& text);
  // The symbol link followed by its Deprecated, Beta, Required and Default
  // Implementation Provided badges.
  std::string htmlLinkWithViolatorsForReference(const nlohmann::json& reference);

  // ---- nodes (QVXcode12ViewerNodes.cpp) ----
  // The HTML of any render-JSON value: an array of nodes, one node, or
  // nothing (nullptr renders ""). A text, null, number or boolean where a
  // node belongs aborts the page, and so does nesting deeper than
  // kMaxNodeDepth (a parsed page never comes near it).
  std::string renderJSONToHTML(const nlohmann::json* value);
  std::string renderJSONToHTML(const nlohmann::json& value) { return renderJSONToHTML(&value); }
  // The same, appended to `out`.
  void appendJSONToHTML(const nlohmann::json* value, std::string& out);
  static constexpr int kMaxNodeDepth = 1024;

  // ---- structure and media nodes (QVXcode12ViewerMedia.cpp) ----
  // Of an image's or video's variants: the first whose traits do not hold
  // "dark", else the first; nullptr for an empty or absent list.
  const nlohmann::json* lightImageVariantInArray(const nlohmann::json* variants) const;
  // The first variant whose traits hold "dark"; nullptr when there is none.
  const nlohmann::json* darkImageVariantInArray(const nlohmann::json* variants) const;

  // A seam for the page benchmark, which replays the reads of the renderer:
  // `observer` is told the full path of every render JSON file read from a
  // DocC archive from now on (a page previewed on several pages is read for
  // each); nullptr stops it. The program sets none.
  using DocCFileReadObserver = void (*)(const std::string& fullPath);
  static void setDocCFileReadObserver(DocCFileReadObserver observer);

  // ---- tutorials (QVDocCTutorialWriter) ----
  // This renderer's page as a tutorial is written into it; see below.
  class TutorialPage;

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
  // QVEscape::renderedText.
  std::string escapeRenderedText(std::string text) const override;
  // A value the page writes as it stands (names, titles, tokens), checked
  // as renderText checks it: only "&", "<" and ">" are escaped, so that it
  // stays text; its quotes stay as they are.
  std::string markupText(const nlohmann::json* value);

 private:
  // ---- the page (QVXcode12ViewerPage.cpp) ----
  // Everything after the request and its early exits: the inheritance tree,
  // head, breadcrumb and title, sidebar and main column, sections and the end
  // of the document.
  void writePage();
  // The request key of a store page; DocC pages have none, whatever this
  // instance rendered before.
  std::optional<std::string> pageRequestKey() const;
  std::string redirectPage();
  // The name of the docset inside the page's DocC archive (its CFBundleName
  // before the first ":"), escaped; nullopt when there is none.
  std::optional<std::string> docCDocsetName() const;
  void expandInheritance();
  void writeHead();
  void writeBreadcrumb();
  void writeTitleBlock();
  void writeSidebarAndMainColumn();
  void writeSections();
  void writeTopics();
  void writeTopicSectionHead(const nlohmann::json& section, std::optional<std::string> title);
  void writeRelationships();
  void writeSeeAlso();
  void writePageEnd();

  // ---- sidebar and main column ----
  // The page's platforms as the SDK list: a list element of items sorted by
  // name; "" when the page has no platforms.
  std::string sdkListHTML();
  void writeSidebar();
  void writeLanguages();
  void writeMainColumn();
  // The sample code download button.
  std::string sampleCodeLink(const nlohmann::json& sampleCodeDownload);

  // ---- loading ----
  // The render JSON file a DocC page's base_path and docc_file (both
  // decoded) name: under the archive's data/documentation, "." and ".."
  // resolved.
  static std::string docCFullPathFor(std::string_view basePath, std::string_view docCFile);
  // The request key of a store URL: its request_key value with "%26" and
  // "%23" decoded, nothing else.
  static std::optional<std::string> requestKeyInURL(std::string_view url);
  nlohmann::json grabDocCJSON();
  nlohmann::json grabStoreJSON();

  // ---- links ----
  // basePath as DocC links carry it.
  std::string escapedBasePath() const;
  std::string adjustDocCLink(std::string_view link) const;
  std::string adjustStoreLink(std::string_view link) const;
  // An outside address for an href: "#" for a scripting URL, else the
  // address HTML-escaped (aborts when there is none).
  std::string outsideURL(const nlohmann::json* url);

  // ---- nodes ----
  using NodeHandler = void (QVXcode12Viewer::*)(const nlohmann::json& node, std::string& out);
  // The handler of a node type name; nullptr for names without one.
  static NodeHandler handlerForNodeType(std::string_view typeName);
  void renderNothing(const nlohmann::json& node, std::string& out);
  // ---- structure and media nodes (QVXcode12ViewerMedia.cpp) ----
  // The variant a reference's medium is shown in: on dark pages its dark
  // variant when it has one, else its light one.
  const nlohmann::json* imageVariant(const nlohmann::json& reference) const;
  // `name`, or the first "<name>-2", "<name>-3"... not given on the page.
  std::string uniqueFigureID(std::string name);
  // The page's reference record under an identifier exactly as written;
  // nullptr when there is none.
  const nlohmann::json* pageReference(const nlohmann::json* identifier) const;
  // On DocC pages: the image a url names inside the page's archive, as a
  // data URI; nullopt otherwise.
  std::optional<std::string> docCImageDataURI(const nlohmann::json* url) const;
  // The caption of a table or code listing: with both a title and an
  // abstract in its metadata, the title (escaped, required) and the
  // abstract's nodes.
  void appendTitledCaption(const nlohmann::json* metadata, std::string& out);
  void renderTableNode(const nlohmann::json& node, std::string& out);
  void renderRowNode(const nlohmann::json& node, std::string& out);
  void renderTabNavigatorNode(const nlohmann::json& node, std::string& out);
  void renderLinksNode(const nlohmann::json& node, std::string& out);
  void renderMentionsNode(const nlohmann::json& node, std::string& out);
  void renderImageNode(const nlohmann::json& node, std::string& out);
  void renderVideoNode(const nlohmann::json& node, std::string& out);
  void renderThematicBreakNode(const nlohmann::json& node, std::string& out);
  void renderSuperscriptNode(const nlohmann::json& node, std::string& out);
  void renderSubscriptNode(const nlohmann::json& node, std::string& out);
  void renderTextNode(const nlohmann::json& node, std::string& out);
  void renderReferenceNode(const nlohmann::json& node, std::string& out);
  void renderParagraphNode(const nlohmann::json& node, std::string& out);
  void renderContentNode(const nlohmann::json& node, std::string& out);
  void renderHeadingNode(const nlohmann::json& node, std::string& out);
  void renderCodeVoiceNode(const nlohmann::json& node, std::string& out);
  void renderEmphasisNode(const nlohmann::json& node, std::string& out);
  void renderStrongNode(const nlohmann::json& node, std::string& out);
  void renderLinkNode(const nlohmann::json& node, std::string& out);
  void renderAsideNode(const nlohmann::json& node, std::string& out);
  void renderTermListNode(const nlohmann::json& node, std::string& out);
  void renderUnorderedListNode(const nlohmann::json& node, std::string& out);
  void renderOrderedListNode(const nlohmann::json& node, std::string& out);
  void appendListItems(const nlohmann::json& node, std::string& out);
  // Page data shown as text where an empty or missing value is allowed:
  // "" for absent, null or empty, a number as its text, a text escaped.
  std::string escapedTextOrEmpty(const nlohmann::json* value);
  // The same for a value written as it stands (markupText).
  std::string markupTextOrEmpty(const nlohmann::json* value);

  // ---- declarations and API details (QVXcode12ViewerDeclarations.cpp) ----
  void appendToken(const nlohmann::json& node, std::string_view spanClass, std::string& out);
  void appendLinkedToken(const nlohmann::json& node, std::string_view spanClass, std::string& out);
  void renderKeywordToken(const nlohmann::json& node, std::string& out);
  void renderNumberToken(const nlohmann::json& node, std::string& out);
  void renderIdentifierToken(const nlohmann::json& node, std::string& out);
  void renderLabelToken(const nlohmann::json& node, std::string& out);
  void renderMethodToken(const nlohmann::json& node, std::string& out);
  void renderPathToken(const nlohmann::json& node, std::string& out);
  void renderBaseURLToken(const nlohmann::json& node, std::string& out);
  void renderParamNameToken(const nlohmann::json& node, std::string& out);
  void renderAttributeToken(const nlohmann::json& node, std::string& out);
  void renderTypeIdentifierToken(const nlohmann::json& node, std::string& out);
  void renderRestEndpointNode(const nlohmann::json& node, std::string& out);
  void renderDeclarationsNode(const nlohmann::json& node, std::string& out);
  void renderDeclarationNode(const nlohmann::json& node, std::string& out);
  // One declaration; `languages` is the list whose first entry names its
  // code (the declaration's own, or for another declaration its main one's).
  void appendDeclaration(const nlohmann::json& declaration, bool hasMultiple, const nlohmann::json* languages,
                         std::string& out);
  void renderParametersNode(const nlohmann::json& node, std::string& out);
  void renderParameterNode(const nlohmann::json& node, std::string& out);
  void renderPropertiesNode(const nlohmann::json& node, std::string& out);
  // The text of a property attribute by its kind ("Possible values: ...",
  // "Type: ...", "Default: ...", "Minimum: ...", "Maximum: ..."); nullopt
  // for another kind.
  std::optional<std::string> attributeLabel(const nlohmann::json& attribute);
  void renderDetailsNode(const nlohmann::json& node, std::string& out);
  void renderPossibleValuesNode(const nlohmann::json& node, std::string& out);
  void renderAttributesNode(const nlohmann::json& node, std::string& out);
  void renderDictionaryExampleNode(const nlohmann::json& node, std::string& out);
  void renderCodeListingNode(const nlohmann::json& node, std::string& out);
  // A code listing whose lines numbered (from 1) in `markedLines` are marked.
  void appendCodeListing(const nlohmann::json& node, const std::set<int64_t>& markedLines, std::string& out);

  nlohmann::json ownReference_;
  std::vector<std::string> previewChain_;
  bool previewingRefused_ = false;
  bool isCollectionGroup_ = false;
  bool isDeprecated_ = false;
  std::optional<std::string> basePath_;
  std::optional<std::string> docCFile_;
  std::optional<std::string> docCFullPath_;
  // How deep appendJSONToHTML is nested right now.
  int nodeDepth_ = 0;
  // The page's DocC docset name (escaped), for its breadcrumb and title.
  std::optional<std::string> docsetName_;
  // The page's SDK list, for the sidebar and a preview's availability.
  std::string sdkList_;
  // While a tutorial is written: the figure ids given, so that a repeated
  // image gets its own (other pages keep the image's name).
  struct FigureIDs {
    std::unordered_set<std::string> given;
    // Per name: the number its next repetition tries first.
    std::unordered_map<std::string, size_t> nextNumber;
  };
  std::optional<FigureIDs> figureIDs_;
  // The tutorial pages of the archive, listed once for its links and shared
  // with the previews (listed anew when the page is of another archive).
  mutable std::shared_ptr<const QVDocCTutorialFiles> tutorialFiles_;
};

// A tutorial or table of contents is written into the renderer's page
// through this, with the renderer's own title block, texts, nodes and code
// listings. While it lives, a figure whose image the page shows again gets
// an id of its own (other pages keep the image's name).
class QVXcode12Viewer::TutorialPage final : public QVDocCTutorialWriter::Page {
 public:
  explicit TutorialPage(QVXcode12Viewer& viewer);
  ~TutorialPage();
  TutorialPage(const TutorialPage&) = delete;
  TutorialPage& operator=(const TutorialPage&) = delete;

  const nlohmann::json& json() const override { return viewer_.json(); }
  bool isPreviewing() const override { return viewer_.isPreviewing(); }
  void appendLine(std::string_view html) override;
  void writeTitleBlock() override { viewer_.writeTitleBlock(); }
  const nlohmann::json* reference(const nlohmann::json* identifier) const override {
    return viewer_.pageReference(identifier);
  }
  std::string requiredText(const nlohmann::json* value) override { return viewer_.renderText(value); }
  std::string optionalText(const nlohmann::json* value) override { return viewer_.escapedTextOrEmpty(value); }
  void appendNodes(const nlohmann::json* value, std::string& out) override { viewer_.appendJSONToHTML(value, out); }
  void appendCodeListing(const nlohmann::json& node, const std::set<int64_t>& markedLines,
                         std::string& out) override {
    viewer_.appendCodeListing(node, markedLines, out);
  }

 private:
  QVXcode12Viewer& viewer_;
};
