/*
 * Tests the capture message decoder and its validation. A parameterized suite changes the valid
 * fixture one way at a time and expects either acceptance or the first broken rule's description.
 * A rule test compares the byte-level checks on three string fields with their regex patterns over
 * every ASCII character and some non-ASCII samples. Decoding tests cover bytes that are not a
 * message, the size limit, encode/decode round trips, non-finite numbers, and how error
 * descriptions and reasons are formed. failureOf turns each decode into one string, so every case
 * compares a single value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "bridge/wire/capture_fixture.h"
#include "bridge/wire/capture_message.h"
#include "bridge/wire/validation.h"
#include "bridge/wire/validation_error.h"

namespace bv {
namespace {

using test::at;
using test::validMessage;

// Builds strings for length limits by concatenating unit times; a count of 0 or less gives an
// empty string.
std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// The description of the error that decoding `bytes` throws; empty when it decodes.
std::string failureOf(std::string_view bytes) {
  // Only BridgeValidationError is caught; any other exception escapes and fails the test.
  try {
    BridgeCaptureMessage::decodeValidated(bytes);
    return {};
  } catch (const BridgeValidationError& error) {
    return error.description();
  }
}

// One change to the valid message and the description it should produce.
struct MutationCase {
  const char* name;
  std::function<void(json::Value&)> change;
  std::string expected;  // empty: the message is accepted
};

// Lets gtest print a case by its name, since the std::function member has no useful printout.
void PrintTo(const MutationCase& c, std::ostream* os) { *os << c.name; }

class CaptureValidationTest : public testing::TestWithParam<MutationCase> {};

TEST_P(CaptureValidationTest, ReportsTheFirstBrokenRule) {
  json::Value message = validMessage();
  GetParam().change(message);
  EXPECT_EQ(failureOf(test::text(message)), GetParam().expected);
}

// The path is copied into a vector because the initializer_list's backing array does not outlive
// this call, while the returned lambda runs later.
auto set(std::initializer_list<test::PathStep> path, json::Value value) {
  std::vector<test::PathStep> steps(path);
  return [steps, value](json::Value& m) {
    json::Value* v = &m;
    // Walks one step per call because at() takes an initializer_list, which cannot be built from a
    // vector at run time.
    for (const auto& step : steps) v = &at(*v, {step});
    *v = value;
  };
}

// Keys metric_0, metric_1 and so on stay distinct and fit the key rule.
json::Array metrics(int count) {
  json::Array out;
  for (int i = 0; i < count; ++i) out.push_back(test::validMetric("metric_" + std::to_string(i)));
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, CaptureValidationTest,
    testing::Values(
        MutationCase{"valid", [](json::Value&) {}, ""},
        MutationCase{"type before requestId",
                     [](json::Value& m) {
                       // Both members are broken and the type error is expected, so type is
                       // checked before requestId.
                       at(m, {"type"}) = "brivanta.capture.v2";
                       at(m, {"requestId"}) = "nope";
                     },
                     "invalid message type"},
        MutationCase{"requestId not a UUID", set({"requestId"}, "6F9619FF8B864011B42D00C04FC964FF"),
                     "requestId must be a UUID"},
        MutationCase{"requestId lower case", set({"requestId"}, "6f9619ff-8b86-4011-b42d-00c04fc964ff"), ""},
        MutationCase{"adapter id of one character", set({"adapter", "id"}, "a"), "invalid adapter id"},
        MutationCase{"adapter id of 48 characters", set({"adapter", "id"}, repeat("a", 48)), ""},
        MutationCase{"adapter id of 49 characters", set({"adapter", "id"}, repeat("a", 49)), "invalid adapter id"},
        MutationCase{"adapter id in upper case", set({"adapter", "id"}, "Stripe"), "invalid adapter id"},
        MutationCase{"adapter id with a final line feed", set({"adapter", "id"}, "stripe\n"), "invalid adapter id"},
        MutationCase{"adapter version 0", set({"adapter", "version"}, 0), "invalid adapter version"},
        MutationCase{"origin http on another host", set({"page", "origin"}, "http://example.com"),
                     "unsupported page origin"},
        MutationCase{"path /", set({"page", "path"}, "/"), ""},
        MutationCase{"path without a leading slash", set({"page", "path"}, "revenue"), "invalid page path"},
        MutationCase{"path of 200 characters", set({"page", "path"}, "/" + repeat("e\u0301", 199)), ""},
        MutationCase{"path of 201 characters", set({"page", "path"}, "/" + repeat("a", 200)), "invalid page path"},
        MutationCase{"path with a query", set({"page", "path"}, "/revenue?week=1"),
                     "page path must not include query or fragment"},
        MutationCase{"path with a fragment", set({"page", "path"}, "/revenue#top"),
                     "page path must not include query or fragment"},
        MutationCase{"empty title", set({"page", "title"}, ""), ""},
        MutationCase{"title of 120 characters", set({"page", "title"}, repeat("\U0001F1EB\U0001F1F7", 120)), ""},
        MutationCase{"title of 121 characters", set({"page", "title"}, repeat("t", 121)), "invalid page title"},
        MutationCase{"frame other than the top", set({"page", "frameId"}, 2), "frameId must be 0"},
        MutationCase{"documentId of 65 characters", set({"page", "documentId"}, repeat("d", 65)), "invalid documentId"},
        MutationCase{"no fields", set({"fields"}, json::Array{}), "expected 1–24 fields"},
        MutationCase{"24 fields", set({"fields"}, metrics(24)), ""},
        MutationCase{"25 fields", set({"fields"}, metrics(25)), "expected 1–24 fields"},
        MutationCase{"first failing metric wins",
                     [](json::Value& m) {
                       // Metric 1's key and metric 2's label are both broken; the earlier metric's
                       // error is reported.
                       at(m, {"fields", 1, "key"}) = "Orders";
                       at(m, {"fields", 2, "label"}) = "";
                     },
                     "invalid metric key"},
        MutationCase{"key of one letter", set({"fields", 0, "key"}, "r"), "invalid metric key"},
        MutationCase{"key starting with a digit", set({"fields", 0, "key"}, "1revenue"), "invalid metric key"},
        MutationCase{"key before label",
                     [](json::Value& m) {
                       // The same metric has a one-letter upper-case key and an empty label; the
                       // key error wins.
                       at(m, {"fields", 0, "key"}) = "R";
                       at(m, {"fields", 0, "label"}) = "";
                     },
                     "invalid metric key"},
        MutationCase{"empty label", set({"fields", 0, "label"}, ""), "invalid metric label"},
        MutationCase{"label of 80 characters", set({"fields", 0, "label"}, repeat("l", 80)), ""},
        MutationCase{"label of 81 characters", set({"fields", 0, "label"}, repeat("l", 81)), "invalid metric label"},
        MutationCase{"label with a tab", set({"fields", 0, "label"}, "Net\trevenue"), "invalid metric label"},
        MutationCase{"label with a final line feed", set({"fields", 0, "label"}, "Revenue\n"), "invalid metric label"},
        MutationCase{"label with spaces around it", set({"fields", 0, "label"}, "  Revenue  "), ""},
        // Refused here because the confirmed capture's check refuses a label that is blank once trimmed.
        MutationCase{"label of spaces only", set({"fields", 0, "label"}, "   "), "invalid metric label"},
        MutationCase{"label of no-break spaces only", set({"fields", 0, "label"}, "\u00A0\u00A0"),
                     "invalid metric label"},
        MutationCase{"value just below 10^15", set({"fields", 0, "value"}, 999999999999999.9), ""},
        MutationCase{"value 10^15", set({"fields", 0, "value"}, 1e15), "metric value out of range"},
        MutationCase{"value -10^15", set({"fields", 0, "value"}, -1e15), "metric value out of range"},
        MutationCase{"unknown unit", set({"fields", 0, "unit"}, "eur"), "invalid metric unit"},
        MutationCase{"observedAt with a space", set({"fields", 0, "observedAt"}, "2024-05-01 09:30:00Z"),
                     "invalid observedAt"},
        MutationCase{"comparison absent", [](json::Value& m) { test::remove(m, {"fields", 0}, "comparison"); }, ""},
        MutationCase{"comparison null", set({"fields", 0, "comparison"}, nullptr), ""},
        MutationCase{"comparison value beyond 10^15", set({"fields", 0, "comparison", "value"}, 1e300), ""},
        MutationCase{"comparison label of 81 characters", set({"fields", 0, "comparison", "label"}, repeat("c", 81)),
                     "invalid comparison label"},
        // Refused here because the confirmed capture's check refuses an empty comparison label.
        MutationCase{"empty comparison label", set({"fields", 0, "comparison", "label"}, ""),
                     "invalid comparison label"},
        MutationCase{"blank comparison label", set({"fields", 0, "comparison", "label"}, "  "), ""},
        MutationCase{"no destinations", set({"destinations"}, json::Array{}), "destinations must not be empty"},
        MutationCase{"workspace only", set({"destinations"}, json::Array{"workspace"}),
                     "destinations must include local_processing"},
        MutationCase{"unknown destination after local processing",
                     set({"destinations"}, json::Array{"local_processing", "satellite"}), "invalid destination"},
        MutationCase{"membership checked before inclusion", set({"destinations"}, json::Array{"satellite"}),
                     "invalid destination"},
        MutationCase{"wrong purpose", set({"purpose"}, "weekly_review"), "purpose must be weekly_review.metrics"},
        MutationCase{"capturedAt without seconds", set({"capturedAt"}, "2024-05-01T09:31Z"), "invalid capturedAt"}),
    [](const auto& info) {
      std::string name;
      // Makes a name gtest accepts: each character that is not a letter or digit becomes an
      // underscore, so "path /" becomes "path__"; the unsigned char cast keeps isalnum defined for
      // bytes above 127.
      for (char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// The identifier and label rules are checked byte by byte, without a regex
// engine; each must accept exactly what its pattern, matched over code points,
// accepts: every ASCII character in the middle and in front, and characters
// beyond ASCII (other scripts' digits and letters, a sign that lowers to "k").
TEST(CaptureRuleTest, ByteChecksAgreeWithTheirPatterns) {
  struct Rule {
    const char* name;
    std::function<json::Value&(json::Value&)> member;
    const char* pattern;
    const char* failure;
  };
  // Each pattern is the reference the byte check must agree with; a metric key, for example, is
  // one lowercase letter followed by 1 to 47 more, so 2 to 48 characters in all.
  const Rule rules[] = {
      {"adapter id",
       [](json::Value& m) -> json::Value& {
         return at(m, {"adapter", "id"});
       },
       "^[a-z0-9_.-]{2,48}$", "invalid adapter id"},
      {"metric key",
       [](json::Value& m) -> json::Value& {
         return at(m, {"fields", 0, "key"});
       },
       "^[a-z][a-z0-9_]{1,47}$", "invalid metric key"},
      {"metric label",
       [](json::Value& m) -> json::Value& {
         return at(m, {"fields", 0, "label"});
       },
       "^[^\\t\\n\\r]+$", "invalid metric label"},
  };
  // Boundary lengths plus multi-byte samples, which must be judged as whole characters rather than
  // as their separate bytes.
  std::vector<std::string> candidates = {"",
                                         "a",
                                         repeat("a", 48),
                                         repeat("a", 49),
                                         "\u00e9t\u00e9",
                                         "ab\u0661",
                                         "\uff41\uff42",
                                         "\u212a\u212a",
                                         "a\u2028b",
                                         "a\u0085b"};
  // Each ASCII code from 0 to 127 is tried in the middle and in front, adding 256 candidates to
  // the 10 fixed ones, so 266 checks for each of the three rules.
  for (int c = 0; c < 0x80; ++c) {
    candidates.push_back(std::string("a") + static_cast<char>(c) + "b");
    candidates.push_back(std::string(1, static_cast<char>(c)) + "ab");
  }
  for (const Rule& rule : rules) {
    for (const std::string& candidate : candidates) {
      json::Value message = validMessage();
      rule.member(message) = candidate;
      // The decoder must fail with the rule's message exactly when the pattern does not match, and
      // succeed otherwise.
      const std::string expected = BridgeValidation::matches(candidate, rule.pattern) ? "" : rule.failure;
      EXPECT_EQ(failureOf(test::text(message)), expected) << rule.name << " " << testing::PrintToString(candidate);
    }
  }
}

struct DecodingCase {
  const char* name;
  std::string bytes;
  std::string expected;
};

TEST(CaptureDecodingTest, DescribesWhyBytesAreNotAMessage) {
  // Serializes a changed copy of the valid message.
  auto changed = [](std::function<void(json::Value&)> change) {
    json::Value m = validMessage();
    change(m);
    return test::text(m);
  };
  // Type and presence errors name their path, with array positions written as "Index n"; a JSON
  // null is reported as a missing value, not as a wrong type.
  const DecodingCase cases[] = {
      {"no bytes", "", "empty message"},
      {"not JSON", "capture please", "malformed JSON"},
      {"top level not an object", "[1,2]", "malformed JSON"},
      {"top level a string", "\"capture\"", "malformed JSON"},
      {"top level null", "null", "missing value at message"},
      {"invalid UTF-8", "{\"type\":\"\xff\"}", "malformed JSON"},
      {"missing nested member", changed([](json::Value& m) {
         test::remove(m, {"fields", 1}, "unit");
       }),
       "missing field unit"},
      {"missing top member", changed([](json::Value& m) { m.asObject().erase("purpose"); }), "missing field purpose"},
      {"version as a string", changed([](json::Value& m) {
         at(m, {"adapter", "version"}) = "3";
       }),
       "invalid type at adapter.version"},
      {"metric value as a string", changed([](json::Value& m) {
         at(m, {"fields", 0, "value"}) = "12";
       }),
       "invalid type at fields.Index 0.value"},
      {"metric value as a bool", changed([](json::Value& m) {
         at(m, {"fields", 2, "value"}) = true;
       }),
       "invalid type at fields.Index 2.value"},
      {"comparison not an object", changed([](json::Value& m) {
         at(m, {"fields", 0, "comparison"}) = "x";
       }),
       "invalid type at fields.Index 0.comparison"},
      {"fraction for an integer", changed([](json::Value& m) {
         // A fractional number where an integer belongs is reported as malformed JSON, not as a
         // type error at its path.
         at(m, {"page", "tabId"}) = 1.5;
       }),
       "malformed JSON"},
      {"null member", changed([](json::Value& m) { at(m, {"page"}) = nullptr; }), "missing value at page"},
      {"null destination", changed([](json::Value& m) { at(m, {"destinations"}) = json::Array{nullptr}; }),
       "missing value at destinations.Index 0"},
      {"checks run in member order", changed([](json::Value& m) {
         // Both are broken; type comes before purpose in the message, so its error is the one
         // reported.
         at(m, {"purpose"}) = 1;
         at(m, {"type"}) = 2;
       }),
       "invalid type at type"},
  };
  for (const auto& c : cases) EXPECT_EQ(failureOf(c.bytes), c.expected) << c.name;
}

TEST(CaptureDecodingTest, SizeIsCheckedBeforeParsing) {
  const std::string message = test::text(validMessage());
  // Pads with spaces to exactly 32768 bytes, which still decodes: trailing whitespace is valid
  // JSON and the limit includes 32768.
  std::string padded = message + std::string(32768 - message.size(), ' ');
  EXPECT_EQ(failureOf(padded), "");

  // One more byte, 32769, crosses the limit.
  padded += ' ';
  // The size error is reported before any parsing, so even bytes that are not JSON give the same
  // message.
  EXPECT_EQ(failureOf(padded), "message too large (32769 bytes)");
  // Not even looked at: bytes that are not JSON fail the same way.
  EXPECT_EQ(failureOf(std::string(32769, '{')), "message too large (32769 bytes)");
}

TEST(CaptureDecodingTest, EncodedMessageDecodesToItself) {
  const BridgeCaptureMessage message = test::validCapture();
  // Encoding, writing and decoding again must give back an equal message.
  EXPECT_EQ(BridgeCaptureMessage::decodeValidated(json::write(encode(message))), message);

  BridgeMetric bare = message.fields[0];
  // With no comparison, encoding leaves the member out instead of writing null.
  bare.comparison.reset();
  EXPECT_EQ(json::write(encode(bare)).find("comparison"), std::string::npos);
}

TEST(CaptureDecodingTest, NonFiniteNumbersFailValidation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    std::optional<double> comparison;
    std::string expected;
  };
  const Case cases[] = {
      {nan, std::nullopt, "metric value out of range"},
      {inf, std::nullopt, "metric value out of range"},
      {-inf, std::nullopt, "metric value out of range"},
      {1, nan, "invalid comparison value"},
      {1, -inf, "invalid comparison value"},
  };
  // NaN and infinity cannot be written in JSON text, so validate() is called on the struct
  // directly.
  for (const auto& c : cases) {
    BridgeMetric metric = test::validCapture().fields[0];
    metric.value = c.value;
    // The comparison label is left empty, yet the value error is expected, so the comparison value
    // is checked before its label; a finite 1e300 passes elsewhere, so only non-finite values fail
    // here.
    if (c.comparison) metric.comparison = BridgeComparison{*c.comparison, ""};
    try {
      metric.validate();
      ADD_FAILURE() << c.expected;
    } catch (const BridgeValidationError& error) {
      // Whole errors are compared, so both the kind and the text must match invalid(...).
      EXPECT_EQ(error, BridgeValidationError::invalid(c.expected));
    }
  }
}

TEST(BridgeValidationErrorTest, DescriptionsAndReasons) {
  // The byte count is part of the description.
  EXPECT_EQ(BridgeValidationError::tooLarge(40000).description(), "message too large (40000 bytes)");
  EXPECT_EQ(BridgeValidationError::decoding("malformed JSON").description(), "malformed JSON");
  // Reasons are cut by characters, not bytes.
  const std::string longText = repeat("\u00e9", 250);
  // 250 two-byte characters are cut to 200 characters, which is 400 bytes.
  EXPECT_EQ(BridgeValidationError::invalid(longText).reason(), repeat("\u00e9", 200));
  // A reason under the limit passes unchanged.
  EXPECT_EQ(BridgeValidationError::invalid("short").reason(), "short");
}

}  // namespace
}  // namespace bv
