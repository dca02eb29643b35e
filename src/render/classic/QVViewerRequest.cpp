// The request: which page an internal URL names, its page JSON, and the walks
// the page writers run over that JSON (references, pruned See Also and
// Adopted By lists).
#include <algorithm>
#include <array>
#include <unordered_map>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVHTML.h"
#include "foundation/QVJSON.h"
#include "foundation/QVRenderingError.h"
#include "foundation/QVString.h"
#include "render/classic/QVViewer.h"
#include "render/classic/QVViewerPageData.h"

namespace {

using JSON = nlohmann::json;

// When grabJSON cannot produce a page object, it returns these texts as a JSON string.
constexpr std::string_view kNoRequestKey = "Error: 404 Not Found. Request key does not exist in Xcode's database.";
constexpr std::string_view kNoMetadata =
    "Error: 404 Not Found. Metadata does not exist in Xcode's database. Try to reinstall the Apple API Reference "
    "docset from Preferences > Downloads.";
constexpr std::string_view kUnknownMetadata = "Error: Unknown error while processing metadata.";

// Index requests are rewritten to these fixed keys. "as" and "ac" are also the keys that grabJSON
// wraps as index pages.
constexpr std::string_view kSwiftIndexURL = "quor-apple-api://load?request_key=as&language=swift";
constexpr std::string_view kOccIndexURL = "quor-apple-api://load?request_key=ac&language=occ";

// Treats a missing text and an empty one alike.
bool isEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }

// The language code a request key's second character stands for agrees
// with `language`. The key must have that character.
bool keyAgreesWithLanguage(const std::string& requestKey, const std::string& language) {
  // The second UTF-16 unit is checked. Keys shorter than 2 units throw. Only "occ" with 'c' and
  // "swift" with 's' agree, so any other language never agrees; for example, key "ac" with "swift"
  // gives false.
  const std::u16string key = QVString::toUTF16(requestKey);
  if (key.size() < 2) throw QVRenderingError("request key too short to tell its language");
  return (language == "occ" && key[1] == u'c') || (language == "swift" && key[1] == u's');
}

// Every element of every "cs" array at "at" -> "g" -> each "vl", in order.
JSON genericConstraints(const JSON& page) {
  // For example, "g" = [{"vl":{"cs":[a,b]}},{"vl":{}},{"vl":{"cs":[c]}}] gives [a,b,c]. If "g" is
  // not an array, the result is empty.
  JSON constraints = JSON::array();
  const JSON* attributes = QVJSON::find(page, "at");
  const JSON* generics = attributes ? QVJSON::find(*attributes, "g") : nullptr;
  if (!generics || !generics->is_array()) return constraints;
  for (const JSON& generic : *generics) {
    const JSON* value = QVJSON::find(generic, "vl");
    const JSON* list = value ? QVJSON::find(*value, "cs") : nullptr;
    if (!list || !list->is_array()) continue;
    for (const JSON& constraint : *list) constraints.push_back(constraint);
  }
  return constraints;
}

// Removes every element equal to `value`.
void removeEqual(JSON& array, const JSON& value) {
  // Compares whole JSON values, so every duplicate of the value goes.
  array.erase(std::remove(array.begin(), array.end(), value), array.end());
}

// The store's map row of a key. The map does not change while the program
// runs, so each key is asked once (once the map could be opened at all): a
// page asked for again costs no query.
std::optional<QVMapRow> mapRowForRequestKey(QVXcodeHelper& store, const std::string& requestKey) {
  // Rows, including rows that were not found, are cached only when the map database is open. A
  // lookup made while it could not be opened is asked again next time.
  static std::unordered_map<std::string, std::optional<QVMapRow>> rows;
  if (auto known = rows.find(requestKey); known != rows.end()) return known->second;
  std::optional<QVMapRow> row = store.mapRowForRequestKey(requestKey);
  if (store.mapDB()) rows.emplace(requestKey, row);
  return row;
}

bool hasPageForTopicId(QVXcodeHelper& store, const std::optional<std::string>& topicId) {
  // No topic id means no page.
  return topicId && store.requestKeyForTopicId(*topicId, "any").has_value();
}

}  // namespace

