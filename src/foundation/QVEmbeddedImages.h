#pragma once
// The images a page embeds as data URIs, and the bound on them. A page names
// its images as often as its data likes: one image of a megabyte named by a
// thousand tutorial steps would make a page of gigabytes. So a page has a
// budget of embedded bytes, counted at every use; the image that would take
// the page past it, and every image after it, is answered as absent, and the
// page writes what it writes for a missing file. Each image is made (read and
// encoded) at most once a page, however often it is named.
//
// The page being written is the one whose outermost PageScope is open on
// this thread; pages written inside it (previews) share its budget. Outside
// any page an image is made afresh and never refused.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace QVEmbeddedImages {

// What a page may embed: more than any real documentation page holds, far
// below what would strain the host's page view.
inline constexpr size_t kPageBudget = size_t(64) << 20;

class PageScope {
 public:
  // Opens a page with `budget` bytes, unless one is open already: then this
  // scope shares it and changes nothing.
  explicit PageScope(size_t budget = kPageBudget);
  ~PageScope();
  PageScope(const PageScope&) = delete;
  PageScope& operator=(const PageScope&) = delete;

  struct Page;

 private:
  std::unique_ptr<Page> opened_;
};

// What a maker answers for an image: its data URI, or nullopt for no such
// image. An image too large for the room the maker is given may be answered
// as such without being read, so that no image costs more memory than the
// page's budget; it is refused as one that does not fit.
struct Made {
  std::optional<std::string> uri;
  bool tooLarge = false;
};

// The data URI of the image `key` names, for the page being written: what
// `make` answers, asked once a page for each key, or nullopt once the page's
// budget cannot take it. `make` is given the room the page has left (an
// image whose data URI is longer would not fit; outside any page there is no
// bound). An exception of `make` goes to the caller and nothing is kept.
std::optional<std::string> dataURI(const std::string& key, const std::function<Made(size_t room)>& make);

// The embedded bytes the page being written has taken so far; 0 outside one.
size_t bytesEmbedded();

}  // namespace QVEmbeddedImages
