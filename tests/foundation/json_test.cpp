#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "foundation/QVJSON.h"

namespace {

std::string nested(int depth, const std::string& open = "[", const std::string& close = "]") {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

}  // namespace

TEST(JSONParse, AcceptsAnyValueAndRejectsWhatDoesNotParse) {
  const struct {
    std::string text;
    bool parses;
  } cases[] = {
      {R"({"a":[1,2.5,"x",true,null,{}]})", true},
      {"[]", true},
      {"3", true},
      {"\"text\"", true},
      {"null", true},
      {" \n{ } \t", true},
      {"\xEF\xBB\xBF{}", true},  // a UTF-8 byte order mark
      {R"({"k":"\u00e9\ud83d\ude00"})", true},
      {"", false},
      {"{", false},
      {"[1,]", false},
      {"{'a':1}", false},
      {"nul", false},
      {"1 2", false},
      {"{} x", false},
      {"[NaN]", false},
      {"[1e400]", false},
      {"\"\xff\"", false},  // not UTF-8
      {"/* c */ {}", false},
      // A NUL byte is no JSON at all, even where a text could end.
      {std::string("[1]\0", 4), false},
      {std::string("{\"a\":1}\0 garbage", 15), false},
      {std::string("\0", 1), false},
      {std::string("[\"a\0\"]", 6), false},
  };
  for (const auto& c : cases) EXPECT_EQ(QVJSON::parse(c.text).has_value(), c.parses) << c.text;
}

TEST(JSONParse, NestingDeeperThan512LevelsDoesNotParse) {
  EXPECT_TRUE(QVJSON::parse(nested(512)));
  EXPECT_FALSE(QVJSON::parse(nested(513)));
  EXPECT_TRUE(QVJSON::parse(nested(256, "{\"a\":[", "]}")));  // 512 levels, objects and arrays
  EXPECT_FALSE(QVJSON::parse(nested(257, "{\"a\":[", "]}")));
  // Far deeper input is refused without building anything.
  EXPECT_FALSE(QVJSON::parse(nested(1000000)));
  EXPECT_FALSE(QVJSON::parse(std::string(1000000, '[')));
}

TEST(JSONParse, BracketsInsideStringsDoNotCount) {
  const std::string deepText(600, '[');
  EXPECT_TRUE(QVJSON::parse("[\"" + deepText + "\"]"));
  EXPECT_TRUE(QVJSON::parse("[\"\\\"" + deepText + "\"]"));      // after an escaped quote
  EXPECT_TRUE(QVJSON::parse("[\"\\\\\\\"" + deepText + "\"]"));  // \\ then \"
  // A string ending in an escaped backslash ends there: the brackets after it count.
  EXPECT_FALSE(QVJSON::parse("[\"a\\\\\"," + nested(600) + "]"));
}

TEST(JSONFind, KeepsNullAndAbsenceApart) {
  auto value = QVJSON::parse(R"({"present":null,"n":1})");
  ASSERT_TRUE(value);
  const nlohmann::json& object = *value;
  ASSERT_NE(QVJSON::find(object, "present"), nullptr);
  EXPECT_TRUE(QVJSON::find(object, "present")->is_null());
  EXPECT_EQ(QVJSON::find(object, "absent"), nullptr);
  EXPECT_EQ(QVJSON::find(nlohmann::json::array(), "n"), nullptr);
  *QVJSON::find(*value, "n") = 2;
  EXPECT_EQ((*value)["n"], 2);
}

TEST(JSONPretty, ThePlatformsPrettyForm) {
  using nlohmann::json;
  const struct {
    json value;
    std::string text;
  } cases[] = {
      {json::array({{{"url", "https://host/owner/repo"}, {"name", "repo"}}}),
       "[\n  {\n    \"name\" : \"repo\",\n    \"url\" : \"https:\\/\\/host\\/owner\\/repo\"\n  }\n]"},
      {json::array({{{"version", "1.0"}}, {{"version", "main"}}}),
       "[\n  {\n    \"version\" : \"1.0\"\n  },\n  {\n    \"version\" : \"main\"\n  }\n]"},
      // Empty containers keep an empty line, closed at their own indentation.
      {json::array(), "[\n\n]"},
      {json::object(), "{\n\n}"},
      {json{{"a", json::array()}, {"b", json::object()}}, "{\n  \"a\" : [\n\n  ],\n  \"b\" : {\n\n  }\n}"},
      {json{{"n", nullptr}, {"t", true}, {"f", false}}, "{\n  \"f\" : false,\n  \"n\" : null,\n  \"t\" : true\n}"},
      {json::array({1, -2, 18446744073709551615u, 1.0, 2.5, 0.1, -0.0, 1e300}),
       "[\n  1,\n  -2,\n  18446744073709551615,\n  1,\n  2.5,\n  0.1,\n  0,\n  1e+300\n]"},
      {json("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f é😀"), "\"q\\\"b\\\\s\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é😀\""},
      {json(3), "3"},
  };
  for (const auto& c : cases) EXPECT_EQ(QVJSON::prettyPrinted(c.value), c.text) << c.value.dump();
}

TEST(JSONPretty, KeysInUTF16OrderAndNothingThrows) {
  using nlohmann::json;
  // U+1F600 sorts after U+FF21 in UTF-8 bytes but before it in UTF-16 units
  // (a surrogate, D83D).
  EXPECT_EQ(QVJSON::prettyPrinted(json{{"\U0001F600", 1}, {"\uFF21", 2}, {"B", 3}, {"a", 4}}),
            "{\n  \"B\" : 3,\n  \"a\" : 4,\n  \"\U0001F600\" : 1,\n  \"\uFF21\" : 2\n}");
  // Bytes that are not UTF-8 (which the library's own printer throws on)
  // become U+FFFD, one per byte that begins no character.
  EXPECT_EQ(QVJSON::prettyPrinted(json{{"k\xff", "a\xc3(\xe2\x82"}}), "{\n  \"k\uFFFD\" : \"a\uFFFD(\uFFFD\uFFFD\"\n}");
  EXPECT_EQ(QVJSON::prettyPrinted(json::array({std::nan(""), INFINITY})), "[\n  null,\n  null\n]");
  // What the printer writes parses back to the same value.
  const json value = {{"list", {1, "two", {{"three", 3.25}}}}, {"path", "/a/b"}, {"empty", json::array()}};
  EXPECT_EQ(QVJSON::parse(QVJSON::prettyPrinted(value)), value);
}
