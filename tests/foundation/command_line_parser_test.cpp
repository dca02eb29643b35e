/*
 * Checks GBCommandLineParser through a fixture that registers one Value option, one OptionalValue
 * option and two Switch options. Each test parses argument lists and compares the reports passed
 * to the callback, the stored values, the leftover positional arguments and the returned answer.
 * Reports are flattened to text by describe() so that whole sequences compare at once. Further
 * tests check that every parse clears the previous one and that the callback's stop flag ends the
 * parse. The static text readings boolValue and integerValue are checked on their own tables.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "foundation/GBCommandLineParser.h"

namespace {

// A value as text: quoted when it is a text, YES/NO for a boolean, "-" when absent.
std::string describe(const std::optional<GBOptionValue>& value) {
  // A boolean is tested first, and any other value is read as text.
  if (!value) return "-";
  if (const bool* flag = std::get_if<bool>(&*value)) return *flag ? "YES" : "NO";
  return "'" + std::get<std::string>(*value) + "'";
}

// One report as text: "<kind> <option or -> <value>".
std::string describe(GBParseFlag flag, const std::optional<std::string>& option,
                     const std::optional<GBOptionValue>& value) {
  // The kind prints as its number; as the case names show, 0 marks a stored option, 1 a positional
  // argument, 3 a missing value and 4 an unknown option.
  return std::to_string(static_cast<int>(flag)) + " " + option.value_or("-") + " " + describe(value);
}

// One table row: reports are the expected callback reports in order, stored the option values
// checked afterwards, positional the arguments left over, and answer the expected return, true
// unless the row says otherwise.
struct ParseCase {
  std::string name;
  std::vector<std::string> arguments;
  std::vector<std::string> reports;
  // Stored values afterwards, as describe() writes them ("-" for absent).
  std::vector<std::pair<std::string, std::string>> stored;
  std::vector<std::string> positional;
  bool answer = true;
};

class ParserTest : public ::testing::Test {
 protected:
  // Every test starts from the same four registrations, and a new fixture per test means no parse
  // state carries over between tests.
  ParserTest() {
    parser.registerOption("url", GBOptionRequirement::Value);
    parser.registerOption("view", GBOptionRequirement::Switch);
    parser.registerOption("version", GBOptionRequirement::OptionalValue);
    parser.registerOption("test", GBOptionRequirement::Switch);
  }
  GBCommandLineParser parser;
};

TEST_F(ParserTest, ReadsTheCommandLineSyntax) {
  // Its query holds "=", so "--url=" plus this text is split at the last "=". The name becomes
  // everything before it, which matches no registered option, and "swift" becomes the value, so
  // such a URL must come as the next argument.
  const std::string pageURL = "quor-apple-api://load?request_key=ls/x&language=swift";
  // A missing value alone (kind 3) leaves the answer true, as in "value option last is missing",
  // and every row expecting false holds an unknown-option report. Once a word that is no option
  // appears, every later argument is positional, even one beginning with "--".
  const std::vector<ParseCase> cases = {
      {"value as next argument", {"--url", pageURL}, {"0 url '" + pageURL + "'"}, {{"url", "'" + pageURL + "'"}}, {}},
      {"inline value", {"--url=abc"}, {"0 url 'abc'"}, {{"url", "'abc'"}}, {}},
      {"empty inline value counts", {"--url="}, {"0 url ''"}, {{"url", "''"}}, {}},
      {"empty next argument is a value", {"--url", ""}, {"0 url ''"}, {{"url", "''"}}, {}},
      {"URL with a query cannot be inline: split at the last =",
       {"--url=" + pageURL},
       {"4 --url=" + pageURL + " 'swift'"},
       {{"url", "-"}},
       {},
       false},
      {"value beginning with - only inline", {"--url=-x"}, {"0 url '-x'"}, {{"url", "'-x'"}}, {}},
      {"value beginning with - as next argument is missing, and is then an unknown short option",
       {"--url", "-x"},
       {"3 url -", "4 -x -"},
       {{"url", "-"}},
       {},
       false},
      {"value option last is missing", {"--view", "--url"}, {"0 view YES", "3 url -"}, {{"url", "-"}}, {}},
      {"second value wins", {"--url", "a", "--url", "b"}, {"0 url 'a'", "0 url 'b'"}, {{"url", "'b'"}}, {}},
      {"stray word ends option reading silently",
       {"--view", "stray", "--test", "--bogus"},
       {"0 view YES", "1 - 'stray'", "1 - '--test'", "1 - '--bogus'"},
       {{"view", "YES"}, {"test", "-"}},
       {"stray", "--test", "--bogus"}},
      {"single hyphen is unknown", {"-"}, {"4 - -"}, {}, {}, false},
      {"bare double hyphen is unknown", {"--"}, {"4 -- -"}, {}, {}, false},
      {"empty name with inline value is unknown", {"--=x"}, {"4 --=x 'x'"}, {}, {}, false},
      {"names are case-sensitive", {"--View"}, {"4 --View -"}, {{"view", "-"}}, {}, false},
      {"short options are unknown, shown with their hyphen", {"-v", "-url=x"}, {"4 -v -", "4 -url=x 'x'"}, {}, {}, false},
      {"negated switch is kept apart", {"--no-view"}, {"0 no-view NO"}, {{"view", "-"}, {"no-view", "NO"}}, {}},
      {"switch with inline no", {"--view=no"}, {"0 view NO"}, {{"view", "NO"}}, {}},
      {"switch with inline 1", {"--view=1"}, {"0 view YES"}, {{"view", "YES"}}, {}},
      {"switch with inline yes", {"--view=yes"}, {"0 view YES"}, {{"view", "YES"}}, {}},
      {"negated switch negates its inline reading", {"--no-view=no"}, {"0 no-view YES"}, {{"no-view", "YES"}}, {}},
      {"switch never takes the next argument",
       {"--view", "yes"},
       {"0 view YES", "1 - 'yes'"},
       {{"view", "YES"}},
       {"yes"}},
      {"optional value last is YES", {"--version"}, {"0 version YES"}, {{"version", "YES"}}, {}},
      {"optional value before an option is YES",
       {"--version", "--test"},
       {"0 version YES", "0 test YES"},
       {{"version", "YES"}, {"test", "YES"}},
       {}},
      {"optional value takes the next argument", {"--version", "0"}, {"0 version '0'"}, {{"version", "'0'"}}, {}},
      {"optional value inline", {"--version=2.1"}, {"0 version '2.1'"}, {{"version", "'2.1'"}}, {}},
      {"unknown option does not stop the parser",
       {"--bogus=1", "--view"},
       {"4 --bogus=1 '1'", "0 view YES"},
       {{"view", "YES"}, {"bogus", "-"}},
       {},
       false},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> reports;
    // The callback only records and never sets the stop flag, so each row runs over all its
    // arguments. The same parser serves every row, which relies on each parse starting afresh.
    bool answer = parser.parseOptionsWithArguments(
        c.arguments, "Vantel",
        [&](GBParseFlag flag, const std::optional<std::string>& option, const std::optional<GBOptionValue>& value,
            bool&) { reports.push_back(describe(flag, option, value)); });
    EXPECT_EQ(reports, c.reports);
    // Values are read through describe() so that an absent option compares as "-".
    for (const auto& [option, expected] : c.stored) EXPECT_EQ(describe(parser.valueForOption(option)), expected) << option;
    EXPECT_EQ(parser.arguments(), c.positional);
    EXPECT_EQ(answer, c.answer);
  }
}

TEST_F(ParserTest, EachParseStartsAfresh) {
  auto ignore = [](GBParseFlag, const std::optional<std::string>&, const std::optional<GBOptionValue>&, bool&) {};
  // The first parse stores url and leaves "word" positional, and the second must clear both.
  parser.parseOptionsWithArguments({"--url", "a", "word"}, "Vantel", ignore);
  parser.parseOptionsWithArguments({"--view"}, "Vantel", ignore);
  EXPECT_FALSE(parser.valueForOption("url"));
  EXPECT_TRUE(parser.arguments().empty());
  EXPECT_TRUE(parser.boolValueForOption("view"));
}

TEST_F(ParserTest, BooleanReadingOfOptions) {
  auto ignore = [](GBParseFlag, const std::optional<std::string>&, const std::optional<GBOptionValue>&, bool&) {};
  // version takes "no" as its text, --no-view stores NO under its own name, and --test=yes stores
  // the switch as YES.
  parser.parseOptionsWithArguments({"--version", "no", "--no-view", "--test=yes"}, "Vantel", ignore);
  EXPECT_FALSE(parser.boolValueForOption("version"));  // the text "no"
  EXPECT_FALSE(parser.boolValueForOption("view"));     // absent
  EXPECT_FALSE(parser.boolValueForOption("no-view"));  // the boolean NO
  EXPECT_TRUE(parser.boolValueForOption("test"));
  // Alone, the optional value is stored as the boolean YES, so textForOption has no text to give.
  parser.parseOptionsWithArguments({"--version"}, "Vantel", ignore);
  EXPECT_TRUE(parser.boolValueForOption("version"));   // the boolean YES
  EXPECT_EQ(parser.textForOption("version"), std::nullopt);
}

TEST_F(ParserTest, StopFlagEndsTheParseBeforeTheValueIsStored) {
  int calls = 0;
  // The callback stops on the url report, its second call, so "a" is never stored and --test is
  // never reached. The stopped parse answers false, while the view value set before the stop stays
  // stored.
  bool answer = parser.parseOptionsWithArguments(
      {"--view", "--url", "a", "--test"}, "Vantel",
      [&](GBParseFlag, const std::optional<std::string>& option, const std::optional<GBOptionValue>&, bool& stop) {
        ++calls;
        if (option == "url") stop = true;
      });
  EXPECT_FALSE(answer);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(parser.boolValueForOption("view"));
  EXPECT_FALSE(parser.valueForOption("url"));
  EXPECT_FALSE(parser.valueForOption("test"));
}

TEST(ParserReadings, BooleanReadingOfText) {
  // Leading spaces and tabs are skipped, then one optional sign. The text is true if the next
  // character is Y, y, T or t, or if the digits that follow read as nonzero. "0x1" is false
  // because reading stops at "x" after a zero, and "- 1" is false because a space after the sign
  // ends it.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"YES", true},  {"yes", true},   {"true", true},  {"T", true},       {"1", true},     {"9", true},
      {"00012", true}, {"-1", true},   {"  y", true},   {"\t+T", true},    {" -007", true}, {"no", false},
      {"NO", false},  {"0", false},    {"+0", false},   {"000", false},    {"", false},     {"0x1", false},
      {"- 1", false}, {"false", false}, {"Nope", false}, {"  ", false},    {"+", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(GBCommandLineParser::boolValue(text), expected) << "'" << text << "'";
}

TEST(ParserReadings, IntegerReadingOfTextSaturates) {
  constexpr int64_t max = std::numeric_limits<int64_t>::max();
  constexpr int64_t min = std::numeric_limits<int64_t>::min();
  // Reading skips leading whitespace, takes one optional sign and then digits up to the first
  // other character, and anything else first gives 0. Past the int64_t range the result clamps:
  // 9223372036854775808 is one above the largest value and gives max, while -9223372036854775808
  // fits exactly as min. Leading zeros never count toward overflow, so 29 digits ending in 123
  // still give 123.
  const std::vector<std::pair<std::string, int64_t>> cases = {
      {"961", 961},
      {"  961abc", 961},
      {"\n\t42", 42},
      {"-12", -12},
      {"+7", 7},
      {"0009", 9},
      {"1.5", 1},
      {"-0", 0},
      {"abc", 0},
      {"", 0},
      {"- 1", 0},
      {"+-1", 0},
      {"9223372036854775807", max},
      {"9223372036854775808", max},
      {"99999999999999999999999", max},
      {"-9223372036854775807", min + 1},
      {"-9223372036854775808", min},
      {"-9223372036854775809", min},
      {"-99999999999999999999", min},
      {"00000000000000000000000000123", 123},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(GBCommandLineParser::integerValue(text), expected) << "'" << text << "'";
}

}  // namespace
