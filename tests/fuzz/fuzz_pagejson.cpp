// Page JSON on arbitrary bytes: the first line is a DocC path, the rest a
// JSON text. Parsing agrees with the plain parser up to the nesting bound,
// and the accessors and path edits never crash and keep their promises.
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/QVDictionary.h"
#include "foundation/QVJSON.h"

using nlohmann::json;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

size_t depth(const json& value) {
  size_t deepest = 0;
  std::vector<std::pair<const json*, size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [node, level] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    deepest = std::max(deepest, level + 1);
    for (const json& child : *node) pending.push_back({&child, level + 1});
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string path = newline == std::string::npos ? std::string() : input.substr(0, newline);
  const std::string text = newline == std::string::npos ? input : input.substr(newline + 1);

  auto parsed = QVJSON::parse(text);
  // The plain parser stops at a NUL byte as if the text ended there.
  const bool hasNul = text.find('\0') != std::string::npos;
  json reference = json::parse(text, nullptr, false);
  check(parsed.has_value() ==
        (!hasNul && !reference.is_discarded() && depth(reference) <= QVJSON::maximumDepth));
  if (!parsed) return 0;
  json& page = *parsed;

  QVDictionary::apple_language(page);
  QVDictionary::apple_title(page);
  if (auto languages = QVDictionary::apple_languages(page); languages && languages->is_array()) {
    for (const json& language : *languages) {
      if (language.is_string()) QVDictionary::pathsForLanguageVariant(page, language.get<std::string>());
    }
  }
  check(QVDictionary::xcode12Inheritance(page).is_array());

  const json* before = QVDictionary::valueForDocCPath(page, path);
  const bool existed = before != nullptr;
  json replaced = page;
  QVDictionary::setObject(replaced, "value", path);
  const json* after = QVDictionary::valueForDocCPath(replaced, path);
  if (existed) check(after != nullptr && *after == "value");

  json added = page;
  QVDictionary::addObject(added, 7, path);
  if (existed && before->is_array()) {
    const json* grown = QVDictionary::valueForDocCPath(added, path);
    check(grown != nullptr && grown->is_array() && grown->size() == before->size() + 1 && grown->back() == 7);
  }
  if (existed && before->is_object()) {
    // An object is never replaced by an array.
    const json* kept = QVDictionary::valueForDocCPath(added, path);
    check(kept != nullptr && kept->is_object());
  }
  return 0;
}
