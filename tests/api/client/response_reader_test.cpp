/*
 * Tests ResponseReader on its own, without a client or transport. A reader gets a response head,
 * then body chunks, then finish, and either hands a successful event stream to its line callback
 * or collects the body whole. The cases pin down which answers switch to line mode, the empty line
 * added at finish, a missing head, stops, callback exceptions, and the body size bound.
 */
#include "api/client/response_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/client/transport_error.h"
#include "core/concurrency/cancelled.h"

using namespace bv;

namespace {

// The last line has no line feed, so finish must flush it.
constexpr const char* kStream = "data: a\n\ndata: b";

struct Recorder {
  std::vector<std::string> lines;
  LineCallback callback() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
};

}  // namespace

TEST(ResponseReader, DeliversLinesOnlyForASuccessfulEventStream) {
  struct Case {
    int status;
    std::optional<std::string> contentType;
    bool lineMode;
  };
  // Line mode needs a callback, a status from 200 through 299 and an event-stream content type
  // matched without case and ignoring parameters; a missing or empty content type or a 3xx, 4xx or
  // 5xx status collects the body.
  const std::vector<Case> cases = {
      {200, "text/event-stream", true},  {200, "Text/Event-Stream; charset=utf-8", true},
      {299, "text/event-stream", true},  {200, "application/json", false},
      {200, std::nullopt, false},        {204, "", false},
      {300, "text/event-stream", false}, {401, "text/event-stream", false},
      {500, "text/event-stream", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.status << " " << c.contentType.value_or("(none)"));
    HTTPHeaders headers{{"x-request-id", "r1"}};
    if (c.contentType) headers["content-type"] = *c.contentType;
    Recorder recorder;
    ResponseReader reader(recorder.callback(), {});
    reader.head(c.status, headers);
    reader.data(kStream);
    const HTTPResponse answer = reader.finish();

    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.headers, headers);
    if (c.lineMode) {
      EXPECT_EQ(answer.body, "");
      // Three lines come from the data; finish adds the closing empty line after "data: b".
      EXPECT_EQ(recorder.lines, (std::vector<std::string>{"data: a", "", "data: b", ""}));
    } else {
      EXPECT_EQ(answer.body, kStream);
      EXPECT_TRUE(recorder.lines.empty());
    }
  }
}

TEST(ResponseReader, APlainLoadCollectsAnEventStreamWhole) {
  // A null callback means a plain load: data before the head is dropped, and an event stream is
  // collected whole.
  ResponseReader reader(nullptr, {});
  reader.data("dropped before the head");
  reader.head(200, {{"content-type", "text/event-stream"}});
  reader.data("data: a\n");
  reader.data("data: b\n");
  EXPECT_EQ(reader.finish().body, "data: a\ndata: b\n");
}

TEST(ResponseReader, EndsWithOneEmptyLineAfterACompleteLastLine) {
  Recorder recorder;
  ResponseReader reader(recorder.callback(), {});
  reader.head(200, {{"content-type", "text/event-stream"}});
  reader.data("data: a\n\n");
  reader.finish();
  // "data: a\n\n" gives "data: a" and "", and finish still adds one more empty line.
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"data: a", "", ""}));
}

TEST(ResponseReader, AnAnswerWithoutHeadIsABadServerResponse) {
  for (bool streaming : {false, true}) {
    Recorder recorder;
    // With or without a callback, finish without a head fails, and data that came before it never
    // reaches the callback.
    ResponseReader reader(streaming ? recorder.callback() : nullptr, {});
    reader.data("data: a\n");
    try {
      reader.finish();
      ADD_FAILURE() << "no error";
    } catch (const TransportError& e) {
      EXPECT_EQ(e.code(), TransportError::Code::badServerResponse);
    }
    EXPECT_TRUE(recorder.lines.empty());
  }
}

TEST(ResponseReader, AStopEndsDeliveryInCancelled) {
  // Stop requested inside the callback for the line at `stopAt`: that line was
  // delivered, nothing after it is.
  for (std::size_t stopAt : {0u, 1u}) {
    SCOPED_TRACE(stopAt);
    std::stop_source source;
    std::vector<std::string> lines;
    ResponseReader reader(
        [&](std::string_view line) {
          lines.emplace_back(line);
          if (lines.size() == stopAt + 1) source.request_stop();
        },
        source.get_token());
    reader.head(200, {{"content-type", "text/event-stream"}});
    EXPECT_THROW(
        {
          reader.data("a\nb\n");
          reader.finish();
        },
        Cancelled);
    EXPECT_EQ(lines.size(), stopAt + 1);
  }
}

TEST(ResponseReader, AStopBeforeTheEndOfAStreamIsCancelledEvenWithNothingLeft) {
  std::stop_source source;
  // A stop after all data of a collected answer still turns finish into Cancelled.
  ResponseReader reader([](std::string_view) {}, source.get_token());
  reader.head(200, {{"content-type", "application/json"}});
  reader.data("{}");
  source.request_stop();
  EXPECT_THROW(reader.finish(), Cancelled);
}

TEST(ResponseReader, ACallbackErrorPassesThroughUnchanged) {
  struct Refused : std::exception {};
  ResponseReader reader([](std::string_view) { throw Refused{}; }, {});
  reader.head(200, {{"content-type", "text/event-stream"}});
  // What the callback throws is passed on, not wrapped in a TransportError.
  EXPECT_THROW(reader.data("a\n"), Refused);
}

TEST(ResponseReader, BodiesCollectedWholeAreBounded) {
  EXPECT_EQ(kMaxResponseBodyBytes, 32u * 1024 * 1024);
  const HTTPHeaders json{{"content-type", "application/json"}};
  const HTTPHeaders events{{"content-type", "text/event-stream"}};
  struct Case {
    const char* name;
    int status;
    HTTPHeaders headers;
    bool streaming;
    std::vector<std::string> chunks;
    bool fails;
  };
  // A bound of 8 bytes.
  const std::vector<Case> cases = {
      {"answer at the bound", 200, json, false, {"1234", "5678"}, false},
      {"answer over the bound", 200, json, false, {"1234", "56789"}, true},
      {"answer over the bound in one chunk", 200, json, false, {"123456789"}, true},
      {"answer of a streamed request", 200, json, true, {"123456789"}, true},
      {"error answer of a streamed request", 500, events, true, {"12345", "6789"}, true},
      {"event stream of a plain request", 200, events, false, {"data: 1234\n"}, true},
      {"event stream delivered as lines", 200, events, true, {"data: 1\n", "data: 2\n", "data: 3\n"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    // The third and fourth arguments are the line bound and the body bound; here the body bound is
    // 8 bytes.
    ResponseReader reader(c.streaming ? recorder.callback() : nullptr, {}, kMaxSSELineBytes, 8);
    reader.head(c.status, c.headers);
    const auto readAll = [&] {
      for (const std::string& chunk : c.chunks) reader.data(chunk);
      return reader.finish();
    };
    // "1234" plus "5678" is exactly 8 bytes and passes; 9 bytes fail in one chunk or two. Bodies
    // collected whole are bounded even for streamed requests, and "data: 1234\n" is 11 bytes.
    // Lines delivered in line mode do not count, so 24 bytes pass.
    if (c.fails) {
      EXPECT_THAT(readAll, testing::Throws<TransportError>(testing::AllOf(
                               testing::Property(&TransportError::code, TransportError::Code::dataLengthExceedsMaximum),
                               testing::Property(&TransportError::detail, "the answer body is longer than 8 bytes"))));
    } else {
      EXPECT_NO_THROW(readAll());
    }
  }
}
