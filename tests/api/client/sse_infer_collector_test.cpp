/*
 * Checks SSEInferCollector. consume takes server-sent-event lines one at a time and groups them
 * into frames, each ended by an empty line. Each frame is handled by its event name: a delta frame
 * passes its decoded text to the callback, a final frame sets the result, and an error frame sets
 * streamError. The tests cover field parsing, joining data lines, input that is ignored, how error
 * payloads map to APIError, and the optional byte bound on one frame's data, past which consume
 * throws a transport error.
 */
#include "api/client/sse_infer_collector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace bv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A collector whose deltas are kept.
struct Collected {
  // deltas grows in the order the callback is called.
  std::vector<std::string> deltas;
  // collector is declared after deltas, so deltas is constructed before the collector whose
  // callback appends to it.
  SSEInferCollector collector{[this](const std::string& text) { deltas.push_back(text); }};

  void feed(std::initializer_list<std::string_view> lines) {
    // A frame is handled only when its empty line arrives, so every feed in these tests ends with
    // "".
    for (std::string_view line : lines) collector.consume(line);
  }
};

// Only one space after the colon is stripped. In the last case the second space is JSON
// whitespace, and the delta keeps the space that sits inside the string value.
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

// The event value "\t delta  " still names a delta frame, so tabs and spaces around the value are
// trimmed.
TEST(SSEInferCollector, FrameJoinsItsDataLinesWithLineFeeds) {
  Collected s;
  // The payload of three lines, one of them exactly "data:", is one JSON text.
  s.feed({"event:\t delta  ", R"(data: {"text":)", "data:", R"(data: "a\nb"})", ""});
  // The payload is the first data value, a line feed, an empty data value, a line feed, then the
  // last value; those line feeds are JSON whitespace, and the \n escape decodes to a real line
  // feed.
  EXPECT_THAT(s.deltas, ElementsAre("a\nb"));
  // Once a frame ends, the event name goes back to the default "message".
  EXPECT_EQ(s.collector.currentEvent(), "message");
}

TEST(SSEInferCollector, CommentsUnknownFieldsAndEventsWithoutDataAreIgnored) {
  Collected s;
  // None of these lines carries data, so the frame ends with nothing to handle and the name it set
  // is dropped.
  s.feed({": keep-alive", "id: 4", "retry: 100", "no colon", "event: delta", ""});
  EXPECT_EQ(s.collector.currentEvent(), "message");
  // The name does not carry over into the next frame.
  s.feed({R"(data: {"text":"x"})", ""});
  // "message" frames, undecodable deltas and empty deltas deliver nothing.
  s.feed({"event: delta", "data: not json", "", "event: delta", R"(data: {"text":""})", ""});
  // Field names are matched case-sensitively, so "Event" is an unknown field and the frame stays a
  // message frame.
  s.feed({"Event: delta", R"(data: {"text":"case matters"})", ""});
  EXPECT_THAT(s.deltas, IsEmpty());
  EXPECT_FALSE(s.collector.finalResponse().has_value());
  EXPECT_FALSE(s.collector.streamError().has_value());
}

TEST(SSEInferCollector, LastFinalWinsAndUndecodableFinalIsADecodingError) {
  Collected s;
  s.feed({"event: final", R"(data: {"kind":"text","text":"one","model":"m"})", ""});
  s.feed({"event: final", R"(data: {"kind":"text","text":"two","model":"m"})", ""});
  // The second final replaces the first, and result() returns it.
  EXPECT_EQ(s.collector.result(), (InferResponse{InferResponse::Text{"two", "m"}}));

  // A final of unknown kind sets streamError rather than throwing from consume.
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
      {R"({"error":"teapot","message":"m"})",
       APIError::http(503, ErrorBody{K::disabled, R"({"error":"teapot","message":"m"})", {}})},
  };
  // Known error kinds map to their APIError cases. A payload that is not JSON, or that names an
  // unknown kind, becomes an HTTP 503 of kind disabled whose message is the whole raw payload.
  for (const Case& c : cases) {
    Collected s;
    s.feed({"event: error", "data: " + c.data, ""});
    ASSERT_TRUE(s.collector.streamError().has_value()) << c.data;
    EXPECT_EQ(*s.collector.streamError(), c.expected) << c.data << " gave " << s.collector.streamError()->what();
  }
}

// Worked against the bound of 16: "0123456" (7 bytes) plus the joining line feed plus "01234567"
// (8 bytes) is exactly 16. One more bare "data:" adds a line feed for 17, which throws. 17 bare
// data lines join into 16 line feeds, while 18 make 17. twoFrames shows the count starts over with
// each frame.
TEST(SSEInferCollector, OneFrameOverItsBoundFailsAsATransportError) {
  // Error frames whose data is no JSON keep their payload as the message.
  const auto errorFrame = [](std::vector<std::string> dataLines) {
    dataLines.insert(dataLines.begin(), "event: error");
    dataLines.emplace_back("");
    return dataLines;
  };
  // emptyLines(n) builds an error frame of n bare "data:" lines, whose payload is n - 1 line
  // feeds.
  const auto emptyLines = [&](std::size_t count) { return errorFrame(std::vector<std::string>(count, "data:")); };
  std::vector<std::string> twoFrames = errorFrame({"data: 0123456789abcdef"});
  for (std::string& line : errorFrame({"data: fedcba9876543210"})) twoFrames.push_back(std::move(line));
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    // The last frame's payload when every frame fits the bound of 16 bytes.
    std::optional<std::string> payload;
  };
  const Case cases[] = {
      {"data and the joining line feed at the bound", errorFrame({"data: 0123456", "data: 01234567"}),
       "0123456\n01234567"},
      {"an empty line more", errorFrame({"data: 0123456", "data: 01234567", "data:"}), std::nullopt},
      {"empty lines whose line feeds reach the bound", emptyLines(17), std::string(16, '\n')},
      {"an empty line more than that", emptyLines(18), std::nullopt},
      {"one empty line", emptyLines(1), ""},
      {"a frame at the bound after another", twoFrames, "fedcba9876543210"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No delta frames occur here, so the callback is left empty; the second argument is the bound
    // in bytes.
    SSEInferCollector collector({}, 16);
    const auto feed = [&] {
      for (const std::string& line : c.lines) collector.consume(line);
    };
    // A case with no payload must throw from consume with dataLengthExceedsMaximum and set no
    // result.
    if (!c.payload) {
      try {
        feed();
        ADD_FAILURE() << "no failure";
      } catch (const APIError& e) {
        ASSERT_EQ(e.kind(), APIError::Case::transport);
        EXPECT_EQ(e.transportError()->code(), TransportError::Code::dataLengthExceedsMaximum);
      }
      continue;
    }
    feed();
    ASSERT_TRUE(collector.streamError().has_value());
    // None of these payloads is JSON, so each maps to the 503 disabled form with the payload as
    // its message.
    EXPECT_EQ(*collector.streamError(), APIError::http(503, ErrorBody{ErrorBody::Kind::disabled, *c.payload, {}}));
  }
}

}  // namespace
}  // namespace bv
