#include "foundation/QVPlist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <vector>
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
      // Walked with an iterator: the library finds an item by its index by
      // counting from the first.
      nlohmann::json result = nlohmann::json::array();
      plist_array_iter it = nullptr;
      plist_array_new_iter(node, &it);
      while (it) {
        plist_t item = nullptr;
        plist_array_next_item(node, it, &item);
        if (!item) break;
        result.push_back(toJSON(item, depth + 1, unreadable));
      }
      free(it);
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

// Every writer of binary lists writes its integers 1, 2, 4 or 8 bytes wide.
// The library reads other widths its own way (a 9-byte offset as its last
// eight bytes, say), so the walk below could not follow what it reads.
bool isIntegerWidth(uint64_t width) { return width == 1 || width == 2 || width == 4 || width == 8; }

// A binary list's trailer, checked: integer widths the walk can follow, an
// offset table between the magic and the trailer that holds every object's
// offset, and a root among the objects.
struct BinaryLayout {
  size_t offsetWidth;
  size_t referenceWidth;
  uint64_t objectCount;
  uint64_t root;
  uint64_t tableAt;
};

std::optional<BinaryLayout> checkedLayout(std::string_view bytes) {
  constexpr size_t kTrailer = 32;
  if (bytes.size() < kBinaryMagic.size() + kTrailer) return std::nullopt;
  const size_t trailer = bytes.size() - kTrailer;
  const BinaryLayout layout{static_cast<unsigned char>(bytes[trailer + 6]),
                            static_cast<unsigned char>(bytes[trailer + 7]), bigEndian(bytes, trailer + 8, 8),
                            bigEndian(bytes, trailer + 16, 8), bigEndian(bytes, trailer + 24, 8)};
  if (!isIntegerWidth(layout.offsetWidth) || !isIntegerWidth(layout.referenceWidth) ||
      layout.tableAt < kBinaryMagic.size() || layout.tableAt >= trailer || layout.objectCount == 0 ||
      layout.objectCount > (trailer - layout.tableAt) / layout.offsetWidth || layout.root >= layout.objectCount) {
    return std::nullopt;
  }
  return layout;
}

// The kinds of objects the walk looks into: data (0x4) and ASCII and UTF-16
// texts (0x5, 0x6), whose bytes it counts, and arrays (0xA), sets (0xC) and
// dictionaries (0xD), whose references it follows. Any other kind is left
// to the library.
bool isDataKind(unsigned kind) { return kind == 0x4; }
bool isTextKind(unsigned kind) { return kind == 0x5 || kind == 0x6; }
bool isContainerKind(unsigned kind) { return kind == 0xA || kind == 0xC || kind == 0xD; }

// The head of an object with a length: its kind, its length (bytes, UTF-16
// units, or entries) and where its content begins.
struct ObjectHead {
  unsigned kind;
  uint64_t length;
  size_t contentAt;
};

// The head of the object at `at` (its marker): a length of 15 or more follows
// the marker as an integer object (marker 0x1n, 2^n bytes). nullopt when
// that integer is of another kind or width, or runs past the objects.
std::optional<ObjectHead> headAt(std::string_view objects, size_t at) {
  const unsigned marker = static_cast<unsigned char>(objects[at]);
  ObjectHead head{marker >> 4, marker & 0xF, at + 1};
  if (head.length != 0xF) return head;
  if (head.contentAt >= objects.size()) return std::nullopt;
  const unsigned lengthMarker = static_cast<unsigned char>(objects[head.contentAt]);
  const uint64_t width = uint64_t(1) << (lengthMarker & 0xF);
  if (lengthMarker >> 4 != 0x1 || !isIntegerWidth(width) || width > objects.size() - head.contentAt - 1) {
    return std::nullopt;
  }
  head.length = bigEndian(objects, head.contentAt + 1, static_cast<size_t>(width));
  head.contentAt += 1 + static_cast<size_t>(width);
  return head;
}

// Whether a text of `unit`-byte code units holds a NUL.
bool holdsNul(std::string_view text, size_t unit) {
  for (size_t i = 0; i < text.size(); i += unit) {
    if (text[i] == 0 && (unit == 1 || text[i + 1] == 0)) return true;
  }
  return false;
}

// Whether the library may be given a binary list: one walk of the objects
// reached from the root, in the order and by the rules the library reads
// them. The library takes texts holding a NUL (keys among them) and later
// aborts the process when they are read. It follows references without
// limit and copies the value of each one, so arrays that point many times
// to the next one, or to one long text, expand to more than memory holds;
// and it recurses once per level of nesting. The walk therefore refuses a
// NUL in a text, integer widths it cannot follow, nesting deeper than
// kMaxDepth, and more values, or more bytes of texts and data, than the
// budgets, counting a shared value every time it is reached. Writers share
// texts, numbers and data but never an array or a dictionary, so a list
// they made reaches at most one value per reference, each reference at
// least a byte of the file; the byte budget leaves room for a long text
// named many times.
class BinaryListWalk {
 public:
  BinaryListWalk(std::string_view bytes, const BinaryLayout& layout)
      : bytes_(bytes),
        layout_(layout),
        // Objects end before the offset table, as the library requires.
        objects_(bytes.substr(0, static_cast<size_t>(layout.tableAt))),
        textChecked_(static_cast<size_t>(layout.objectCount), false),
        valueBudget_(kValueBudgetFloor + bytes.size()),
        byteBudget_(kByteBudgetFloor + kBytesPerFileByte * bytes.size()) {}

