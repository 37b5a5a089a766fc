#include <gtest/gtest.h>

#include "evidence/evidence_fakes.h"
#include "evidence/screen_capture_center.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

using test::eventually;

// A window picked while its screenshot waits, on a worker, for the window
// to draw itself.
class WaitingScreenCapture : public testing::Test {
 protected:
  void SetUp() override {
    platform.holding = true;
    screen->begin();
    platform.callbacks.picked(ScreenTarget{ScreenTarget::Kind::window, 7, "Dashboard"});
    ASSERT_TRUE(eventually([&] { return platform.startedCaptures() == 1; }));
  }

  test::TempDir dir;
  ManualMainQueue queue;
  Defaults defaults{dir.path() / "defaults.json"};
  std::shared_ptr<LocalEvidenceCenter> center =
      LocalEvidenceCenter::create(queue, defaults, nullptr, metric_number::DecimalMark::period);
  test::FakeScreenPlatform platform;
  std::shared_ptr<ScreenCaptureCenter> screen = ScreenCaptureCenter::create(
      queue, platform, [](const ScreenShot&, std::stop_token) { return std::vector<std::string>{"Visitors 1,200"}; },
      center);
};

// The pick's callback has returned and the main thread runs on: the status
// says the region is read, and nothing is listed before the shot is taken,
// so that the review window it brings up is not in the picture.
TEST_F(WaitingScreenCapture, LeavesTheMainThreadFree) {
  queue.drain();
  EXPECT_EQ(screen->status().get(), screen_capture_texts::kReading);
  EXPECT_FALSE(screen->picking());
  EXPECT_TRUE(center->outcomes().entries().get().empty());

  platform.release();
  ASSERT_TRUE(eventually(queue, [&] { return !center->queue().get().empty(); }));
  EXPECT_FALSE(screen->status().get());
  const auto listed = center->outcomes().entries().get();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed.front().state, FileOutcome::State::inReview);
}

// Quitting stops it: it ends at once, and nothing is listed or queued for it.
TEST_F(WaitingScreenCapture, EndsWhenTheAppQuits) {
  screen.reset();
  {
    std::lock_guard lock(platform.mutex);
    EXPECT_TRUE(platform.stopped);
  }
  queue.drain();
  EXPECT_TRUE(center->outcomes().entries().get().empty());
  EXPECT_TRUE(center->queue().get().empty());
}

}  // namespace
}  // namespace bv
