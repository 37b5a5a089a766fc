#include "app/settings/onboarding/welcome_content.h"

namespace bv {

WelcomeContent welcomeContent(bool awaitingBrowser, const std::optional<std::string>& notice) {
  WelcomeContent content;
  if (awaitingBrowser) {
    content.buttonLabel = "Continue in your browser…";
    content.buttonAccessibleLabel = "Waiting for browser sign-in";
    content.hint = "Finish signing in in the browser window. You'll come right back here.";
  } else {
    content.buttonLabel = "Sign in with browser";
    content.buttonAccessibleLabel = "Sign in with browser";
    content.hint = "Already use Brivanta on the web? Sign in with the same account.";
  }
  content.buttonArrow = !awaitingBrowser;
  content.buttonBusy = awaitingBrowser;
  content.buttonEnabled = !awaitingBrowser;
  content.showCancel = awaitingBrowser;
  if (notice && !notice->empty()) content.notice = notice;
  return content;
}

}  // namespace bv
