/*
 * Drives LocalExecutorMCPClient against a scripted in-memory transport, so each test fixes exactly
 * which HTTP answers the client sees and in what order, then inspects the requests it sent.
 * ScriptedTransport hands out queued answers first in, first out, and records every request under
 * a mutex, so a test can read the log from another thread while a call hangs. The fixture shares
 * one transport, a held FakeSleeper and one client. Tests that need a fresh session build their
 * own transport and client but reuse the sleeper. The expectations pin the message order
 * (initialize, the initialized notification, then tools/call), the id counter, session reuse and
 * reopening, answer parsing, error mapping, cancellation and the per-message time limit.
 */
#include "runner/local_executor_mcp_client.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "api/client/transport_error.h"
#include "core/concurrency/cancelled.h"
#include "core/json/codec.h"
#include "runner/executor_relay_error.h"
#include "support/fake_sleeper.h"

using namespace bv;

namespace {

// Loopback endpoint with a port, so the client's endpoint guard accepts it; tests compare each
// request's URL to this exact text.
constexpr std::string_view kEndpoint = "http://127.0.0.1:4312/mcp";

// Answers requests from a script and keeps every request. A "hang" answer
// waits for the request's stop, as a server that never answers.
class ScriptedTransport final : public HTTPTransport {
 public:
  // Empty marker chosen in place of a response or an exception when a test needs a request that
  // only a stop can end.
  struct Hang {};
  using Answer = std::variant<HTTPResponse, std::exception_ptr, Hang>;

  // Answers are consumed one per send call, in the order added, whatever the request is; a test
  // must queue exactly the replies its calls will ask for.
  void add(Answer answer) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(answer));
  }

  // The request is recorded before an answer is chosen, so even an unexpected request shows up in
  // requests(). An empty script fails the test and returns a bodiless 500 instead of throwing.
  HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override {
    Answer answer;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      if (script_.empty()) {
        ADD_FAILURE() << "unexpected request " << request.body.value_or("");
        return HTTPResponse{500, {}, ""};
      }
      answer = std::move(script_.front());
      script_.pop_front();
    }
    // The lock is released before answering, so a hanging answer doesn't block add, requests or
    // unused from other threads.
    if (auto* response = std::get_if<HTTPResponse>(&answer)) return *response;
    if (auto* error = std::get_if<std::exception_ptr>(&answer)) std::rethrow_exception(*error);
    // A private mutex and a predicate that never holds mean only a stop request wakes this
    // stop-token overload of condition_variable_any's wait, after which the call throws Cancelled.
    std::mutex m;
    std::condition_variable_any woken;
    std::unique_lock lock(m);
    woken.wait(lock, stop, [] { return false; });
    throw Cancelled{};
  }

  // Reaching this fails the test, since the client is expected to use send only.
  HTTPResponse stream(const HTTPRequest&, const LineCallback&, std::stop_token) override {
    ADD_FAILURE() << "the client reads whole answers";
    return {};
  }

  std::vector<HTTPRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // The JSON-RPC messages sent, parsed.
  std::vector<json::Object> messages() const {
    std::vector<json::Object> out;
    // Each recorded body must parse as a JSON object, or this helper fails; notifications
    // included.
    for (const auto& r : requests()) out.push_back(json::parse(r.body.value_or("")).asObject());
    return out;
  }

  // Answers still queued; together with the failure send reports on an empty script, zero means
  // the client made exactly as many requests as were scripted.
  std::size_t unused() const {
    std::lock_guard lock(mutex_);
    return script_.size();
  }

 private:
  // Mutable so the const readers can lock it.
  mutable std::mutex mutex_;
  std::deque<Answer> script_;
  std::vector<HTTPRequest> requests_;
};

// Adds the JSON content type to whatever headers are given, for a 200 answer.
HTTPResponse json200(std::string body, HTTPHeaders headers = {}) {
  headers.emplace("content-type", "application/json");
  return HTTPResponse{200, std::move(headers), std::move(body)};
}

// Initialize answer with id 1; an empty session name leaves the mcp-session-id header out, as from
// a server that keeps no session.
HTTPResponse initAnswer(std::string session = "s1") {
  HTTPHeaders headers;
  if (!session.empty()) headers.emplace("mcp-session-id", session);
  return json200(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18"}})", std::move(headers));
}

// Bodiless 202, the answer scripted for the initialized notification.
const HTTPResponse kAccepted{202, {}, ""};

