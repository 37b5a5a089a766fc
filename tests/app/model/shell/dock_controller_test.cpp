/*
 * Checks how the dock controller turns staged captures, attention input requests and files waiting
 * for review into the dock badge. The fake tile records each badge change, so a test can read both
 * the current label and the history. Counts reach the controller as observable changes applied
 * when the manual main queue drains. After attach, the badge shows the sum and clears at zero. It
 * also clears when the main window becomes main and stays cleared until the next change. A source
 * that has gone counts as zero.
 */
#include "app/model/shell/dock_controller.h"

#include <gtest/gtest.h>

#include "app/model/app_fakes.h"
#include "app/model/attention/attention_fakes.h"
#include "support/fake_clock.h"
#include "support/manual_main_queue.h"

namespace bv::test {
namespace {

class FakeTile final : public DockTile {
 public:
  // Each badge call in order, with clearBadge recorded as "clear".
  std::vector<std::string> changes;
  void setBadgeCount(std::int64_t count) override { changes.push_back(std::to_string(count)); }
  void clearBadge() override { changes.push_back("clear"); }
};

class FakeCaptures final : public StagedCaptures {
 public:
  explicit FakeCaptures(MainQueue& queue) : staged(queue, 0) {}
  Observable<std::size_t> staged;
  Observable<std::size_t>& stagedCount() override { return staged; }
};

class FakeReview final : public FilesWaitingForReview {
 public:
  explicit FakeReview(MainQueue& queue) : waiting(queue, 0) {}
  Observable<std::size_t> waiting;
  Observable<std::size_t>& waitingForReview() override { return waiting; }
};

// Builds an input request with only its ids set.
InputRequestItem dockRequest(const std::string& id) {
  InputRequestItem item;
  item.inputRequestId = id;
  item.runId = "run_" + id;
  return item;
}

class DockControllerTest : public ::testing::Test {
 protected:
  ManualMainQueue queue;
  FakeClock clock;
  ManualBackgroundWork background;
  FakeTile tile;
  std::shared_ptr<FakeCaptures> captures = std::make_shared<FakeCaptures>(queue);
  std::shared_ptr<FakeReview> review = std::make_shared<FakeReview>(queue);
  std::shared_ptr<CountingFetcher> fetcher = std::make_shared<CountingFetcher>();
  std::shared_ptr<AttentionModel> attention =
      AttentionModel::create(queue, clock, background, std::make_shared<PairedAttentionRunner>(), fetcher);
  std::shared_ptr<DockController> dock = DockController::create(queue, tile);
};

TEST_F(DockControllerTest, TheBadgeCountsCapturesRequestsAndFilesForReviewAndClearsAtZero) {
  // The review source is optional; the other tests attach without it.
  dock->attach(captures, attention, review);
  queue.drain();
  EXPECT_EQ(tile.changes, std::vector<std::string>{"clear"});  // the current counts at once, once

  captures->staged.set(2);
  attention->inputRequests.set({dockRequest("a")});
  // A file handed in by another program waits for review off the screen.
  review->waiting.set(1);
  queue.drain();
  // 2 captures + 1 request + 1 file = 4.
  EXPECT_EQ(dock->badgeLabel(), "4");
  EXPECT_EQ(tile.changes.back(), "4");
  background.runAll();  // the stale list was refreshed once the badge showed
  EXPECT_GE(fetcher->fetches, 1);

  captures->staged.set(0);
  attention->inputRequests.set({});
  queue.drain();
  EXPECT_EQ(dock->badgeLabel(), "1") << "the file still waits";
  review->waiting.set(0);
  queue.drain();
  EXPECT_EQ(dock->badgeLabel(), std::nullopt);
  EXPECT_EQ(tile.changes.back(), "clear");
}

TEST_F(DockControllerTest, TheMainWindowClearsTheBadgeUntilTheNextChange) {
  // Attached without a review source, so only captures and requests count here.
  dock->attach(captures, attention);
  captures->staged.set(1);
  queue.drain();
  ASSERT_EQ(dock->badgeLabel(), "1");

  // A window other than "main" leaves the badge as it is.
  dock->windowDidBecomeMain("settings");
  queue.drain();
  EXPECT_EQ(dock->badgeLabel(), "1");

  dock->windowDidBecomeMain("main");
  queue.drain();
  EXPECT_EQ(dock->badgeLabel(), std::nullopt);
  EXPECT_EQ(tile.changes.back(), "clear");

  attention->inputRequests.set({dockRequest("b")});
  queue.drain();
  // The next change brings back the full sum, 1 capture + 1 request = 2, not just the request that
  // changed.
  EXPECT_EQ(dock->badgeLabel(), "2");
}

TEST_F(DockControllerTest, AGoneSourceCountsAsNothing) {
  dock->attach(captures, attention);
  captures->staged.set(4);
  queue.drain();
  ASSERT_EQ(dock->badgeLabel(), "4");
  // Dropping the test's reference destroys the captures. No change is published, so the test asks
  // for an update directly.
  captures.reset();
  dock->updateBadge();
  EXPECT_EQ(dock->badgeLabel(), std::nullopt);
}

}  // namespace
}  // namespace bv::test