  bool reachesOnlySafeValues() {
    for (std::optional<uint64_t> index = layout_.root; index; index = nextReference()) {
      if (!valueIsSafe(*index)) return false;
    }
    return true;
  }

 private:
  static constexpr uint64_t kValueBudgetFloor = uint64_t(1) << 16;
  static constexpr uint64_t kByteBudgetFloor = uint64_t(64) << 20;
  static constexpr uint64_t kBytesPerFileByte = 32;

  // An array, a set or a dictionary whose references are being followed.
  struct Container {
    size_t referencesAt;
    uint64_t count;  // references, keys and values for a dictionary
    uint64_t next;
  };

  // The offset of object `index` when it lies among the objects.
  std::optional<size_t> offsetOf(uint64_t index) const {
    const uint64_t at = bigEndian(bytes_, static_cast<size_t>(layout_.tableAt + index * layout_.offsetWidth),
                                  layout_.offsetWidth);
    if (at < kBinaryMagic.size() || at >= objects_.size()) return std::nullopt;
    return static_cast<size_t>(at);
  }

  // The next reference of the innermost container with references left,
  // closing the containers that have none; nullopt when the walk is done.
  std::optional<uint64_t> nextReference() {
    while (!open_.empty() && open_.back().next == open_.back().count) open_.pop_back();
    if (open_.empty()) return std::nullopt;
    Container& container = open_.back();
    const size_t at = container.referencesAt + static_cast<size_t>(container.next) * layout_.referenceWidth;
    ++container.next;
    return bigEndian(bytes_, at, layout_.referenceWidth);
  }

  // One value reached: an object of the list, within the value budget, whose
  // length the walk can follow, and then what its kind asks for.
  bool valueIsSafe(uint64_t index) {
    if (index >= layout_.objectCount) return false;
    if (++values_ > valueBudget_) return false;
    const std::optional<size_t> at = offsetOf(index);
    if (!at) return false;
    const unsigned kind = static_cast<unsigned char>(objects_[*at]) >> 4;
    if (!isDataKind(kind) && !isTextKind(kind) && !isContainerKind(kind)) return true;
    const std::optional<ObjectHead> head = headAt(objects_, *at);
    if (!head) return false;
    if (isContainerKind(kind)) return containerOpens(*head);
    return contentIsSafe(index, *head);
  }

  // Data or a text: its bytes lie among the objects and within the byte
  // budget, and a text holds no NUL. A text is looked through once, however
  // often it is reached; data may hold NULs.
  bool contentIsSafe(uint64_t index, const ObjectHead& head) {
    const uint64_t unit = head.kind == 0x6 ? 2 : 1;
    if (head.length > (objects_.size() - head.contentAt) / unit) return false;
    contentBytes_ += head.length * unit;
    if (contentBytes_ > byteBudget_) return false;
    if (isDataKind(head.kind) || textChecked_[static_cast<size_t>(index)]) return true;
    textChecked_[static_cast<size_t>(index)] = true;
    return !holdsNul(objects_.substr(head.contentAt, static_cast<size_t>(head.length * unit)), unit);
  }

  // A container: its references lie among the objects, and it nests no
  // deeper than kMaxDepth. One with references is walked next.
  bool containerOpens(const ObjectHead& head) {
    const size_t room = objects_.size() - head.contentAt;
    if (head.length > room / layout_.referenceWidth) return false;
    const uint64_t references = head.kind == 0xD ? 2 * head.length : head.length;
    if (references > room / layout_.referenceWidth) return false;
    if (references == 0) return true;
    if (open_.size() == static_cast<size_t>(kMaxDepth)) return false;
    open_.push_back({head.contentAt, references, 0});
    return true;
  }

  std::string_view bytes_;
  BinaryLayout layout_;
  std::string_view objects_;
  std::vector<bool> textChecked_;
  uint64_t valueBudget_;
  uint64_t byteBudget_;
  uint64_t values_ = 0;
  uint64_t contentBytes_ = 0;
  std::vector<Container> open_;
};

bool binaryListIsSafe(std::string_view bytes) {
  const std::optional<BinaryLayout> layout = checkedLayout(bytes);
  return layout && BinaryListWalk(bytes, *layout).reachesOnlySafeValues();
}

// The XML scan below skips what the library's reader skips (comments,
// character data, declarations, processing instructions, and double-quoted
// runs inside tags and declarations), so it never finds less nesting than
// the library would build.

