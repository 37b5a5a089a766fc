/*
 * Tests how inference requests and responses are written to JSON and read back. Requests
 * round-trip with an optional executor version, and task strings must match exactly. Responses are
 * tagged by "kind" into a text, draft or tool-call variant, and each variant carries a model. The
 * helpers run json::decodeText with decodeInferResponse and either return the result or capture
 * the DecodeError, so tests can compare its kind, path and detail. Round-trip checks write with
 * encode and json::write and then decode again, so each encoded form must be readable by its own
 * decoder.
 */
#include "api/records/inference_records.h"

#include <gtest/gtest.h>

#include "core/json/codec.h"

using namespace bv;

namespace {

// Returns the DecodeError thrown while decoding text as a response. If decoding succeeds, it
// records a non-fatal test failure and returns a placeholder dataCorrupted error, so the caller's
// comparisons still run and fail instead of using a missing value.
json::DecodeError decodeFailure(std::string_view text) {
  try {
    json::decodeText(text, decodeInferResponse);
  } catch (const json::DecodeError& e) {
    return e;
  }
  ADD_FAILURE() << "decoded: " << text;
  return json::DecodeError(json::DecodeError::Kind::dataCorrupted, {}, "decoded");
}

InferResponse decodeResponse(std::string_view text) { return json::decodeText(text, decodeInferResponse); }

// Builds a coding path of one keyed step with no index. Errors report a top-level member such as
// "model" with this path.
json::CodingPath at(std::string key) { return {{std::move(key), std::nullopt}}; }

}  // namespace

// The expected text lists members in sorted key order and leaves executorVersion out entirely
// while it is nullopt. Setting it to 2 adds the member, and the decoded copy must still equal the
// original.
TEST(InferenceRecords, RequestWritesExecutorVersionOnlyWhenPresent) {
  InferRequest r{"run_1",
                 "wrk_1",
                 "att_1",
                 4,
                 InferTask::weeklyReviewDraft,
                 {{"c1", ChatTool{"web_search"}, JSONValue::Object{{"hits", 2}}}},
                 0,
                 std::nullopt};
  EXPECT_EQ(json::write(encode(r)),
            R"({"attemptId":"att_1","generation":4,"runId":"run_1","stepIndex":0,"task":"weekly_review.draft",)"
            R"("toolResults":[{"output":{"hits":2},"tool":"web_search","toolCallId":"c1"}],"workerId":"wrk_1"})");
  r.executorVersion = 2;
  EXPECT_NE(json::write(encode(r)).find(R"("executorVersion":2)"), std::string::npos);
  EXPECT_EQ(json::decodeText(json::write(encode(r)), decodeInferRequest), r);
}

// Decoding treats a null executorVersion as absent and ignores unknown members such as "extra". It
// rejects each text in the loop below, which breaks one rule: a missing toolResults list, a task
// that differs only in case, a fractional generation, or a tool result without its output.
TEST(InferenceRecords, RequestDecodingIsStrict) {
  constexpr std::string_view ok =
      R"({"runId":"r","workerId":"w","attemptId":"a","generation":1,"task":"chat.turn","toolResults":[],"stepIndex":3,"executorVersion":null,"extra":true})";
  const InferRequest decoded = json::decodeText(ok, decodeInferRequest);
  EXPECT_EQ(decoded.task, InferTask::chatTurn);
  EXPECT_FALSE(decoded.executorVersion);

  for (
      const char* text : {
          R"({"runId":"r","workerId":"w","attemptId":"a","generation":1,"task":"chat.turn","stepIndex":3})",
          R"({"runId":"r","workerId":"w","attemptId":"a","generation":1,"task":"Chat.turn","toolResults":[],"stepIndex":3})",
          R"({"runId":"r","workerId":"w","attemptId":"a","generation":1.5,"task":"chat.turn","toolResults":[],"stepIndex":3})",
          R"({"runId":"r","workerId":"w","attemptId":"a","generation":1,"task":"chat.turn","toolResults":[{"toolCallId":"c","tool":"t"}],"stepIndex":3})",
      }) {
    // Every text must throw. Each text is streamed into the failure message so the case that
    // wrongly decoded can be seen.
    EXPECT_THROW(json::decodeText(text, decodeInferRequest), json::DecodeError) << text;
  }
}

// The raw-value lookup compares whole strings. A trailing space or an unknown task name gives
// nullopt, never a near match.
TEST(InferenceRecords, TaskFromRawValueIsExact) {
  EXPECT_EQ(inferTaskFromRawValue("weekly_review.draft"), InferTask::weeklyReviewDraft);
  EXPECT_EQ(inferTaskFromRawValue("chat.turn"), InferTask::chatTurn);
  EXPECT_EQ(inferTaskFromRawValue("chat.turn "), std::nullopt);
  EXPECT_EQ(inferTaskFromRawValue("weekly_review.metrics"), std::nullopt);
}