// Tool answer with id 2; the text is spliced into the JSON unescaped, so callers pass text without
// quotes or backslashes.
HTTPResponse toolAnswer(std::string text) {
  return json200(R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":")" + text + R"("}]}})");
}

// Any status with a JSON content type and an empty object body, so status handling is tested apart
// from the body.
HTTPResponse status(int code) { return HTTPResponse{code, {{"content-type", "application/json"}}, "{}"}; }

// Wraps an exception so it can be queued and later rethrown by send.
template <class E>
std::exception_ptr error(E e) {
  return std::make_exception_ptr(std::move(e));
}

std::string method(const json::Object& message) { return message.at("method").asString(); }

// Notifications carry no id and yield nullopt, which keeps the id sequence comparable message by
// message.
std::optional<std::int64_t> idOf(const json::Object& message) {
  const auto found = message.find("id");
  if (found == message.end()) return std::nullopt;
  return json::Node(found->second).int64();
}

// Looks the header up under its lower-case key; nullopt means the request carried no session.
std::optional<std::string> sessionHeader(const HTTPRequest& request) {
  const auto found = request.headers.find("mcp-session-id");
  if (found == request.headers.end()) return std::nullopt;
  return found->second;
}

class MCPClientTest : public ::testing::Test {
 protected:
  // Holding starts in the constructor, before any call, so the first time-limit sleep the client
  // starts is already held.
  MCPClientTest() { sleeper->hold(); }

  // Expects `f` to fail with exactly `expected`.
  template <class F>
  void expectRelayError(F&& f, const ExecutorRelayError& expected) {
    // A different ExecutorRelayError fails the comparison; an exception of any other type escapes
    // and fails the test.
    try {
      f();
      ADD_FAILURE() << "no failure; expected " << expected.what();
    } catch (const ExecutorRelayError& e) {
      EXPECT_EQ(e, expected) << e.what();
    }
  }

  // Empty stop token: the call cannot be cancelled from here.
  MCPToolResult call(const std::string& tool = "search", const JSONValue::Object& args = {}) {
    return client.callTool(tool, args, {});
  }

  std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
  // Held: no message runs into its time limit unless a test releases it.
  std::shared_ptr<FakeSleeper> sleeper = std::make_shared<FakeSleeper>();
  // Declared after transport and sleeper, so both are built before the client receives them.
  LocalExecutorMCPClient client{std::string(kEndpoint), transport, sleeper};
};

}  // namespace

TEST(MCPClientEndpoint, OnlyPlainHTTPToTheLoopbackHost) {
  for (const char* endpoint : {"http://127.0.0.1:4312/mcp", "http://LOCALHOST:4312/mcp", "http://[::1]:4312/mcp",
                               "http://localhost/mcp", "http://Localhost"}) {
    EXPECT_TRUE(isLoopbackEndpoint(endpoint)) << endpoint;
  }
  for (const char* endpoint :
       {"https://127.0.0.1:4312/mcp", "http://192.168.1.2:4312/mcp", "http://127.0.0.2/mcp", "HTTP://127.0.0.1/mcp",
        "http:/mcp", "/mcp", "", "http://localhost.example.com/mcp", "http://[::2]/mcp", "http://[0:0:0:0:0:0:0:1]/mcp",
        "ftp://127.0.0.1/mcp", "http://127.0.0.1 /mcp", "http://%31%32%37.0.0.1/mcp"}) {
    EXPECT_FALSE(isLoopbackEndpoint(endpoint)) << endpoint;
    auto transport = std::make_shared<ScriptedTransport>();
    // The refusal has to come from callTool, not the constructor, and before anything reaches the
    // transport.
    LocalExecutorMCPClient client(endpoint, transport);
    try {
      client.callTool("search", {}, {});
      ADD_FAILURE() << "sent to " << endpoint;
    } catch (const ExecutorRelayError& e) {
      EXPECT_EQ(e, ExecutorRelayError::notLoopback()) << endpoint;
    }
    EXPECT_TRUE(transport->requests().empty()) << endpoint;
    // The counter starts at 1 and reads 2 after the refusal, so the initialize id is consumed
    // before the endpoint check.
    EXPECT_EQ(client.nextId(), 2) << "the id was taken before the guard";
  }
}

