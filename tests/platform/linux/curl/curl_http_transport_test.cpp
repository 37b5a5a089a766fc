/*
 * Tests CurlHTTPTransport against a loopback HTTP server whose handler scripts each answer byte by
 * byte. send returns the whole answer. stream passes the body of a successful event stream to a
 * line callback and returns an empty body. Failures arrive as TransportError codes, which
 * failureCode extracts, and a stop request ends a load with Cancelled. The cases cover how
 * requests are built, statuses and headers, lines split across writes, the idle limit, size
 * bounds, concurrent loads, connection reuse and proxy bypass for loopback.
 */
#include "platform/linux/curl/curl_http_transport.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <future>
#include <thread>

#include "api/client/response_reader.h"
#include "api/client/sse_lines.h"
#include "api/client/transport_error.h"
#include "core/concurrency/cancelled.h"
#include "loopback_http_server.h"
#include "support/loopback_port_hold.h"

using namespace bv;
using namespace std::chrono_literals;
using test::answer;
using test::answerHead;
using test::Connection;
using test::LoopbackHTTPServer;

namespace {

const std::vector<std::pair<std::string, std::string>> kEventStream = {{"Content-Type", "text/event-stream"}};

HTTPRequest get(const LoopbackHTTPServer& server, std::string_view target) {
  return HTTPRequest{"GET", server.url(target), {}, std::nullopt};
}

// Writes the number into a 24-char buffer with to_chars, which fits any long long, and keeps only
// the characters written: 404 gives "404".
std::string decimal(long long value) {
  char digits[24];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Collects every line a stream passes to its callback. The callback captures this, so the Lines
// must outlive the stream call.
struct Lines {
  std::vector<std::string> lines;
  LineCallback callback() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
};

// Returns the code of the TransportError the call throws; a call that returns normally fails the
// test and yields unknown.
TransportError::Code failureCode(const std::function<void()>& call) {
  try {
    call();
  } catch (const TransportError& e) {
    return e.code();
  }
  ADD_FAILURE() << "no transport error";
  return TransportError::Code::unknown;
}

}  // namespace

TEST(CurlHTTPTransport, SendsMethodHeadersAndBodyAsGiven) {
  struct Case {
    std::string method;
    std::string target;
    HTTPHeaders headers;
    std::optional<std::string> body;
  };
  const std::vector<Case> cases = {
      {"POST",
       "/api/claim?a=1&b=%2F",
       {{"Content-Type", "application/json"}, {"DPoP", "proof"}, {"X-Mixed-Case", "V"}},
       R"({"k":1})"},
      {"PUT", "/raw", {}, "raw bytes"},
      {"POST", "/big", {{"Content-Type", "application/json"}}, std::string(2 * 1024 * 1024, 'b')},
      {"POST", "/empty", {}, ""},
      {"GET", "/plain", {{"Authorization", "DPoP token"}}, std::nullopt},
      {"DELETE", "/thing", {}, std::nullopt},
  };
  LoopbackHTTPServer server([](Connection& c) { c.write(answer(200, {}, "")); });
  CurlHTTPTransport transport;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    // The server records every request, so counting beforehand identifies this case's request as
    // the last one.
    const std::size_t before = server.requests().size();
    const HTTPResponse response = transport.send({c.method, server.url(c.target), c.headers, c.body}, {});
    EXPECT_EQ(response.status, 200);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1);
    const test::ReceivedRequest& seen = requests.back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.target, c.target);
    for (const auto& [name, value] : c.headers) {
      EXPECT_NE(std::find(seen.headers.begin(), seen.headers.end(), std::pair(name, value)), seen.headers.end())
          << name;
    }
    EXPECT_EQ(seen.body, c.body.value_or(""));
    // No Expect header may be sent, so the transport does not wait for a 100-continue even for the
    // 2 MiB body.
    EXPECT_EQ(seen.header("expect"), std::nullopt);
    // When the caller gives no Content-Type, none may be added, not even for a POST with a body.
    if (!c.headers.contains("Content-Type")) {
      EXPECT_EQ(seen.header("content-type"), std::nullopt);
    }
  }
}

