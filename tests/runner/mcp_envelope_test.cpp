/*
 * Tests the two pure helpers that turn an executor's HTTP answer into a result: jsonRPCData picks
 * the JSON-RPC envelope out of a plain JSON body or an event stream, and toolResult flattens an
 * envelope into text and an error flag. Envelopes are compared as json::write output, whose keys
 * come out sorted. Failures split two ways: a missing or unusable envelope gives
 * ExecutorRelayError::badResponse, while text that does not parse as JSON raises the reader's
 * DecodeError. A JSON-RPC error object becomes a remote error carrying its message.
 */
#include "runner/mcp_envelope.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json/codec.h"
#include "runner/executor_relay_error.h"

using namespace bv;

namespace {

// Content types as they arrive in headers; nullopt means the answer had none and is read as plain
// JSON.
const std::optional<std::string> kEventStream = "text/event-stream";
const std::optional<std::string> kJSON = "application/json";

// Serialises the envelope found, so cases can compare it as canonical text.
std::string envelopeText(std::string_view body, const std::optional<std::string>& contentType) {
  return json::write(jsonRPCData(body, contentType));
}

json::Object envelope(std::string_view text) { return json::parse(text).asObject(); }

}  // namespace

TEST(MCPEnvelope, FindsTheEnvelope) {
  struct Case {
    std::string body;
    std::optional<std::string> contentType;
    std::string envelope;
  };
  // In a stream, the first data value that is an object holding result or error is the envelope
  // and later ones are ignored; spaces, tabs and carriage returns around the value are dropped,
  // and a content type with parameters still counts as a stream.
  for (const Case& c : {
           Case{"event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n\n", kEventStream,
                R"({"id":1,"jsonrpc":"2.0","result":{}})"},
           // A notification before the answer is skipped, and so is a value that is no object.
           Case{"data: {\"method\":\"notifications/message\",\"params\":{}}\ndata: [1]\ndata: 5\n"
                "data: {\"id\":2,\"result\":{\"a\":1}}\ndata: {\"id\":3,\"result\":{}}\n",
                kEventStream, R"({"id":2,"result":{"a":1}})"},
           Case{"data:\t {\"error\":{\"code\":1}} \t\r\n\r\n", "text/event-stream; charset=utf-8",
                R"({"error":{"code":1}})"},
           // Ids and comments are not data lines.
           Case{": keep-alive\nid: 4\nretry: 100\ndata:{\"result\":null}", kEventStream, R"({"result":null})"},
           // A plain answer is not tested for "result" or "error".
           Case{R"({"jsonrpc":"2.0","id":1})", kJSON, R"({"id":1,"jsonrpc":"2.0"})"},
           Case{R"( {"result":1} )", std::nullopt, R"({"result":1})"},
           // The content type's test is case-sensitive.
           Case{R"({"result":2})", "TEXT/EVENT-STREAM", R"({"result":2})"},
       }) {
    EXPECT_EQ(envelopeText(c.body, c.contentType), c.envelope) << c.body;
  }
}

TEST(MCPEnvelope, FailsWithoutAnEnvelope) {
  struct Case {
    std::string body;
    std::optional<std::string> contentType;
  };
  for (const Case& c : {
           // Each gives badResponse: a stream whose only data is no envelope, an empty stream,
           // lines that are not data lines, and plain bodies that are an array or a string.
           Case{"event: message\ndata: {\"method\":\"ping\"}\n\n", kEventStream},
           Case{"", kEventStream},
           Case{"result: {\"result\":1}\n", kEventStream},
           Case{"data: {\"result\":\"\xff\"}\n", kEventStream},
           Case{"[{\"result\":1}]", kJSON},
           Case{"\"result\"", std::nullopt},
       }) {
    try {
      jsonRPCData(c.body, c.contentType);
      ADD_FAILURE() << "found an envelope in " << c.body;
    } catch (const ExecutorRelayError& e) {
      EXPECT_EQ(e, ExecutorRelayError::badResponse()) << c.body;
    }
  }
}

TEST(MCPEnvelope, TextThatIsNotJSONFailsWithTheReadersError) {
  struct Case {
    std::string body;
    std::optional<std::string> contentType;
  };
  for (const Case& c : {
           // A broken value on any data line fails even when a good envelope follows; an empty
           // data line fails too, and a stream labelled as JSON is parsed whole as JSON.
           Case{"data: {\"id\":1,\"result\":{}\n", kEventStream},
           Case{"data: not json\ndata: {\"result\":{}}\n", kEventStream},
           Case{"data:\n", kEventStream},
           Case{"event: message\ndata: {\"result\":{}}\n", kJSON},
           Case{"", std::nullopt},
       }) {
    EXPECT_THROW(jsonRPCData(c.body, c.contentType), json::DecodeError) << c.body;
  }
}

