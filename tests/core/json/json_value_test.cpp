/*
 * Checks JSON values through parsing, writing and comparison: parseJSONValue gives each text the
 * kind of its JSON type, toJSONText writes what parses back to an equal value, and equality weighs
 * both kind and payload.
 */
#include "core/json/json_value.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/json/codec.h"

using bv::JSONValue;

TEST(JSONValue, DecodesEachCaseByItsJSONType) {
  struct Case {
    const char* text;
    JSONValue::Kind kind;
  };
  // A quoted "true" is a string, and 0 and 1 are numbers: no text is read as the value of another
  // type.
  for (const auto& c : std::vector<Case>{{"true", JSONValue::Kind::boolean},
                                         {"1", JSONValue::Kind::number},
                                         {"0", JSONValue::Kind::number},
                                         {"\"true\"", JSONValue::Kind::string},
                                         {"null", JSONValue::Kind::null},
                                         {"[]", JSONValue::Kind::array},
                                         {"{}", JSONValue::Kind::object}}) {
    EXPECT_EQ(bv::parseJSONValue(c.text).kind(), c.kind) << c.text;
  }
}

TEST(JSONValue, MixedArrayRoundTrips) {
  const JSONValue v = bv::parseJSONValue(R"([1, "a", null, {"k": false}])");
  // The number 1 in the text is expected as 1.0, and null as nullptr.
  const JSONValue expected = JSONValue::Array{1.0, "a", nullptr, JSONValue::Object{{"k", false}}};
  EXPECT_EQ(v, expected);
  EXPECT_EQ(bv::parseJSONValue(bv::toJSONText(v)), expected);
}

TEST(JSONValue, WritesWholeNumbersWithoutFraction) {
  EXPECT_EQ(bv::toJSONText(2.5), "2.5");
  EXPECT_EQ(bv::toJSONText(3.0), "3");
  // 3.0 is written as 3; NaN has no JSON text, so writing an array that holds one throws.
  EXPECT_THROW(bv::toJSONText(JSONValue::Array{std::nan("")}), bv::json::EncodeError);
}

TEST(JSONValue, EqualityComparesCasesAndPayloads) {
  EXPECT_NE(JSONValue(true), JSONValue(1.0));
  EXPECT_NE(JSONValue("1"), JSONValue(1.0));
  // Objects are equal whatever their key order; arrays are equal only element by element, in
  // order.
  EXPECT_EQ(JSONValue(JSONValue::Object{{"a", 1}, {"b", 2}}), JSONValue(JSONValue::Object{{"b", 2}, {"a", 1}}));
  EXPECT_NE(JSONValue(JSONValue::Array{1, 2}), JSONValue(JSONValue::Array{2, 1}));
}