TEST(InferenceRecords, ResponsesDecodeByKind) {
  const struct {
    const char* text;
    InferResponse expected;
  } cases[] = {
      {R"({"kind":"text","text":"hi","model":"m1","extra":1})", {InferResponse::Text{"hi", "m1"}}},
      {R"({"kind":"draft","title":"T","markdown":"# M","citations":[],"model":"m"})",
       {InferResponse::Draft{"T", "# M", {}, "m"}}},
      {R"({"kind":"draft","title":"T","markdown":"","citations":[{"id":"c1","receiptId":"rcp_1","label":"L"}],"model":"m"})",
       {InferResponse::Draft{"T", "", {{"c1", "rcp_1", "L"}}, "m"}}},
      {R"({"kind":"tool_calls","text":"looking","calls":[{"toolCallId":"c1","tool":"local_read_file","input":{"path":"a"}}],"model":"m"})",
       {InferResponse::ToolCalls{"looking", {{"c1", ChatTool{"local_read_file"}, {{"path", "a"}}}}, "m"}}},
      // The text of a tool-call answer is read leniently.
      {R"({"kind":"tool_calls","calls":[],"model":"m"})", {InferResponse::ToolCalls{"", {}, "m"}}},
      {R"({"kind":"tool_calls","text":null,"calls":[],"model":"m"})", {InferResponse::ToolCalls{"", {}, "m"}}},
      {R"({"kind":"tool_calls","text":7,"calls":[],"model":"m"})", {InferResponse::ToolCalls{"", {}, "m"}}},
  };
  // In the last three cases a missing, null or numeric text in a tool_calls answer all become an
  // empty string. Re-encoding then writes that empty text explicitly, and it still decodes to the
  // same value.
  for (const auto& c : cases) {
    const InferResponse decoded = decodeResponse(c.text);
    EXPECT_EQ(decoded, c.expected) << c.text;
    EXPECT_EQ(decodeResponse(json::write(encode(decoded))), decoded) << c.text;
  }
}

// Missing members report keyNotFound with an empty path and the member name as detail. Wrong types
// and unknown kinds report the member's own path instead. "model" is checked before "kind", so an
// unknown kind with no model fails on model.
TEST(InferenceRecords, ResponseFailures) {
  using Kind = json::DecodeError::Kind;
  const struct {
    const char* text;
    Kind kind;
    json::CodingPath path;
    std::string detail;
  } cases[] = {
      {R"({"kind":"text","text":"hi"})", Kind::keyNotFound, {}, "model"},
      // "model" is read first, so it decides even when the kind is unknown.
      {R"({"kind":"bogus"})", Kind::keyNotFound, {}, "model"},
      {R"({"kind":"text","text":"hi","model":3})", Kind::typeMismatch, at("model"), "expected string, found number"},
      {R"({"model":"m"})", Kind::keyNotFound, {}, "kind"},
      {R"({"kind":"Text","text":"hi","model":"m"})", Kind::dataCorrupted, at("kind"), "unknown infer kind \"Text\""},
      {R"({"kind":"tool_calls","text":"t","model":"m"})", Kind::keyNotFound, {}, "calls"},
      {R"({"kind":"draft","title":"T","markdown":"M","model":"m"})", Kind::keyNotFound, {}, "citations"},
      {R"({"kind":"text","model":"m"})", Kind::keyNotFound, {}, "text"},
  };
  for (const auto& c : cases) {
    const json::DecodeError e = decodeFailure(c.text);
    EXPECT_EQ(e.kind(), c.kind) << c.text;
    EXPECT_EQ(e.path(), c.path) << c.text;
    EXPECT_EQ(e.detail(), c.detail) << c.text;
  }
  // A bad call inside the list fails the whole answer.
  EXPECT_THROW(
      decodeResponse(R"({"kind":"tool_calls","calls":[{"toolCallId":"c","tool":"t","input":[]}],"model":"m"})"),
      json::DecodeError);
}

// Encoding writes the kind tag next to the variant's members, in sorted key order. A tool-call
// answer decoded without text is written back with "text":"", so the lenient default becomes
// explicit.
TEST(InferenceRecords, ResponseEncodingWritesTheKindAndItsMembers) {
  EXPECT_EQ(json::write(encode(InferResponse{InferResponse::Text{"hi", "m"}})),
            R"({"kind":"text","model":"m","text":"hi"})");
  EXPECT_EQ(json::write(encode(decodeResponse(R"({"kind":"tool_calls","calls":[],"model":"m"})"))),
            R"({"calls":[],"kind":"tool_calls","model":"m","text":""})");
  EXPECT_EQ(
      json::write(encode(InferResponse{InferResponse::Draft{"T", "M", {{"c", "r", "l"}}, "m"}})),
      R"({"citations":[{"id":"c","label":"l","receiptId":"r"}],"kind":"draft","markdown":"M","model":"m","title":"T"})");
}

// model() reads the model from whichever variant is held, so the three kinds yield "a", "b" and
// "c" respectively.
TEST(InferenceRecords, EveryKindCarriesItsModel) {
  EXPECT_EQ(decodeResponse(R"({"kind":"text","text":"","model":"a"})").model(), "a");
  EXPECT_EQ(decodeResponse(R"({"kind":"tool_calls","calls":[],"model":"b"})").model(), "b");
  EXPECT_EQ(decodeResponse(R"({"kind":"draft","title":"","markdown":"","citations":[],"model":"c"})").model(), "c");
}
