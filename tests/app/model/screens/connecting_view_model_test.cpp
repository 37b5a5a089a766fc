/*
 * Tests ConnectingViewModel. Its static functions map the mode and the keyring wait to a title,
 * status line, slow text, retry offer, sign-in step list and progress value. An instance created
 * on a queue tracks whether the current mode has lasted long enough to count as slow. The timing
 * test drives a ManualMainQueue by hand, so every passing second is explicit.
 */
#include "app/model/screens/connecting_view_model.h"

#include <gtest/gtest.h>

#include <string>

#include "support/manual_main_queue.h"

namespace bv {
namespace {

using Mode = ConnectingViewModel::Mode;
using State = ConnectingViewModel::StepState;

TEST(ConnectingViewModel, TextsOfEachModeAndWhileTheKeyringIsWaitedFor) {
  EXPECT_EQ(ConnectingViewModel::title(Mode::launching), "Opening Brivanta");
  EXPECT_EQ(ConnectingViewModel::title(Mode::signingIn), "Signing you in");
  struct Case {
    Mode mode;
    bool awaitingKeyring;
    const char* status;
    const char* slow;
    bool retry;
  };
  // While the keyring is awaited, the slow text explains the keyring instead of naming the host,
  // and no retry is offered.
  const Case cases[] = {
      {Mode::launching, false, "Connecting to Brivanta…", "Still connecting to 127.0.0.1…", true},
      {Mode::signingIn, false, "Loading your workspace…", "Still connecting to 127.0.0.1…", true},
      // The server has answered: nothing speaks of the connection.
      {Mode::launching, true, "Waiting for your keyring…",
       "Brivanta keeps this computer’s pairing in your keyring. Unlock it when asked to go on.", false},
      {Mode::signingIn, true, "Waiting for your keyring…",
       "Brivanta keeps this computer’s pairing in your keyring. Unlock it when asked to go on.", false},
  };
  for (const auto& c : cases) {
    const auto name = std::to_string(static_cast<int>(c.mode)) + (c.awaitingKeyring ? " keyring" : "");
    EXPECT_EQ(ConnectingViewModel::statusLine(c.mode, c.awaitingKeyring), c.status) << name;
    // slowText takes the origin and shows only its host, without scheme or port.
    EXPECT_EQ(ConnectingViewModel::slowText("http://127.0.0.1:3000", c.awaitingKeyring), c.slow) << name;
    EXPECT_EQ(ConnectingViewModel::offersRetry(c.awaitingKeyring), c.retry) << name;
  }
}

TEST(ConnectingViewModel, TheStepCardFollowsTheSignInStep) {
  // The launching mode has no step card at all, whatever the step.
  EXPECT_TRUE(ConnectingViewModel::steps(Mode::launching, 2).empty());
  struct Case {
    std::int64_t step;
    State second;
    State third;
  };
  // Steps 0 and 1 both leave the second row active. From 2 on, the second row is done and the
  // third active, and 3 changes nothing further. The first row is always done.
  const Case cases[] = {
      {0, State::active, State::pending},
      {1, State::active, State::pending},
      {2, State::done, State::active},
      {3, State::done, State::active},
  };
  for (const auto& c : cases) {
    const auto steps = ConnectingViewModel::steps(Mode::signingIn, c.step);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0], (ConnectingViewModel::Step{"Signed in with your browser", State::done}));
    EXPECT_EQ(steps[1], (ConnectingViewModel::Step{"Securing this app's own session", c.second})) << c.step;
    EXPECT_EQ(steps[2], (ConnectingViewModel::Step{"Opening your workspace", c.third})) << c.step;
  }
}

TEST(ConnectingViewModel, TheProgressBarNeverLooksEmpty) {
  // Load is clamped to [0.04, 1]: 0 and 0.02 show 0.04, 0.5 passes through, and 1.5 caps at 1.
  const std::pair<double, double> cases[] = {{0, 0.04}, {0.02, 0.04}, {0.04, 0.04}, {0.5, 0.5}, {1, 1}, {1.5, 1}};
  for (const auto& [load, shown] : cases) EXPECT_DOUBLE_EQ(ConnectingViewModel::progress(load), shown) << load;
}

TEST(ConnectingViewModel, TheSlowTextNamesTheServersHost) {
  EXPECT_EQ(ConnectingViewModel::slowText("https://brivanta.example", false), "Still connecting to brivanta.example…");
  EXPECT_EQ(ConnectingViewModel::slowText("http://127.0.0.1:3000", false), "Still connecting to 127.0.0.1…");
  // An origin with no parsable host falls back to the app's name.
  EXPECT_EQ(ConnectingViewModel::slowText("not an origin", false), "Still connecting to Brivanta…");
}

TEST(ConnectingViewModel, AWayOutAppearsTenSecondsIntoAModeAndAChangeOfModeStartsAgain) {
  ManualMainQueue queue;
  int changes = 0;
  auto model = ConnectingViewModel::create(queue);
  auto following = model->slowChanges().subscribe([&](const bool&) { ++changes; });
  // The value current on subscribing arrives first; only later ones are changes.
  queue.drain();
  // Counting starts only after the initial delivery is drained away.
  changes = 0;
  model->show(Mode::launching);
  // 9.9 s is still short of the 10-second mark.
  queue.advance(9.9);
  EXPECT_FALSE(model->slow());
  model->show(Mode::launching);  // the same mode goes on counting
  // 9.9 + 0.1 = 10 s reaches the mark, proving the repeated show did not restart the timer; it
  // brings exactly one change.
  queue.advance(0.1);
  EXPECT_TRUE(model->slow());
  EXPECT_EQ(changes, 1);

  // A new mode clears slow at once and restarts the count.
  model->show(Mode::signingIn);
  EXPECT_FALSE(model->slow());
  queue.advance(9);
  // Another switch after 9 s resets it again: 9 s more is still short, and the tenth second brings
  // slow.
  model->show(Mode::launching);
  queue.advance(9);
  EXPECT_FALSE(model->slow());
  queue.advance(1);
  EXPECT_TRUE(model->slow());

  // hide clears slow and stops the count, so 20 s later it is still false.
  model->hide();
  EXPECT_FALSE(model->slow());
  queue.advance(20);
  EXPECT_FALSE(model->slow());
}

}  // namespace
}  // namespace bv
