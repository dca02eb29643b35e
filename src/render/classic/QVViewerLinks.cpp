// Where the links of a classic page point: symbols in the internal scheme or
// on the same page, local file names for the self-test and the docset
// export, and the local copy of the vendor's old online documentation.
#include <filesystem>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVHTML.h"
#include "foundation/QVHosts.h"
#include "foundation/QVPaths.h"
#include "foundation/QVString.h"
#include "render/classic/QVViewer.h"

namespace fs = std::filesystem;

namespace {

// The vendor's old documentation, installed as a docset of its own.
constexpr std::string_view kLocalDocumentationFolder =
    "/Library/Developer/Shared/Documentation/DocSets/com.apple.adc.documentation.docset/Contents/Resources/Documents";
constexpr std::string_view kOnlineContentMarker = "content/1189";
constexpr std::string_view kBridgeStart = "#' onclick='window.quor.jsGoToURL_(\"";
constexpr std::string_view kBridgeEnd = "\"); return false;";

// A file URL ends up inside a JavaScript string inside a quoted attribute:
// quotes, backslashes, markup characters, "&" (the browser decodes entities
// in the attribute before the script sees it) and control characters are
// written as %XX, which a file URL reads the same.
std::string escapedFileURL(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(url.size());
  for (char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\'' || c == '\\' || c == '<' || c == '>' || c == '&') {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xF];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// The file at `path` inside the local documentation folder, when there is
// one. The path comes from a link in page data: one that leaves the folder
// (through "..") or holds a NUL counts as missing.
std::optional<std::string> localDocumentationFile(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  const fs::path folder = fs::path(QVPaths::homeDirectory() + std::string(kLocalDocumentationFolder)).lexically_normal();
  const fs::path file = fs::path(QVPaths::appendingPathComponent(folder.string(), path)).lexically_normal();
  const fs::path inside = file.lexically_relative(folder);
  if (inside.empty() || *inside.begin() == "..") return std::nullopt;
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  return file.string();
}

}  // namespace

std::string QVViewer::makeQuorLink(const std::optional<std::string>& topicId,
                                   const std::optional<std::string>& containerId,
                                   const std::optional<std::string>& requestKey,
                                   const std::optional<std::string>& language, const std::optional<std::string>& hash) {
  const std::string topic = topicId.value_or("");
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

std::string QVViewer::convertQuorLinkToLocalDumpIfAppropriate(std::string_view link) {
  if (!isDumping() && !isTesting()) return std::string(link);
  if (!link.starts_with(QVPageURL::kLoadPrefix)) renderText(nullptr);
  std::string_view query = link.substr(QVPageURL::kLoadPrefix.size());
  std::string fragment;
  if (size_t hash = query.find('#'); hash != std::string_view::npos) {
    if (hash + 1 < query.size()) fragment = "#" + std::string(query.substr(hash + 1));
    query = query.substr(0, hash);
  }
  std::optional<std::string> key = QVPageURL::queryValue(query, "request_key");
  if (!key || key->empty()) {
    const std::optional<std::string> topicId = QVPageURL::queryValue(query, "topic_id");
    const std::optional<std::string> language = QVPageURL::queryValue(query, "language");
    if (!topicId || topicId->empty() || !language || language->empty()) renderText(nullptr);
    QVXcodeHelper& store = QVXcodeHelper::sharedXcodeHelper();
    key = store.requestKeyForTopicId(*topicId, *language);
    if (!key) {
      const std::optional<std::string> usr = QVPageURL::queryValue(query, "usr");
      const std::string decoded = usr ? QVString::stringByReplacingPercentEscapes(*usr) : std::string();
      if (!decoded.empty()) key = store.requestKeyForUSR(decoded);
    }
    if (!key) key = store.requestKeyForTopicId(*topicId, *language == "swift" ? "occ" : "swift");
    if (!key) return "404.html";
  }
  return *key + ".html" + fragment;
}

std::optional<std::string> QVViewer::tryToMakeOnlineURLLocal(const std::optional<std::string>& url,
                                                              bool isStringAnchorHack) {
  if (!url) return std::nullopt;
  std::string answer = *url;
  if (QVString::hasCaseInsensitivePrefix(*url, "http") && QVString::contains(*url, QVHosts::kVendorDeveloperHost) &&
      QVString::contains(*url, "/redirect/") && !isDumping()) {
    const size_t marker = url->find(kOnlineContentMarker);
    if (marker == std::string::npos) renderText(nullptr);
    const std::string_view rest = std::string_view(*url).substr(marker + kOnlineContentMarker.size());
    const size_t hash = rest.find('#');
    const std::string_view path = rest.substr(0, hash);
    if (std::optional<std::string> file = localDocumentationFile(path)) {
      answer = "file://" + *file;
      if (hash != std::string_view::npos && hash + 1 < rest.size()) answer += "#" + std::string(rest.substr(hash + 1));
      answer = escapedFileURL(answer);
    }
  }
  if (isStringAnchorHack && answer.starts_with("file://")) {
    // Inside a single-quoted href this leaves the attribute on purpose: the
    // link goes nowhere and its click hands the file URL to the host.
    return std::string(kBridgeStart) + escapedFileURL(answer) + std::string(kBridgeEnd);
  }
  return answer;
}
