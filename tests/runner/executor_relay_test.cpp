/*
 * Tests the relay loop. It opens a session with the local tool server, registers with the API
 * relay, polls it for frames, runs each frame's tool on the local server and posts a completion
 * for every frame. Between polls it waits, backing off after failures. The fixture provides the
 * scripted transport, the client, the tool-server client mcp and a sleeper. runUntilWait runs the
 * loop on the test thread with a sleeper that trips the stop source at the n-th wait and returns
 * the recorded wait lengths. Further tests cover the wait after an empty poll, how failure text is
 * cut, and start and stop of the loop on its own thread.
 */
#include "runner/executor_relay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/client/transport_error.h"
#include "core/text/graphemes.h"
#include "runner/executor_relay_error.h"
#include "runner/fakes/relay_fixture.h"
#include "runner/server_wait.h"
#include "support/eventually.h"
#include "support/fake_sleeper.h"

namespace bv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class ExecutorRelayTest : public RelayFixture {
 protected:
  std::stop_source stopSource;

  // Runs the loop on this thread until the n-th wait stops it; the waits.
  std::vector<double> runUntilWait(std::size_t n) {
    // The sleeper records each wait and requests stop on the n-th, so run returns without real
    // delays.
    auto sleeper = std::make_shared<StoppingSleeper>(stopSource, n);
    ExecutorRelay relay(*client, mcp, sleeper);
    relay.run(stopSource.get_token());
    return sleeper->durations();
  }
};

TEST_F(ExecutorRelayTest, WithTheToolServerDownNothingReachesTheServerAndTheBackoffDoublesToThirtySeconds) {
  // Every pass fails at initialize, so no register or poll is sent. Waits double from 2 and cap at
  // 30.
  EXPECT_THAT(runUntilWait(8), ElementsAre(2, 4, 8, 16, 30, 30, 30, 30));
  for (const std::string& step : exchange()) EXPECT_EQ(step, "mcp initialize");
}

TEST_F(ExecutorRelayTest, AFirstPassOpensTheSessionRegistersAndPollsThenPollsWithoutRegisteringAgain) {
  scriptSession();
  transport->script(kRelayPostRoute, jsonAnswer(200, registeredJSON()));
  // The first poll's hint of 5 sets the first wait; the second poll has no hint and waits 2.
  transport->script(kRelayPollRoute, jsonAnswer(200, pollJSON({}, 5)));
  transport->script(kRelayPollRoute, jsonAnswer(200, pollJSON({})));

  EXPECT_THAT(runUntilWait(2), ElementsAre(5, 2));
  // Only one register: after a good poll, the next pass polls directly.
  EXPECT_THAT(exchange(), ElementsAre("mcp initialize", "mcp notifications/initialized", "register", "poll", "poll"));
  const json::Value registration = bodyOf(transport->requests()[2]);
  EXPECT_EQ(registration, json::parse(R"({"type":"register","url":"http://127.0.0.1:4312/mcp",)"
                                      R"("label":"Executor on this Mac"})"));
}

TEST(ExecutorRelayWaitTest, AnEmptyPollWaitsTheServersHintButAtLeastASecond) {
  struct Case {
    std::optional<double> hint;
    double wait;
  };
  const double huge = 1e300;
  for (const Case& c : std::vector<Case>{
           {std::nullopt, 2}, {0.5, 1}, {1, 1}, {0, 1}, {-4, 1}, {1.5, 1.5}, {5, 5}, {huge, kMaxServerWaitSeconds}}) {
    // No hint waits 2. Hints below 1, zero and negatives included, rise to 1, while 1.5 and 5 are
    // kept. A huge hint is capped at kMaxServerWaitSeconds.
    EXPECT_EQ(ExecutorRelay::emptyPollWait(c.hint), c.wait) << (c.hint ? std::to_string(*c.hint) : "none");
  }
}

TEST_F(ExecutorRelayTest, AFailedPassRegistersAgainAndTheFirstGoodPollResetsTheBackoff) {
  scriptSession();
  for (int i = 0; i < 3; ++i) transport->script(kRelayPostRoute, jsonAnswer(200, registeredJSON()));
  transport->script(kRelayPollRoute, jsonAnswer(500, errorJSON("invalid")));
  // A 200 body without frames fails to decode and counts as a failure, like the 500.
  transport->script(kRelayPollRoute, jsonAnswer(200, "{}"));  // undecodable: no "frames"
  transport->script(kRelayPollRoute, jsonAnswer(200, pollJSON({})));
  transport->script(kRelayPollRoute, jsonAnswer(500, errorJSON("invalid")));

  // Trace: the 500 waits 2 and re-registers, the undecodable body waits 4, and the good empty poll
  // waits a hint-less 2. The next 500 waits 2 again because the good poll reset the backoff.
  EXPECT_THAT(runUntilWait(4), ElementsAre(2, 4, 2, 2));
  EXPECT_THAT(exchange(), ElementsAre("mcp initialize", "mcp notifications/initialized", "register", "poll", "register",
                                      "poll", "register", "poll", "poll"));
}

