/*
 * Tests the helpers that work on JSON as text: splitting an object or array into its raw parts,
 * naming a value's kind, cutting out the first value and matching keys. Raw results must repeat
 * the input exactly, while parsed values come back in a normalised form.
 */
#include "common/json/JsonValue.h"

#include <gtest/gtest.h>

namespace plugin::json {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// Copies each raw text into a string of its own, so that a whole result can be compared in one
// step with order and repeats intact.
Members Flatten(const std::vector<RawMember>& members) {
  Members out;
  for (const auto& m : members) {
    out.emplace_back(m.key, std::string(m.raw));
  }
  return out;
}

TEST(RawMembers, KeepInputOrderRepeatsAndRawText) {
  struct Case {
    std::string name;
    std::string raw;
    Members want;
  };
  const Case cases[] = {
      {"empty object", " { } ", {}},
      {"not an object", "[1, 2]", {}},
      {"order and repeats", R"({"b":1,"a":2,"B":3,"b":4})", {{"b", "1"}, {"a", "2"}, {"B", "3"}, {"b", "4"}}},
      {"raw text as written",
       "{ \"l\" : \"\\u004fFF\" ,\n\"n\":-1.50e+2\t}",
       {{"l", "\"\\u004fFF\""}, {"n", "-1.50e+2"}}},
      {"escaped key", R"({"a\u0042\"c": true})", {{"aB\"c", "true"}}},
      {"brackets and quotes inside strings",
       R"({"s": "}]\"{[", "o": {"x": ["}", {"y": "\\"}]}, "z": null})",
       {{"s", R"("}]\"{[")"}, {"o", R"({"x": ["}", {"y": "\\"}]})"}, {"z", "null"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Flatten(RawMembers(c.raw)), c.want) << c.name;
  }
}

TEST(RawElements, SplitAnArrayAsWritten) {
  // The comma and bracket inside the string "a,]" do not split it, and blanks around an element
  // are dropped.
  EXPECT_EQ(RawElements(R"([ 1 , "a,]" , {"k": [2, 3]}, null ])"),
            (std::vector<std::string_view>{"1", R"("a,]")", R"({"k": [2, 3]})", "null"}));
  EXPECT_TRUE(RawElements("[]").empty());
  EXPECT_TRUE(RawElements(R"({"a": 1})").empty());
}

TEST(RawKindName, NamesTheKindByTheFirstCharacter) {
  EXPECT_EQ(RawKindName(" {}"), "object");
  EXPECT_EQ(RawKindName("[]"), "array");
  EXPECT_EQ(RawKindName(R"("x")"), "string");
  EXPECT_EQ(RawKindName("false"), "bool");
  EXPECT_EQ(RawKindName("null"), "null");
  EXPECT_EQ(RawKindName("-3"), "number");
}

TEST(FirstValue, IsTheTextTheParserReads) {
  // The text starts with a byte order mark and a blank, both skipped, and ends with words that are
  // ignored.
  const std::string text = "\xEF\xBB\xBF {\"b\": 1, \"a\": {\"x\": \"\\u0041\"}, \"b\": 2} trailing";
  const auto [value, err] = ParseFirst(text);
  ASSERT_FALSE(err) << err.Text();
  // FirstValue keeps the written order, the repeated key and the escape. The parsed value below
  // has sorted keys, the last "b" and a decoded "A".
  EXPECT_EQ(FirstValue(text), R"({"b": 1, "a": {"x": "\u0041"}, "b": 2})");
  EXPECT_EQ(FirstValue(" [1, \"]\"] x"), R"([1, "]"])");
  EXPECT_EQ(FirstValue("\t42 "), "42");
  // A value without a text of its own is written in its own order.
  EXPECT_EQ(ValueText(value), R"({"a":{"x":"A"},"b":2})");
}

TEST(MatchKey, ExactNameFirstThenWithoutCase) {
  const std::string_view names[] = {"Name", "name", "size"};
  // "Name" at index 0 would also match without case, but the exact name at index 1 wins. "NAME"
  // has no exact match and takes the first candidate, index 0.
  EXPECT_EQ(MatchKey("name", names), 1U);
  EXPECT_EQ(MatchKey("NAME", names), 0U);
  EXPECT_EQ(MatchKey("Size", names), 2U);
  EXPECT_EQ(MatchKey("sizes", names), std::nullopt);
}

}  // namespace
}  // namespace plugin::json
