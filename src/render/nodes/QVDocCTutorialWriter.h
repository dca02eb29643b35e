#pragma once
// Tutorials of DocC archives: a tutorial (kind "project") and a table of
// contents (kind "overview") keep their pages under data/tutorials, beside
// the documentation folder, and are written by QVDocCTutorialWriter into
// the render-node renderer's page frame.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

// The tutorial pages of one archive, listed once, so that a link is matched
// against the list instead of asking the file system for each part of its
// path. Only regular files inside the archive are listed, and no more than
// kMaxFiles of them: a link to a page beyond the list still names its file
// (see longestListedPart).
class QVDocCTutorialFiles {
 public:
  static constexpr size_t kMaxFiles = 10000;
  // Lists data/tutorials of the archive at `archive`; an empty path lists
  // nothing (no folder of the working directory is read).
  explicit QVDocCTutorialFiles(const std::string& archive);
  // The file of a tutorial path lower-cased as DocC names its files: the
  // longest leading part of `path`, whole parts only, that is a listed page,
  // else the path itself (a volume or chapter has no page of its own and
  // leads to its table of contents).
  std::string_view longestListedPart(std::string_view path) const;
  const std::string& archive() const { return archive_; }

 private:
  std::string archive_;
  // Paths relative to data/tutorials, without ".json".
  std::set<std::string, std::less<>> files_;
  size_t longestFile_ = 0;
};

// Writes a tutorial or table of contents: its sections in order inside the
// usual page frame, each made of the nodes the other pages use.
class QVDocCTutorialWriter {
 public:
  // What the writer uses of the page it writes into: the page's render JSON
  // and output, its references, and the renderer's writers of texts, nodes
  // (images, videos and links among them) and code listings, so that a
  // tutorial shows them as every other page does.
  class Page {
   public:
    // The page's render JSON, an object.
    virtual const nlohmann::json& json() const = 0;
    // A preview has no title block.
    virtual bool isPreviewing() const = 0;
    // Appends ready HTML and a line break to the page.
    virtual void appendLine(std::string_view html) = 0;
    // The title block of the other pages.
    virtual void writeTitleBlock() = 0;
    // The page's reference record under an identifier exactly as written;
    // nullptr when there is none.
    virtual const nlohmann::json* reference(const nlohmann::json* identifier) const = 0;
    // Page data shown as text, escaped: a required value that is missing or
    // empty aborts the page (QVRenderingError), an optional one gives "".
    virtual std::string requiredText(const nlohmann::json* value) = 0;
    virtual std::string optionalText(const nlohmann::json* value) = 0;
    // Render JSON (a node, a list of nodes, or nullptr for nothing) written
    // by the node handlers.
    virtual void appendNodes(const nlohmann::json* value, std::string& out) = 0;
    // A code listing node whose lines numbered (from 1) in `markedLines` are
    // marked; nothing for a listing without code.
    virtual void appendCodeListing(const nlohmann::json& node, const std::set<int64_t>& markedLines,
                                   std::string& out) = 0;

   protected:
    ~Page() = default;
  };

  // The code listings of a page's steps: every step shows the whole file it
  // names, so a page repeating a large file would grow without end. Past
  // this many bytes of listings (their marks of changed lines included), a
  // step names its file and says that the listing is left out. Real
  // tutorials stay far below it.
  static constexpr size_t kListingBudget = size_t(64) << 20;

  explicit QVDocCTutorialWriter(Page& page, size_t listingBudget = kListingBudget)
      : page_(page), listingBudget_(listingBudget) {}

  // Whether a DocC page is a tutorial (kind "project") or a table of
  // contents (kind "overview").
  static bool isTutorialPage(const nlohmann::json& page);
  // The page's sections in place of the sidebar, main column and the
  // sections after it.
  void writeSections();

 private:
  // The hero is the page's title block, then its content, estimated time,
  // action and picture.
  void appendHero(const nlohmann::json& hero, std::string& out);
  // A link node ("reference" or "link") as a paragraph of its own.
  void appendAction(const nlohmann::json* action, std::string& out);
  void appendTask(const nlohmann::json& task, std::string& out);
  void appendStep(const nlohmann::json& step, std::string& out);
  // The code file a step names: its name and its listing, or in place of the
  // listing a line saying it is left out once the budget cannot take it;
  // nothing for a file without code.
  void appendCodeFile(const std::string& identifier, const nlohmann::json& file, std::string& out);
  // The image or video a reference identifier names, through the node
  // handlers; nothing for an identifier without a reference.
  void appendMedia(const nlohmann::json* identifier, std::string& out);
  void appendAssessments(const nlohmann::json& section, std::string& out);
  void appendCallToAction(const nlohmann::json& section, std::string& out);
  void appendVolume(const nlohmann::json& section, std::string& out);
  void appendResources(const nlohmann::json& section, std::string& out);
  // A heading of level 2 with the page data's anchor, when it has one.
  void appendAnchoredHeading(const nlohmann::json* title, const nlohmann::json* anchor, std::string& out);
  // A node built here, written by the node handlers.
  void appendNode(const nlohmann::json& node, std::string& out) { page_.appendNodes(&node, out); }

  Page& page_;
  size_t listingBudget_;
  size_t listingBytes_ = 0;
  // Once a listing did not fit, every later one is left out too.
  bool listingsLeftOut_ = false;
  // Per code file identifier: the size of its listing, the same at every
  // step, so that past the budget a file's listing is made only once.
  std::unordered_map<std::string, size_t> listingSizes_;
};
