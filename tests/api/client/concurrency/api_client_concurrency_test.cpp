#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <set>
#include <thread>

#include "api/client/api_client.h"
#include "api/client/client_fixture.h"
#include "core/concurrency/cancelled.h"
#include "support/eventually.h"

namespace bv::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

const std::string kInputRequests = "GET input-requests";
const std::string kRefresh = "POST session/refresh";
const std::string kNoRequests = R"({"requests":[]})";

// Runs `call` on its own thread and keeps how it ended.
class Outcome {
 public:
  template <class F>
  explicit Outcome(F call)
      : thread_([this, call = std::move(call)](std::stop_token) {
          try {
            call();
          } catch (...) {
            failure_ = std::current_exception();
          }
        }) {}

  // Waits for the thread; the failure it ended with, if any.
  std::exception_ptr failure() {
    thread_.join();
    return failure_;
  }

 private:
  std::exception_ptr failure_;
  std::jthread thread_;
};

template <class E>
bool endedWith(
    std::exception_ptr failure, const std::function<bool(const E&)>& check = [](const E&) { return true; }) {
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const E& e) {
    return check(e);
  } catch (...) {
    return false;
  }
}

bool isAPIError(std::exception_ptr failure, const APIError& expected) {
  return endedWith<APIError>(failure, [&](const APIError& e) { return e == expected; });
}

// A request rejected once, whose rotation to session "b" is held at the
// server until `answerRefresh` opens.
struct HeldRotation {
  Gate refreshArrived;
  Gate answerRefresh;
  explicit HeldRotation(FakeTransport& transport) {
    transport.script(kInputRequests, jsonAnswer(401, ""));
    FakeAnswer rotated = jsonAnswer(200, tokensJSON(session("b")));
    rotated.before = [this](const HTTPRequest&, std::stop_token stop) {
      refreshArrived.open();
      answerRefresh.wait(stop);
    };
    transport.script(kRefresh, rotated);
  }
};

TEST_F(ClientFixture, RequestsRejectedWithTheSameTokenShareOneRefresh) {
  // Both requests are sent with access-a before either is answered.
  std::latch bothSent(2);
  FakeAnswer rejected = jsonAnswer(401, "");
  rejected.before = [&](const HTTPRequest&, std::stop_token) { bothSent.arrive_and_wait(); };
  transport->script(kInputRequests, rejected);
  transport->script(kInputRequests, rejected);
  // The rotation takes a moment, so the second rejection usually finds it running.
  FakeAnswer rotated = jsonAnswer(200, tokensJSON(session("b")));
  rotated.before = [](const HTTPRequest&, std::stop_token) { std::this_thread::sleep_for(50ms); };
  transport->script(kRefresh, rotated);
  transport->script(kInputRequests, jsonAnswer(200, kNoRequests));
  transport->script(kInputRequests, jsonAnswer(200, kNoRequests));

  Outcome first([&] { client->inputRequests(); });
  Outcome second([&] { client->inputRequests(); });
  EXPECT_EQ(first.failure(), nullptr);
  EXPECT_EQ(second.failure(), nullptr);

  EXPECT_EQ(transport->count(kRefresh), 1u);
  EXPECT_EQ(transport->count(kInputRequests), 4u);
  const auto requests = transport->requests();
  std::multiset<std::string> authorizations;
  for (const HTTPRequest& r : requests) {
    if (FakeTransport::routeOf(r) == kInputRequests) authorizations.insert(r.headers.at("Authorization"));
  }
  EXPECT_EQ(authorizations,
            (std::multiset<std::string>{"DPoP access-a", "DPoP access-a", "DPoP access-b", "DPoP access-b"}));
  EXPECT_EQ(store->inner.loadDeviceTokens(), session("b"));
}

TEST_F(ClientFixture, ARotationEndingWhileAnotherRejectionIsHandledIsNotRunAgain) {
  // The first rejection starts the rotation, which waits at the server until
  // the second rejection (sent with the same token) is handed back; both then
  // go on at once. Whichever sees the other first, the refresh token is spent
  // once: a second rotation would revoke the tokens the first one gave out.
  Gate refreshArrived;
  Gate secondRejected;
  transport->script(kInputRequests, jsonAnswer(401, ""));
  FakeAnswer late = jsonAnswer(401, "");
  late.before = [&](const HTTPRequest&, std::stop_token) { secondRejected.open(); };
  transport->script(kInputRequests, late);
  FakeAnswer rotated = jsonAnswer(200, tokensJSON(session("b")));
  rotated.before = [&](const HTTPRequest&, std::stop_token stop) {
    refreshArrived.open();
    secondRejected.wait(stop);
  };
  transport->script(kRefresh, rotated);
  transport->script(kInputRequests, jsonAnswer(200, kNoRequests));
  transport->script(kInputRequests, jsonAnswer(200, kNoRequests));

  Outcome first([&] { client->inputRequests(); });
  ASSERT_TRUE(refreshArrived.wait());
  Outcome second([&] { client->inputRequests(); });
  EXPECT_EQ(first.failure(), nullptr);
  EXPECT_EQ(second.failure(), nullptr);

  EXPECT_EQ(transport->count(kRefresh), 1u);
  EXPECT_THAT(transport->routes(),
              ElementsAre(kInputRequests, kRefresh, kInputRequests, kInputRequests, kInputRequests));
  EXPECT_EQ(header(2, "Authorization"), "DPoP access-a");
  EXPECT_EQ(header(3, "Authorization"), "DPoP access-b");
  EXPECT_EQ(header(4, "Authorization"), "DPoP access-b");
  EXPECT_EQ(client->currentTokens(), session("b"));
}

