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
