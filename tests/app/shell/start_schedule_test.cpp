/*
 * Tests StartSchedule against a queue that runs only when drained. Callbacks for a start point run
 * in the order they were registered, and only once even if the point is reached twice. A callback
 * asked for after its point has passed waits for the next queue turn. Pairing followers hear
 * nothing until the session is read, then once for each real change. A follower added later hears
 * the current value.
 */
#include "app/shell/start_schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/manual_main_queue.h"

namespace bv::test {
namespace {

class StartScheduleTest : public ::testing::Test {
 protected:
  ManualMainQueue queue;
  // Built over the manual queue, so each test decides when queued work runs by calling drain().
  StartSchedule starts{queue};
  std::vector<std::string> ran;
  Observable<bool> sessionRead{queue, false};
  Observable<bool> paired{queue, false};
};

TEST_F(StartScheduleTest, EachStartRunsOnceAtItsMomentOrSoonAfterWhenAskedLate) {
  starts.at(StartPoint::mainWindowShown, [&] { ran.push_back("review window"); });
  starts.at(StartPoint::firstFrame, [&] { ran.push_back("tray"); });
  starts.at(StartPoint::firstFrame, [&] { ran.push_back("bridge"); });
  starts.reached(StartPoint::launch);
  EXPECT_TRUE(ran.empty());

  starts.reached(StartPoint::firstFrame);
  starts.reached(StartPoint::firstFrame);
  EXPECT_EQ(ran, (std::vector<std::string>{"tray", "bridge"}));

  // Asked for after its moment: on the next turn, not inside the caller.
  starts.at(StartPoint::firstFrame, [&] { ran.push_back("late"); });
  EXPECT_EQ(ran.size(), 2u);
  queue.drain();
  EXPECT_EQ(ran.back(), "late");

  starts.reached(StartPoint::mainWindowShown);
  EXPECT_EQ(ran.back(), "review window");
  EXPECT_EQ(ran.size(), 4u);
}

TEST_F(StartScheduleTest, PairingIsToldOnceTheSessionIsReadAndAtEachChange) {
  std::vector<bool> told;
  starts.onPairing([&](bool now) { told.push_back(now); });
  starts.followPairing(sessionRead, paired);
  paired.set(true);  // before the session is read: not yet known
  queue.drain();
  EXPECT_TRUE(told.empty());

  sessionRead.set(true);
  queue.drain();
  EXPECT_EQ(told, std::vector<bool>{true});
  paired.set(true);  // the same again
  paired.set(false);
  queue.drain();
  // Setting true a second time told nobody; only the switch to false added an entry.
  EXPECT_EQ(told, (std::vector<bool>{true, false}));

  // A follower that comes later hears the current pairing.
  std::vector<bool> late;
  starts.onPairing([&](bool now) { late.push_back(now); });
  queue.drain();
  EXPECT_EQ(late, std::vector<bool>{false});
}

}  // namespace
}  // namespace bv::test