TEST(CurlHTTPTransport, ReturnsEveryStatusWithLowerCasedHeaderNames) {
  LoopbackHTTPServer server([](Connection& c) {
    // The status to answer with is the request target without its leading slash, so "/404" is
    // answered with 404.
    const std::string status = c.request().target.substr(1);
    int code = 0;
    std::from_chars(status.data(), status.data() + status.size(), code);
    c.write(
        answer(code, {{"X-Request-ID", "abc"}, {"Retry-After", "12"}, {"Location", "/elsewhere"}}, "body " + status));
  });
  CurlHTTPTransport transport;
  for (int status : {200, 201, 204, 302, 307, 401, 404, 429, 500, 503}) {
    SCOPED_TRACE(status);
    const std::size_t before = server.requests().size();
    // The plain call and the streamed call must report the same status, body and headers.
    for (bool streamed : {false, true}) {
      Lines lines;
      const HTTPRequest request = get(server, "/" + decimal(status));
      const HTTPResponse response =
          streamed ? transport.stream(request, lines.callback(), {}) : transport.send(request, {});
      EXPECT_EQ(response.status, status);
      // A 204 is expected to come back with an empty body even though the handler supplies text.
      EXPECT_EQ(response.body, status == 204 ? "" : "body " + decimal(status));
      EXPECT_EQ(response.headers.at("x-request-id"), "abc");
      EXPECT_EQ(response.headers.at("retry-after"), "12");
      for (const auto& [name, value] : response.headers) {
        EXPECT_EQ(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << name;
      }
      // These answers are not event streams, so stream returns them whole and never calls the line
      // callback.
      EXPECT_TRUE(lines.lines.empty());
    }
    // Redirects are answered, not followed.
    EXPECT_EQ(server.requests().size(), before + 2);
  }
}

TEST(CurlHTTPTransport, StreamsLinesWhileTheyArrive) {
  std::promise<void> firstFrameSeen;
  std::atomic<bool> restWaitedForClient{false};
  LoopbackHTTPServer server([&](Connection& c) {
    // A mixed-case Content-Type with a parameter still counts as an event stream.
    c.write(answerHead(200, {{"Content-Type", "Text/Event-Stream; charset=utf-8"}}));
    // The frame is cut at awkward points: a CR apart from its LF, and the two bytes \xC3 and \xA9
    // in separate writes. Each line must still come out whole.
    for (std::string_view piece : {"event: delta\r", "\ndata: \xC3", "\xA9\n", "\n"}) {
      c.pause(20ms);
      c.write(piece);
    }
    // The rest is sent only once the client has seen the first frame.
    restWaitedForClient = firstFrameSeen.get_future().wait_for(10s) == std::future_status::ready;
    c.write("data: last");
  });
  CurlHTTPTransport transport;
  std::vector<std::string> lines;
  const HTTPResponse response = transport.stream(get(server, "/events"),
                                                 [&](std::string_view line) {
                                                   lines.emplace_back(line);
                                                   // The third line is the empty line that ends the
                                                   // first frame. The server holds back the rest until
                                                   // then, which shows lines are delivered before the
                                                   // answer ends.
                                                   if (lines.size() == 3) firstFrameSeen.set_value();
                                                 },
                                                 {});
  EXPECT_TRUE(restWaitedForClient);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "");
  EXPECT_EQ(response.headers.at("content-type"), "Text/Event-Stream; charset=utf-8");
  // The unterminated "data: last" is still delivered when the answer ends, and an empty line
  // follows it.
  EXPECT_EQ(lines, (std::vector<std::string>{"event: delta", "data: \xC3\xA9", "", "data: last", ""}));
}