// `at` moved to the first of `stops` outside double-quoted runs, or to the
// end of the text.
size_t firstOutsideQuotes(std::string_view xml, size_t at, std::string_view stops) {
  while (at < xml.size() && stops.find(xml[at]) == std::string_view::npos) {
    if (xml[at] == '"') at = std::min(xml.find('"', at + 1), xml.size());
    if (at < xml.size()) ++at;
  }
  return at;
}

// The place behind the first `end` at or after `at`, double-quoted runs
// skipped when `quoted`; nullopt when no `end` follows.
std::optional<size_t> pastEnd(std::string_view xml, size_t at, std::string_view end, bool quoted) {
  while (at < xml.size() && !xml.substr(at).starts_with(end)) {
    if (quoted && xml[at] == '"') at = std::min(xml.find('"', at + 1), xml.size());
    if (at < xml.size()) ++at;
  }
  if (at >= xml.size()) return std::nullopt;
  return at + end.size();
}

// The place behind a document type declaration whose name begins at `at`:
// behind its ">", or behind the "]>" that ends its internal subset.
std::optional<size_t> pastDocumentType(std::string_view xml, size_t at) {
  at = firstOutsideQuotes(xml, at, "[>");
  if (at >= xml.size()) return std::nullopt;
  if (xml[at] == '>') return at + 1;
  return pastEnd(xml, at, "]>", true);
}

// The place behind markup that begins "<!" or "<?" at `at` and nests
// nothing: a comment, character data, a processing instruction or a
// document type declaration. nullopt when it does not end, and for other
// markup of that kind, which the library refuses.
std::optional<size_t> pastMarkupThatDoesNotNest(std::string_view xml, size_t at) {
  const std::string_view rest = xml.substr(at);
  if (rest.starts_with("<!--")) return pastEnd(xml, at + 4, "-->", false);
  if (rest.starts_with("<![CDATA[")) return pastEnd(xml, at + 9, "]]>", false);
  if (rest.starts_with("<?")) return pastEnd(xml, at + 2, "?>", true);
  if (rest.starts_with("<!DOCTYPE")) return pastDocumentType(xml, at + 9);
  return std::nullopt;
}

// A start tag: the place behind its ">", and whether it closes its element
// itself ("/>").
struct StartTag {
  size_t end;
  bool closesItself;
};

// The start tag that begins at `at`: its name ends at white space or a
// bracket, and the tag at the first ">" outside double quotes. nullopt when
// a "<" or the end of the text comes first.
std::optional<StartTag> startTagAt(std::string_view xml, size_t at) {
  size_t close = xml.find_first_of(" \r\n\t<>", at + 1);
  if (close == std::string_view::npos) return std::nullopt;
  if (xml[close] != '>') close = firstOutsideQuotes(xml, close, "<>");
  if (close >= xml.size() || xml[close] != '>') return std::nullopt;
  return StartTag{close + 1, xml[close - 1] == '/'};
}

// Whether the elements of an XML list nest no deeper than `limit`, found
// without reading it: the library reads a list of any depth but frees and
// writes it by recursion. Every element that is not closed in its own tag
// counts. What the library's reader would refuse outright is answered as
// too deep.
bool xmlNestingWithin(std::string_view xml, size_t limit) {
  size_t depth = 0;
  for (size_t at = xml.find('<'); at != std::string_view::npos;) {
    const std::string_view rest = xml.substr(at);
    size_t next = 0;
    if (rest.starts_with("</")) {
      if (depth > 0) --depth;
      next = at + 1;
    } else if (rest.starts_with("<!") || rest.starts_with("<?")) {
      const std::optional<size_t> past = pastMarkupThatDoesNotNest(xml, at);
      if (!past) return false;
      next = *past;
    } else {
      const std::optional<StartTag> tag = startTagAt(xml, at);
      if (!tag || (!tag->closesItself && ++depth > limit)) return false;
      next = tag->end;
    }
    at = xml.find('<', next);
  }
  return true;
}

// Whether the library could take the bytes in and still abort on them, or
// spend more than their size on them: a NUL in an XML list (never
// well-formed, and the library keeps it inside the text), nesting deeper
// than any list is written, and whatever the walk of a binary list refuses.
bool libraryMayRead(std::string_view bytes) {
  if (bytes.starts_with(kBinaryMagic)) return binaryListIsSafe(bytes);
  // The plist element and a text's own element come on top of the nesting
  // of arrays and dictionaries.
  return bytes.find('\0') == std::string_view::npos && xmlNestingWithin(bytes, kMaxDepth + 2);
}

// nullptr when the bytes are not a property list. The caller frees the root.
plist_t rootFromBytes(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return nullptr;
  if (!libraryMayRead(bytes)) return nullptr;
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
  std::optional<std::string> bytes = QVData::contentsOfRegularFile(path, kMaxFileBytes).bytes;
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
