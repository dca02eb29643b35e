#include "foundation/QVPlist.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <unistd.h>

#include <plist/plist.h>

#include "foundation/QVData.h"
#include "foundation/QVString.h"

namespace QVPlist {
namespace {

constexpr int kMaxDepth = 256;

// `unreadable` is set for a value no reader can take whole (a text with a
// NUL): the whole list then reads as unreadable.
nlohmann::json toJSON(plist_t node, int depth, bool& unreadable) {
  if (!node || depth > kMaxDepth) return nullptr;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return value != 0;
    }
    case PLIST_UINT: {
      uint64_t value = 0;
      plist_get_uint_val(node, &value);
      // The library keeps negative integers as their two's complement.
      return static_cast<int64_t>(value);
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return value;
    }
    case PLIST_STRING: {
      // Read with its length: the library's copying reader aborts the
      // process on a text that holds a NUL.
      uint64_t length = 0;
      const char* value = plist_get_string_ptr(node, &length);
      if (!value) return std::string();
      if (std::memchr(value, 0, length) != nullptr) unreadable = true;
      return std::string(value, length);
    }
    case PLIST_DATA: {
      char* value = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &value, &length);
      nlohmann::json result = std::string(value ? value : "", value ? length : 0);
      free(value);
      return result;
    }
    case PLIST_ARRAY: {
      nlohmann::json result = nlohmann::json::array();
      uint32_t count = plist_array_get_size(node);
      for (uint32_t i = 0; i < count; ++i) result.push_back(toJSON(plist_array_get_item(node, i), depth + 1, unreadable));
      return result;
    }
    case PLIST_DICT: {
      nlohmann::json result = nlohmann::json::object();
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      while (it) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        if (!key) break;
        result[std::string(key)] = toJSON(value, depth + 1, unreadable);
        free(key);
      }
      free(it);
      return result;
    }
    default:
      return nullptr;
  }
}

plist_t fromJSON(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::boolean: return plist_new_bool(value.get<bool>());
    case nlohmann::json::value_t::number_integer: return plist_new_uint(static_cast<uint64_t>(value.get<int64_t>()));
    case nlohmann::json::value_t::number_unsigned: return plist_new_uint(value.get<uint64_t>());
    case nlohmann::json::value_t::number_float: return plist_new_real(value.get<double>());
    case nlohmann::json::value_t::string: return plist_new_string(value.get_ref<const std::string&>().c_str());
    case nlohmann::json::value_t::array: {
      plist_t array = plist_new_array();
      for (const auto& item : value) plist_array_append_item(array, fromJSON(item));
      return array;
    }
    case nlohmann::json::value_t::object: {
      plist_t dict = plist_new_dict();
      for (const auto& [key, item] : value.items()) plist_dict_set_item(dict, key.c_str(), fromJSON(item));
      return dict;
    }
    default:
      return plist_new_string("");
  }
}

}  // namespace

namespace {

constexpr std::string_view kBinaryMagic = "bplist00";

uint64_t bigEndian(std::string_view bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Whether a text object of a binary list holds a NUL character: an ASCII
// text a 0 byte, a UTF-16 text a 0 code unit. The library takes such texts
// in (keys among them) and later aborts the process when they are read, so
// they are found here first, by the object table that every object is
// reached through. Objects this walk cannot read are left to the library,
// which refuses them in the same way.
bool binaryTextHoldsNul(std::string_view bytes) {
  constexpr size_t kTrailer = 32;
  if (bytes.size() < kBinaryMagic.size() + kTrailer) return false;
  const size_t trailer = bytes.size() - kTrailer;
  const size_t offsetWidth = static_cast<unsigned char>(bytes[trailer + 6]);
  const uint64_t objectCount = bigEndian(bytes, trailer + 8, 8);
  const uint64_t tableAt = bigEndian(bytes, trailer + 24, 8);
  if (offsetWidth < 1 || offsetWidth > 8 || tableAt > trailer ||
      objectCount > (trailer - tableAt) / offsetWidth) {
    return false;
  }
  for (uint64_t object = 0; object < objectCount; ++object) {
    const uint64_t at = bigEndian(bytes, static_cast<size_t>(tableAt + object * offsetWidth), offsetWidth);
    // Texts are read up to the end of the bytes, past where the library
    // would stop: reading more can only find more.
    if (at >= bytes.size()) continue;
    const unsigned marker = static_cast<unsigned char>(bytes[at]);
    const unsigned kind = marker >> 4;
    if (kind != 0x5 && kind != 0x6) continue;
    uint64_t count = marker & 0xF;
    size_t textAt = static_cast<size_t>(at) + 1;
    if (count == 0xF) {
      // The length follows as an integer object: marker 0x1n, 2^n bytes.
      if (textAt >= bytes.size()) continue;
      const unsigned lengthMarker = static_cast<unsigned char>(bytes[textAt]);
      const size_t width = size_t(1) << (lengthMarker & 0xF);
      if (lengthMarker >> 4 != 0x1 || width > 8 || width > bytes.size() - textAt - 1) continue;
      count = bigEndian(bytes, textAt + 1, width);
      textAt += 1 + width;
    }
    const uint64_t unit = kind == 0x6 ? 2 : 1;
    if (textAt > bytes.size() || count > (bytes.size() - textAt) / unit) continue;
    const std::string_view text = bytes.substr(textAt, static_cast<size_t>(count * unit));
    for (size_t i = 0; i < text.size(); i += unit) {
      if (text[i] == 0 && (unit == 1 || text[i + 1] == 0)) return true;
    }
  }
  return false;
}

// Whether the library could take the bytes in and still abort on them: a
// NUL in an XML list (never well-formed, and the library keeps it inside
// the text) or in a text of a binary list.
bool holdsNulText(std::string_view bytes) {
  if (bytes.starts_with(kBinaryMagic)) return binaryTextHoldsNul(bytes);
  return bytes.find('\0') != std::string_view::npos;
}

// nullptr when the bytes are not a property list. The caller frees the root.
plist_t rootFromBytes(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return nullptr;
  if (holdsNulText(bytes)) return nullptr;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  return root;
}

// The XML form of `root`, which it frees.
std::string takeXML(plist_t root) {
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root, &xml, &length);
  std::string result(xml ? xml : "", xml ? length : 0);
  plist_to_xml_free(xml);
  plist_free(root);
  return result;
}

}  // namespace