JSON QVViewer::grabJSON() {
  // An index request keeps only its language: "&language=occ" selects the Objective-C index, and
  // anything else selects the Swift one.
  if (QVString::contains(url(), "index_page=1")) {
    setUrl(std::string(QVString::contains(url(), "&language=occ") ? kOccIndexURL : kSwiftIndexURL));
  }
  setDesiredLanguage(QVPageURL::queryValue(url(), "language"));
  setRequestKey(QVPageURL::queryValue(url(), "request_key"));
  QVXcodeHelper& store = QVXcodeHelper::sharedXcodeHelper();

  // A key of the other language than the one asked for: its topic, when the
  // store says so, finds the page in the language asked for.
  std::optional<std::string> rememberedTopicId;
  // A key whose language differs from the one asked for is replaced through its topic, but only
  // when the map row confirms the other language. If no key is found, the original key stays.
  if (desiredLanguage() && requestKey() && !keyAgreesWithLanguage(*requestKey(), *desiredLanguage())) {
    std::optional<QVMapRow> row = mapRowForRequestKey(store, *requestKey());
    if (row && row->language != *desiredLanguage()) rememberedTopicId = row->topicId;
  }

  std::optional<std::string> topicId;
  if (isEmpty(requestKey()) || rememberedTopicId) {
    // A topic remembered from the mismatched key takes precedence over the URL's "topic_id".
    topicId = rememberedTopicId ? rememberedTopicId : QVPageURL::queryValue(url(), "topic_id");
    if (!isEmpty(topicId) && desiredLanguage()) {
      if (std::optional<std::string> key = store.requestKeyForTopicId(*topicId, *desiredLanguage())) {
        setRequestKey(std::move(key));
      }
    }
  }
  if (isEmpty(requestKey())) {
    // A URL's "usr" is used only when there is still no key, and it is percent-decoded first.
    if (std::optional<std::string> usr = QVPageURL::queryValue(url(), "usr")) {
      const std::string decoded = QVString::stringByReplacingPercentEscapes(*usr);
      if (!decoded.empty()) setRequestKey(store.requestKeyForUSR(decoded));
    }
  }
  if (isEmpty(requestKey()) && !isEmpty(topicId) && desiredLanguage()) {
    // The last resort is the same topic in the other language. Any desired language other than
    // "swift" tries "swift".
    const std::string other = *desiredLanguage() == "swift" ? "occ" : "swift";
    if (std::optional<std::string> key = store.requestKeyForTopicId(*topicId, other)) setRequestKey(std::move(key));
  }
  if (isEmpty(requestKey())) return JSON(std::string(kNoRequestKey));

  std::optional<JSON> page = store.jsonForHref(*requestKey(), std::nullopt);
  if (!page) return JSON(std::string(kNoMetadata));
  // An array stored under an index key is wrapped as {"Index_Page": array, "l": language}. The
  // language comes from the key: "as" gives swift, "ac" gives occ, and any other index key gives
  // javascript.
  if (page->is_array() && isIndexPageKey(*requestKey())) {
    JSON index = JSON::object();
    index["Index_Page"] = std::move(*page);
    index["l"] = *requestKey() == "as" ? "swift" : *requestKey() == "ac" ? "occ" : "javascript";
    page = std::move(index);
  }
  if (page->is_object()) {
    JSON constraints = genericConstraints(*page);
    if (!constraints.empty()) (*page)["Generic_Constraints"] = std::move(constraints);
    // The map is cleared before the walk so that a previous page's references do not remain.
    references() = JSON::object();
    populateReferencesFromJSON(*page);
    return std::move(*page);
  }
  // A string page is returned as it is. Any other kind of value gives the unknown-error text.
  if (page->is_string()) return std::move(*page);
  return JSON(std::string(kUnknownMetadata));
}

void QVViewer::populateReferencesFromJSON(const JSON& value) {
  if (value.is_array()) {
    for (const JSON& element : value) {
      // Only arrays and objects can hold "f" maps, so only they are descended into.
      if (element.is_structured()) populateReferencesFromJSON(element);
    }
    return;
  }
  if (!value.is_object()) return;
  JSON& known = references();
  for (auto member = value.begin(); member != value.end(); ++member) {
    if (member.key() == "f" && member->is_object()) {
      for (auto entry = member->begin(); entry != member->end(); ++entry) {
        // An object's emplace keeps an existing key, so for duplicate ids the first entry this
        // walk meets is the one that stays.
        known.emplace(entry.key(), entry.value());
      }
    }
    // "f" itself is descended into as well, so reference maps nested inside records are collected
    // too.
    if (member->is_structured()) populateReferencesFromJSON(*member);
  }
}

void QVViewer::removeInvalidSeeAlsoIDs() {
  JSON* seeAlso = QVJSON::find(json(), "sa");
  JSON* ids = seeAlso ? QVJSON::find(*seeAlso, "is") : nullptr;
  if (!ids || !ids->is_array()) return;
  const JSON* records = QVJSON::find(*seeAlso, "f");
  QVXcodeHelper& store = QVXcodeHelper::sharedXcodeHelper();
  // The loop runs over a copy because removeEqual changes the array being filtered.
  const JSON snapshot = *ids;
  for (const JSON& id : snapshot) {
    const std::optional<std::string> text = decimalText(id);
    const JSON* record = text && records ? QVJSON::find(*records, *text) : nullptr;
    const JSON* role = record ? QVJSON::find(*record, "r") : nullptr;
    // Ids without a record or a text role, and records whose role is not a symbol role, are always
    // kept.
    if (!role || !role->is_string() ||
        !QVViewerPageData::isOneOf(role->get<std::string>(), QVViewerPageData::kSeeAlsoSymbolRoles)) {
      continue;
    }
    const JSON* container = QVJSON::find(*record, "cd");
    // The topic checked is the record's container ("cd") when it has one, and otherwise the id
    // itself.
    if (!hasPageForTopicId(store, container ? decimalText(*container) : text)) removeEqual(*ids, id);
  }
}

void QVViewer::removeInvalidAdoptedBys() {
  JSON* adopters = QVJSON::find(json(), "ab");
  if (!adopters || !adopters->is_array()) return;
  QVXcodeHelper& store = QVXcodeHelper::sharedXcodeHelper();
  const JSON snapshot = *adopters;
  for (const JSON& entry : snapshot) {
    const JSON* id = QVJSON::find(entry, "i");
    // Entries whose "i" is missing or gives no decimal text are removed, like entries whose topic
    // has no page.
    if (!hasPageForTopicId(store, id ? decimalText(*id) : std::nullopt)) removeEqual(*adopters, entry);
  }
}
