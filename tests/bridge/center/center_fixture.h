#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/center/capture_center.h"
#include "bridge/center/center_fakes.h"
#include "bridge/wire/capture_fixture.h"
#include "core/settings/defaults.h"
#include "support/eventually.h"
#include "support/fake_clock.h"
#include "support/fake_owner_confirming.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

namespace bv::test {

inline InputRequestItem target(std::string id, std::string runTitle = "Week 18 review") {
  return InputRequestItem{"run-" + id, id, std::move(runTitle), "Acme", CapturePurpose::weeklyReviewMetrics};
}

// A capture center over fakes, its listener started, its clock and main
// queue moved by hand.
class CaptureCenterTest : public ::testing::Test {
 protected:
  ManualMainQueue queue;
  FakeClock clock;
  TempDir temp;
  Defaults defaults{temp.path() / "defaults.json"};
  std::shared_ptr<FakeOwnerConfirming> owner = std::make_shared<FakeOwnerConfirming>(true);
  std::shared_ptr<FakeCaptureRunner> runner = std::make_shared<FakeCaptureRunner>();
  std::shared_ptr<FakeBridgeTransport::Shared> transport = std::make_shared<FakeBridgeTransport::Shared>();
  std::vector<std::pair<std::string, std::string>> notifications;
  // The captures whose waiting notice was taken back, and what the user was told.
  std::vector<std::string> withdrawn;
  std::vector<std::string> outcomes;
  int broughtForward = 0;
  int nextId = 0;
  std::shared_ptr<CaptureCenter> center;
  int targetLoads = 0;
  Subscription following;

  CaptureCenterTest() {
    runner->setTargets({target("ir-1"), target("ir-2", "Week 19 review")});
    center = makeCenter();
    center->start();
    // Every load of the targets sets them, changed or not.
    following = center->targets().subscribe([this](const auto&) { ++targetLoads; });
    queue.drain();
    targetLoads = 0;
  }
  ~CaptureCenterTest() override {
    runner->release();
    following = {};
    center.reset();
  }

  std::shared_ptr<CaptureCenter> makeCenter() {
    return CaptureCenter::create(
        runner, CaptureCenter::Environment{
                    .queue = queue,
                    .clock = clock,
                    .defaults = defaults,
                    .owner = owner,
                    .makeTransport = [shared = transport] { return std::make_unique<FakeBridgeTransport>(shared); },
                    .notifyStaged = [this](const std::string&, const std::string& origin,
                                           const std::string& title) { notifications.emplace_back(origin, title); },
                    .withdrawStaged = [this](const std::string& id) { withdrawn.push_back(id); },
                    .notifyOutcome = [this](const std::string& text) { outcomes.push_back(text); },
                    .bringToFront = [this] { ++broughtForward; },
                    .newIdentifier = [this] { return "capture-" + std::to_string(++nextId); },
                });
  }

  // The browser sends a capture; the decision comes back on a connection
  // thread, as the listener calls it.
  BridgeDecision send(BridgeCaptureMessage message = validCapture()) {
    BridgeDecision decision;
    std::thread([&] { decision = transport->handler(message); }).join();
    return decision;
  }

  // Sends a capture and lets it be staged, with its targets loaded.
  StagedCapture stageOne(BridgeCaptureMessage message = validCapture()) {
    const int loads = targetLoads;
    EXPECT_EQ(send(std::move(message)), BridgeDecision::queuedForConfirmation());
    EXPECT_TRUE(eventually(queue, [&] { return targetLoads > loads; }));
    return center->staged().get().back();
  }

  // Waits for a state that worker threads reach through the main queue.
  void waitFor(const std::function<bool()>& done) { ASSERT_TRUE(eventually(queue, done)); }

  // Wall-clock and main-queue time move together, a second at a time.
  void pass(double seconds) {
    for (double done = 0; done < seconds; done += 1) {
      clock.advance(1);
      queue.advance(1);
    }
  }

  void confirm(const StagedCapture& capture, std::optional<std::set<std::string>> keys = std::nullopt) {
    center->confirm(capture, target("ir-1"), std::move(keys));
  }
};

}  // namespace bv::test