// Four answers for two calls: initialize with id 1, the notification with no id, tool calls with
// ids 2 and 3, leaving nextId at 4.
TEST_F(MCPClientTest, FirstCallOpensTheSessionThenReusesIt) {
  transport->add(initAnswer("s1"));
  transport->add(kAccepted);
  transport->add(toolAnswer("one"));
  transport->add(toolAnswer("two"));

  EXPECT_EQ(
      call("search", {{"q", "x"}, {"n", 2.0}, {"deep", JSONValue::Object{{"a", JSONValue::Array{true, nullptr}}}}}),
      (MCPToolResult{"one", false}));
  EXPECT_EQ(call("describe"), (MCPToolResult{"two", false}));
  EXPECT_EQ(client.sessionId(), "s1");
  EXPECT_EQ(client.nextId(), 4);

  const auto requests = transport->requests();
  const auto messages = transport->messages();
  ASSERT_EQ(messages.size(), 4u);
  // json::write emits keys in sorted order, which is why the expected texts list id before jsonrpc
  // and arguments as deep, n, q; the number 2.0 is written as 2.
  EXPECT_EQ(json::write(messages[0]),
            R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},"clientInfo":)"
            R"({"name":"Brivanta Desktop","version":"0.1.0-r9"},"protocolVersion":"2025-06-18"}})");
  EXPECT_EQ(json::write(messages[1]), R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  EXPECT_EQ(json::write(messages[2]), R"({"id":2,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":)"
                                      R"({"deep":{"a":[true,null]},"n":2,"q":"x"},"name":"search"}})");
  EXPECT_EQ(json::write(messages[3]),
            R"({"id":3,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{},"name":"describe"}})");

  // Only the first initialize goes without a session header; the notification and both tool calls
  // carry s1.
  const std::vector<std::optional<std::string>> sessions = {std::nullopt, "s1", "s1", "s1"};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "POST");
    EXPECT_EQ(requests[i].url, kEndpoint);
    EXPECT_EQ(requests[i].headers.at("Accept"), "application/json, text/event-stream");
    EXPECT_EQ(requests[i].headers.at("Content-Type"), "application/json");
    EXPECT_EQ(sessionHeader(requests[i]), sessions[i]) << i;
  }
}

// With no session id returned the session never counts as open, so each call repeats initialize
// and the notification; ids keep counting across both rounds, 1 to 4, skipping the notifications.
TEST_F(MCPClientTest, WithoutASessionIdEveryCallInitializes) {
  for (int i = 0; i < 2; ++i) {
    transport->add(initAnswer(""));
    transport->add(kAccepted);
    transport->add(toolAnswer("ok"));
  }
  call();
  call();
  EXPECT_FALSE(client.sessionId());
  std::vector<std::string> methods;
  std::vector<std::optional<std::int64_t>> ids;
  for (const auto& m : transport->messages()) {
    methods.push_back(method(m));
    ids.push_back(idOf(m));
  }
  EXPECT_EQ(methods, (std::vector<std::string>{"initialize", "notifications/initialized", "tools/call", "initialize",
                                               "notifications/initialized", "tools/call"}));
  EXPECT_EQ(ids, (std::vector<std::optional<std::int64_t>>{1, std::nullopt, 2, 3, std::nullopt, 4}));
  for (const auto& r : transport->requests()) EXPECT_FALSE(sessionHeader(r));
}

TEST_F(MCPClientTest, InitializeAnswers) {
  // The session header is found whatever its case; an envelope with an error
  // opens the session like a result; the notification's answer is not read.
  transport->add(json200(R"({"jsonrpc":"2.0","id":1,"error":{"code":-1,"message":"no"}})", {{"Mcp-Session-Id", "S"}}));
  transport->add(HTTPResponse{500, {{"content-type", "text/html"}}, "<html>"});
  client.initialize({});
  EXPECT_EQ(client.sessionId(), "S");
  // Open: nothing is sent.
  client.initialize({});
  EXPECT_EQ(transport->requests().size(), 2u);
}

// An event-stream initialize answer is accepted like plain JSON, and the session still comes from
// the header.
TEST_F(MCPClientTest, InitializeAsAnEventStream) {
  transport->add(HTTPResponse{200,
                              {{"content-type", "text/event-stream"}, {"mcp-session-id", "s"}},
                              "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n\n"});
  transport->add(kAccepted);
  client.initialize({});
  EXPECT_EQ(client.sessionId(), "s");
}

// A failing status on initialize becomes a remote error naming the method and the status; no
// notification or tool call follows, and id 1 stays used.
TEST_F(MCPClientTest, InitializeRefused) {
  transport->add(status(503));
  expectRelayError([&] { call(); }, ExecutorRelayError::remote("Executor initialize returned HTTP 503"));
  EXPECT_EQ(transport->requests().size(), 1u);
  EXPECT_FALSE(client.sessionId());
  EXPECT_EQ(client.nextId(), 2);
}