TEST(CurlHTTPTransport, ReturnsAnAnswerThatIsNoSuccessfulEventStreamWhole) {
  struct Case {
    int status;
    std::string contentType;
  };
  // A 200 that is not an event stream and an event stream with a failing status are both returned
  // whole in body.
  for (const Case& c : std::vector<Case>{{200, "application/json"}, {401, "text/event-stream"}}) {
    SCOPED_TRACE(c.status);
    LoopbackHTTPServer server([&](Connection& conn) {
      conn.write(answer(c.status, {{"Content-Type", c.contentType}}, "data: x\n\n"));
    });
    Lines lines;
    const HTTPResponse response = CurlHTTPTransport().stream(get(server, "/"), lines.callback(), {});
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, "data: x\n\n");
    EXPECT_TRUE(lines.lines.empty());
  }
}

TEST(CurlHTTPTransport, AStreamThatKeepsArrivingOutlivesTheIdleLimit) {
  LoopbackHTTPServer server([](Connection& c) {
    c.write(answerHead(200, kEventStream));
    for (int i = 0; i < 12; ++i) {
      c.pause(100ms);
      c.write(": ping\n");
    }
  });
  Lines lines;
  // Twelve pauses of 100 ms: three times the idle limit in total.
  CurlHTTPTransport(400ms).stream(get(server, "/"), lines.callback(), {});
  // Twelve pings plus the empty line delivered at the end make 13 lines.
  EXPECT_EQ(lines.lines.size(), 13u);
  EXPECT_EQ(lines.lines.back(), "");
}

TEST(CurlHTTPTransport, AnIdlePeerFailsTheLoadAsTimedOut) {
  LoopbackHTTPServer server([](Connection& c) {
    if (c.request().target == "/stream") {
      c.write(answerHead(200, kEventStream));
      c.write("data: a\n");
    }
    // Every answer then goes silent far beyond the 300 ms limit.
    c.pause(60s);
  });
  // The silent send receives no bytes at all, while the stream times out after its first line.
  CurlHTTPTransport transport(300ms);

  EXPECT_EQ(failureCode([&] { transport.send(get(server, "/silent"), {}); }), TransportError::Code::timedOut);

  Lines lines;
  EXPECT_EQ(failureCode([&] { transport.stream(get(server, "/stream"), lines.callback(), {}); }),
            TransportError::Code::timedOut);
  // The line that arrived before the silence is still delivered.
  EXPECT_EQ(lines.lines, std::vector<std::string>{"data: a"});
}