TEST_F(ClientFixture, SigningOutWhileARotationWaitsDropsItsAnswer) {
  HeldRotation held(*transport);

  Outcome request([&] { client->inputRequests(); });
  ASSERT_TRUE(held.refreshArrived.wait());
  client->signOut();
  held.answerRefresh.open();

  EXPECT_TRUE(isAPIError(request.failure(), APIError::signedOut()));
  EXPECT_FALSE(client->isPaired());
  EXPECT_EQ(store->inner.loadDeviceTokens(), std::nullopt);
  EXPECT_THAT(transport->routes(), ElementsAre(kInputRequests, kRefresh));
}

TEST_F(ClientFixture, CancelledWaiterLeavesTheRotationToFinish) {
  HeldRotation held(*transport);

  std::stop_source stop;
  Outcome request([&] { client->inputRequests(stop.get_token()); });
  ASSERT_TRUE(held.refreshArrived.wait());
  stop.request_stop();
  // The waiter gives up at once; the rotation is still held at the gate.
  EXPECT_TRUE(endedWith<Cancelled>(request.failure()));
  EXPECT_EQ(client->currentTokens(), session("a"));

  held.answerRefresh.open();
  EXPECT_TRUE(eventually([&] { return client->currentTokens() == session("b"); }));
  EXPECT_EQ(transport->count(kInputRequests), 1u);
}

TEST_F(ClientFixture, ClientGoingAwayStopsARotationStillWaiting) {
  Gate refreshArrived;
  transport->script(kInputRequests, jsonAnswer(401, ""));
  FakeAnswer never = jsonAnswer(200, tokensJSON(session("b")));
  never.before = [&](const HTTPRequest&, std::stop_token stop) {
    refreshArrived.open();
    Gate().wait(stop);  // held until stopped
  };
  transport->script(kRefresh, never);

  std::stop_source stop;
  Outcome request([&] { client->inputRequests(stop.get_token()); });
  ASSERT_TRUE(refreshArrived.wait());
  stop.request_stop();
  EXPECT_TRUE(endedWith<Cancelled>(request.failure()));
  client.reset();  // returns only once the rotation has stopped
  EXPECT_EQ(store->inner.loadDeviceTokens(), session("a"));
}

TEST_F(ClientFixture, HeartbeatDoesNotWaitBehindAStreamedInference) {
  Gate firstDelta;
  Gate finishStream;
  transport->script(kInferRoute,
                    eventStream("event: delta\ndata: {\"text\":\"a\"}\n\n"
                                "event: final\ndata: {\"kind\":\"text\",\"text\":\"a\",\"model\":\"m\"}\n\n"));
  transport->script("POST runs/r/workers/w/heartbeat",
                    jsonAnswer(200, R"({"leaseExpiresAt":"t","directive":"continue"})"));

  Outcome streaming([&] {
    client->inferStream(InferRequest{}, [&](const std::string&) {
      firstDelta.open();
      finishStream.wait();
    });
  });
  ASSERT_TRUE(firstDelta.wait());
  // The stream sits in its delta callback; the heartbeat goes through anyway.
  EXPECT_EQ(client->heartbeat("r", "w", HeartbeatRequest{"att", 1}).directive, HeartbeatDirective::continue_);
  finishStream.open();
  EXPECT_EQ(streaming.failure(), nullptr);
}

TEST_F(ClientFixture, SimultaneousFirstRequestsShareOneDeviceKey) {
  start(std::nullopt);
  std::latch go(8);
  std::vector<std::string> thumbprints(8);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < thumbprints.size(); ++i) {
      threads.emplace_back([&, i] {
        go.arrive_and_wait();
        thumbprints[i] = client->deviceThumbprint();
      });
    }
  }
  EXPECT_EQ(std::set<std::string>(thumbprints.begin(), thumbprints.end()).size(), 1u);
  EXPECT_EQ(DeviceKey::loadOrCreate(store->inner).thumbprint(), thumbprints[0]);
}

}  // namespace
}  // namespace bv::test