TEST_F(MCPClientTest, ASessionIdStaysWhenTheInitializeBodyIsUnusable) {
  transport->add(json200("[1]", {{"mcp-session-id", "kept"}}));
  // A body that is a JSON array rather than an object gives badResponse, yet the session header
  // was already stored.
  expectRelayError([&] { client.initialize({}); }, ExecutorRelayError::badResponse());
  EXPECT_EQ(client.sessionId(), "kept");
  EXPECT_EQ(transport->requests().size(), 1u) << "no initialized notification after a failure";

  // The session counts as open: the next call goes straight to the tool.
  transport->add(toolAnswer("x"));
  EXPECT_EQ(call().text, "x");
  ASSERT_EQ(transport->requests().size(), 2u);
  EXPECT_EQ(sessionHeader(transport->requests().back()), "kept");
}

// Only 400 and 404 on tools/call lead to a new initialize; the retry happens at most once and its
// own failure is reported as it is. A 201 counts as success and its body is read.
TEST_F(MCPClientTest, RejectedSessionIsReopenedOnce) {
  struct Case {
    int first;
    std::optional<int> second;  // none: the first is not retried
    std::optional<ExecutorRelayError> error;
  };
  for (const Case& c : {
           Case{404, 404, ExecutorRelayError::remote("Executor tools/call returned HTTP 404")},
           Case{400, 200, std::nullopt},
           Case{404, 500, ExecutorRelayError::remote("Executor tools/call returned HTTP 500")},
           Case{500, std::nullopt, ExecutorRelayError::remote("Executor tools/call returned HTTP 500")},
           Case{401, std::nullopt, ExecutorRelayError::remote("Executor tools/call returned HTTP 401")},
           Case{201, std::nullopt, std::nullopt},
       }) {
    auto transport = std::make_shared<ScriptedTransport>();
    LocalExecutorMCPClient client(std::string(kEndpoint), transport, sleeper);
    transport->add(initAnswer("old"));
    transport->add(kAccepted);
    // The 201 case gets a body with an empty result, so it ends in a result, not an error.
    transport->add(c.first == 201 ? HTTPResponse{201, {}, R"({"result":{}})"} : status(c.first));
    if (c.second) {
      transport->add(initAnswer("new"));
      transport->add(kAccepted);
      transport->add(*c.second == 200 ? toolAnswer("done") : status(*c.second));
    }
    try {
      client.callTool("call", {}, {});
      EXPECT_FALSE(c.error) << c.first;
    } catch (const ExecutorRelayError& e) {
      ASSERT_TRUE(c.error) << e.what();
      EXPECT_EQ(e, *c.error);
    }
    // Every scripted answer was used, so the number of retries matches the script exactly.
    EXPECT_EQ(transport->unused(), 0u) << c.first;
    // A retried case ends on the new session; the others keep the old one even after a failure.
    EXPECT_EQ(client.sessionId(), c.second ? "new" : "old") << c.first;
    const auto requests = transport->requests();
    if (c.second) {
      ASSERT_EQ(requests.size(), 6u);
      // The reopening initialize drops the rejected session header.
      EXPECT_FALSE(sessionHeader(requests[3])) << "the new initialize carries no session";
      EXPECT_EQ(sessionHeader(requests[5]), "new");
      // Ids 1 and 2 went to the first initialize and call, 3 and 4 to the second pair, so 5 is
      // next.
      EXPECT_EQ(client.nextId(), 5);
    }
  }
}

