/*
 * Tests `StepResult`, a value that holds one of four payloads (metrics, feedback, draft or chat
 * turn). Each payload is written with a `stepKind` member that names it. Encoding and decoding go
 * through the record test support helpers: `written`, `roundTrip`, `memberNames`, `withMember`,
 * `withoutMember`, `expectFailures`, `decodeFailure` and `where`. Failure cases name the kind of
 * error, the dotted path to the bad member and a detail. Further tests cover the default capture
 * kind of source provenance, optional metric comparisons, and the rule that non-finite numbers
 * anywhere make encoding throw.
 */
#include "api/records/step_result_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "api/records/record_test_support.h"

using namespace bv;
using namespace bv::recordtest;

namespace {

using Part = ChatTurnStepResult::Part;

// Only the value varies, so the tests can place ordinary, NaN or infinite numbers into an
// otherwise fixed metric that has no comparison.
NormalizedMetric metric(double value) {
  return NormalizedMetric{"mrr", "MRR", value, MetricUnit::usd, "2025-01-06T00:00:00Z", std::nullopt};
}

// The content hash is "sha256:" followed by 64 'a' characters. The second metric carries a
// comparison and a timestamp with an offset, so both forms of a metric are round-tripped.
MetricsResult metricsResult() {
  NormalizedMetric churn{
      "churn", "Churn", 0.031, MetricUnit::ratio, "2025-01-06T00:00:00+01:00", MetricComparison{0.04, "last week"}};
  return MetricsResult{1,
                       "grant_1",
                       "proof",
                       "sha256:" + std::string(64, 'a'),
                       {metric(12500), churn},
                       SourceProvenance{CaptureKind::chromeTab, std::nullopt, "https://dash.example", "/billing",
                                        "stripe", 2, "2025-01-06T00:00:01Z", "Billing"}};
}

// The parts cover text, a tool call with an object input and a nested output holding a number, a
// bool and a null, and a tool call with an empty input and a null output. `continue_` has a
// trailing underscore because `continue` is a C++ keyword.
ChatTurnStepResult chatTurn() {
  return ChatTurnStepResult{
      1,
      "conv_1",
      "run_1",
      2,
      {Part{Part::Text{"Looking…"}},
       Part{Part::Tool{"call_1",
                       ChatTool{"local_read_file"},
                       {{"path", "notes.md"}, {"limit", 10}},
                       JSONValue::Object{{"content", "hi"}, {"lines", JSONValue::Array{1, true, nullptr}}}}},
       Part{Part::Tool{"call_2", ChatTool{"mac_notify"}, {}, JSONValue(nullptr)}}},
      ChatTurnStepResult::Disposition::continue_};
}

// A minimal valid metrics record with no metrics and a `mac_file` source, used as the base that
// the failure cases edit.
constexpr std::string_view kMetricsResult =
    R"({"stepKind":"weekly_review.metrics","stepVersion":1,"captureGrantId":"g","captureProof":"p","contentHash":"sha256:00","normalizedMetrics":[],"source":{"kind":"mac_file","sourceLabel":"q3.csv","adapterId":"local.csv","adapterVersion":1,"capturedAt":"2025-01-06T00:00:00Z"}})";

}  // namespace

// For each payload, the kind reported by `kind()` and the `stepKind` written into the JSON must
// both equal the expected word, and decoding must give back an equal value.
TEST(StepResult, EveryPayloadRoundTripsUnderItsKind) {
  struct Case {
    StepResult result;
    const char* stepKind;
  };
  const std::vector<Case> cases = {
      {StepResult{metricsResult()}, "weekly_review.metrics"},
      {StepResult{
           FeedbackResult{1, {{"f1", "praise", "Good week", "2025-01-06"}, {"f2", "nit", "Late", std::nullopt}}}},
       "weekly_review.feedback"},
      {StepResult{DraftResult{1, "Week 2", "# Summary", {{"c1", "rcpt_1", "Receipt 1"}}, {{"crm", "not connected"}}}},
       "weekly_review.draft"},
      {StepResult{chatTurn()}, "chat.turn"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::enumText(c.result.kind(), kStepKindRawValues), c.stepKind);
    EXPECT_EQ(written(c.result).at("stepKind"), json::Value(c.stepKind));
    EXPECT_EQ(roundTrip(c.result, decodeStepResult), c.result) << c.stepKind;
  }
}

