// The relay started and stopped at any moment: its loops never overlap.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "core/scope/scope_guard.h"
#include "runner/fakes/relay_fixture.h"
#include "runner/fakes/work_server.h"
#include "support/eventually.h"

namespace bv::test {
namespace {

// The workspace server's relay and a tool server, answering at once after a
// short pause; counts the relay requests in flight.
class RelayServer final : public HTTPTransport {
 public:
  // MCP traffic is answered first and is not counted; notifications without an id get an empty
  // 202, requests a fixed text result and a session header.
  HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override {
    const std::string route = FakeTransport::routeOf(request);
    if (route == kMCPRoute) {
      const json::Object message = bodyOf(request).asObject();
      if (!message.contains("id")) return HTTPResponse{202, {}, ""};
      return answer(R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"ok"}]}})",
                    {{"mcp-session-id", "s1"}});
    }
    // Tracks the peak of concurrent non-MCP requests: a failed compare_exchange_weak reloads most,
    // and the loop ends once the stored peak is at least atOnce, e.g. atOnce 2 over most 1 stores
    // 2.
    const int atOnce = ++inFlight;
    int most = mostAtOnce.load();
    while (atOnce > most && !mostAtOnce.compare_exchange_weak(most, atOnce)) {
    }
    // Decrements on every return path, so inFlight is back to 0 once all requests have returned.
    const ScopeGuard leave([&] { --inFlight; });
    // The pause widens the window in which two relay loops would overlap.
    ScaledSleeper(1).sleep(0.0002, stop);
    if (route == kRelayPollRoute) {
      ++polls;
      // Every other poll hands over a frame.
      if (polls % 2 == 0) return answer(pollJSON({frameJSON("f" + std::to_string(polls.load()), "search")}));
      return answer(pollJSON({}, 0.5));
    }
    // A "complete" post is acknowledged; every other relay request gets the registration answer.
    if (route == kRelayPostRoute && bodyOf(request).asObject().at("type").asString() == "complete") {
      return answer(R"({"ok":true})");
    }
    return answer(registeredJSON());
  }
  // Streams ignore the line callback and answer like send.
  HTTPResponse stream(const HTTPRequest& request, const LineCallback&, std::stop_token stop) override {
    return send(request, std::move(stop));
  }

  std::atomic<int> inFlight{0};
  std::atomic<int> mostAtOnce{0};
  std::atomic<int> polls{0};

 private:
  static HTTPResponse answer(std::string body, HTTPHeaders headers = {}) {
    headers.emplace("content-type", "application/json");
    return HTTPResponse{200, std::move(headers), std::move(body)};
  }
};

// Starts and stops the relay 400 times at random short intervals, then checks that a final start
// still polls and that relay requests never overlapped.
TEST(ExecutorRelayConcurrencyTest, StartsAndStopsAtAnyMomentNeverRunTwoLoopsAtOnce) {
  auto server = std::make_shared<RelayServer>();
  auto store = std::make_shared<InMemoryKeyStore>();
  store->saveDeviceTokens(
      DeviceTokens{"dev-1", "ws-1", "acme", "access-a", "2030-01-01T00:00:00Z", "refresh-a", TokenType::dpop});
  APIClient client(std::string(kBaseURL), server, store, "9.9.9-test");
  LocalExecutorMCPClient local(std::string(LocalExecutorMCPClient::kDefaultEndpoint), server);
  {
    ExecutorRelay relay(client, local, std::make_shared<ScaledSleeper>());
    // A fixed seed repeats the same start/stop sequence on every run.
    std::mt19937 random(7);
    for (int i = 0; i < 400; ++i) {
      if (random() % 2) {
        relay.start();
      } else {
        relay.stop();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
    }
    relay.start();
    const int before = server->polls;
    // At least four more polls must follow the last start.
    EXPECT_TRUE(eventually([&] { return server->polls >= before + 4; })) << "the last loop does not poll";
  }  // stopped and joined
  // A peak of 1 means no two relay requests were in flight at once, across all the restarts.
  EXPECT_EQ(server->mostAtOnce, 1);
  EXPECT_EQ(server->inFlight, 0);
}

}  // namespace
}  // namespace bv::test
