/*
 * Shared support for runner tests. PrintTo overloads let gtest show poll outcomes and statuses
 * readably. Builders write server answers through the real encoders, and route strings match the
 * entries the scripted transport records. RunnerFixture holds one transport, key store and client
 * plus a fake clock, sleeper and jitter, which config() hands to a runner. LambdaExecutor and
 * RunnerNotices record what the runner does on its own threads, so tests can check the order and
 * wait for it.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

#include "api/client/api_client.h"
#include "api/client/fake_transport.h"
#include "api/client/request_address.h"
#include "api/client/transport_error.h"
#include "api/identity/in_memory_key_store.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "runner/active_work.h"
#include "runner/poll_outcome.h"
#include "runner/runner_config.h"
#include "runner/runner_status.h"
#include "runner/step_executor.h"
#include "support/fake_clock.h"
#include "support/fake_sleeper.h"
#include "support/fixed_jitter_source.h"

namespace bv {

// The kind prints as its number and a missing reason as -1, so a failing comparison still shows
// every field.
inline void PrintTo(const PollOutcome& o, std::ostream* out) {
  *out << "PollOutcome{kind " << static_cast<int>(o.kind) << ", retryAfter " << o.retryAfterSeconds << ", reason "
       << (o.reason ? static_cast<int>(*o.reason) : -1) << ", minProtocol " << o.minProtocolVersion << "}";
}

// Writes the name whose value matches; a status missing from the table prints nothing.
inline void PrintTo(RunnerStatus s, std::ostream* out) {
  for (const auto& [name, value] : kRunnerStatusNames) {
    if (value == s) *out << name;
  }
}

}  // namespace bv

namespace bv::test {

// A claimed step of run r1, worker w1, step s1 at worker revision 4.
inline ClaimDescriptor claimOf(StepKind kind, std::string runId = "r1", std::int64_t version = 1,
                               std::vector<InputRef> inputs = {}) {
  // Only the run id, kind, version and inputs vary; worker w1 and step s1 match heartbeatRoute,
  // releaseRoute and commitRoute.
  return ClaimDescriptor{std::move(runId),       "w1", "s1", "att-1", 1,
                         "2030-01-01T00:00:00Z", 4,    kind, version, std::move(inputs)};
}

inline std::string claimedJSON(const ClaimDescriptor& claim, bool serverPaused = false) {
  // Uses the same encode as the real types, so scripted answers follow the wire format rather than
  // hand-written JSON.
  return json::write(encode(ClaimResponse{ClaimResponse::Claimed{claim}, serverPaused}));
}
inline std::string idleJSON(std::int64_t retryAfter, bool serverPaused = false) {
  return json::write(encode(ClaimResponse{ClaimResponse::Idle{retryAfter}, serverPaused}));
}
inline std::string waitJSON(WaitReason reason, std::int64_t retryAfter) {
  // A wait is never marked as paused by the server.
  return json::write(encode(ClaimResponse{ClaimResponse::Wait{reason, retryAfter}, false}));
}
inline std::string commitJSON(std::int64_t revision, std::string receiptId = "rcp-1") {
  return json::write(
      encode(CommitResponse{std::move(receiptId), CommitResponse::Disposition::committed, revision, 1, 1}));
}
inline std::string heartbeatJSON(HeartbeatDirective directive) {
  return json::write(encode(HeartbeatResponse{"2030-01-01T00:01:00Z", directive}));
}
inline std::string presenceJSON(std::optional<bool> serverPaused = std::nullopt) {
  return json::write(encode(PresenceResponse{"2030-01-01T00:00:00Z", 1, serverPaused}));
}
inline std::string errorJSON(std::string_view kind) {
  // Only the error kind varies; the message is always "m".
  return std::string(R"({"error":")") + std::string(kind) + R"(","message":"m"})";
}

// An answer whose load fails as a cut connection would.
inline FakeAnswer cutAnswer() {
  FakeAnswer answer;
  // The hook throws for any request before an answer is produced, so the client sees a lost
  // connection rather than a status.
  answer.before = [](const HTTPRequest&, std::stop_token) {
    throw TransportError(TransportError::Code::networkConnectionLost, "connection cut");
  };
  return answer;
}

inline const std::string kClaimRoute = "POST runs/claim";
inline const std::string kPresenceRoute = "POST devices/dev-1/presence";
inline std::string heartbeatRoute(const std::string& runId = "r1") {
  return "POST runs/" + runId + "/workers/w1/heartbeat";
}
inline std::string releaseRoute(const std::string& runId = "r1") {
  return "POST runs/" + runId + "/workers/w1/release";
}
inline std::string commitRoute(const std::string& runId = "r1") {
  return "POST runs/" + runId + "/workers/w1/steps/s1/commit";
}
inline std::string receiptRoute(const std::string& key, const std::string& runId = "r1") {
  // The key passes through pathSegment, so a key with reserved characters matches the route the
  // client sends.
  return "GET runs/" + runId + "/receipts/" + pathSegment(key);
}

// The JSON body of a request.
inline json::Value bodyOf(const HTTPRequest& request) { return json::parse(request.body.value_or("null")); }

// An executor whose run is the given function.
class LambdaExecutor final : public StepExecutor {
 public:
  using Body = std::function<void(StepExecution&, std::stop_token)>;
  explicit LambdaExecutor(Body body = {}) : body_(std::move(body)) {}
  void run(StepExecution& execution, std::stop_token stop) override {
    // Counted before the body runs, so a body that throws or stops early still counts as a run.
    ++runs;
    if (body_) body_(execution, std::move(stop));
  }
  std::atomic<int> runs{0};

 private:
  Body body_;
};

// What the runner announced, in order. Thread-safe.
class RunnerNotices {
 public:
  void status(RunnerStatus s) {
    std::lock_guard lock(mutex_);
    statuses_.push_back(s);
    // Each record wakes waitForWorks so that a waiter rechecks its condition.
    changed_.notify_all();
  }
  void work(const std::optional<ActiveWorkSnapshot>& w) {
    std::lock_guard lock(mutex_);
    works_.push_back(w);
    changed_.notify_all();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    statuses_.clear();
    works_.clear();
  }
  std::vector<RunnerStatus> statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  std::vector<std::optional<ActiveWorkSnapshot>> works() const {
    std::lock_guard lock(mutex_);
    return works_;
  }
  // Waits (boundedly) until `done` holds of the announced works.
  bool waitForWorks(const std::function<bool(const std::vector<std::optional<ActiveWorkSnapshot>>&)>& done) const {
    std::unique_lock lock(mutex_);
    // Returns false after 20 seconds. The predicate runs under the non-recursive lock, so it must
    // not call back into this object.
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return done(works_); });
  }

 private:
  // Mutable so that const readers and waiters can lock it.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RunnerStatus> statuses_;
  std::vector<std::optional<ActiveWorkSnapshot>> works_;
};

// A paired client over a scripted transport, and the runner's fakes.
class RunnerFixture : public ::testing::Test {
 protected:
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  std::shared_ptr<InMemoryKeyStore> store = std::make_shared<InMemoryKeyStore>();
  // Declared after transport and store because members initialise in declaration order, and
  // makeClient uses both.
  std::unique_ptr<APIClient> client = makeClient(true);
  FakeClock clock;
  std::shared_ptr<FakeSleeper> sleeper = std::make_shared<FakeSleeper>();
  std::shared_ptr<FixedJitterSource> jitter = std::make_shared<FixedJitterSource>(0.5);
  DevicePowerState power{false, 42, true, PowerThermal::nominal, KeepAwakeMode::always};

  std::unique_ptr<APIClient> makeClient(bool paired) {
    // Clears the tokens first, so makeClient(false) after a paired client leaves the shared store
    // unpaired.
    store->deleteDeviceTokens();
    if (paired) {
      store->saveDeviceTokens(
          DeviceTokens{"dev-1", "ws-1", "acme", "access-a", "2030-01-01T00:00:00Z", "refresh-a", TokenType::dpop});
    }
    return std::make_unique<APIClient>(std::string(kBaseURL), transport, store, "9.9.9-test");
  }

  // The controller's values, with the fakes.
  RunnerConfig config() const {
    RunnerConfig c;
    c.sleep = sleeper;
    c.random = jitter;
    // Copies power when config() is called; later changes to power do not reach a config already
    // made.
    c.powerProvider = [p = power] { return p; };
    return c;
  }

  // The routes sent so far, without the presence reports.
  std::vector<std::string> routesWithoutPresence() const {
    std::vector<std::string> out;
    for (const std::string& r : transport->routes()) {
      // Presence reports come on their own schedule, so dropping them keeps route checks stable.
      if (r != kPresenceRoute) out.push_back(r);
    }
    return out;
  }
};

}  // namespace bv::test