TEST(MCPEnvelope, FlattensToolResults) {
  struct Case {
    std::string envelope;
    std::string text;
    bool isError;
  };
  for (const Case& c : {
           // Text items keep their text, an image becomes [image], another string type is shown in
           // brackets, and a missing or non-string type gives [content]; text items without string
           // text are dropped. Items join with newlines, the whole is trimmed, and nothing left
           // gives (empty result); isError is set only by a boolean true.
           Case{R"({"result":{"content":[{"type":"text","text":"first"},{"type":"image","data":"AA=="},
                {"type":"text","text":"second"}]}})",
                "first\n[image]\nsecond", false},
           Case{R"({"result":{"content":[{"text":"x"},{"type":7},{"type":"resource"}]}})",
                "[content]\n[content]\n[resource]", false},
           Case{R"({"result":{"content":[{"type":"text"},{"type":"text","text":5},{"type":"text","text":"b"}]}})", "b",
                false},
           Case{R"({"result":{"content":[{"type":"text","text":"  hi\n"}],"isError":true}})", "hi", true},
           Case{R"({"result":{"content":[{"type":"text","text":"a"},{"type":"text","text":" b "}]}})", "a\n b", false},
           Case{R"({"result":{"content":[]}})", "(empty result)", false},
           Case{R"({"result":{"content":[{"type":"text","text":" \n\t\r\n "}]}})", "(empty result)", false},
           Case{R"({"result":{}})", "(empty result)", false},
           Case{R"({"result":{"content":{"type":"text","text":"x"}}})", "(empty result)", false},
           // One item that is no object empties the whole list.
           Case{R"({"result":{"content":[{"type":"text","text":"x"},"y"]}})", "(empty result)", false},
           Case{R"({"result":{"content":[],"isError":"true"}})", "(empty result)", false},
           // An "error" that is no object is ignored.
           Case{R"({"error":"boom","result":{"content":[{"type":"text","text":"ok"}]}})", "ok", false},
       }) {
    EXPECT_EQ(toolResult(envelope(c.envelope)), (MCPToolResult{c.text, c.isError})) << c.envelope;
  }
}

TEST(MCPEnvelope, ToolResultFailures) {
  struct Case {
    std::string envelope;
    ExecutorRelayError error;
  };
  for (const Case& c : {
           // An error object wins over a result; its string message becomes the remote text,
           // otherwise a fixed fallback. A non-object error without a usable result, or a result
           // that is no object, gives badResponse.
           Case{R"({"error":{"code":-32601,"message":"Method not found"},"result":{}})",
                ExecutorRelayError::remote("Method not found")},
           Case{R"({"error":{"code":-32000}})", ExecutorRelayError::remote("Executor JSON-RPC error")},
           Case{R"({"error":{"message":{"text":"x"}}})", ExecutorRelayError::remote("Executor JSON-RPC error")},
           Case{R"({"error":"boom"})", ExecutorRelayError::badResponse()},
           Case{R"({"result":[]})", ExecutorRelayError::badResponse()},
           Case{R"({"result":null})", ExecutorRelayError::badResponse()},
           Case{R"({})", ExecutorRelayError::badResponse()},
       }) {
    try {
      toolResult(envelope(c.envelope));
      ADD_FAILURE() << "no failure for " << c.envelope;
    } catch (const ExecutorRelayError& e) {
      EXPECT_EQ(e, c.error) << c.envelope;
    }
  }
}

// what() renders the case name, with remote text quoted in parentheses; remote errors compare by
// their text.
TEST(MCPEnvelope, ErrorTexts) {
  EXPECT_STREQ(ExecutorRelayError::remote("Executor tools/call returned HTTP 500").what(),
               "remote(\"Executor tools/call returned HTTP 500\")");
  EXPECT_STREQ(ExecutorRelayError::notLoopback().what(), "notLoopback");
  EXPECT_STREQ(ExecutorRelayError::badResponse().what(), "badResponse");
  EXPECT_NE(ExecutorRelayError::remote("a"), ExecutorRelayError::remote("b"));
}
