/*
 * Tests the JSON records for server tool calls in their single and batch request and response
 * forms. Requests are checked for their exact written text, including the optional
 * `executorVersion`, and for strict decoding of required, correctly typed members. Responses are
 * checked for the difference between a null output and a missing one.
 */
#include "api/records/server_tool_records.h"

#include <gtest/gtest.h>

#include "core/json/codec.h"

using namespace bv;

namespace {

// Lets one helper call any of the request and response decoders.
template <class F>
auto decode(std::string_view text, F f) {
  return json::decodeText(text, f);
}

ToolRequest sampleRequest() {
  // Built with no `executorVersion`, so the first encoding must leave that key out.
  return ToolRequest{"run_1", "att_1", 3, "call_1", ChatTool{"web_search"}, {{"q", "x"}}, std::nullopt};
}

}  // namespace

TEST(ServerToolRecords, ExecutorVersionIsWrittenOnlyWhenPresent) {
  ToolRequest r = sampleRequest();
  // Keys are written in alphabetical order, and the tool is written as its bare name string.
  EXPECT_EQ(
      json::write(encode(r)),
      R"({"attemptId":"att_1","generation":3,"input":{"q":"x"},"runId":"run_1","tool":"web_search","toolCallId":"call_1"})");
  r.executorVersion = 2;
  EXPECT_NE(json::write(encode(r)).find(R"("executorVersion":2)"), std::string::npos);
  EXPECT_EQ(decode(json::write(encode(r)), decodeToolRequest), r);
}

TEST(ServerToolRecords, RequestDecodingIsStrict) {
  // Each text breaks one rule: `input` missing, generation as a string, tool as an object, tool as
  // a number, or a null `runId`.
  for (const char* text : {
           R"({"runId":"r","attemptId":"a","generation":1,"toolCallId":"c","tool":"t"})",
           R"({"runId":"r","attemptId":"a","generation":"1","toolCallId":"c","tool":"t","input":{}})",
           R"({"runId":"r","attemptId":"a","generation":1,"toolCallId":"c","tool":{"name":"t"},"input":{}})",
           R"({"runId":"r","attemptId":"a","generation":1,"toolCallId":"c","tool":7,"input":{}})",
           R"({"runId":null,"attemptId":"a","generation":1,"toolCallId":"c","tool":"t","input":{}})",
       }) {
    EXPECT_THROW(decode(text, decodeToolRequest), json::DecodeError) << text;
  }
  // A null `executorVersion` decodes as absent and an unknown member is ignored.
  const auto ok = decode(
      R"({"runId":"r","attemptId":"a","generation":1,"toolCallId":"c","tool":"t","input":{},"executorVersion":null,"extra":1})",
      decodeToolRequest);
  EXPECT_FALSE(ok.executorVersion);
}

TEST(ServerToolRecords, OutputNullIsAValueButAMissingOutputFails) {
  // An explicit null output is a present JSON null value, while a missing `output` key fails.
  EXPECT_EQ(decode(R"({"output":null})", decodeToolResponse).output, JSONValue(nullptr));
  EXPECT_THROW(decode("{}", decodeToolResponse), json::DecodeError);
  EXPECT_TRUE(decode(R"({"results":[]})", decodeBatchToolResponse).results.empty());
}

TEST(ServerToolRecords, BatchRoundTrips) {
  const BatchToolRequest request{"r", "a", 9, {{"c1", ChatTool{"t"}, {{"n", 1.5}}}}, 1};
  EXPECT_EQ(decode(json::write(encode(request)), decodeBatchToolRequest), request);
  const BatchToolResponse response{{{"c1", JSONValue::Array{1, "x"}}}};
  EXPECT_EQ(decode(json::write(encode(response)), decodeBatchToolResponse), response);
}
