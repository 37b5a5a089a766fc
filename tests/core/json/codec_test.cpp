/*
 * Tests the JSON codec. parse accepts exactly one well-formed document nested no deeper than
 * kMaxDepth, keeps integers exact, and lets the last of duplicate keys win. Node readers refuse
 * wrong types, out-of-range or fractional integers, nulls and missing keys with a DecodeError that
 * carries a kind and a dotted path. write emits numbers in shortest form, sorted keys and escaped
 * strings, replaces invalid UTF-8, and refuses non-finite numbers. decodeFailure runs a reader
 * through decodeText and returns the error it throws.
 */
#include "core/json/codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace bv::json;

namespace {

// The lambda returns 0 only to give decodeText a result; the test cares only about the DecodeError
// the reader throws.
DecodeError decodeFailure(std::string_view text, const std::function<void(const Node&)>& read) {
  try {
    decodeText(text, [&](const Node& n) {
      read(n);
      return 0;
    });
  } catch (const DecodeError& e) {
    return e;
  }
  // When nothing is thrown, the failure is recorded and a dummy error with an empty path is
  // returned, so the caller's comparisons can still run.
  ADD_FAILURE() << "expected a decoding failure for " << text;
  return DecodeError(DecodeError::Kind::dataCorrupted, {}, "none");
}

}  // namespace

TEST(JSONParse, RefusesWhatIsNotExactlyOneDocument) {
  // 0xFF never occurs in valid UTF-8, so this string must be refused.
  const std::string invalidUTF8 = "\"a\xff\"";
  // Refused are empty and blank text, a cut literal, trailing commas, two values, single quotes, a
  // lone surrogate escape, numbers beyond double range, and an extra closing bracket.
  for (std::string_view text :
       std::initializer_list<std::string_view>{"", " ", "tru", "[1,]", "{\"a\":1,}", "1 2", "{'a':1}", "\"\\ud800\"",
                                               "1e400", "-1e400", "[1]]", std::string_view(invalidUTF8)}) {
    EXPECT_THROW(parse(text), DecodeError) << text;
  }
}

TEST(JSONParse, RefusesNestingBeyondTheLimit) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Exactly kMaxDepth nested arrays are accepted, and one more level is refused.
  EXPECT_NO_THROW(parse(nested(kMaxDepth)));
  EXPECT_THROW(parse(nested(kMaxDepth + 1)), DecodeError);
  // Far deeper input fails the same way instead of exhausting the stack.
  EXPECT_THROW(parse(std::string(200000, '[')), DecodeError);
}

TEST(JSONParse, KeepsIntegersExactAndReadsDuplicatesAsTheLastMember) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so reading it back exactly shows
  // integers are kept as integers; "neg" is the smallest int64.
  const Value v = parse(R"({"big": 9007199254740993, "neg": -9223372036854775808, "d": {"k": 1, "k": 2}})");
  const Node n(v);
  EXPECT_EQ(n["big"].int64(), 9007199254740993);
  EXPECT_EQ(n["neg"].int64(), std::numeric_limits<std::int64_t>::min());
  // The object holds "k" twice, and the later value 2 is the one read.
  EXPECT_EQ(n["d"]["k"].int64(), 2);
}

TEST(JSONNode, ReadsStrictly) {
  struct Case {
    const char* text;
    std::function<void(const Node&)> read;
    DecodeError::Kind kind;
    const char* path;
  };
  // 9223372036854775808 is one past the largest int64 and 1e19 is beyond it as well; both are
  // dataCorrupted, while a null is valueNotFound and an absent key keyNotFound.
  const std::vector<Case> cases = {
      {R"({"n": 1.5})", [](const Node& n) { n["n"].int64(); }, DecodeError::Kind::dataCorrupted, "n"},
      {R"({"n": 9223372036854775808})", [](const Node& n) { n["n"].int64(); }, DecodeError::Kind::dataCorrupted, "n"},
      {R"({"n": 1e19})", [](const Node& n) { n["n"].int64(); }, DecodeError::Kind::dataCorrupted, "n"},
      {R"({"n": true})", [](const Node& n) { n["n"].number(); }, DecodeError::Kind::typeMismatch, "n"},
      {R"({"n": true})", [](const Node& n) { n["n"].int64(); }, DecodeError::Kind::typeMismatch, "n"},
      {R"({"n": "1"})", [](const Node& n) { n["n"].int64(); }, DecodeError::Kind::typeMismatch, "n"},
      {R"({"b": 1})", [](const Node& n) { n["b"].boolean(); }, DecodeError::Kind::typeMismatch, "b"},
      {R"({"s": null})", [](const Node& n) { n["s"].string(); }, DecodeError::Kind::valueNotFound, "s"},
      {R"({})", [](const Node& n) { n["s"].string(); }, DecodeError::Kind::keyNotFound, ""},
      {R"([])", [](const Node& n) { n["s"]; }, DecodeError::Kind::typeMismatch, ""},
      {R"({"fields": [{"value": "x"}]})", [](const Node& n) { n["fields"].array()[0]["value"].number(); },
       DecodeError::Kind::typeMismatch, "fields.Index 0.value"},
      {R"({"n": 300})", [](const Node& n) { n["n"].int64In(0, 255); }, DecodeError::Kind::dataCorrupted, "n"},
  };
  for (const auto& c : cases) {
    const DecodeError e = decodeFailure(c.text, c.read);
    EXPECT_EQ(e.kind(), c.kind) << c.text << ": " << e.what();
    // The path names the containing members, with array elements written as "Index n", e.g.
    // "fields.Index 0.value".
    EXPECT_EQ(describePath(e.path()), c.path) << c.text;
  }
}

