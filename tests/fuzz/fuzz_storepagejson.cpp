// The store indexer's page reader on arbitrary bytes: it accepts exactly the
// texts the whole-page parser accepts, gives the same value for anything but
// a page object, and of a page object keeps every member the index reads.
#include <cstdlib>
#include <string_view>

#include "docset/QVStorePageJSON.h"
#include "foundation/QVJSON.h"

using nlohmann::json;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto whole = QVJSON::parse(text);
  const auto read = QVStorePageJSON::parse(text);
  check(whole.has_value() == read.has_value());
  if (!whole) return 0;
  if (!whole->is_object()) {
    check(*whole == *read);
    return 0;
  }
  for (const char* key : {"identifier", "kind", "t", "l", "k", "rg", "r", "pa", "hi", "pt", "d", "in", "u",
                          "hierarchy", "variants", "relationshipsSections"}) {
    const json* expected = QVJSON::find(*whole, key);
    const json* actual = QVJSON::find(*read, key);
    check((expected == nullptr) == (actual == nullptr));
    if (expected != nullptr) check(*expected == *actual);
  }
  return 0;
}
