#pragma once
// The classic renderer: one page of a store older than Xcode 12 (short-key
// page JSON with content XML) as HTML. Its shared instance answers with the
// render-node renderer once one is attached, so every caller reaches the
// active renderer through sharedViewer().
//
// Each concern has a source file of its own: QVViewer.cpp (shared instance,
// page comments, the frame of htmlOutput and previewHTMLOutput),
// QVViewerRequest.cpp (the request: grabJSON and the walks over its page
// JSON), QVViewerLinks.cpp (where links point), QVViewerContentXML.cpp (the
// markup of prose and display names as HTML), QVViewerReferences.cpp (the
// references and declaration tokens inside that markup),
// QVViewerIndexPage.cpp and QVViewerSymbolPage.cpp (the page writers: the
// index page, and the frame of symbol pages), QVViewerMainColumn.cpp (the
// main column of a page, which previews show too) and QVViewerSections.cpp
// (the sections below it).
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/QVXML.h"
#include "render/QVPageRenderer.h"

// A content value rewritten as HTML: the tree with the document that owns
// it. `root` is empty when the rewriting removed the root element itself
// (a reference without a record, a "See"): the content vanished. Appending
// `root` to an element of another document copies it there.
struct QVContentXMLTree {
  QVXMLDocument document;
  QVXMLElement root;
};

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
  // The page, an error page, "" (script and data pages while testing or
  // dumping) or the bare text of a page without languages. Never throws:
  // every failure inside becomes the error page.
  std::string htmlOutput() override;
  // The fragment shown inside a symbol row. Has no handler of its own: a
  // failure ends the enclosing page.
  std::string previewHTMLOutput() override;
  // The page JSON that `url` names (an object), or a text beginning
  // "Error: " in its place. Reads `url` (and rewrites it for index pages);
  // sets desiredLanguage, requestKey and references. Throws QVRenderingError
  // for a request key too short to tell its language from.
  nlohmann::json grabJSON() override;
  std::unique_ptr<QVPageRenderer> newInstance() const override;
  std::string errorHTMLOutputWithString(std::string_view message) const override;
  // "<!--Online page at https://.../documentation/<path>-->": the path is
  // the page's first reference path ("pt"), else its identifier after
  // "com.apple.documentation/", "reference" for the index pages. Throws
  // QVRenderingError when a page has neither.
  std::string onlinePageComment() override;
  // "<!--Local page at apple-reference-documentation://<request key>-->", or
  // for the index pages the online comment saying "Local page at".
  std::string offlinePageComment() override;
  // Links into the vendor's old online documentation ("/redirect/" URLs)
  // point at the local copy of that documentation under the home folder
  // when the file is there; with `isStringAnchorHack` a file URL becomes the
  // href text that hands it to the host's script bridge.
  std::optional<std::string> tryToMakeOnlineURLLocal(const std::optional<std::string>& url,
                                                     bool isStringAnchorHack) override;
  // The href of a symbol: in-page ("#quor_<id>") when it is previewed on the
  // page of sharedViewer(), else by request key, else by topic id (and the
  // container's page when there is one).
  std::string makeQuorLink(const std::optional<std::string>& topicId, const std::optional<std::string>& containerId,
                           const std::optional<std::string>& requestKey, const std::optional<std::string>& language,
                           const std::optional<std::string>& hash) override;
  const std::set<std::string>& previewedSymbolIds() const override { return previewedSymbolIds_; }

  // ---- links ----
  // An internal link as the self-test and the docset export write it: the
  // page's file name ("<request key>.html" and the link's fragment, or
  // "404.html"); unchanged in normal rendering. Throws QVRenderingError for
  // a link outside the internal scheme, or one naming no key and no topic
  // id with its language.
  std::string convertQuorLinkToLocalDumpIfAppropriate(std::string_view link);

  // ---- content XML ----
  // A content value is a text, or an object holding the text ("x") and the
  // reference map of that text ("f": reference id to reference record). A
  // text beginning "<" is content XML, the store's markup of prose; any
  // other text is plain text. Every function here throws QVRenderingError
  // for a value that is not a non-empty text, for markup that ends with ">"
  // but does not parse, and for any element or attribute the rewriting does
  // not know, and for references whose records hold themselves; markup
  // beginning "<" that neither parses nor ends with ">" counts as plain
  // text.
  //
  // The content XML of a value rewritten into HTML; nullopt for plain text.
  std::optional<QVContentXMLTree> renderContentXMLToXMLElement(const nlohmann::json* value);
  std::optional<QVContentXMLTree> renderContentXMLToXMLElement(const nlohmann::json& value) {
    return renderContentXMLToXMLElement(&value);
  }
  // The HTML of a content value: the canonical text of its rewritten
  // markup (unwrap markers included: the finished page loses them), or
  // plain text as text: "<", ">" and quotes as character references, the
  // references the store wrote kept.
  std::string renderContentXML(const nlohmann::json* value);
  std::string renderContentXML(const nlohmann::json& value) { return renderContentXML(&value); }
  // Rewrites `element` and everything below it in place, each element after
  // its children; elements the rewriting creates are not rewritten again.
  // `references` is the reference map of the content value (or nullptr);
  // references missing there are looked up in references().
  void decodeContentXMLElement(QVXMLElement element, const nlohmann::json* references);
  // The display name of a symbol row (a text): its markup ("n" holding "d",
  // "i" and "l" elements) as HTML, plain text as text (as renderContentXML
  // writes it).
  std::string renderDisplayNameXML(const nlohmann::json* value);
  std::string renderDisplayNameXML(const nlohmann::json& value) { return renderDisplayNameXML(&value); }
  void decodeDisplayNameXMLElement(QVXMLElement element);

  // ---- the page JSON ----
  // Adds every entry of every "f" map in `value` to `references`; an id
  // already there keeps its first record (keys walked in the JSON type's
  // order).
  void populateReferencesFromJSON(const nlohmann::json& value);
  // Drop the See Also ids ("sa" "is") of symbol references, and the Adopted
  // By entries ("ab"), whose pages the store does not have.
  void removeInvalidSeeAlsoIDs();
  void removeInvalidAdoptedBys();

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

  // ---- texts shared by the writers ----
  // The text a topic or reference id stands for: a text as it is, a number
  // in decimal (1.0 as "1"); nullopt for anything else.
  static std::optional<std::string> decimalText(const nlohmann::json& value);
  // True for the request keys of the three index pages: "as", "ac", "aj".
  static bool isIndexPageKey(std::string_view requestKey);
  // The Xcode version the sample-code redirect is told, from the
  // CFBundleShortVersionString of Xcode's Info.plist: major * 1,000,000 +
  // minor * 1,000 + patch ("11.3.1" 11003001, "12.4" 12004000); a version of
  // one part reads as that part twice ("12" 12012000), none as 0. The sum
  // wraps around the 64-bit range instead of overflowing.
  static int64_t sampleCodeXcodeVersion(const std::optional<std::string>& shortVersion);
  // Deletes every unwrap marker tag ("<ufidkefdwid>", then "</ufidkefdwid>")
  // that content rendering left where an element was replaced by its
  // children.
  static void removeUnwrapMarkers(std::string& html);

 protected:
  // ---- page writers ----
  // Each appends its page to `output` with appendFormat; a failure throws
  // and htmlOutput answers the error page instead. They run after the
  // checks of htmlOutput: `json` is the page's object and currentLanguage
  // is set.
  // The index page of one language ("Index_Page" holds its items).
  virtual void writeIndexPage();
  // A symbol, article or sample page. Answers a text when the page must be
  // answered by that text alone, as it stands, instead of `output`.
  virtual std::optional<std::string> writeSymbolPage();
  // The body of an inline preview (QVViewerMainColumn.cpp); `json` and
  // currentLanguage are set.
  virtual void writePreview();

  // ---- parts of the symbol page (QVViewerSymbolPage.cpp) ----
  // Each appends its part; they run in this order.
  // The document head, with the style sheets inlined (linked when dumping).
  void writeSymbolPageHead();
  // The breadcrumb: the page's hierarchy paths, else its modules, else none.
  void writeBreadcrumb();
  // One list per hierarchy path (writeBreadcrumbPath), each ending with the
  // page.
  void writeHierarchyBreadcrumb(const nlohmann::json& hierarchy);
  void writeBreadcrumbPath(const nlohmann::json& path);
  // The modules in one item, then the parent's item and the page.
  void writeModuleBreadcrumb(const nlohmann::json& modules);
  // The link to a module's page: by topic, else by its reference path.
  std::string moduleLink(const nlohmann::json& module);
  void writeBreadcrumbParent(const nlohmann::json& parent);
  void writeBreadcrumbCurrentPage();
  // The page type above the page's name; sets `type`.
  void writeTitleBlock();
  // The sidebar column: languages, SDKs, framework, inheritance, conformances,
  // adopters and generic constraints. False when the page names no
  // languages: a text alone answers for such a page.
  bool writeSidebar();
  // The sidebar's sections in the order written; each writes nothing when the
  // page has nothing for it (the languages answer false then).
  bool writeSidebarLanguages();
  void writeSidebarSDKs();
  void writeSidebarFrameworks();
  void writeSidebarInheritance();
  // Conformances or adopters: `opening` and links to their pages, sorted by
  // name.
  void writeSidebarSymbolList(std::string_view opening, const nlohmann::json* list);
  void writeSidebarConstraints();
  // The main column beside the sidebar (QVViewerMainColumn.cpp), and the
  // end of the row both stand in.
  void writeMainColumn();
  // The sections below the columns (QVViewerSections.cpp): nested types,
  // topics, default implementations, relationships, see also. Each is
  // written only when it has something to show.
  void writeSections();
  // Closes the document after the script the pages highlight code with.
  void writeDocumentEnd();
  // The style sheets of a page's head: inlined from the Resources folder (an
  // unreadable file adds nothing), or linked there when dumping. Index
  // pages add their own sheet.
  std::string styleText(bool forIndexPage) const;

 private:
  // ---- content XML ----
  // Every rule takes the attributes it reads off its element: any attribute
  // left was not understood, and aborts the page.
  static void requireNoAttributesLeft(QVXMLElement element);
  // The rule of one element of content XML, its children rewritten.
  void decodeContentRule(QVXMLElement element, const nlohmann::json* references);
  // The rules that rewrite an element by itself, each taking the attributes
  // it reads. decodeRenamed gives the element a new name, and a class when
  // `className` is not empty; `ignoredAttribute` is dropped unread.
  static void decodeRenamed(QVXMLElement element, std::string_view name, std::string_view className = {},
                            std::string_view ignoredAttribute = {});
  static void decodeParagraph(QVXMLElement element);
  static void decodeLink(QVXMLElement element);
  // A deprecation summary is a warning titled "Deprecated".
  static void decodeAside(QVXMLElement element, bool isDeprecationSummary);
  static void decodeCodeLine(QVXMLElement element);
  static void decodeList(QVXMLElement element);
  static void decodeSection(QVXMLElement element);
  static void decodeListItem(QVXMLElement element);
  static void decodeTerm(QVXMLElement element);
  static void decodeCodeBlock(QVXMLElement element);
  // The reference element "tp" (QVViewerReferences.cpp).
  void decodeReferenceElement(QVXMLElement element, const nlohmann::json* references);
  void linkReference(QVXMLElement element, const std::string& id, const nlohmann::json& record, bool isSymbol,
                     bool isAnchor);
  void inlineReference(QVXMLElement element, const std::string& id, const nlohmann::json& record);
  void codeVoiceReference(QVXMLElement element, const nlohmann::json& record);

  // ---- the main column and the sections ----
  // The page's main column and a preview show the same body of a page, with
  // these differences: only the page offers the sample download, marks a
  // required member, lists possible values and leaves out a framework's
  // declaration (its import); only the preview lists availability and its
  // See Also. Their overviews nest sub-sections to different depths.
  enum class BodyPlace { Page, Preview };
  void writeColumnBody(BodyPlace place);
  // The abstract block; for the page, with the sample download and the
  // required mark.
  void writeAbstractBlock(BodyPlace place);
  // The declarations or the type details; true when they are shown (the
  // overview is then headed "Discussion").
  bool writeDeclarations(BodyPlace place);
  void writeAvailabilityConstraints();
  void writeParameters();
  void writeReturnValue();
  void writePossibleValues();
  void writeOverview(BodyPlace place, bool declarationsShown);
  // The sub-sections of an overview, depth first, from level 3 ("h3").
  void writeSubsections(const nlohmann::json* list, int level, BodyPlace place);
  void writeSampleDownload();
  void writeAvailability();
  // See Also: a section of its own below the page, or the last section of a
  // preview's column.
  void writeSeeAlso(BodyPlace place);
  // The items of See Also's list of references ("sa" "is").
  std::string seeAlsoItem(const nlohmann::json& id, BodyPlace place);
  // The sections of symbol rows; each frame is written at the first row.
  void writeNestedTypes();
  void writeTopicGroups(std::string_view listKey, std::string_view heading, bool withAbstracts);
  void writeRelationships();
  // The anchor of a section named `title` ("//quor_ref/Section/<encoded
  // title>/1", or the fixed name of Nested Types), with its table-of-contents
  // header record before the record of the row just built, while dumping.
  std::string sectionAnchor(std::string_view title, bool isNestedTypes = false);

  // A declaration token; false when `element` is none (QVViewerReferences.cpp).
  bool decodeDeclarationToken(QVXMLElement element);
  // What a reader sees of a title (a content value): the text of its
  // rewritten markup, or the plain title with its character references
  // decoded (characters markup cannot carry dropped); for titles that go
  // into the tree as text.
  std::string titleText(const nlohmann::json* title);

  QVPageRenderer* xcode12Viewer_ = nullptr;
  nlohmann::json references_ = nlohmann::json::object();
  nlohmann::json tocEntries_ = nlohmann::json::array();
  std::set<std::string> previewedSymbolIds_;
  bool isDumping_ = false;
  bool isIOS_ = false;
  // Content values being rewritten inside one another (references expand
  // titles, captions, listings and tables), and the reference records
  // being expanded: page data that refers to itself must not recurse
  // without end.
  int contentNesting_ = 0;
  std::vector<const nlohmann::json*> expandingReferences_;
};
