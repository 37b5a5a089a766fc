/*
 * Tests mainWindowScreen, which maps an app phase and the setup flag to an overlay, optional
 * welcome message, failure text and whether the web view shows. It also tests the overlay
 * transition time.
 */
#include "app/model/screens/main_window_screen.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(MainWindowScreen, EachPhaseShowsItsScreenAndOnlyASignedInWorkspaceShowsTheWebView) {
  using O = MainWindowScreen::Overlay;
  struct Case {
    AppPhase phase;
    bool showMacSetup;
    MainWindowScreen screen;
  };
  // The setup flag only counts once signed in; while starting, the connecting overlay still wins.
  const Case cases[] = {
      {AppPhase::starting(), false, {O::connectingLaunching, std::nullopt, "", false}},
      {AppPhase::finishingSignIn(), false, {O::connectingSigningIn, std::nullopt, "", false}},
      {AppPhase::welcome(), false, {O::welcome, std::nullopt, "", false}},
      {AppPhase::welcome("Sign-in didn't complete. Try again."),
       false,
       {O::welcome, "Sign-in didn't complete. Try again.", "", false}},
      {AppPhase::failed("Couldn't reach x."), false, {O::failure, std::nullopt, "Couldn't reach x.", false}},
      {AppPhase::signedIn(), false, {O::none, std::nullopt, "", true}},
      // The wizard covers the workspace, which stays loaded underneath.
      {AppPhase::signedIn(), true, {O::setupWizard, std::nullopt, "", false}},
      {AppPhase::starting(), true, {O::connectingLaunching, std::nullopt, "", false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mainWindowScreen(c.phase, c.showMacSetup), c.screen) << static_cast<int>(c.phase.kind);
  }
}

TEST(MainWindowScreen, ReducedMotionSwitchesScreensAtOnce) {
  // 200 ms normally, 0 when motion is reduced.
  EXPECT_EQ(overlayTransitionMilliseconds(false), 200u);
  EXPECT_EQ(overlayTransitionMilliseconds(true), 0u);
}

}  // namespace
}  // namespace bv
