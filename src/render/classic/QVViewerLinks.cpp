// Where the links of a classic page point: symbols in the internal scheme or
// on the same page, local file names for the self-test and the docset
// export, and the local copy of the vendor's old online documentation.
#include "docstore/QVXcodeHelper.h"
#include "foundation/QVHTML.h"
#include "foundation/QVString.h"
#include "render/classic/QVViewer.h"

std::string QVViewer::makeQuorLink(const std::optional<std::string>& topicId,
                                   const std::optional<std::string>& containerId,
                                   const std::optional<std::string>& requestKey,
                                   const std::optional<std::string>& language, const std::optional<std::string>& hash) {
  const std::string topic = topicId.value_or("");
  // The previewed ids are read from the shared viewer, not from this instance.
  if (topicId && QVViewer::sharedViewer().previewedSymbolIds().contains(*topicId)) return "#quor_" + topic;
  if (requestKey) {
    return convertQuorLinkToLocalDumpIfAppropriate(
        QVFormat::format("quor-apple-api://load?request_key=%@", {*requestKey}));
  }
  std::string fragment;
  if (containerId) {
    fragment = "#" + topic;
  } else if (hash) {
    fragment = "#" + *hash;
  }
  return convertQuorLinkToLocalDumpIfAppropriate(QVFormat::format(
      "quor-apple-api://load?topic_id=%@&language=%@%@", {containerId.value_or(topic), language.value_or(""), fragment}));
}

// Outside dumping and testing the link is returned unchanged. Otherwise it becomes "<key>.html"
// plus any fragment, so a query resolving to key "K" with "#x" gives "K.html#x".
std::string QVViewer::convertQuorLinkToLocalDumpIfAppropriate(std::string_view link) {
  if (!isDumping() && !isTesting()) return std::string(link);
  if (!link.starts_with(QVPageURL::kLoadPrefix)) renderText(nullptr);
  std::string_view query = link.substr(QVPageURL::kLoadPrefix.size());
  std::string fragment;
  if (size_t hash = query.find('#'); hash != std::string_view::npos) {
    // A trailing bare "#" yields no fragment.
    if (hash + 1 < query.size()) {
      fragment = "#";
      fragment += query.substr(hash + 1);
    }
    query = query.substr(0, hash);
  }
  // A non-empty request_key skips every store lookup.
  std::optional<std::string> key = QVPageURL::queryValue(query, "request_key");
  if (!key || key->empty()) {
    const std::optional<std::string> topicId = QVPageURL::queryValue(query, "topic_id");
    const std::optional<std::string> language = QVPageURL::queryValue(query, "language");
    if (!topicId || topicId->empty() || !language || language->empty()) renderText(nullptr);
    QVXcodeHelper& store = QVXcodeHelper::sharedXcodeHelper();
    key = store.requestKeyForTopicId(*topicId, *language);
    if (!key) {
      // The usr is tried only when the topic and language lookup finds nothing.
      const std::optional<std::string> usr = QVPageURL::queryValue(query, "usr");
      const std::string decoded = usr ? QVString::stringByReplacingPercentEscapes(*usr) : std::string();
      if (!decoded.empty()) key = store.requestKeyForUSR(decoded);
    }
    // Last resort is the other language: "swift" falls back to "occ", any other language to
    // "swift".
    if (!key) key = store.requestKeyForTopicId(*topicId, *language == "swift" ? "occ" : "swift");
    if (!key) return "404.html";
  }
  return *key + ".html" + fragment;
}

// The flag is true whenever not dumping, testing included.
std::optional<std::string> QVViewer::tryToMakeOnlineURLLocal(const std::optional<std::string>& url,
                                                              bool isStringAnchorHack) {
  // The docset export keeps the online addresses.
  return onlineURLMadeLocal(url, isStringAnchorHack, !isDumping());
}
