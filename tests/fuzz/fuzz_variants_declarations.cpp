// Page JSON from arbitrary bytes: parsing within the nesting bound, variant
// overrides of any shape, readable keys, and declaration text and shortening
// for the entry types whose shape is never checked (so nothing ends the run).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVJSON.h"

namespace {

using nlohmann::json;

void check(bool ok) {
  if (!ok) std::abort();
}

// True when some patch operation anywhere would end the run when applied.
bool holdsUnknownOperation(const json& page) {
  const json* overrides = QVJSON::find(page, "variantOverrides");
  if (!overrides || !overrides->is_array()) return false;
  for (const json& override : *overrides) {
    const json* patch = QVJSON::find(override, "patch");
    if (!patch || !patch->is_array()) continue;
    for (const json& operation : *patch) {
      if (!operation.is_object()) continue;
      const json* op = QVJSON::find(operation, "op");
      if (!op || !op->is_string() || (*op != "replace" && *op != "add")) return true;
    }
  }
  return false;
}

// No short key and no number or boolean is left anywhere.
void checkReadable(const json& value, const QVShortKeyTable& table) {
  check(!value.is_number() && !value.is_boolean());
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      check(table.count(it.key()) == 0);
      checkReadable(it.value(), table);
    }
  } else if (value.is_array()) {
    for (const json& element : value) checkReadable(element, table);
  }
}

void shorten(const std::string& text) {
  for (const char* type : {"Script", "Class"}) {
    std::string returnValue;
    const auto main = QVXcodeHelper::shortenedDeclaration(text, type, json(), true, &returnValue);
    const auto plain = QVXcodeHelper::shortenedDeclaration(text, type, json(), false, nullptr);
    check(main.has_value() == plain.has_value());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const QVXcodeHelper helper;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  shorten(bytes);
  std::optional<json> page = QVJSON::parse(bytes);
  if (!page) return 0;
  if (!holdsUnknownOperation(*page)) {
    for (const char* language : {"occ", "swift"}) {
      json patched = *page;
      QVXcodeHelper::applyVariantOverrides(patched, language);
    }
  }
  std::string type = "Method";
  shorten(QVXcodeHelper::declarationForJSON(*page, type));
  json readable = *page;
  helper.makeJSONHumanReadable(readable);
  if (readable.is_object() || readable.is_array()) checkReadable(readable, helper.encodedToHumanJSONMappings());
  return 0;
}
