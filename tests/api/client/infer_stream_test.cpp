/*
 * Tests streamed inference through the fixture's client and fake transport: event-stream answers
 * are split into lines by the real reader, delta events reach the caller's callback in order, and
 * the final event is decoded into the returned response. Cases cover chunking, error events,
 * missing or undecodable finals, plain JSON answers, a refresh after a 401, failure statuses, the
 * frame size bound, cancellation, and exceptions thrown by the callback.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "api/client/api_client.h"
#include "api/client/client_fixture.h"
#include "core/concurrency/cancelled.h"

namespace bv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Expected decoding of the final events below; its multi-byte text checks that UTF-8 sequences cut
// across chunks are joined again.
const InferResponse kFinal{InferResponse::Text{"Grüß 😀", "m-1"}};

class InferStreamTest : public ClientFixture {
 protected:
  // Each delta text in arrival order; keep() returns a callback that appends to it, for comparison
  // with ElementsAre.
  std::vector<std::string> deltas;
  DeltaCallback keep() {
    return [this](const std::string& text) { deltas.push_back(text); };
  }
};

TEST_F(InferStreamTest, DeltasAndFinalAnswerSurviveAnyChunking) {
  // CRLF and LF endings, multi-byte characters, a comment, and a last frame
  // without its blank line or even its line feed.
  const std::string stream =
      ": open\r\n"
      "event: delta\r\n"
      "data: {\"text\":\"Grüß\"}\r\n"
      "\r\n"
      "event: delta\n"
      "data: {\"text\":\" 😀\"}\n"
      "\n"
      "event: final\n"
      "data: {\"kind\":\"text\",\"text\":\"Grüß 😀\",\"model\":\"m-1\"}";
  // Sizes 1, 2, 3 and 5 cut inside CRLF pairs and inside multi-byte characters; 0 delivers the
  // body as one chunk. Each pass scripts a new answer because every request pops one.
  for (std::size_t chunk : {1u, 2u, 3u, 5u, 64u, 0u}) {
    SCOPED_TRACE(chunk);
    // Cleared so each chunk size is judged on its own deltas.
    deltas.clear();
    transport->script(kInferRoute, eventStream(stream, chunk));
    EXPECT_EQ(client->inferStream(InferRequest{}, keep()), kFinal);
    EXPECT_THAT(deltas, ElementsAre("Grüß", " 😀"));
  }
  // The last request is the one from chunk size 0; no refresh is scripted, so it still carries
  // session a's token.
  const HTTPRequest sent = transport->requests().back();
  EXPECT_EQ(sent.headers.at("Accept"), "text/event-stream, application/json");
  EXPECT_EQ(sent.headers.at("Authorization"), "DPoP access-a");
}

// An error event wins whether it comes after or before the final event; error data that is not
// JSON becomes a 503 carrying the raw text; a final without "model" is a decoding error naming
// that key.
TEST_F(InferStreamTest, StreamOutcomes) {
  struct Case {
    const char* name;
    std::string stream;
    APIError expected;
  };
  const Case cases[] = {
      {"error after final",
       "event: final\ndata: {\"kind\":\"text\",\"text\":\"t\",\"model\":\"m\"}\n\n"
       "event: error\ndata: {\"error\":\"fenced\",\"message\":\"lease lost\"}\n\n",
       APIError::conflict(ErrorBody{ErrorBody::Kind::fenced, "lease lost", {}})},
      {"error before final",
       "event: error\ndata: {\"error\":\"rate_limited\",\"message\":\"m\",\"retryAfterSeconds\":3}\n\n"
       "event: final\ndata: {\"kind\":\"text\",\"text\":\"t\",\"model\":\"m\"}\n\n",
       APIError::rateLimited(3)},
      {"error that is not JSON", "event: error\ndata: upstream broke\n\n",
       APIError::http(503, ErrorBody{ErrorBody::Kind::disabled, "upstream broke", {}})},
      {"undecodable final", "event: final\ndata: {\"kind\":\"text\"}\n\n",
       APIError::decoding(json::DecodeError(json::DecodeError::Kind::keyNotFound, {}, "model"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport->script(kInferRoute, eventStream(c.stream));
    // No delta callback is passed, so only the thrown error is compared.
    EXPECT_EQ(apiErrorOf([&] { client->inferStream(InferRequest{}); }), c.expected);
  }
}

// The stream ends after one delta and no final; the delta already delivered stays delivered, and
// the error is dataCorrupted at the top level with this exact detail.
TEST_F(InferStreamTest, StreamWithoutFinalEventIsADecodingErrorWithTheFixedDescription) {
  transport->script(kInferRoute, eventStream("event: delta\ndata: {\"text\":\"partial\"}\n\n"));
  const APIError error = apiErrorOf([&] { client->inferStream(InferRequest{}, keep()); });
  ASSERT_EQ(error.kind(), APIError::Case::decoding);
  const json::DecodeError& cause = *error.decodingError();
  EXPECT_EQ(cause.kind(), json::DecodeError::Kind::dataCorrupted);
  EXPECT_TRUE(cause.path().empty());
  EXPECT_EQ(cause.detail(), "SSE stream ended without a final event");
  EXPECT_THAT(error.what(), HasSubstr("decoding(SSE stream ended without a final event)"));
  EXPECT_THAT(deltas, ElementsAre("partial"));
}

// A JSON content type takes the whole-body path: no deltas are reported, and "data: {}" is not
// parsed as an event, so it fails to decode.
TEST_F(InferStreamTest, PlainJSONAnswerIsDecodedWhole) {
  const std::string whole = R"({"kind":"text","text":"Grüß 😀","model":"m-1"})";
  transport->script(kInferRoute, jsonAnswer(200, whole));
  EXPECT_EQ(client->inferStream(InferRequest{}, keep()), kFinal);
  transport->script(kInferRoute, jsonAnswer(200, "data: {}"));
  EXPECT_EQ(apiErrorOf([&] { client->inferStream(InferRequest{}, keep()); }).kind(), APIError::Case::decoding);
  EXPECT_THAT(deltas, IsEmpty());
}

TEST_F(InferStreamTest, ContentTypeIsMatchedWithoutCase) {
  FakeAnswer answer = eventStream("event: final\ndata: {\"kind\":\"text\",\"text\":\"Grüß 😀\",\"model\":\"m-1\"}\n\n");
  // Mixed case and a charset parameter still select the event-stream path.
  answer.headers["content-type"] = "Text/Event-Stream; charset=UTF-8";
  transport->script(kInferRoute, answer);
  EXPECT_EQ(client->inferStream(InferRequest{}), kFinal);
}

TEST_F(InferStreamTest, RejectedStreamIsRefreshedAndStreamedAgainIntoTheSameCollector) {
  // The 401 answer has an event-stream type, yet its "data: lost" line never reaches the callback,
  // since failure statuses deliver no lines.
  transport->script(kInferRoute, FakeAnswer{401, {{"content-type", "text/event-stream"}}, "data: lost\n\n", 0, {}});
  scriptRefresh("b");
  transport->script(kInferRoute, eventStream("event: delta\ndata: {\"text\":\"once\"}\n\nevent: final\n"
                                             "data: {\"kind\":\"text\",\"text\":\"Grüß 😀\",\"model\":\"m-1\"}\n\n"));
  EXPECT_EQ(client->inferStream(InferRequest{}, keep()), kFinal);
  EXPECT_THAT(deltas, ElementsAre("once"));
  EXPECT_THAT(transport->routes(), ElementsAre(kInferRoute, "POST session/refresh", kInferRoute));
  // The retried stream, request index 2, still asks for an event stream.
  EXPECT_EQ(header(2, "Accept"), "text/event-stream, application/json");
}

TEST_F(InferStreamTest, FailureStatusDeliversNoLinesAndIsMapped) {
  transport->script(kInferRoute,
                    FakeAnswer{500, {{"content-type", "text/event-stream"}}, "event: delta\ndata: x\n\n", 0, {}});
  // A 500 is read whole rather than as lines; its body is not an error object, so the message
  // falls back to "HTTP 500".
  EXPECT_EQ(apiErrorOf([&] { client->inferStream(InferRequest{}, keep()); }),
            APIError::http(500, ErrorBody{ErrorBody::Kind::invalid, "HTTP 500", {}}));
  EXPECT_THAT(deltas, IsEmpty());
}

TEST_F(InferStreamTest, FrameOverEightMebibytesFailsAsATransportError) {
  // Many lines, each well under the line bound, in one frame.
  const std::string line = "data: " + std::string(64 * 1024, 'x') + "\n";
  std::string stream = "event: delta\n";
  for (int i = 0; i < 130; ++i) stream += line;
  transport->script(kInferRoute, eventStream(std::move(stream), 256 * 1024));
  const APIError error = apiErrorOf([&] { client->inferStream(InferRequest{}); });
  ASSERT_EQ(error.kind(), APIError::Case::transport);
  EXPECT_EQ(error.transportError()->code(), TransportError::Code::dataLengthExceedsMaximum);
}

TEST_F(InferStreamTest, CancellingFromTheDeltaCallbackEndsInCancelled) {
  std::stop_source stop;
  // Chunks of 4 bytes deliver the stream piece by piece, so the stop requested in the first delta
  // callback is seen before the second delta line arrives.
  transport->script(kInferRoute, eventStream("event: delta\ndata: {\"text\":\"a\"}\n\n"
                                             "event: delta\ndata: {\"text\":\"b\"}\n\n",
                                             4));
  EXPECT_THROW(client->inferStream(
                   InferRequest{},
                   [&](const std::string& text) {
                     deltas.push_back(text);
                     stop.request_stop();
                   },
                   stop.get_token()),
               Cancelled);
  EXPECT_THAT(deltas, ElementsAre("a"));
}

TEST_F(InferStreamTest, WhatTheDeltaCallbackThrowsPassesUnchanged) {
  transport->script(kInferRoute, eventStream("event: delta\ndata: {\"text\":\"a\"}\n\n"));
  // The callback's own exception reaches the caller as thrown, not wrapped in an APIError.
  EXPECT_THROW(client->inferStream(InferRequest{}, [](const std::string&) { throw std::logic_error("caller's own"); }),
               std::logic_error);
}

}  // namespace
}  // namespace bv::test
