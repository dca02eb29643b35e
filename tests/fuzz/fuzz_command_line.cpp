// Splits the input at NUL bytes into a command line and parses it with the
// program's 20 options and report block. Whatever the arguments, the run
// either ends with exactly one of the two error lines (naming a registered
// option, or an argument as written) or yields a parse that a plain reading
// of the syntax, written here independently, agrees with value for value.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/QVEntryPoint.h"
#include "foundation/GBCommandLineParser.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

using enum GBOptionRequirement;
// The program's options as the host knows them; each switch also answers to
// its "no-" twin.
const std::map<std::string, GBOptionRequirement, std::less<>>& registered() {
  static const auto* options = [] {
    auto* table = new std::map<std::string, GBOptionRequirement, std::less<>>{
        {"best-mirror", Value},
        {"quor-build-number", Value},
        {"quor-path", Value},
        {"generate-docc-from-git", Value},
        {"input", Value},
        {"search-swift-packages", Value},
        {"versions-for-swift-package-url", Value},
        {"output", Value},
        {"url", Value},
        {"version", OptionalValue},
    };
    for (const char* name : {"check-for-update", "local-only", "generate", "generate-docc", "dump", "dump-to-html",
                             "dump-to-json", "update", "view", "test"}) {
      (*table)[name] = Switch;
      (*table)[std::string("no-") + name] = Switch;
    }
    return table;
  }();
  return *options;
}

// The reading of one command line by the rules alone.
struct Expected {
  std::optional<std::string> errorLine;
  std::map<std::string, GBOptionValue> values;
  std::vector<std::string> arguments;
};

Expected expectedParse(const std::vector<std::string>& arguments) {
  Expected result;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!argument.starts_with('-')) {
      result.arguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
      break;
    }
    std::string name = argument.substr(argument.starts_with("--") ? 2 : 1);
    std::optional<std::string> inlineValue;
    if (const size_t equals = name.rfind('='); equals != std::string::npos) {
      inlineValue = name.substr(equals + 1);
      name.erase(equals);
    }
    const auto option = registered().find(name);
    // Short options have no table entries at all.
    if (!argument.starts_with("--") || option == registered().end()) {
      result.errorLine = "Error: Unknown command line option " + argument + "!";
      break;
    }
    GBOptionValue value;
    switch (option->second) {
      case Value:
      case OptionalValue:
        if (inlineValue) {
          value = *inlineValue;
        } else if (i + 1 < arguments.size() && !arguments[i + 1].starts_with('-')) {
          value = arguments[++i];
        } else if (option->second == Value) {
          result.errorLine = "Error: Missing value for command line option " + name + "!";
          return result;
        } else {
          value = true;
        }
        break;
      case Switch: {
        const bool reading = inlineValue ? GBCommandLineParser::boolValue(*inlineValue) : true;
        value = argument.starts_with("--no-") ? !reading : reading;
        break;
      }
    }
    result.values[name] = value;
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (size_t start = 0; start <= input.size() && arguments.size() < 64;) {
    const size_t end = std::min(input.find('\0', start), input.size());
    arguments.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  if (input.empty()) arguments.clear();

  GBCommandLineParser parser;
  QVEntryPoint::registerOptions(parser);
  std::optional<std::string> errorLine;
  int reports = 0;
  // The program's block ends the process at the first line; here the line
  // is kept and the parse stopped instead, which is the same for what follows.
  parser.parseOptionsWithArguments(arguments, "Vantel", [&](GBParseFlag flag, const std::optional<std::string>& option,
                                                            const std::optional<GBOptionValue>&, bool& stop) {
    ++reports;
    if (flag == GBParseFlag::Argument) check(!option);
    if (std::optional<std::string> line = QVEntryPoint::parseErrorLine(flag, option)) {
      check(!errorLine);
      errorLine = line;
      stop = true;
    }
  });

  const Expected expected = expectedParse(arguments);
  check(errorLine == expected.errorLine);
  if (errorLine) {
    check(errorLine->starts_with("Error: Missing value for command line option ") ||
          errorLine->starts_with("Error: Unknown command line option "));
    check(errorLine->ends_with("!"));
    return 0;
  }
  check(parser.arguments() == expected.arguments);
  for (const auto& [name, kind] : registered()) {
    const auto found = expected.values.find(name);
    const std::optional<GBOptionValue> value = parser.valueForOption(name);
    check(found == expected.values.end() ? !value : value == found->second);
    const bool reading = !value ? false
                         : std::holds_alternative<bool>(*value)
                             ? std::get<bool>(*value)
                             : GBCommandLineParser::boolValue(std::get<std::string>(*value));
    check(parser.boolValueForOption(name) == reading);
    if (kind == Switch && value) check(std::holds_alternative<bool>(*value));
    if (kind == Value && value) check(std::holds_alternative<std::string>(*value));
  }
  return 0;
}
