/*
 * Tests the executor relay records. It covers poll answers with frames and an optional retry
 * delay, and the register answer whose members are all required. It also covers the register and
 * complete requests that are encoded and sent, and the completion answer. decode forwards to
 * json::decodeText, and failure captures the DecodeError. kFrame is one valid frame whose args
 * nest objects, an array, a boolean and null, so round trips cover nested JSON arguments.
 */
#include "api/records/executor_relay_records.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json/codec.h"

using namespace bv;

namespace {

template <class F>
auto decode(std::string_view text, F f) {
  return json::decodeText(text, f);
}

// Returns the thrown error. If decoding succeeds, it records a non-fatal failure and returns a
// placeholder dataCorrupted error so the caller's checks still run.
template <class F>
json::DecodeError failure(std::string_view text, F f) {
  try {
    decode(text, f);
  } catch (const json::DecodeError& e) {
    return e;
  }
  ADD_FAILURE() << "decoded: " << text;
  return json::DecodeError(json::DecodeError::Kind::dataCorrupted, {}, "<decoded>");
}

constexpr std::string_view kFrame =
    R"({"id":"f1","tool":"search","args":{"q":"x","n":2,"deep":{"list":[true,null]}},"expiresAt":"2026-01-01T00:00:00Z"})";

}  // namespace

// frames is required, while retryAfterSeconds may be missing or null. The delay is taken as given,
// so the fractional 0.5 and the negative -3 both decode unchanged. The unknown "other" is ignored.
TEST(RelayRecords, PollAnswers) {
  struct Case {
    std::string text;
    std::size_t frames;
    std::optional<double> retryAfterSeconds;
  };
  const std::string frame(kFrame);
  for (const Case& c : {
           Case{R"({"frames":[]})", 0, std::nullopt},
           Case{R"({"frames":[],"retryAfterSeconds":null})", 0, std::nullopt},
           Case{R"({"frames":[],"retryAfterSeconds":0.5,"other":1})", 0, 0.5},
           Case{R"({"frames":[)" + frame + "," + frame + R"(],"retryAfterSeconds":-3})", 2, -3.0},
       }) {
    const auto poll = decode(c.text, decodeExecutorRelayPollResponse);
    EXPECT_EQ(poll.frames.size(), c.frames) << c.text;
    EXPECT_EQ(poll.retryAfterSeconds, c.retryAfterSeconds) << c.text;
  }

  const auto poll = decode(R"({"frames":[)" + frame + "]}", decodeExecutorRelayPollResponse);
  // The expected args write n as 2.0 to match the decoded number, and the nested object and array
  // must compare equal member by member.
  const ExecutorRelayFrame expected{
      "f1", "search",
      JSONValue::Object{{"q", "x"}, {"n", 2.0}, {"deep", JSONValue::Object{{"list", JSONValue::Array{true, nullptr}}}}},
      "2026-01-01T00:00:00Z"};
  EXPECT_EQ(poll.frames.at(0), expected);
  // Encoding the poll and decoding it again must give the same frames and delay.
  EXPECT_EQ(decode(json::write(encode(poll)), decodeExecutorRelayPollResponse), poll);
}

// Paths name each step, with array positions shown as "Index 0". args must be an object, a frame
// missing expiresAt fails at the frame itself, and a numeric id fails at its own member.
TEST(RelayRecords, PollAnswerFailsOnAnyBadFrame) {
  struct Case {
    std::string text;
    json::DecodeError::Kind kind;
    std::string path;
  };
  for (const Case& c : {
           Case{R"({"retryAfterSeconds":1})", json::DecodeError::Kind::keyNotFound, ""},
           Case{R"({"frames":{}})", json::DecodeError::Kind::typeMismatch, "frames"},
           Case{R"({"frames":[],"retryAfterSeconds":"1"})", json::DecodeError::Kind::typeMismatch, "retryAfterSeconds"},
           Case{R"({"frames":[{"id":"f","tool":"call","args":[1],"expiresAt":"t"}]})",
                json::DecodeError::Kind::typeMismatch, "frames.Index 0.args"},
           Case{R"({"frames":[{"id":"f","tool":"call","args":{}}]})", json::DecodeError::Kind::keyNotFound,
                "frames.Index 0"},
           Case{R"({"frames":[{"id":7,"tool":"call","args":{},"expiresAt":"t"}]})",
                json::DecodeError::Kind::typeMismatch, "frames.Index 0.id"},
       }) {
    const auto e = failure(c.text, decodeExecutorRelayPollResponse);
    EXPECT_EQ(e.kind(), c.kind) << c.text;
    EXPECT_EQ(json::describePath(e.path()), c.path) << c.text;
  }
}

