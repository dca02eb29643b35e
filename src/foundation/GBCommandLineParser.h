#pragma once
// The command-line parser. Long options only ("--name", "--name=value",
// "--name value"); a switch also answers to "--no-name". The host relies on
// this exact syntax, so the rules below are deliberate, quirks included:
// - the name is split from an inline value at the LAST "=", so a URL with a
//   query cannot be given inline and must follow as the next argument;
// - a separate value must not begin with "-" (give such a value inline);
// - the first argument that does not begin with "-" ends option reading:
//   it and everything after it are positional arguments.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

enum class GBOptionRequirement {
  Value = 0,          // a value is required
  OptionalValue = 1,  // a value may follow; without one the option reads as YES
  Switch = 2,         // no value: a boolean, with a "no-" twin
};

// What the parser reports to its block, one call per option or argument.
enum class GBParseFlag {
  Option = 0,
  Argument = 1,         // a positional argument (option is nullopt)
  NotSupported = 2,     // an option outside the current group; never reported, there are no groups
  MissingValue = 3,
  UnknownOption = 4,    // option is the argument exactly as written
};

// A text, or a boolean for switches and for an optional value not given.
using GBOptionValue = std::variant<std::string, bool>;

using GBParseBlock = std::function<void(GBParseFlag flag, const std::optional<std::string>& option,
                                        const std::optional<GBOptionValue>& value, bool& stop)>;

class GBCommandLineParser {
 public:
  virtual ~GBCommandLineParser() = default;

  // Registers a long option; a switch registers its "no-" twin as well.
  void registerOption(const std::string& longName, GBOptionRequirement requirement);

  // Reads `arguments` (without argument 0), calling `block` for every option
  // and positional argument. Earlier results are cleared first. Answers false
  // when an unknown option was met or the block asked to stop.
  bool parseOptionsWithArguments(const std::vector<std::string>& arguments, std::string_view commandLine,
                                 const GBParseBlock& block);

  // The parsed value (the last occurrence wins), nullopt when not given. The
  // "no-" form of a switch is kept under its own name.
  std::optional<GBOptionValue> valueForOption(const std::string& longName) const;
  // The value's boolean reading: a boolean as it is, a text by boolValue(),
  // NO when absent.
  bool boolValueForOption(const std::string& longName) const;
  // The value when it is a text, else nullopt.
  std::optional<std::string> textForOption(const std::string& longName) const;

  const std::vector<std::string>& arguments() const { return parsedArguments_; }

  // Boolean reading of a text: YES when, after optional white space, a sign
  // and leading zeros, the first character is Y, y, T, t or a digit 1 to 9.
  static bool boolValue(std::string_view text);
  // Integer reading of a text: optional white space and sign, then the leading
  // decimal digits; 0 without digits; saturates at the signed 64-bit limits.
  static int64_t integerValue(std::string_view text);

 private:
  std::map<std::string, GBOptionRequirement, std::less<>> registeredOptions_;
  std::map<std::string, GBOptionValue, std::less<>> parsedOptions_;
  std::vector<std::string> parsedArguments_;
};