TEST_F(ExecutorRelayTest, ALostSessionOrAMissingRelayEndsTheLoopForGood) {
  struct Case {
    const char* name;
    bool paired;
    bool scriptRelay;
    std::vector<std::string> exchange;
  };
  // A 404 on poll, or a client without a device session, ends run with no wait. Unpaired, the loop
  // never registers.
  for (const Case& c : std::vector<Case>{
           {"poll answered 404", true, true, {"mcp initialize", "mcp notifications/initialized", "register", "poll"}},
           {"no device session", false, false, {"mcp initialize", "mcp notifications/initialized"}},
       }) {
    SCOPED_TRACE(c.name);
    transport = std::make_shared<FakeTransport>();
    client = makeClient(c.paired);
    scriptSession();
    if (c.scriptRelay) {
      transport->script(kRelayPostRoute, jsonAnswer(200, registeredJSON()));
      transport->script(kRelayPollRoute, jsonAnswer(404, errorJSON("not_found")));
    }
    LocalExecutorMCPClient local(std::string(LocalExecutorMCPClient::kDefaultEndpoint), transport);
    auto waits = std::make_shared<FakeSleeper>();
    ExecutorRelay relay(*client, local, waits);
    // The empty stop token can never stop the loop, so returning proves the loop ended itself.
    relay.run({});  // returns by itself
    EXPECT_EQ(waits->count(), 0u);
    EXPECT_THAT(exchange(), ElementsAreArray(c.exchange));
  }
}

TEST_F(ExecutorRelayTest, EachFrameIsRunOnTheToolServerOrRefusedAndCompletedWhateverFails) {
  scriptSession();
  transport->script(kRelayPostRoute, jsonAnswer(200, registeredJSON()));
  // f1 asks for exec, which the relay refuses. f2 and f5 search, f3 describes, and f4 calls.
  transport->script(
      kRelayPollRoute,
      jsonAnswer(200, pollJSON({frameJSON("f1", "exec", {{"cmd", "rm"}}),
                                frameJSON("f2", "search", {{"query", "q"}, {"limit", 3}}), frameJSON("f3", "describe"),
                                frameJSON("f4", "call"), frameJSON("f5", "search")})));
  transport->script(kRelayPollRoute, jsonAnswer(200, pollJSON({})));
  // f1 needs nothing of the tool server.
  transport->script(kRelayPostRoute, jsonAnswer(200, R"({"ok":true})"));
  // f2: a result.
  transport->script(kMCPRoute, mcpText("found 3"));
  transport->script(kRelayPostRoute, jsonAnswer(200, R"({"ok":true})"));
  // f3: a result the tool server marks as an error is still a result.
  transport->script(kMCPRoute, mcpText("no such tool", true));
  transport->script(kRelayPostRoute, jsonAnswer(200, R"({"ok":false})"));
  // f4: the result's completion fails, and so does the failure's.
  transport->script(kMCPRoute, mcpText("called"));
  // f4's completion gets a 502, so a second completion reports that failure; it fails too and the
  // loop carries on.
  transport->script(kRelayPostRoute, jsonAnswer(502, errorJSON("invalid")));
  transport->script(kRelayPostRoute, jsonAnswer(502, errorJSON("invalid")));
  // f5: the tool server cannot be reached (nothing scripted).
  transport->script(kRelayPostRoute, jsonAnswer(200, R"({"ok":true})"));

  // After the frames, the next poll is empty and its wait is the one that stops the loop.
  runUntilWait(1);

  const std::vector<json::Value> sent = completions();
  // Six completions: one per frame plus the extra failure report for f4.
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[0], json::parse(R"({"type":"complete","frameId":"f1","isError":true,)"
                                 R"("error":"Unsupported Executor relay tool."})"));
  EXPECT_EQ(sent[1], json::parse(R"({"type":"complete","frameId":"f2","text":"found 3","isError":false})"));
  // An error-marked result is sent with its text, and the relay's ok:false reply causes no retry.
  EXPECT_EQ(sent[2], json::parse(R"({"type":"complete","frameId":"f3","text":"no such tool","isError":true})"));
  EXPECT_EQ(sent[3], json::parse(R"({"type":"complete","frameId":"f4","text":"called","isError":false})"));
  EXPECT_EQ(sent[4].asObject().at("frameId").asString(), "f4");
  EXPECT_EQ(sent[4].asObject().at("isError"), json::Value(true));
  // The failure report carries the APIError's text and no text field.
  EXPECT_EQ(sent[4].asObject().at("error").asString(),
            APIError::http(502, ErrorBody{ErrorBody::Kind::invalid, "m", std::nullopt}).what());
  EXPECT_EQ(sent[4].asObject().count("text"), 0u);
  EXPECT_EQ(sent[5].asObject().at("frameId").asString(), "f5");
  // An unreachable tool server is reported with the transport error's text.
  EXPECT_EQ(sent[5].asObject().at("error").asString(),
            TransportError(TransportError::Code::cannotConnectToHost, "no scripted answer for " + kMCPRoute).what());

  // The tool server saw the relay tools under their own names, arguments unchanged.
  std::vector<json::Value> calls;
  for (const HTTPRequest& request : transport->requests()) {
    if (FakeTransport::routeOf(request) != kMCPRoute) continue;
    const json::Object message = bodyOf(request).asObject();
    if (message.at("method").asString() == "tools/call") calls.push_back(message.at("params"));
  }
  // Four tools/call requests, for f2 to f5; exec never reaches the tool server.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0], json::parse(R"({"name":"search","arguments":{"query":"q","limit":3}})"));
  EXPECT_EQ(calls[1], json::parse(R"({"name":"describe","arguments":{}})"));
  EXPECT_EQ(calls[3].asObject().at("name").asString(), "search");
  // After the frames the next poll follows at once.
  EXPECT_EQ(transport->count(kRelayPollRoute), 2u);
}