TEST(RelayRecords, RegisterAnswerNeedsEveryMember) {
  const std::string full =
      R"({"connectionId":"c","instanceId":"i","deviceId":"d","url":"http://127.0.0.1:4312/mcp","status":"online"})";
  EXPECT_EQ(decode(full, decodeExecutorRelayRegisterResponse),
            (ExecutorRelayRegisterResponse{"c", "i", "d", "http://127.0.0.1:4312/mcp", "online"}));
  // For each member, removing it gives its name as detail, and setting it to true gives
  // typeMismatch. v is reused, so the second check sees the member reinserted as a boolean, not
  // missing.
  for (const char* name : {"connectionId", "instanceId", "deviceId", "url", "status"}) {
    json::Value v = json::parse(full);
    v.asObject().erase(name);
    EXPECT_EQ(failure(json::write(v), decodeExecutorRelayRegisterResponse).detail(), name);
    v.asObject().insert_or_assign(name, true);
    EXPECT_EQ(failure(json::write(v), decodeExecutorRelayRegisterResponse).kind(),
              json::DecodeError::Kind::typeMismatch)
        << name;
  }
}

TEST(RelayRecords, SentRecordsWriteExactlyTheirMembers) {
  // Only url is set, yet the written text also carries type and label, so the encoder or the
  // record's defaults supply them.
  EXPECT_EQ(json::write(encode(ExecutorRelayRegisterRequest{.url = "http://127.0.0.1:4312/mcp"})),
            R"({"label":"Executor on this Mac","type":"register","url":"http://127.0.0.1:4312/mcp"})");

  struct Case {
    ExecutorRelayCompleteRequest request;
    std::string text;
  };
  // The complete request writes each optional member only when it is present, so the third case
  // writes just frameId and type. Each text must also decode back to the same request.
  for (const Case& c : {
           Case{{"complete", "f1", std::nullopt, true, "Unsupported Executor relay tool."},
                R"({"error":"Unsupported Executor relay tool.","frameId":"f1","isError":true,"type":"complete"})"},
           Case{{"complete", "f2", "result", false, std::nullopt},
                R"({"frameId":"f2","isError":false,"text":"result","type":"complete"})"},
           Case{{"complete", "f3", std::nullopt, std::nullopt, std::nullopt}, R"({"frameId":"f3","type":"complete"})"},
       }) {
    EXPECT_EQ(json::write(encode(c.request)), c.text);
    EXPECT_EQ(decode(c.text, decodeExecutorRelayCompleteRequest), c.request);
  }
}

// ok must be a boolean: a missing member gives keyNotFound, a number gives typeMismatch, and null
// gives valueNotFound. Extra members are ignored.
TEST(RelayRecords, CompletionAnswer) {
  EXPECT_FALSE(decode(R"({"ok":false})", decodeExecutorRelayCompleteResponse).ok);
  EXPECT_TRUE(decode(R"({"ok":true,"extra":[]})", decodeExecutorRelayCompleteResponse).ok);
  EXPECT_EQ(failure("{}", decodeExecutorRelayCompleteResponse).kind(), json::DecodeError::Kind::keyNotFound);
  EXPECT_EQ(failure(R"({"ok":1})", decodeExecutorRelayCompleteResponse).kind(), json::DecodeError::Kind::typeMismatch);
  EXPECT_EQ(failure(R"({"ok":null})", decodeExecutorRelayCompleteResponse).kind(),
            json::DecodeError::Kind::valueNotFound);
}