TEST(CurlHTTPTransport, AStopEndsALoadPromptlyInCancelled) {
  std::promise<void> requestArrived;
  LoopbackHTTPServer server([&](Connection& c) {
    if (c.request().target == "/stream") {
      c.write(answerHead(200, kEventStream));
      c.write("data: a\n");
    } else {
      requestArrived.set_value();
    }
    c.pause(120s);
  });
  // Far longer than the test may take: only the stop can end these loads.
  CurlHTTPTransport transport(60s);

  struct Case {
    const char* name;
    std::function<void(std::stop_source&)> run;
  };
  const std::vector<Case> cases = {
      {"stream waiting for its next line",
       [&](std::stop_source& source) {
         std::jthread stopper;
         transport.stream(
             get(server, "/stream"),
             [&](std::string_view) {
               // The stop comes 50 ms after the first line, while the stream is waiting for more.
               stopper = std::jthread([&] {
                 std::this_thread::sleep_for(50ms);
                 source.request_stop();
               });
             },
             source.get_token());
       }},
      {"send waiting for its answer",
       [&](std::stop_source& source) {
         // The stop is requested only once the server has the request, so the send is cancelled
         // while it waits for the answer, not before it connects.
         std::jthread stopper([&] {
           requestArrived.get_future().wait();
           source.request_stop();
         });
         transport.send(get(server, "/send"), source.get_token());
       }},
      {"stopped before it starts",
       [&](std::stop_source& source) {
         // Stopped before the call, so the request must never be sent; the check after the loop
         // confirms that.
         source.request_stop();
         transport.send(get(server, "/never"), source.get_token());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::stop_source source;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(c.run(source), Cancelled);
    // Well under the 60 s idle limit and the server's pauses, so only the stop can have ended the
    // load.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  }
  for (const auto& request : server.requests()) EXPECT_NE(request.target, "/never");
}

TEST(CurlHTTPTransport, AnAnswerOverItsBoundFailsTheLoad) {
  // Each answer is held open after its bytes, so only the bound can end the load.
  LoopbackHTTPServer server([](Connection& c) {
    const std::string& target = c.request().target;
    if (target == "/line") {
      c.write(answerHead(200, kEventStream));
      c.write("data: small\n");
      // After a line within the bound comes one byte more than the line bound allows, with no
      // newline.
      c.write(std::string(kMaxSSELineBytes + 1, 'x'));
    } else {
      c.write(answerHead(200, {{"Content-Type", "application/json"}}));
      c.write(std::string(kMaxResponseBodyBytes + 1, ' '));
    }
    c.pause(10s);
  });
  struct Case {
    std::string target;
    bool streamed;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"/line", true, {"data: small"}},
      {"/answer", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Lines lines;
    const HTTPRequest request = get(server, c.target);
    EXPECT_EQ(failureCode([&] {
                // Built inside the call, so each case starts with a fresh transport.
                CurlHTTPTransport transport;
                c.streamed ? transport.stream(request, lines.callback(), {}) : transport.send(request, {});
              }),
              TransportError::Code::dataLengthExceedsMaximum);
    // The line before the oversized one is still delivered.
    EXPECT_EQ(lines.lines, c.lines);
  }
}

TEST(CurlHTTPTransport, FailuresToLoadAreTransportErrors) {
  LoopbackHTTPServer server([](Connection& c) {
    // The reply is not an HTTP status line.
    if (c.request().target == "/garbage") c.write("SSH-2.0-not-http\r\n\r\n");
    // Only an interim 100 answer is sent and no final status follows.
    if (c.request().target == "/interim-only") c.write("HTTP/1.1 100 Continue\r\n\r\n");
    // "/nothing": closed without a word.
  });
  struct Case {
    std::string url;
    TransportError::Code code;
  };
  const test::LoopbackPortHold closed;
  // Each failure must give the same code from send and from stream. A file: URL counts as
  // unsupported, and an unclosed IPv6 bracket as a bad URL.
  const std::vector<Case> cases = {
      {server.url("/garbage"), TransportError::Code::badServerResponse},
      {server.url("/nothing"), TransportError::Code::badServerResponse},
      {server.url("/interim-only"), TransportError::Code::badServerResponse},
      {"http://127.0.0.1:" + decimal(closed.port()) + "/", TransportError::Code::cannotConnectToHost},
      {"file:///etc/passwd", TransportError::Code::unsupportedURL},
      {"http://[::1", TransportError::Code::badURL},
  };
  CurlHTTPTransport transport;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const HTTPRequest request{"GET", c.url, {}, std::nullopt};
    EXPECT_EQ(failureCode([&] { transport.send(request, {}); }), c.code);
    Lines lines;
    EXPECT_EQ(failureCode([&] { transport.stream(request, lines.callback(), {}); }), c.code);
    EXPECT_TRUE(lines.lines.empty());
  }
}

TEST(CurlHTTPTransport, ServesSeveralLoadsAtOnce) {
  LoopbackHTTPServer server([](Connection& c) {
    // The 200 ms delay keeps all eight loads in flight at the same time.
    c.pause(200ms);
    if (c.request().target.starts_with("/stream")) {
      c.write(answerHead(200, kEventStream) + "data: " + c.request().target + "\n");
    } else {
      c.write(answer(200, {}, c.request().target));
    }
  });
  CurlHTTPTransport transport;
  std::vector<std::string> results(8);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
      threads.emplace_back([&, i] {
        // Even indexes send and odd ones stream, so both kinds run side by side; each thread
        // writes only its own slot.
        if (i % 2 == 0) {
          results[i] = transport.send(get(server, "/send/" + decimal(i)), {}).body;
        } else {
          transport.stream(get(server, "/stream/" + decimal(i)), [&](std::string_view line) { results[i] += line; },
                           {});
        }
      });
    }
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i], i % 2 == 0 ? "/send/" + decimal(i) : "data: /stream/" + decimal(i));
  }
}

