/*
 * Turns the browser sign-in wait, the welcome phase's notice and the keyring state into the
 * button, hint, cancel and notice the welcome screen shows.
 */
#include "app/settings/onboarding/welcome_content.h"

namespace bv {

WelcomeContent welcomeContent(bool awaitingBrowser, const std::optional<std::string>& notice, WelcomeKeyring keyring) {
  WelcomeContent content;
  if (notice && !notice->empty()) content.notice = notice;
  // A keyring that is not open wins unless the browser already waits: locked gives an enabled
  // unlock button, unlocking a busy, disabled one, and neither shows the arrow or cancel.
  if (keyring != WelcomeKeyring::open && !awaitingBrowser) {
    content.buttonLabel = "Unlock…";
    content.buttonAccessibleLabel = "Unlock the keyring";
    content.hint = std::string(keyring == WelcomeKeyring::locked ? kWelcomeUnlockHint : kWelcomeUnlockingHint);
    content.buttonBusy = keyring == WelcomeKeyring::unlocking;
    content.buttonEnabled = keyring == WelcomeKeyring::locked;
    return content;
  }
  if (awaitingBrowser) {
    content.buttonLabel = "Continue in your browser…";
    content.buttonAccessibleLabel = "Waiting for browser sign-in";
    content.hint = "Finish signing in in the browser window. You'll come right back here.";
  } else {
    content.buttonLabel = "Sign in with browser";
    content.buttonAccessibleLabel = "Sign in with browser";
    content.hint = "Already use Brivanta on the web? Sign in with the same account.";
  }
  // Only the plain sign-in shows the arrow and takes presses; the browser wait is busy and offers
  // cancel.
  content.buttonArrow = !awaitingBrowser;
  content.buttonBusy = awaitingBrowser;
  content.buttonEnabled = !awaitingBrowser;
  content.showCancel = awaitingBrowser;
  return content;
}

}  // namespace bv
