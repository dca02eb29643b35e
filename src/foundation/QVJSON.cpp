#include "foundation/QVJSON.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/QVString.h"
#include "foundation/QVStringDetail.h"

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

// Appends `text` as a JSON string: quoted, escaped, "/" as "\/", and
// every byte that does not begin a well-formed UTF-8 character as U+FFFD.
void appendString(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      const QVStringDetail::Char c = QVStringDetail::decodeAt(text, i);
      if (c.value >= QVStringDetail::kMalformed) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(text.substr(i, c.bytes));
      }
      i += c.bytes;
      continue;
    }
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(hex[byte >> 4]);
          out.push_back(hex[byte & 0xF]);
        } else {
          out.push_back(static_cast<char>(byte));
        }
    }
    ++i;
  }
  out.push_back('"');
}

void appendNumber(std::string& out, double number) {
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  // Integral values print without a fraction, as the platform prints them,
  // within the range where a double still counts every integer.
  constexpr double exactLimit = 9007199254740992.0;  // 2^53
  if (number == std::trunc(number) && std::fabs(number) <= exactLimit) {
    out += std::to_string(static_cast<int64_t>(number));
    return;
  }
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
  if (error == std::errc()) out.append(buffer, end);
  else out += "null";
}

void appendIndent(std::string& out, int level) { out.append(static_cast<size_t>(level) * 2, ' '); }

void appendPretty(std::string& out, const nlohmann::json& value, int level) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      std::vector<std::pair<std::u16string, nlohmann::json::const_iterator>> members;
      members.reserve(value.size());
      for (auto it = value.cbegin(); it != value.cend(); ++it) members.emplace_back(QVString::toUTF16(it.key()), it);
      // The map orders keys by UTF-8 bytes; the platform by UTF-16 code
      // units, which differ only between characters beyond U+FFFF and
      // those from U+E000 to U+FFFF.
      std::stable_sort(members.begin(), members.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      out += "{\n";
      bool first = true;
      for (const auto& [sortKey, member] : members) {
        if (!first) out += ",\n";
        first = false;
        appendIndent(out, level + 1);
        appendString(out, member.key());
        out += " : ";
        appendPretty(out, member.value(), level + 1);
      }
      out += "\n";
      appendIndent(out, level);
      out += "}";
      return;
    }
    case nlohmann::json::value_t::array: {
      out += "[\n";
      bool first = true;
      for (const nlohmann::json& element : value) {
        if (!first) out += ",\n";
        first = false;
        appendIndent(out, level + 1);
        appendPretty(out, element, level + 1);
      }
      out += "\n";
      appendIndent(out, level);
      out += "]";
      return;
    }
    case nlohmann::json::value_t::string:
      appendString(out, value.get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case nlohmann::json::value_t::number_integer:
      out += std::to_string(value.get<int64_t>());
      return;
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(value.get<uint64_t>());
      return;
    case nlohmann::json::value_t::number_float:
      appendNumber(out, value.get<double>());
      return;
    case nlohmann::json::value_t::binary:  // never parsed from text; no JSON form
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out += "null";
      return;
  }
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

std::string prettyPrinted(const nlohmann::json& value) {
  std::string out;
  try {
    appendPretty(out, value, 0);
  } catch (const std::exception&) {
    // Only running out of memory gets here; an answer cut short is no
    // answer.
    return "null";
  }
  return out;
}

}  // namespace QVJSON