TEST(CurlHTTPTransport, LoadsOneAfterAnotherShareOneConnection) {
  struct Case {
    const char* name;
    bool serverKeepsIt;
    std::size_t connections;
  };
  // A server that drops an idle connection (its keep-alive time ran out)
  // costs a new one, never the load.
  const Case cases[] = {{"kept by the server", true, 1}, {"dropped by the server after each answer", false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHTTPServer server([&](Connection& conn) {
      conn.write(test::keptAliveAnswer(200, conn.request().target));
      if (c.serverKeepsIt) conn.keepOpen();
    });
    CurlHTTPTransport transport;
    for (const char* target : {"/claim", "/presence", "/claim"}) {
      HTTPRequest request{"POST", server.url(target), {{"Content-Type", "application/json"}}, std::string("{}")};
      EXPECT_EQ(transport.send(request, {}).body, target);
    }
    // A kept connection serves all three loads. A dropped one costs a new connection per load, 3
    // in all, yet every load still succeeds.
    EXPECT_EQ(server.connections(), c.connections);
  }
}

TEST(CurlHTTPTransport, AStoppedLoadLeavesItsConnectionToNoOne) {
  std::promise<void> requestArrived;
  LoopbackHTTPServer server([&](Connection& conn) {
    // Every connection stays open, so only the client decides whether one is reused.
    conn.keepOpen();
    if (conn.request().target != "/slow") {
      conn.write(test::keptAliveAnswer(200, "ok"));
      return;
    }
    requestArrived.set_value();
    // Answered late, on a connection the stopped load left half read.
    conn.pause(300ms);
    conn.write(test::keptAliveAnswer(200, "late"));
  });
  CurlHTTPTransport transport;
  EXPECT_EQ(transport.send(get(server, "/first"), {}).body, "ok");
  std::stop_source source;
  std::jthread stopper([&] {
    requestArrived.get_future().wait();
    source.request_stop();
  });
  // The stop lands after /slow was sent but before its late answer, leaving that connection with
  // an answer nobody has read.
  EXPECT_THROW(transport.send(get(server, "/slow"), source.get_token()), Cancelled);
  EXPECT_EQ(transport.send(get(server, "/after"), {}).body, "ok");
  // Two connections in all: /after must not reuse the connection the stopped load used, which
  // would make it read the late answer.
  EXPECT_EQ(server.connections(), 2u);
}

TEST(CurlHTTPTransport, LoopbackPeersAreNeverReachedThroughAProxy) {
  const test::LoopbackPortHold closed;
  const std::string deadProxy = "http://127.0.0.1:" + decimal(closed.port());
  const char* names[] = {"http_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"};
  // All four proxy variables point at a port where nothing answers, so a load routed through any
  // of them would fail.
  for (const char* name : names) ::setenv(name, deadProxy.c_str(), 1);
  LoopbackHTTPServer server([](Connection& c) { c.write(answer(200, {}, "direct")); });
  std::optional<HTTPResponse> response;
  EXPECT_NO_THROW(response = CurlHTTPTransport().send(get(server, "/"), {}));
  // The variables are cleared before the assertions, so an ASSERT that returns early cannot leave
  // them set for later tests.
  for (const char* name : names) ::unsetenv(name);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "direct");
}
