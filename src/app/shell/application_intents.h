#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/model/intents/app_intents.h"

namespace bv {

// An action of the application under its name ("quick-capture"): the
// desktop file's launcher actions, "--action=NAME" and scripts reach it.
// It runs, or it takes a text and gives the answer to show. While its
// command cannot be used (the rule its button and menu item follow), it
// changes nothing and says why instead.
struct AppAction {
  std::string name;
  std::function<void()> run = {};
  std::function<std::string(const std::string&)> answerText = {};
  // Why the command cannot be used now; none when it can, or when it always can.
  std::function<std::optional<std::string>()> unavailable = {};
};

struct AppIntentHandlers {
  // The bridge the actions read; the shared one when null.
  AppIntentBridge* bridge = nullptr;
  // Shows the toggle's answer, and an action's, to the user.
  std::function<void(const std::string&)> showDialog = {};
  // The features' actions; a capture intent without one is not offered.
  std::vector<AppAction> actions = {};
};

// Adds the app's intents to the application as actions ("open-brivanta",
// "toggle-mac-runner" with a boolean), and the features' actions (one that
// answers a text takes a string). The application exports them on the
// session bus when it registers, and "--action=NAME" and the desktop file's
// launcher actions reach them. They run on the main thread, as the
// application's actions do.
void installAppIntents(GApplication* application, AppIntentHandlers handlers);

}  // namespace bv
