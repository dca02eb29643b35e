#include "foundation/QVJSON.h"

#include <cstring>

namespace {

// True when some container opens more than maximumDepth levels deep. Brackets
// inside strings do not count. Exact for every text that parses; for one
// that does not, the answer does not matter.
bool nestsTooDeeply(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  int depth = 0;
  while (p < end) {
    switch (*p++) {
      case '"':
        // Skip to the closing quote, stepping over escapes.
        for (;;) {
          const void* quote = std::memchr(p, '"', static_cast<size_t>(end - p));
          if (quote == nullptr) return false;
          const char* q = static_cast<const char*>(quote);
          size_t backslashes = 0;
          while (q - backslashes > p && q[-1 - static_cast<std::ptrdiff_t>(backslashes)] == '\\') ++backslashes;
          p = q + 1;
          if (backslashes % 2 == 0) break;
        }
        break;
      case '[':
      case '{':
        if (++depth > QVJSON::maximumDepth) return true;
        break;
      case ']':
      case '}':
        --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

namespace QVJSON {

std::optional<nlohmann::json> parse(std::string_view bytes) {
  // The parser takes a NUL byte for the end of the text, so "[1]\0junk"
  // would read as [1]; no JSON text holds one.
  if (bytes.find('\0') != std::string_view::npos || nestsTooDeeply(bytes)) return std::nullopt;
  try {
    nlohmann::json value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

const nlohmann::json* find(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

nlohmann::json* find(nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

}  // namespace QVJSON