// The payload's members sit at the top level beside `stepKind`, with no nested wrapper object, so
// exactly these seven names appear.
TEST(StepResult, AChatTurnIsOneFlatObjectOfSevenMembers) {
  const StepResult result{chatTurn()};
  EXPECT_EQ(memberNames(result), (std::set<std::string>{"stepKind", "stepVersion", "conversationId", "turnId",
                                                        "stepIndex", "parts", "disposition"}));
  const json::Object members = written(result);
  // The C++ enumerator `continue_` is written as "continue".
  EXPECT_EQ(members.at("disposition"), json::Value("continue"));
  // The parts are compared as a parsed tree, so key order and whitespace do not matter. Each part
  // carries a `type` tag of "text" or "tool".
  EXPECT_EQ(members.at("parts"), json::parse(R"([
      {"type":"text","text":"Looking…"},
      {"type":"tool","toolCallId":"call_1","tool":"local_read_file","input":{"path":"notes.md","limit":10},
       "output":{"content":"hi","lines":[1,true,null]}},
      {"type":"tool","toolCallId":"call_2","tool":"mac_notify","input":{},"output":null}])"));
}

// Each case gives the text, the error kind, the dotted path where array elements appear as "Index
// N", and a last field. That field is the missing key for keyNotFound cases and the message for
// the others.
TEST(StepResult, DecodingFailuresNameTheMember) {
  // The chat base has no `parts`, so `chatWithParts` adds them and each case sets exactly the list
  // under test.
  const std::string chat =
      R"({"stepKind":"chat.turn","stepVersion":1,"conversationId":"c","turnId":"t","stepIndex":0,"disposition":"final"})";
  const auto chatWithParts = [&](const char* parts) { return withMember(chat, "parts", json::parse(parts)); };
  // The cases show that stepKind and part type are case-sensitive, that a wrong type in a part or
  // metric is a typeMismatch at that member's path, and that an unknown unit or disposition word
  // is dataCorrupted.
  const std::vector<FailureCase> cases = {
      {withoutMember(kMetricsResult, "source"), json::DecodeError::Kind::keyNotFound, "", "source"},
      {withMember(kMetricsResult, "stepKind", json::Value("weekly_review.summary")),
       json::DecodeError::Kind::dataCorrupted, "stepKind", R"(unknown stepKind "weekly_review.summary")"},
      {withMember(chatWithParts("[]"), "stepKind", json::Value("Chat.Turn")), json::DecodeError::Kind::dataCorrupted,
       "stepKind", R"(unknown stepKind "Chat.Turn")"},
      {withoutMember(chatWithParts("[]"), "stepKind"), json::DecodeError::Kind::keyNotFound, "", "stepKind"},
      {withMember(chatWithParts("[]"), "disposition", json::Value("done")), json::DecodeError::Kind::dataCorrupted,
       "disposition", ""},
      {chatWithParts(R"([{"type":"text"}])"), json::DecodeError::Kind::keyNotFound, "parts.Index 0", "text"},
      {chatWithParts(R"([{"type":"text","text":"a"},{"type":"image","text":"b"}])"),
       json::DecodeError::Kind::dataCorrupted, "parts.Index 1.type", R"(unknown part type "image")"},
      {chatWithParts(R"([{"type":"Text","text":"a"}])"), json::DecodeError::Kind::dataCorrupted, "parts.Index 0.type",
       R"(unknown part type "Text")"},
      {chatWithParts(R"([{"type":"tool","toolCallId":"c","tool":"t","input":[1],"output":1}])"),
       json::DecodeError::Kind::typeMismatch, "parts.Index 0.input", ""},
      {chatWithParts(R"([{"type":"tool","toolCallId":"c","tool":{"name":"t"},"input":{},"output":1}])"),
       json::DecodeError::Kind::typeMismatch, "parts.Index 0.tool", ""},
      {chatWithParts(R"([{"type":"tool","toolCallId":"c","tool":"t","input":{}}])"),
       json::DecodeError::Kind::keyNotFound, "parts.Index 0", "output"},
      {R"({"stepKind":"weekly_review.draft","stepVersion":1,"title":"t","markdown":"m","citations":[]})",
       json::DecodeError::Kind::keyNotFound, "", "missing"},
      {R"({"stepKind":"weekly_review.draft","stepVersion":1,"title":"t","markdown":"m","citations":[{"id":"c","label":"l"}],"missing":[]})",
       json::DecodeError::Kind::keyNotFound, "citations.Index 0", "receiptId"},
      {withMember(kMetricsResult, "normalizedMetrics",
                  json::parse(R"([{"key":"k","label":"l","value":1,"unit":"eur","observedAt":"t"}])")),
       json::DecodeError::Kind::dataCorrupted, "normalizedMetrics.Index 0.unit", ""},
      {withMember(kMetricsResult, "normalizedMetrics",
                  json::parse(R"([{"key":"k","label":"l","value":"1","unit":"usd","observedAt":"t"}])")),
       json::DecodeError::Kind::typeMismatch, "normalizedMetrics.Index 0.value", ""},
  };
  // Checks every case against `decodeStepResult` in one call.
  expectFailures(cases, decodeStepResult);
}