std::optional<nlohmann::json> parse(std::string_view bytes) {
  plist_t root = rootFromBytes(bytes);
  if (!root) return std::nullopt;
  bool unreadable = false;
  nlohmann::json result = toJSON(root, 0, unreadable);
  plist_free(root);
  if (unreadable) return std::nullopt;
  return result;
}

std::optional<nlohmann::json> readFile(const std::string& path) {
  std::optional<std::string> bytes = QVData::contentsOfRegularFile(path);
  if (!bytes) return std::nullopt;
  return parse(*bytes);
}

namespace {

// Text that goes into the XML as it stands but for the three escapes: UTF-8
// without control characters (which the library would write its own way).
bool isPlainText(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  return QVString::isValidUTF8(text);
}

void appendEscaped(std::string& out, std::string_view text) {
  // Runs between the escaped characters go over whole: the file is written
  // again and again with every key of the store in it.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    std::string_view replacement;
    switch (text[i]) {
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      default: continue;
    }
    out.append(text.substr(run, i - run));
    out.append(replacement);
    run = i + 1;
  }
  out.append(text.substr(run));
}

constexpr std::string_view kDictionaryHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n<dict>\n";
constexpr std::string_view kDictionaryTail = "</dict>\n</plist>\n";

// The library's XML of a dictionary of plain texts, written directly:
// through the library's document tree a large one costs more than the work
// it records. nullopt for any other value.
std::optional<std::string> textDictionaryXML(const nlohmann::json& value) {
  if (!value.is_object() || value.empty()) return std::nullopt;
  std::string entries;
  for (const auto& [key, item] : value.items()) {
    if (!item.is_string() || !appendStringEntry(entries, key, item.get_ref<const std::string&>())) return std::nullopt;
  }
  return stringDictionaryXML({entries});
}

}  // namespace

bool appendStringEntry(std::string& entries, std::string_view key, std::string_view value) {
  if (!isPlainText(key) || !isPlainText(value)) return false;
  entries += "\t<key>";
  appendEscaped(entries, key);
  entries += "</key>\n\t<string>";
  appendEscaped(entries, value);
  entries += "</string>\n";
  return true;
}

std::string stringDictionaryXML(std::initializer_list<std::string_view> entryRuns) {
  size_t size = kDictionaryHead.size() + kDictionaryTail.size();
  for (std::string_view run : entryRuns) size += run.size();
  std::string xml;
  xml.reserve(size);
  xml += kDictionaryHead;
  for (std::string_view run : entryRuns) xml += run;
  xml += kDictionaryTail;
  return xml;
}

bool writeBytesAtomically(const std::string& path, std::string_view bytes) {
  std::string temporary = path + ".tmp-" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

std::string toXML(const nlohmann::json& value) {
  if (std::optional<std::string> xml = textDictionaryXML(value)) return std::move(*xml);
  return takeXML(fromJSON(value));
}

bool writeFileAtomically(const std::string& path, const nlohmann::json& value) {
  return writeBytesAtomically(path, toXML(value));
}

bool setStringsInFileAtomically(const std::string& path,
                                const std::vector<std::pair<std::string, std::string>>& values) {
  // Edited as a property list, not through JSON, so that the other keys keep
  // their types (dates, data) exactly.
  plist_t root = nullptr;
  if (std::optional<std::string> bytes = QVData::contentsOfRegularFile(path)) root = rootFromBytes(*bytes);
  if (root && plist_get_node_type(root) != PLIST_DICT) {
    plist_free(root);
    root = nullptr;
  }
  if (!root) root = plist_new_dict();
  for (const auto& [key, value] : values) plist_dict_set_item(root, key.c_str(), plist_new_string(value.c_str()));
  return writeBytesAtomically(path, takeXML(root));
}

bool setBooleanInFileAtomically(const std::string& path, const std::string& key, bool value) {
  std::optional<std::string> bytes = QVData::contentsOfRegularFile(path);
  plist_t root = bytes ? rootFromBytes(*bytes) : nullptr;
  if (!root) return false;
  if (plist_get_node_type(root) != PLIST_DICT) {
    plist_free(root);
    return false;
  }
  plist_dict_set_item(root, key.c_str(), plist_new_bool(value ? 1 : 0));
  return writeBytesAtomically(path, takeXML(root));
}

}  // namespace QVPlist
