#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

#include "app/model/intents/app_intents.h"

namespace bv {

struct AppIntentHandlers {
  // The bridge the actions read; the shared one when null.
  AppIntentBridge* bridge = nullptr;
  // Shows the toggle's answer to the user.
  std::function<void(const std::string&)> showDialog = {};
  // The capture side's two intents; their actions exist only when given.
  std::function<void()> captureScreenMetrics = {};
  std::function<void()> quickCapture = {};
  // Adds the text as a quick capture and gives the answer to show.
  std::function<std::string(const std::string&)> quickCaptureText = {};
};

// Adds the app's intents to the application as actions ("open-brivanta",
// "toggle-mac-runner" with a boolean, and the capture actions that have a
// handler; "quick-capture-text" takes a string). The application exports
// them on the session bus when it registers, and "--action=NAME" and the
// desktop file's launcher actions reach them. They run on the main thread,
// as the application's actions do.
void installAppIntents(GApplication* application, AppIntentHandlers handlers);

}  // namespace bv
