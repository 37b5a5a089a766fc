#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "api/client/fake_transport.h"
#include "core/json/codec.h"
#include "core/settings/defaults.h"
#include "runner/fakes/flaky_key_store.h"
#include "runner/fakes/relay_fixture.h"
#include "runner/fakes/runner_fixture.h"
#include "runner/runner_controller.h"
#include "support/eventually.h"
#include "support/fake_clock.h"
#include "support/fake_sleeper.h"
#include "support/fixed_jitter_source.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

namespace bv::test {

inline DeviceTokens deviceTokens(std::string deviceId = "dev-1", std::string slug = "acme") {
  return DeviceTokens{std::move(deviceId),    "ws-1",      std::move(slug), "access-a",
                      "2030-01-01T00:00:00Z", "refresh-a", TokenType::dpop};
}

inline const std::string kOrigin = "http://127.0.0.1:3000";
inline const std::string kPairRoute = "POST pair/exchange";
inline const std::string kRevokeRoute = "POST devices/dev-1/revoke";

// A runner controller over a scripted transport (the workspace server and
// the tool server on one log), a manual main queue, held sleepers and a
// defaults file of its own.
class ControllerFixture : public ::testing::Test {
 protected:
  ManualMainQueue queue;
  TempDir temp;
  Defaults defaults{temp.path() / "defaults.json"};
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  std::shared_ptr<FlakyKeyStore> keys = std::make_shared<FlakyKeyStore>();
  // The kept secrets of revokes that wait, by slot: they outlive a
  // controller, as the keyring does.
  std::map<std::string, std::shared_ptr<FlakyKeyStore>> revokeStores;
  std::mutex revokeStoresLock;
  std::shared_ptr<FakeSleeper> sleeper = std::make_shared<FakeSleeper>();
  std::shared_ptr<FakeSleeper> relaySleeper = std::make_shared<FakeSleeper>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  DevicePowerState power{false, 42, true, PowerThermal::nominal, KeepAwakeMode::always};
  std::optional<std::string> hostName = std::string("Test Mac");
  std::shared_ptr<RunnerController> controller;

  ControllerFixture() {
    // Every loop waits where a test can see it.
    sleeper->hold();
    relaySleeper->hold();
  }

  ~ControllerFixture() override {
    // Before the queue and the fakes it uses.
    controller.reset();
  }

  void savePairing(std::string slug = "acme") { keys->saveDeviceTokens(deviceTokens("dev-1", std::move(slug))); }
  void optIntoRelay(std::optional<bool> on) {
    if (on) defaults.setBool(RunnerController::kRelayEnabledKey, *on);
  }

  RunnerController::Parts parts() {
    RunnerConfig config;
    config.sleep = sleeper;
    config.random = std::make_shared<FixedJitterSource>(0.5);
    config.powerProvider = [p = power] { return p; };
    return RunnerController::Parts{
        .queue = queue,
        .defaults = defaults,
        .transport = transport,
        .runnerConfig = std::move(config),
        .relaySleeper = relaySleeper,
        .hostName = [this] { return hostName; },
        .clock = clock,
        .revokeStoreFor = [this](const std::string& slot, std::optional<KeptIn> in) -> DeviceRevoker::KeptStore {
          std::lock_guard lock(revokeStoresLock);
          auto& store = revokeStores[slot];
          if (!store) store = std::make_shared<FlakyKeyStore>();
          return {in.value_or(KeptIn::keyring), store};
        },
    };
  }

  RunnerController& make() {
    controller = RunnerController::create(kOrigin, keys, parts());
    return *controller;
  }

  // The workspace of the device still listed, if any.
  static std::optional<std::string> listedIn(const RunnerController& c) {
    const auto& device = c.deviceStillListed().get();
    return device ? std::optional(device->workspaceSlug) : std::nullopt;
  }

  // Drains the main queue until `done` holds; false (and a failure) when it
  // does not within a generous bound.
  bool settle(const std::function<bool()>& done) {
    if (eventually(queue, done)) return true;
    ADD_FAILURE() << "the controller did not settle";
    return false;
  }

  // A fixed stretch on purpose: what the runner's threads should not post
  // has had its chance before the test says it did not come.
  void drainAWhile() {
    for (int i = 0; i < 20; ++i) {
      queue.drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  void scriptPairing(std::string slug = "acme") {
    transport->script(kPairRoute, jsonAnswer(200, json::write(encode(deviceTokens("dev-1", std::move(slug))))));
  }

  // The scripted transport's answers for a presence report and an idle claim.
  void scriptIdleServer() {
    transport->script(kPresenceRoute, jsonAnswer(200, presenceJSON()));
    transport->script(kClaimRoute, jsonAnswer(200, idleJSON(30)));
  }
};

}  // namespace bv::test
