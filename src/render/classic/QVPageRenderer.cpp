/*
 * Gives the base page renderer the helpers its writers share: it escapes page values as text,
 * passes them as HTML, reads a file from the Resources folder beside the running program and
 * prints the page JSON readably. Each renderText and renderHTML overload runs
 * checkStringValueForNil first, so a missing or empty value ends the page with a QVRenderingError
 * before anything is written. queryValue reads one parameter out of a page URL.
 */
#include "render/classic/QVPageRenderer.h"

#include <charconv>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVCommandLineParser.h"
#include "foundation/QVData.h"
#include "foundation/QVDictionary.h"
#include "foundation/QVPaths.h"
#include "foundation/QVPlist.h"
#include "foundation/QVRenderingError.h"

namespace QVPageURL {

// Finds the first place "key=" appears and returns the text up to the next "&" or the end, so
// "a?x=1&y=2" with "y" gives "2"; no match gives nullopt.
std::optional<std::string> queryValue(std::string_view url, std::string_view key) {
  std::string marker(key);
  marker.push_back('=');
  size_t found = url.find(marker);
  if (found == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(found + marker.size());
  return std::string(rest.substr(0, rest.find('&')));
}

}  // namespace QVPageURL

namespace {

[[noreturn]] void abortPage() { throw QVRenderingError("missing value"); }

// A number as the platform prints it: integers in decimal, booleans as 1 or
// 0, other doubles in their shortest form that reads back the same.
std::string numberText(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  // Unsigned comes before signed because both tests are true for unsigned values, and reading
  // those as uint64_t keeps the digits above the int64_t range.
  if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  // The longest shortest-form double, such as "-1.7976931348623157e+308", is 24 characters, so 32
  // is enough.
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>());
  return std::string(buffer, result.ptr);
}

}  // namespace

QVPageRenderer::~QVPageRenderer() = default;

void QVPageRenderer::appendFormat(std::string_view format, std::initializer_list<QVFormatArgument> arguments) {
  QVFormat::append(output_, format, arguments);
  output_.push_back('\n');
}

std::string QVPageRenderer::renderText(const nlohmann::json* value) {
  // Numbers and booleans skip the nil check, so 0 and false render as "0" instead of ending the
  // page.
  if (value && (value->is_number() || value->is_boolean())) return escapeText(numberText(*value));
  checkStringValueForNil(value);
  return escapeText(value->get<std::string>());
}

std::string QVPageRenderer::renderText(std::string_view text) {
  checkStringValueForNil(text);
  return escapeText(std::string(text));
}

std::string QVPageRenderer::renderText(const std::optional<std::string>& text) {
  checkStringValueForNil(text);
  return escapeText(*text);
}

// Callers pass nullptr to end the page on purpose.
void QVPageRenderer::renderText(std::nullptr_t) { abortPage(); }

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
  // A value that is not a string or is empty also ends the page, not only a missing one.
  if (!value || !value->is_string() || value->get_ref<const std::string&>().empty()) abortPage();
}

void QVPageRenderer::checkStringValueForNil(std::string_view text) {
  if (text.empty()) abortPage();
}

void QVPageRenderer::checkStringValueForNil(const std::optional<std::string>& text) {
  if (!text || text->empty()) abortPage();
}

std::optional<std::string> QVPageRenderer::stringForResource(std::string_view fileName) const {
  const std::string folder =
      QVPaths::appendingPathComponent(QVPaths::deletingLastPathComponent(QVCommandLineParser::sharedParser().ownPath()),
                                      "Resources");
  return QVData::contentsOfRegularFile(QVPaths::appendingPathComponent(folder, fileName));
}

std::string QVPageRenderer::description() const {
  // Makes the page readable on a copy, so json_ itself stays unchanged.
  nlohmann::json readable = QVObject::qv_deepMutableCopy(json_).value_or(json_);
  QVXcodeHelper::sharedXcodeHelper().makeJSONHumanReadable(readable);
  return QVPlist::toXML(readable);
}

const std::set<std::string>& QVPageRenderer::previewedSymbolIds() const {
  // A static, so the returned reference stays valid for renderers that preview no symbols.
  static const std::set<std::string> none;
  return none;
}