// Empty markdown and empty citation and missing lists are valid, and the decoded draft reports the
// draft kind.
TEST(StepResult, DraftWithEmptyListsIsValid) {
  const StepResult result = json::decodeText(
      R"({"stepKind":"weekly_review.draft","stepVersion":1,"title":"t","markdown":"","citations":[],"missing":[]})",
      decodeStepResult);
  EXPECT_EQ(result, StepResult{(DraftResult{1, "t", "", {}, {}})});
  EXPECT_EQ(result.kind(), StepKind::weeklyReviewDraft);
}

// A missing or null `kind` decodes as `chromeTab`. The other two words map to their own kinds, and
// an unknown word fails at the path "kind".
TEST(SourceProvenance, MissingKindReadsAsABrowserTab) {
  constexpr std::string_view base = R"({"adapterId":"a","adapterVersion":1,"capturedAt":"t"})";
  struct Case {
    std::optional<json::Value> kind;  // none: member left out
    CaptureKind expected;
  };
  for (const auto& c :
       {Case{std::nullopt, CaptureKind::chromeTab}, Case{json::Value(nullptr), CaptureKind::chromeTab},
        Case{json::Value("mac_file"), CaptureKind::macFile}, Case{json::Value("mac_screen"), CaptureKind::macScreen}}) {
    // A case with no value leaves the member out entirely, which differs from the case that sets
    // it to JSON null.
    const std::string text = c.kind ? withMember(base, "kind", *c.kind) : std::string(base);
    EXPECT_EQ(json::decodeText(text, decodeSourceProvenance).kind, c.expected) << text;
  }
  EXPECT_EQ(where(decodeFailure(withMember(base, "kind", json::Value("usb_stick")), decodeSourceProvenance)), "kind");

  // Written back, the kind is always present and absent optionals stay out.
  const SourceProvenance local{
      CaptureKind::macScreen, "Safari window", std::nullopt, std::nullopt, "local.screen", 1, "t", std::nullopt};
  EXPECT_EQ(memberNames(local),
            (std::set<std::string>{"kind", "sourceLabel", "adapterId", "adapterVersion", "capturedAt"}));
  EXPECT_EQ(roundTrip(local, decodeSourceProvenance), local);
  const SourceProvenance defaulted = json::decodeText(base, decodeSourceProvenance);
  // The defaulted kind is written out explicitly as "chrome_tab" rather than left absent.
  EXPECT_EQ(written(defaulted).at("kind"), json::Value("chrome_tab"));
}

TEST(NormalizedMetric, ComparisonIsOptionalAndValuesMustBeFinite) {
  // A null comparison decodes as absent, so the value equals the `metric()` fixture and no
  // comparison key is written.
  const NormalizedMetric plain = json::decodeText(
      R"({"key":"mrr","label":"MRR","value":12500,"unit":"usd","observedAt":"2025-01-06T00:00:00Z","comparison":null})",
      decodeNormalizedMetric);
  EXPECT_EQ(plain, metric(12500));
  EXPECT_FALSE(written(plain).contains("comparison"));

  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Places a non-finite number in four places: a metric value, a comparison value, a metric inside
  // a full result, and a JSON value inside a tool output. Encoding and writing each one must throw
  // `EncodeError`.
  NormalizedMetric compared = metric(1);
  compared.comparison = MetricComparison{inf, "target"};
  MetricsResult withNaN = metricsResult();
  withNaN.normalizedMetrics[0].value = nan;
  ChatTurnStepResult nanInToolOutput = chatTurn();
  // `parts[1]` is the first tool part, so its output is replaced with NaN.
  std::get<Part::Tool>(nanInToolOutput.parts[1].value).output = JSONValue(nan);

  EXPECT_THROW(json::write(encode(metric(-inf))), json::EncodeError);
  EXPECT_THROW(json::write(encode(compared)), json::EncodeError);
  EXPECT_THROW(json::write(encode(StepResult{withNaN})), json::EncodeError);
  EXPECT_THROW(json::write(encode(StepResult{nanInToolOutput})), json::EncodeError);
}
