#include "app/model/intents/app_intents.h"

#include "app/model/panel/symbol_icons.h"

namespace bv {

AppIntentBridge& AppIntentBridge::shared() {
  static AppIntentBridge* const bridge = new AppIntentBridge();
  return *bridge;
}

std::vector<AppShortcut> appShortcuts(std::string_view applicationName) {
  const std::string name(applicationName);
  return {
      {"OpenBrivantaIntent", kOpenBrivantaAction, {"Open " + name}, "Open Brivanta", "app.window"},
      {"CaptureScreenMetricsIntent",
       kCaptureScreenMetricsAction,
       {"Capture metrics in " + name, "Capture screen in " + name},
       "Capture Screen Metrics",
       "camera.viewfinder"},
      {"QuickCaptureIntent", kQuickCaptureAction, {"Quick capture in " + name}, "Quick Capture", "sparkles"},
  };
}

void performOpenBrivanta(const AppIntentBridge& bridge) {
  if (auto model = bridge.model.lock()) model->showMainWindow();
}

std::string performToggleMacRunner(const AppIntentBridge& bridge, bool paused) {
  auto model = bridge.model.lock();
  if (!model || !model->runner().isPaired()) return std::string(kNotPairedDialog);
  if (paused) {
    model->runner().pause();
  } else {
    model->runner().resume();
  }
  model->runnerPaused.set(paused);
  return std::string(paused ? kPausedDialog : kResumedDialog);
}

std::string desktopFileActions(std::string_view program) {
  const auto shortcuts = appShortcuts();
  std::string out = "Actions=";
  for (const auto& shortcut : shortcuts) out += std::string(shortcut.action) + ";";
  out += "\n";
  for (const auto& shortcut : shortcuts) {
    out += "\n[Desktop Action " + std::string(shortcut.action) + "]\n";
    out += "Name=" + std::string(shortcut.shortTitle) + "\n";
    out += "Icon=" + iconNameForSymbol(shortcut.systemImage) + "\n";
    out += "Exec=" + std::string(program) + " --action=" + std::string(shortcut.action) + "\n";
  }
  return out;
}

}  // namespace bv
