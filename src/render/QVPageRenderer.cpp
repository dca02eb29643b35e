#include "render/QVPageRenderer.h"

#include <charconv>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVCommandLineParser.h"
#include "foundation/QVData.h"
#include "foundation/QVDictionary.h"
#include "foundation/QVHosts.h"
#include "foundation/QVPaths.h"
#include "foundation/QVPlist.h"
#include "foundation/QVRenderingError.h"
#include "foundation/QVString.h"
#include "render/QVEscape.h"

namespace QVPageURL {

std::optional<std::string> queryValue(std::string_view url, std::string_view key) {
  std::string marker(key);
  marker.push_back('=');
  size_t found = url.find(marker);
  if (found == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(found + marker.size());
  return std::string(rest.substr(0, rest.find('&')));
}

}  // namespace QVPageURL

namespace fs = std::filesystem;

namespace {

// The vendor's old documentation, installed as a docset of its own.
constexpr std::string_view kLocalDocumentationFolder =
    "/Library/Developer/Shared/Documentation/DocSets/com.apple.adc.documentation.docset/Contents/Resources/Documents";
constexpr std::string_view kOnlineContentMarker = "content/1189";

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

[[noreturn]] void abortForMissingValue() { throw QVRenderingError("missing value"); }

// A number as the platform prints it: integers in decimal, booleans as 1 or
// 0, other doubles in their shortest form that reads back the same.
std::string numberText(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>());
  return std::string(buffer, result.ptr);
}

}  // namespace

QVPageRenderer::~QVPageRenderer() = default;

std::string QVPageRenderer::pageTextForOutput(std::string page) {
  if (!QVString::isValidUTF8(page)) page = QVString::stringByReplacingMalformedUTF8(page);
  size_t at = page.find('\0');
  if (at == std::string::npos) return page;
  constexpr std::string_view kReplacementCharacter = "\uFFFD";
  std::string shown;
  shown.reserve(page.size() + 16);
  size_t run = 0;
  for (; at != std::string::npos; at = page.find('\0', run)) {
    shown.append(page, run, at - run);
    shown += kReplacementCharacter;
    run = at + 1;
  }
  shown.append(page, run);
  return shown;
}

void QVPageRenderer::appendFormat(std::string_view format, std::initializer_list<QVFormatArgument> arguments) {
  QVFormat::append(output_, format, arguments);
  output_.push_back('\n');
}

std::string QVPageRenderer::renderText(const nlohmann::json* value) {
  if (value && (value->is_number() || value->is_boolean())) return escapeRenderedText(numberText(*value));
  checkStringValueForNil(value);
  return escapeRenderedText(value->get<std::string>());
}

std::string QVPageRenderer::renderText(std::string_view text) {
  checkStringValueForNil(text);
  return escapeRenderedText(std::string(text));
}

std::string QVPageRenderer::renderText(const std::optional<std::string>& text) {
  checkStringValueForNil(text);
  return escapeRenderedText(*text);
}

void QVPageRenderer::renderText(std::nullptr_t) { abortForMissingValue(); }

std::string QVPageRenderer::renderHTML(const nlohmann::json* value) {
  checkStringValueForNil(value);
  return value->get<std::string>();
}

std::string QVPageRenderer::renderHTML(std::string_view html) {
  checkStringValueForNil(html);
  return std::string(html);
}

std::string QVPageRenderer::renderHTML(const std::optional<std::string>& html) {
  checkStringValueForNil(html);
  return *html;
}

void QVPageRenderer::checkStringValueForNil(const nlohmann::json* value) {
  if (!value || !value->is_string() || value->get_ref<const std::string&>().empty()) abortForMissingValue();
}

void QVPageRenderer::checkStringValueForNil(std::string_view text) {
  if (text.empty()) abortForMissingValue();
}

void QVPageRenderer::checkStringValueForNil(const std::optional<std::string>& text) {
  if (!text || text->empty()) abortForMissingValue();
}

namespace {

// The text of Resources/<fileName> beside the program. Every page inlines the
// same few files, and a run that renders many pages (the self-test) reads
// each once: the Resources folder does not change while the program renders.
// Entries are never removed, so the answer stays valid.
const std::optional<std::string>& cachedResource(std::string_view fileName) {
  using Files = std::map<std::string, std::optional<std::string>, std::less<>>;
  static std::mutex mutex;
  // By the program's path, which only tests change.
  static std::map<std::string, std::pair<std::string, Files>, std::less<>> folders;
  std::lock_guard lock(mutex);
  const std::string programPath = QVCommandLineParser::sharedParser().ownPath();
  auto folder = folders.find(programPath);
  if (folder == folders.end()) {
    std::string path = QVPaths::appendingPathComponent(QVPaths::deletingLastPathComponent(programPath), "Resources");
    folder = folders.emplace(programPath, std::pair(std::move(path), Files())).first;
  }
  auto& [path, files] = folder->second;
  auto found = files.find(fileName);
  if (found == files.end()) {
    found = files.emplace(std::string(fileName),
                          QVData::contentsOfRegularFile(QVPaths::appendingPathComponent(path, fileName)))
                .first;
  }
  return found->second;
}

}  // namespace

std::optional<std::string> QVPageRenderer::stringForResource(std::string_view fileName) const {
  return cachedResource(fileName);
}

std::string_view QVPageRenderer::resourceText(std::string_view fileName) const {
  const std::optional<std::string>& text = cachedResource(fileName);
  return text ? std::string_view(*text) : std::string_view();
}

std::string QVPageRenderer::description() const {
  nlohmann::json readable = QVObject::qv_deepMutableCopy(json_).value_or(json_);
  QVXcodeHelper::sharedXcodeHelper().makeJSONHumanReadable(readable);
  return QVPlist::toXML(readable);
}

const std::set<std::string>& QVPageRenderer::previewedSymbolIds() const {
  static const std::set<std::string> none;
  return none;
}

std::optional<std::string> QVPageRenderer::onlineURLMadeLocal(const std::optional<std::string>& url,
                                                              bool isStringAnchorHack, bool rewriteRedirects) {
  if (!url) return std::nullopt;
  std::string answer = *url;
  if (rewriteRedirects && QVString::hasCaseInsensitivePrefix(*url, "http") &&
      QVString::contains(*url, QVHosts::kVendorDeveloperHost) && QVString::contains(*url, "/redirect/")) {
    const size_t marker = url->find(kOnlineContentMarker);
    if (marker == std::string::npos) renderText(nullptr);
    const std::string_view rest = std::string_view(*url).substr(marker + kOnlineContentMarker.size());
    const size_t hash = rest.find('#');
    const std::string_view path = rest.substr(0, hash);
    if (std::optional<std::string> file = localDocumentationFile(path)) {
      answer = "file://" + *file;
      if (hash != std::string_view::npos && hash + 1 < rest.size()) answer += "#" + std::string(rest.substr(hash + 1));
      answer = QVEscape::fileURLInScriptAttribute(answer);
    }
  }
  if (isStringAnchorHack && answer.starts_with("file://")) {
    // Inside a single-quoted href this leaves the attribute on purpose: the
    // link goes nowhere and its click hands the file URL to the host.
    return std::string(kBridgeStart) + QVEscape::fileURLInScriptAttribute(answer) + std::string(kBridgeEnd);
  }
  return answer;
}
