/*
 * Reads loosely typed render JSON values as integers, booleans or doubles, clamping numbers that
 * do not fit and reading strings through the command-line parser or a scan for a leading number; a
 * value with no such reading throws QVRenderingError. The rest are small checks and text helpers
 * that share no state: a test for scripting URL schemes, a test for an absent or empty string, a
 * demand for an object, and a one-pass replacement of every occurrence of a text.
 */
#include "render/nodes/QVNodeValues.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "foundation/GBCommandLineParser.h"
#include "foundation/QVRenderingError.h"

namespace QVNodeValues {

// A null value reads 0 and a boolean reads 1 or 0; an unsigned value above the int64 maximum, such
// as 2^64−1, is clamped to that maximum instead of wrapping to a negative number.
int64_t integerValue(const nlohmann::json* value) {
  if (!value) return 0;
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  if (value->is_number_unsigned()) {
    const uint64_t number = value->get<uint64_t>();
    return number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                               : static_cast<int64_t>(number);
  }
  if (value->is_number_integer()) return value->get<int64_t>();
  if (value->is_number_float()) {
    const double number = value->get<double>();
    if (std::isnan(number)) return 0;
    // This bound is 2^63; a double at or past it would overflow the cast, so 1e19 reads the int64
    // maximum, while values inside are truncated toward zero (2.9 reads 2, −2.9 reads −2).
    if (number >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (number <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(number);
  }
  if (value->is_string()) return GBCommandLineParser::integerValue(value->get_ref<const std::string&>());
  throw QVRenderingError("value without an integer reading");
}

bool boolValue(const nlohmann::json* value) {
  if (!value) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number_unsigned()) return value->get<uint64_t>() != 0;
  if (value->is_number_integer()) return value->get<int64_t>() != 0;
  // Any nonzero number, including a fraction such as 0.5, reads true.
  if (value->is_number_float()) return value->get<double>() != 0.0;
  if (value->is_string()) return GBCommandLineParser::boolValue(value->get_ref<const std::string&>());
  throw QVRenderingError("value without a boolean reading");
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number at the start of `text`, as the platform's text classes
// read one.
double leadingDouble(std::string_view text) {
  // Leading space and tab-through-carriage-return are skipped, then a sign, digits and an optional
  // fraction; with no digits at all ("abc", ".") the result is 0.
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const size_t start = at;
  size_t digits = 0;
  for (; at < text.size() && isDigit(text[at]); ++at) ++digits;
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && isDigit(text[at]); ++at) ++digits;
  }
  if (digits == 0) return 0;
  bool negativeExponent = false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    // The exponent is taken only when a digit follows the optional sign, so "2e" and "2e+" read 2,
    // while "2e5" reads 200000.
    size_t exponent = at + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) {
      negativeExponent = text[exponent++] == '-';
    }
    if (exponent < text.size() && isDigit(text[exponent])) {
      for (at = exponent; at < text.size() && isDigit(text[at]); ++at) {
      }
    }
  }
  double number = 0;
  // The sign was consumed above, so only the unsigned part from `start` is parsed.
  const auto [end, error] = std::from_chars(text.data() + start, text.data() + at, number);
  // Too large an exponent gives infinity and too small gives 0: "1e999" reads infinity, "1e-999"
  // reads 0.
  if (error == std::errc::result_out_of_range) {
    number = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (error != std::errc() || end != text.data() + at) {
    return 0;
  }
  return negative ? -number : number;
}

}  // namespace

double doubleValue(const nlohmann::json* value) {
  if (!value) return 0;
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  if (value->is_number()) return value->get<double>();
  if (value->is_string()) return leadingDouble(value->get_ref<const std::string&>());
  throw QVRenderingError("value without a number reading");
}

bool isScriptingURL(std::string_view url) {
  size_t at = 0;
  while (at < url.size() && static_cast<unsigned char>(url[at]) <= 0x20) ++at;
  std::string scheme;
  for (; at < url.size(); ++at) {
    const char c = url[at];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ':') break;
    const bool schemeCharacter =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!schemeCharacter || scheme.size() > 16) return false;
    scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  // Text without a colon has no scheme and is not a scripting URL.
  if (at == url.size()) return false;
  return scheme == "javascript" || scheme == "data" || scheme == "vbscript";
}

bool isAbsentOrEmpty(const nlohmann::json* value) {
  return !value || (value->is_string() && value->get_ref<const std::string&>().empty());
}

const nlohmann::json& asObject(const nlohmann::json& value) {
  if (!value.is_object()) throw QVRenderingError("an item that is not an object");
  return value;
}

void throwNotAList() { throw QVRenderingError("a list that is not an array"); }

void replaceOccurrences(std::string& text, std::string_view from, std::string_view to) {
  // An empty pattern would match at every position, so it changes nothing.
  if (from.empty()) return;
  size_t at = text.find(from);
  if (at == std::string::npos) return;
  // Built anew: replacing in place moves the rest of the text each time.
  std::string replaced;
  replaced.reserve(text.size());
  size_t run = 0;
  for (; at != std::string::npos; at = text.find(from, run)) {
    replaced.append(text, run, at - run);
    replaced += to;
    // The search resumes after the match, so matches never overlap and inserted text is never
    // searched: replacing "aa" with "b" in "aaa" gives "ba".
    run = at + from.size();
  }
  replaced.append(text, run);
  text = std::move(replaced);
}

}  // namespace QVNodeValues
