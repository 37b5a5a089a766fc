#include "app/settings/onboarding/welcome_content.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(WelcomeContent, FollowsTheBrowserSignInAndTheNotice) {
  struct Case {
    bool awaiting;
    std::optional<std::string> notice;
    WelcomeContent expected;
  };
  const std::string idleHint = "Already use Brivanta on the web? Sign in with the same account.";
  const std::string busyHint = "Finish signing in in the browser window. You'll come right back here.";
  const Case cases[] = {
      {false,
       std::nullopt,
       {"Sign in with browser", true, false, true, "Sign in with browser", idleHint, false, std::nullopt}},
      {false,
       "Sign-in didn't complete. Try again.",
       {"Sign in with browser", true, false, true, "Sign in with browser", idleHint, false,
        "Sign-in didn't complete. Try again."}},
      // While the browser works: busy, no arrow, no Return, and Cancel shown.
      {true,
       std::nullopt,
       {"Continue in your browser…", false, true, false, "Waiting for browser sign-in", busyHint, true, std::nullopt}},
      {true,
       "Sign-in didn't complete. Try again.",
       {"Continue in your browser…", false, true, false, "Waiting for browser sign-in", busyHint, true,
        "Sign-in didn't complete. Try again."}},
      // An empty notice draws no empty capsule.
      {false, "", {"Sign in with browser", true, false, true, "Sign in with browser", idleHint, false, std::nullopt}},
      // Text from elsewhere stays text.
      {false,
       "<b>x</b> & y",
       {"Sign in with browser", true, false, true, "Sign in with browser", idleHint, false, "<b>x</b> & y"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(welcomeContent(c.awaiting, c.notice), c.expected)
        << "awaiting " << c.awaiting << ", notice " << c.notice.value_or("none");
  }
}

// While a sign-out waits for the locked keyring, the screen unlocks it
// instead of signing in; a sign-in already under way is not taken back.
TEST(WelcomeContent, ASignOutWaitingForTheKeyringOffersUnlockInstead) {
  const WelcomeContent locked = welcomeContent(false, std::nullopt, WelcomeKeyring::locked);
  EXPECT_EQ(locked.buttonLabel, "Unlock…");
  EXPECT_TRUE(locked.buttonEnabled);
  EXPECT_FALSE(locked.buttonBusy);
  EXPECT_EQ(locked.hint, kWelcomeUnlockHint);
  EXPECT_FALSE(locked.showCancel);

  const WelcomeContent unlocking = welcomeContent(false, "notice", WelcomeKeyring::unlocking);
  EXPECT_EQ(unlocking.buttonLabel, "Unlock…");
  EXPECT_FALSE(unlocking.buttonEnabled);
  EXPECT_TRUE(unlocking.buttonBusy);
  EXPECT_EQ(unlocking.hint, kWelcomeUnlockingHint);
  EXPECT_EQ(unlocking.notice, "notice");

  EXPECT_EQ(welcomeContent(true, std::nullopt, WelcomeKeyring::locked), welcomeContent(true, std::nullopt));
}

}  // namespace
}  // namespace bv
