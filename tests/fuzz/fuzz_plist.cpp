// Feeds arbitrary bytes, XML and binary, to the property list reader and
// checks that every answer is a value or none, never an end of the process,
// and that no key of a value read holds a NUL.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/QVPlist.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Texts are not checked: data values read as their bytes, NULs and all.
bool keysHoldNoNul(const nlohmann::json& value) {
  if (value.is_array()) {
    for (const auto& item : value) {
      if (!keysHoldNoNul(item)) return false;
    }
  }
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      if (key.find('\0') != std::string::npos || !keysHoldNoNul(item)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The same bytes as a binary list too, so that the fuzzer need not find
  // the magic first.
  for (const std::string& input : {std::string(bytes), "bplist00" + std::string(bytes)}) {
    const std::optional<nlohmann::json> value = QVPlist::parse(input);
    if (!value) continue;
    check(keysHoldNoNul(*value));
    check(!value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).empty());
  }
  return 0;
}