TEST(ExecutorRelayFailureTextTest, AFailureIsSentAsItsTextCutToEighteenHundredCharacters) {
  // A combining accent straddles the cut: the character stays whole.
  const std::string long_ = std::string(1799, 'a') + "e\xCC\x81" + std::string(50, 'b');
  const std::string cut = relayFailureText(std::make_exception_ptr(std::runtime_error(long_)));
  EXPECT_EQ(text::graphemeCount(cut), ExecutorRelay::kMaxErrorCharacters);
  EXPECT_EQ(cut, std::string(1799, 'a') + "e\xCC\x81");

  // Relay errors render as their kind, with a quoted argument when they have one.
  EXPECT_EQ(relayFailureText(std::make_exception_ptr(ExecutorRelayError::remote("boom"))), "remote(\"boom\")");
  EXPECT_EQ(relayFailureText(std::make_exception_ptr(ExecutorRelayError::notLoopback())), "notLoopback");
}

TEST_F(ExecutorRelayTest, StopDuringTheWaitAfterAnEmptyPollEndsTheLoopWithoutAnotherRequest) {
  scriptSession();
  transport->script(kRelayPostRoute, jsonAnswer(200, registeredJSON()));
  transport->script(kRelayPollRoute, jsonAnswer(200, pollJSON({}, 3)));
  // The held sleeper blocks inside its wait, so the test can catch the loop mid-wait.
  sleeper->hold();
  {
    ExecutorRelay relay(*client, mcp, sleeper);
    relay.start();
    ASSERT_TRUE(sleeper->waitForHeld(1));
    // stop interrupts the held wait and joins the thread, and no further poll follows.
    relay.stop();
    EXPECT_FALSE(relay.isStarted());
  }  // joined
  // The single wait used the server's hint of 3.
  EXPECT_THAT(sleeper->durations(), ElementsAre(3));
  EXPECT_THAT(exchange(), ElementsAre("mcp initialize", "mcp notifications/initialized", "register", "poll"));
}

TEST_F(ExecutorRelayTest, AnEndedLoopStaysEndedUntilStoppedAndAFreshLoopRegistersAgain) {
  scriptSession();
  transport->script(kRelayPostRoute, jsonAnswer(200, registeredJSON()));
  transport->script(kRelayPollRoute, jsonAnswer(404, errorJSON("not_found")));
  sleeper->hold();
  ExecutorRelay relay(*client, mcp, sleeper);
  relay.start();
  // The loop ends by itself; nothing more is sent however long it is held.
  ASSERT_TRUE(eventually([&] { return transport->count(kRelayPollRoute) > 0; }));
  // The loop has ended but the thread is not yet joined, so start still sees it as started.
  relay.start();  // does nothing: the ended loop is still held
  EXPECT_TRUE(relay.isStarted());

  transport->script(kRelayPostRoute, jsonAnswer(200, registeredJSON()));
  transport->script(kRelayPollRoute, jsonAnswer(200, pollJSON({})));
  // stop joins the ended loop, so the next start runs a fresh one. The exchange shows it registers
  // and polls again without a second tool-server handshake.
  relay.stop();
  relay.start();
  ASSERT_TRUE(sleeper->waitForHeld(1));
  EXPECT_THAT(exchange(),
              ElementsAre("mcp initialize", "mcp notifications/initialized", "register", "poll", "register", "poll"));
  relay.stop();
}

}  // namespace
}  // namespace bv::test
