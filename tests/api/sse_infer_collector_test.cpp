/*
 * Tests `SSEInferCollector`, which takes a server-sent event stream one line at a time through
 * `consume()`, where a blank line ends a frame. Delta frames hand the `text` of their JSON to the
 * callback. Final frames set the result, and error frames or undecodable finals set
 * `streamError()`. A frame whose data grows past the collector's byte bound throws a transport
 * error.
 */
#include "api/sse_infer_collector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A collector whose deltas are kept.
struct Collected {
  // Declared before the collector so it already exists when the collector's callback first runs.
  std::vector<std::string> deltas;
  // The callback captures `this`, so a `Collected` must stay where it was made; a copy would still
  // append to the original's list.
  SSEInferCollector collector{[this](const std::string& text) { deltas.push_back(text); }};

  void feed(std::initializer_list<std::string_view> lines) {
    for (std::string_view line : lines) collector.consume(line);
  }
};

// One space after "data:" is removed and any further space is kept. In the third case the
// remaining space comes before the JSON, so the text still parses and the delta is the string's
// own value.
TEST(SSEInferCollector, DataLinesLoseExactlyOneLeadingSpace) {
  struct Case {
    std::string_view line;
    std::string delta;
  };
  const Case cases[] = {
      {R"(data: {"text":"hello"})", "hello"},
      {R"(data:{"text":"hello"})", "hello"},
      {R"(data:  {"text":" hello"})", " hello"},
  };
  for (const Case& c : cases) {
    Collected s;
    s.feed({"event: delta", c.line, ""});
    EXPECT_THAT(s.deltas, ElementsAre(c.delta)) << c.line;
  }
}

TEST(SSEInferCollector, FrameJoinsItsDataLinesWithLineFeeds) {
  Collected s;
  // The payload of three lines, one of them exactly "data:", is one JSON text.
  s.feed({"event:\t delta  ", R"(data: {"text":)", "data:", R"(data: "a\nb"})", ""});
  EXPECT_THAT(s.deltas, ElementsAre("a\nb"));
  // After a frame ends, the current event name returns to "message".
  EXPECT_EQ(s.collector.currentEvent(), "message");
}

TEST(SSEInferCollector, CommentsUnknownFieldsAndEventsWithoutDataAreIgnored) {
  Collected s;
  // Comment lines, `id`, `retry` and lines without a colon are ignored. An event name followed by
  // a blank line with no data dispatches nothing but still resets the name.
  s.feed({": keep-alive", "id: 4", "retry: 100", "no colon", "event: delta", ""});
  EXPECT_EQ(s.collector.currentEvent(), "message");
  // The name does not carry over into the next frame.
  s.feed({R"(data: {"text":"x"})", ""});
  // "message" frames, undecodable deltas and empty deltas deliver nothing.
  s.feed({"event: delta", "data: not json", "", "event: delta", R"(data: {"text":""})", ""});
  // Field names are matched case-sensitively, so "Event" is ignored and the frame is treated as a
  // message.
  s.feed({"Event: delta", R"(data: {"text":"case matters"})", ""});
  EXPECT_THAT(s.deltas, IsEmpty());
  EXPECT_FALSE(s.collector.finalResponse().has_value());
  EXPECT_FALSE(s.collector.streamError().has_value());
}

TEST(SSEInferCollector, LastFinalWinsAndUndecodableFinalIsADecodingError) {
  Collected s;
  s.feed({"event: final", R"(data: {"kind":"text","text":"one","model":"m"})", ""});
  s.feed({"event: final", R"(data: {"kind":"text","text":"two","model":"m"})", ""});
  // A later final replaces an earlier one.
  EXPECT_EQ(s.collector.result(), (InferResponse{InferResponse::Text{"two", "m"}}));

  // An unknown infer kind in a final does not throw from `consume()`; it is kept as a decoding
  // error carrying the decoder's detail.
  s.feed({"event: final", R"(data: {"kind":"poem","model":"m"})", ""});
  ASSERT_TRUE(s.collector.streamError().has_value());
  EXPECT_EQ(s.collector.streamError()->kind(), APIError::Case::decoding);
  EXPECT_EQ(s.collector.streamError()->decodingError()->detail(), "unknown infer kind \"poem\"");
}

TEST(SSEInferCollector, ErrorEventsMapByKind) {
  using K = ErrorBody::Kind;
  struct Case {
    std::string data;
    APIError expected;
  };
  // Each known error word maps to its own `APIError`. Data that is not JSON, or that has an
  // unknown error word, becomes HTTP 503 with a disabled body whose message is the raw data.
  const Case cases[] = {
      {R"({"error":"unauthorized","message":"m"})", APIError::unauthorized()},
      {R"({"error":"not_found","message":"m"})", APIError::notFound()},
      {R"({"error":"stale_attempt","message":"m"})", APIError::conflict({K::staleAttempt, "m", {}})},
      {R"({"error":"stale_revision","message":"m"})", APIError::conflict({K::staleRevision, "m", {}})},
      {R"({"error":"idempotency_conflict","message":"m"})", APIError::conflict({K::idempotencyConflict, "m", {}})},
      {R"({"error":"fenced","message":"m"})", APIError::conflict({K::fenced, "m", {}})},
      {R"({"error":"rate_limited","message":"m","retryAfterSeconds":4})", APIError::rateLimited(4)},
      {R"({"error":"rate_limited","message":"m"})", APIError::rateLimited(std::nullopt)},
      {R"({"error":"disabled","message":"m"})", APIError::disabled({K::disabled, "m", {}})},
      {R"({"error":"invalid","message":"m"})", APIError::invalid({K::invalid, "m", {}})},
      {R"({"error":"upgrade_required","message":"m"})", APIError::invalid({K::upgradeRequired, "m", {}})},
      {"model overloaded", APIError::http(503, ErrorBody{K::disabled, "model overloaded", {}})},
      {R"({"error":"teapot","message":"m"})", APIError::http(503, ErrorBody{K::disabled, R"({"error":"teapot","message":"m"})", {}})},
  };
  for (const Case& c : cases) {
    Collected s;
    s.feed({"event: error", "data: " + c.data, ""});
    ASSERT_TRUE(s.collector.streamError().has_value()) << c.data;
    EXPECT_EQ(*s.collector.streamError(), c.expected) << c.data << " gave " << s.collector.streamError()->what();
  }
}

TEST(SSEInferCollector, OneFrameOverItsBoundFailsAsATransportError) {
  // The bound is 16 bytes; the first line adds 7 bytes of data.
  SSEInferCollector collector({}, 16);
  collector.consume("data: 0123456");
  collector.consume("data: 01234567");  // 7 + 1 + 8 = 16 bytes: still fits
  try {
    // An empty data line still adds a joining line feed, making 17 bytes, which is over 16 and
    // throws.
    collector.consume("data:");
    FAIL() << "no failure";
  } catch (const APIError& e) {
    ASSERT_EQ(e.kind(), APIError::Case::transport);
    EXPECT_EQ(e.transportError()->code(), TransportError::Code::dataLengthExceedsMaximum);
  }
  // A new frame starts from nothing.
  SSEInferCollector fresh({}, 16);
  fresh.consume("data: 0123456789abcdef");
  fresh.consume("");
  fresh.consume("data: 0123456789abcdef");
}

}  // namespace
}  // namespace bv