TEST(JSONNode, MissingMemberNamesTheKey) {
  const DecodeError e = decodeFailure(R"({"a": {}})", [](const Node& n) { n["a"]["unit"].string(); });
  EXPECT_EQ(e.kind(), DecodeError::Kind::keyNotFound);
  // The missing key appears in the detail, while the path stops at the object that lacks it.
  EXPECT_EQ(e.detail(), "unit");
  EXPECT_EQ(describePath(e.path()), "a");
}

TEST(JSONNode, WholeDoublesReadAsIntegersAndOptionalsTreatNullAsAbsent) {
  const Value v = parse(R"({"n": 3.0, "x": null})");
  const Node n(v);
  // A double with no fraction, such as 3.0, reads as the integer 3.
  EXPECT_EQ(n["n"].int64(), 3);
  EXPECT_FALSE(n.optional("x"));
  EXPECT_FALSE(n.optional("missing"));
  // With a reader, optional applies it only when the member is present and not null.
  EXPECT_EQ(n.optional("n", [](const Node& m) { return m.number(); }), 3.0);
}

TEST(JSONNode, EnumerationsRefuseUnknownText) {
  enum class Unit { count, usd };
  static constexpr std::pair<std::string_view, Unit> kUnits[] = {{"count", Unit::count}, {"usd", Unit::usd}};
  const Value ok = parse(R"("usd")");
  EXPECT_EQ(decodeEnum(Node(ok), kUnits), Unit::usd);
  EXPECT_EQ(enumText(Unit::count, kUnits), "count");
  const Value bad = parse(R"("USD")");
  // Matching is case-sensitive, so "USD" does not match "usd".
  EXPECT_THROW(decodeEnum(Node(bad), kUnits), DecodeError);
}

TEST(JSONWrite, WritesNumbersInShortestFormWithoutLocale) {
  struct Case {
    Value value;
    const char* text;
  };
  // 9007199254740993.0 rounds to the double 2^53 and is written 9007199254740992; 1e20 is written
  // in full but 1e21 with an exponent; -1.5e-7 is written plainly but 1e-8 as "1e-08".
  const std::vector<Case> cases = {
      {3.0, "3"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {-0.0, "-0"},
      {1e300, "1e+300"},
      {9007199254740993.0, "9007199254740992"},
      {std::int64_t{-42}, "-42"},
      {std::uint64_t{18446744073709551615ULL}, "18446744073709551615"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.000001, "0.000001"},
      {-1.5e-7, "-0.00000015"},
      {1e-8, "1e-08"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
  };
  for (const auto& c : cases) EXPECT_EQ(write(c.value), c.text);
}

TEST(JSONWrite, RefusesNonFiniteNumbers) {
  EXPECT_THROW(write(Value(std::nan(""))), EncodeError);
  // An infinity nested inside an array is refused as well, so the check covers nested values.
  EXPECT_THROW(write(Value(Array{Value(std::numeric_limits<double>::infinity())})), EncodeError);
}

TEST(JSONWrite, EscapesStringsAndSortsMembers) {
  Object o;
  o["b"] = "a/b\"\\\n\x01";
  o["a"] = Array{true, nullptr};
  EXPECT_EQ(write(o), R"({"a":[true,null],"b":"a/b\"\\\n\u0001"})");
  // With escapeSlashes set, every "/" is written as "\/".
  EXPECT_EQ(write(Value("https://x/y"), {.escapeSlashes = true}), R"("https:\/\/x\/y")");
}

TEST(JSONWrite, RoundTripsThroughTheParser) {
  const std::string text = R"({"a":[1,2.5,"é",{"k":false}],"b":null,"c":-9223372036854775808})";
  // The input is already compact and sorted, so write must return it unchanged, with é kept as raw
  // UTF-8.
  EXPECT_EQ(write(parse(text)), text);
}

TEST(JSONWrite, RepairsInvalidUTF8InStrings) {
  // The stray 0xFF byte is replaced by U+FFFD, encoded EF BF BD.
  EXPECT_EQ(write(Value(std::string("a\xff"
                                    "b"))),
            "\"a\xEF\xBF\xBD"
            "b\"");
  Object o;
  o[std::string("k\xc3")] = 1;
  // Keys are repaired too: the cut two-byte sequence in "k\xc3" becomes U+FFFD.
  EXPECT_EQ(write(o), "{\"k\xEF\xBF\xBD\":1}");
}
