#include "foundation/QVEmbeddedImages.h"

#include <limits>
#include <unordered_map>

namespace QVEmbeddedImages {

struct PageScope::Page {
  size_t budget = 0;
  size_t used = 0;
  // Once an image did not fit, no later one is embedded, however small: past
  // its budget a page shows no more images rather than whichever still fit,
  // and nothing more is kept.
  bool spent = false;
  // Per key: the data URI, or none for an image that is not there or was
  // refused. Only images embedded once are kept, so this holds no more than
  // the budget.
  std::unordered_map<std::string, std::optional<std::string>> made;
};

namespace {

thread_local PageScope::Page* currentPage = nullptr;

// Once an image did not fit: no image more is embedded, and none is kept.
void spend(PageScope::Page& page) {
  page.spent = true;
  for (auto& entry : page.made) entry.second.reset();
}

}  // namespace

PageScope::PageScope(size_t budget) {
  if (currentPage) return;
  opened_ = std::make_unique<Page>();
  opened_->budget = budget;
  currentPage = opened_.get();
}

PageScope::~PageScope() {
  if (opened_) currentPage = nullptr;
}

std::optional<std::string> dataURI(const std::string& key, const std::function<Made(size_t room)>& make) {
  PageScope::Page* page = currentPage;
  if (!page) return make(std::numeric_limits<size_t>::max()).uri;
  auto known = page->made.find(key);
  if (known == page->made.end()) {
    // Made even past the budget: what an absent or broken image does to the
    // page (an abort, say) must not depend on where the budget ran out.
    Made made = make(page->spent ? 0 : page->budget - page->used);
    if (made.tooLarge) spend(*page);
    if (page->spent) made.uri.reset();
    known = page->made.emplace(key, std::move(made.uri)).first;
  }
  const std::optional<std::string>& uri = known->second;
  if (!uri) return std::nullopt;
  if (page->spent || uri->size() > page->budget - page->used) {
    spend(*page);
    return std::nullopt;
  }
  page->used += uri->size();
  return uri;
}

size_t bytesEmbedded() { return currentPage ? currentPage->used : 0; }

}  // namespace QVEmbeddedImages