TEST_F(MCPClientTest, ToolCallAnswers) {
  struct Case {
    HTTPResponse answer;
    std::variant<MCPToolResult, ExecutorRelayError> outcome;
  };
  // A notification comes first on the stream; the answer with the id follows, and its isError true
  // carries into the result.
  const std::string stream =
      "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\",\"params\":{}}\n\n"
      "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{\"content\":[{\"type\":\"text\",\"text\":"
      "\"streamed\"}],\"isError\":true}}\n\n";
  // Cases: a streamed answer after a notification, a stream with no data line (badResponse), a
  // JSON-RPC error whose message becomes the remote text, a result that is no object
  // (badResponse), and a bodiless status 0, which gives badResponse rather than an HTTP-status
  // error.
  for (const Case& c : {
           Case{HTTPResponse{200, {{"content-type", "text/event-stream"}}, stream}, MCPToolResult{"streamed", true}},
           Case{HTTPResponse{200, {{"content-type", "text/event-stream"}}, "event: message\n\n"},
                ExecutorRelayError::badResponse()},
           Case{json200(R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"Unknown tool"}})"),
                ExecutorRelayError::remote("Unknown tool")},
           Case{json200(R"({"jsonrpc":"2.0","id":2,"result":"text"})"), ExecutorRelayError::badResponse()},
           Case{HTTPResponse{0, {}, ""}, ExecutorRelayError::badResponse()},
       }) {
    auto transport = std::make_shared<ScriptedTransport>();
    // Fresh transport and client for each case, so every case starts from id 1 and no session.
    LocalExecutorMCPClient client(std::string(kEndpoint), transport, sleeper);
    transport->add(initAnswer());
    transport->add(kAccepted);
    transport->add(c.answer);
    if (const auto* expected = std::get_if<MCPToolResult>(&c.outcome)) {
      EXPECT_EQ(client.callTool("call", {}, {}), *expected);
    } else {
      expectRelayError([&] { client.callTool("call", {}, {}); }, std::get<ExecutorRelayError>(c.outcome));
    }
  }
}

TEST_F(MCPClientTest, JSONReaderErrorsPassThrough) {
  transport->add(initAnswer());
  transport->add(kAccepted);
  // A malformed data line raises the JSON reader's own DecodeError, not an ExecutorRelayError.
  transport->add(HTTPResponse{200, {{"content-type", "text/event-stream"}}, "data: {oops\n"});
  EXPECT_THROW(call(), json::DecodeError);
}

TEST_F(MCPClientTest, TransportFailuresPassThroughUnchanged) {
  // A transport exception on initialize leaves the client usable; the next initialize is scripted
  // right after it.
  transport->add(error(TransportError(TransportError::Code::cannotConnectToHost, "refused")));
  try {
    call();
    ADD_FAILURE() << "no failure";
  } catch (const TransportError& e) {
    EXPECT_EQ(e.code(), TransportError::Code::cannotConnectToHost);
  }
  // A failed notification fails initialize, with the session id already kept.
  transport->add(initAnswer("s"));
  transport->add(error(TransportError(TransportError::Code::networkConnectionLost, "")));
  EXPECT_THROW(client.initialize({}), TransportError);
  EXPECT_EQ(client.sessionId(), "s");
}

TEST_F(MCPClientTest, AStopEndsTheRequestInCancelled) {
  transport->add(ScriptedTransport::Hang{});
  std::stop_source stop;
  std::exception_ptr failure;
  std::thread caller([&] {
    try {
      client.callTool("call", {}, stop.get_token());
    } catch (...) {
      failure = std::current_exception();
    }
  });
  // The client starts a held time-limit sleep for the message, so one held sleep shows the call is
  // under way; the loop then waits until the transport has the request.
  ASSERT_TRUE(sleeper->waitForHeld(1));
  while (transport->requests().empty()) std::this_thread::yield();
  // The state stays readable while a request waits: no lock is held across it.
  EXPECT_EQ(client.nextId(), 2);
  EXPECT_FALSE(client.sessionId());
  // The stop wakes the hanging send, whose Cancelled passes back through callTool unchanged.
  stop.request_stop();
  caller.join();
  EXPECT_THROW(std::rethrow_exception(failure), Cancelled);
}

TEST_F(MCPClientTest, AMessageWithoutAnAnswerWithinItsTimeLimitTimesOut) {
  transport->add(initAnswer());
  transport->add(kAccepted);
  transport->add(ScriptedTransport::Hang{});
  std::exception_ptr failure;
  std::thread caller([&] {
    try {
      call();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  // Waits for the third request, the hanging tool call, before releasing, so the release ends that
  // message's time limit and not an earlier one.
  ASSERT_TRUE(sleeper->waitForHeld(1));
  while (transport->requests().size() < 3) std::this_thread::yield();
  sleeper->releaseAll();
  caller.join();
  try {
    std::rethrow_exception(failure);
  } catch (const TransportError& e) {
    EXPECT_EQ(e.code(), TransportError::Code::timedOut);
  } catch (...) {
    ADD_FAILURE() << "not a time-out";
  }
  // Each recorded sleep asked for 14 seconds.
  for (double seconds : sleeper->durations()) EXPECT_EQ(seconds, 14);
  EXPECT_EQ(client.sessionId(), "s1") << "the session stays";
}
