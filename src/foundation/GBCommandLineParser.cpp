/*
 * Parses long command-line options against a table of registered names, reports each option or
 * positional argument to a caller's block, and stores the values for later lookup. registerOption
 * fills registeredOptions_, which parseOptionsWithArguments consults. Each parse clears and
 * refills parsedOptions_ and parsedArguments_, so the getters answer for the most recent parse
 * only. boolValue and integerValue are static text readers, and boolValue also decides a switch
 * that is given an inline value.
 */
#include "foundation/GBCommandLineParser.h"

#include <limits>

namespace {

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Index of the first character after leading white space and an optional sign.
size_t skipWhiteSpaceAndSign(std::string_view text, bool* negative) {
  size_t i = 0;
  while (i < text.size() && isWhiteSpace(text[i])) ++i;
  // Reset first, so the caller sees false when there is no sign or the text is only white space.
  if (negative) *negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (negative) *negative = text[i] == '-';
    ++i;
  }
  return i;
}

}  // namespace

void GBCommandLineParser::registerOption(const std::string& longName, GBOptionRequirement requirement) {
  registeredOptions_[longName] = requirement;
  // The twin gets the same requirement, so "--no-name" is looked up like any switch, and the parse
  // flips its reading by the prefix.
  if (requirement == GBOptionRequirement::Switch) registeredOptions_["no-" + longName] = requirement;
}

bool GBCommandLineParser::parseOptionsWithArguments(const std::vector<std::string>& arguments,
                                                    std::string_view /*commandLine*/, const GBParseBlock& block) {
  parsedOptions_.clear();
  parsedArguments_.clear();
  bool sawUnknownOption = false;

  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];

    // A lone "-" also starts with '-', so it is read as a short option with an empty name and
    // reported unknown.
    if (!argument.starts_with('-')) {
      // Option reading is over: this and every later argument are positional.
      for (; i < arguments.size(); ++i) {
        parsedArguments_.push_back(arguments[i]);
        bool stop = false;
        block(GBParseFlag::Argument, std::nullopt, GBOptionValue(arguments[i]), stop);
        // Stopping answers false even though this argument was already recorded.
        if (stop) return false;
      }
      break;
    }

    const bool isLong = argument.starts_with("--");
    std::string_view name = std::string_view(argument).substr(isLong ? 2 : 1);
    std::optional<std::string> inlineValue;
    // Splitting at the last '=' turns "--a=b=c" into the name "a=b" and the value "c".
    if (size_t equals = name.rfind('='); equals != std::string_view::npos) {
      inlineValue = std::string(name.substr(equals + 1));
      name = name.substr(0, equals);
    }

    // No short names are ever registered, so every short option is unknown.
    auto registered = isLong ? registeredOptions_.find(name) : registeredOptions_.end();
    bool stop = false;
    if (registered == registeredOptions_.end()) {
      sawUnknownOption = true;
      std::optional<GBOptionValue> reported;
      // The block gets the whole argument as the option, and only the inline text, if any, as the
      // value.
      if (inlineValue) reported = *inlineValue;
      block(GBParseFlag::UnknownOption, argument, reported, stop);
      if (stop) return false;
      // Unknown options are not stored, and the parse goes on; the false answer comes only at the
      // end.
      continue;
    }

    // For a "--no-" switch this is the twin's own key, for example "no-color", which is where its
    // value is stored.
    const std::string& longName = registered->first;
    std::optional<GBOptionValue> value;
    GBParseFlag flag = GBParseFlag::Option;
    auto takeNextArgument = [&]() -> bool {
      // The following argument is consumed by advancing i, so the loop does not read it again as
      // positional.
      if (i + 1 < arguments.size() && !arguments[i + 1].starts_with('-')) {
        value = arguments[++i];
        return true;
      }
      return false;
    };
    switch (registered->second) {
      case GBOptionRequirement::Value:
        if (inlineValue) {
          value = *inlineValue;
        } else if (!takeNextArgument()) {
          // The value stays nullopt, so the block sees MissingValue with no value and nothing is
          // stored.
          flag = GBParseFlag::MissingValue;
        }
        break;
      case GBOptionRequirement::OptionalValue:
        if (inlineValue) {
          value = *inlineValue;
        } else if (!takeNextArgument()) {
          // A bare occurrence is stored as true; a given value is stored as text.
          value = true;
        }
        break;
      case GBOptionRequirement::Switch: {
        // Example: for "--no-color=yes" the text reads true and the "--no-" prefix flips it, so
        // false is stored under "no-color".
        const bool reading = inlineValue ? boolValue(std::string_view(*inlineValue)) : true;
        value = argument.starts_with("--no-") ? !reading : reading;
        break;
      }
    }

    block(flag, longName, value, stop);
    if (stop) return false;
    // insert_or_assign makes the last occurrence win.
    if (value) parsedOptions_.insert_or_assign(longName, *value);
  }
  return !sawUnknownOption;
}

std::optional<GBOptionValue> GBCommandLineParser::valueForOption(const std::string& longName) const {
  auto found = parsedOptions_.find(longName);
  if (found == parsedOptions_.end()) return std::nullopt;
  return found->second;
}

bool GBCommandLineParser::boolValueForOption(const std::string& longName) const {
  auto found = parsedOptions_.find(longName);
  if (found == parsedOptions_.end()) return false;
  if (const bool* flag = std::get_if<bool>(&found->second)) return *flag;
  return boolValue(std::get<std::string>(found->second));
}

std::optional<std::string> GBCommandLineParser::textForOption(const std::string& longName) const {
  auto found = parsedOptions_.find(longName);
  if (found == parsedOptions_.end()) return std::nullopt;
  // A boolean value (a switch, or an optional value not given) answers nullopt here.
  if (const std::string* text = std::get_if<std::string>(&found->second)) return *text;
  return std::nullopt;
}

bool GBCommandLineParser::boolValue(std::string_view text) {
  size_t i = skipWhiteSpaceAndSign(text, nullptr);
  while (i < text.size() && text[i] == '0') ++i;
  if (i == text.size()) return false;
  const char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

int64_t GBCommandLineParser::integerValue(std::string_view text) {
  bool negative = false;
  size_t i = skipWhiteSpaceAndSign(text, &negative);
  // The magnitude is collected unsigned so that the lowest value, whose
  // magnitude is one more than the highest, is reachable too.
  const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                  : uint64_t(std::numeric_limits<int64_t>::max());
  uint64_t magnitude = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    const uint64_t digit = uint64_t(text[i] - '0');
    // Checks before multiplying so the magnitude never passes the limit. Example, positive:
    // magnitude 922337203685477580 with digit 8 exceeds (limit-8)/10 = 922337203685477579 and
    // saturates, while digit 7 reaches the limit exactly.
    if (magnitude > (limit - digit) / 10) {
      magnitude = limit;
      break;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return int64_t(magnitude);
  // Below the limit the magnitude fits int64_t, so negating it is exact; only the limit itself
  // maps to the minimum.
  return magnitude == limit ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
}
