/*
 * Runs a real capture center over a fake runner and transport, and checks that the sources the
 * dock, tray and notifications read stay in step with it. The sources cover the staged count and
 * list, the staged ids, presenting a capture, clearing everything and the inbox of targets.
 * Messages enter on another thread and reach the sources only through the manual main queue, so
 * every step waits with eventually or drains the queue before reading. The same object is also
 * read through its CaptureClearing and CaptureInbox interfaces.
 */
#include "app/model/shell/capture_center_sources.h"

#include <gtest/gtest.h>

#include <thread>

#include "bridge/center/center_fakes.h"
#include "bridge/wire/capture_fixture.h"
#include "support/eventually.h"
#include "support/fake_clock.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

namespace bv::test {
namespace {

// The dock badge, the tray, the notifications and the system signals see the
// real capture center through these sources.
class CaptureCenterSourcesTest : public ::testing::Test {
 protected:
  ManualMainQueue queue;
  FakeClock clock;
  TempDir temp;
  Defaults defaults{temp.path() / "defaults.json"};
  std::shared_ptr<FakeCaptureRunner> runner = std::make_shared<FakeCaptureRunner>();
  std::shared_ptr<FakeBridgeTransport::Shared> transport = std::make_shared<FakeBridgeTransport::Shared>();
  int mainWindowShown = 0;
  std::shared_ptr<CaptureCenter> center = CaptureCenter::create(
      runner, CaptureCenter::Environment{
                  .queue = queue,
                  .clock = clock,
                  .defaults = defaults,
                  .owner = nullptr,
                  .makeTransport = [shared = transport] { return std::make_unique<FakeBridgeTransport>(shared); },
              });
  // The callback counts requests to show the main window, so a test can see whether present
  // reached it.
  CaptureCenterSources sources{queue, center, [this] { ++mainWindowShown; }};

  // Starting the center here means every test begins with a running center.
  CaptureCenterSourcesTest() { center->start(); }

  void send(const std::string& title) {
    auto message = validCapture();
    message.page.title = title;
    // The handler runs on a separate thread, as a real message would, and the thread is joined at
    // once. The manual queue runs nothing until it is drained, so before still holds the old
    // count, and the wait ends once the count grows past it.
    std::thread([&] { transport->handler(message); }).join();
    const auto before = sources.stagedCount().get();
    ASSERT_TRUE(eventually(queue, [&] { return sources.stagedCount().get() > before; }));
  }
};

TEST_F(CaptureCenterSourcesTest, FollowStagingAndClearing) {
  send("Revenue");
  send("Orders");
  EXPECT_EQ(sources.stagedCount().get(), 2u);
  const auto staged = sources.staged().get();
  ASSERT_EQ(staged.size(), 2u);
  EXPECT_EQ(staged[1].title, "Orders");
  EXPECT_EQ(staged[1].origin, "https://dashboard.example.com");
  // stagedIds lists the same ids as staged(), in staging order.
  EXPECT_EQ(sources.stagedIds(), (std::vector<std::string>{staged[0].id, staged[1].id}));

  // The tray's review button and the notification's answer.
  center->dismissPresented();
  // Dismissing first leaves nothing presented, so presenting the first capture both sets it as
  // presented and shows the main window once.
  sources.present(staged[0].id);
  EXPECT_EQ(center->presented().get()->id, staged[0].id);
  EXPECT_EQ(mainWindowShown, 1);
  sources.present("gone");
  EXPECT_EQ(mainWindowShown, 1) << "nothing to show for a capture that is gone";

  // Screen lock, sleep or a session switch.
  CaptureClearing& clearing = sources;
  clearing.clearAll();
  // clearAll posts its changes to the main queue, so the queue is drained before the counts are
  // read.
  queue.drain();
  EXPECT_EQ(sources.stagedCount().get(), 0u);
  EXPECT_TRUE(sources.staged().get().empty());
  EXPECT_EQ(center->presented().get(), std::nullopt);
}

TEST_F(CaptureCenterSourcesTest, TheInboxIsTheCentersTargets) {
  runner->setTargets({InputRequestItem{"run-1", "ir-1", "Week 18", "Acme", CapturePurpose::weeklyReviewMetrics}});
  center->loadTargets();
  CaptureInbox& inbox = sources;
  ASSERT_TRUE(eventually(queue, [&] { return !inbox.targets().get().empty(); }));
  EXPECT_EQ(inbox.targets().get()[0].runId, "run-1");
  // A failed load sets targetsLoadFailed and also empties the targets the first load filled.
  runner->failTargets();
  center->loadTargets();
  ASSERT_TRUE(eventually(queue, [&] { return inbox.targetsLoadFailed().get(); }));
  EXPECT_TRUE(inbox.targets().get().empty());
}

}  // namespace
}  // namespace bv::test
