/*
 * Connects the app's desktop actions to the running app. A bridge for the whole process holds weak
 * pointers that are filled at launch, and the perform functions act through it. The rest builds
 * text for the desktop: the shortcut list, a desktop file's action groups and a shell command line
 * that starts an action.
 */
#include "app/model/intents/app_intents.h"

#include <algorithm>
#include <system_error>

#include "app/model/panel/symbol_icons.h"

namespace bv {

AppIntentBridge& AppIntentBridge::shared() {
  // Allocated and never deleted, so the bridge is not destroyed during static destruction at exit.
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
  // A missing model and an unpaired runner give the same answer, and nothing changes.
  if (!model || !model->runner().isPaired()) return std::string(kNotPairedDialog);
  if (paused) {
    model->runner().pause();
  } else {
    model->runner().resume();
  }
  // The model's flag follows the request, so the window and tray show the new state.
  model->runnerPaused.set(paused);
  return std::string(paused ? kPausedDialog : kResumedDialog);
}

std::string desktopFileActions(std::string_view program) {
  // Uses the default application name; only the three shortcuts become actions, so the toggle gets
  // no group.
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

std::string actionCommandLine(const std::filesystem::path& program, std::string_view searchPath,
                              std::string_view action) {
  const std::string arguments = " --action=" + std::string(action);
  // `<=` lets a trailing empty entry be visited; empty entries are skipped. For
  // "/usr/bin:/opt/bin" the loop checks "/usr/bin", then "/opt/bin", then ends with start = size +
  // 1.
  for (std::size_t start = 0; start <= searchPath.size();) {
    const std::size_t end = std::min(searchPath.find(':', start), searchPath.size());
    const std::filesystem::path folder(searchPath.substr(start, end - start));
    start = end + 1;
    std::error_code error;
    // The first "brivanta" found is the one a shell would run.
    if (folder.empty() || !std::filesystem::exists(folder / "brivanta", error)) continue;
    // equivalent compares the files themselves, so a symlink or another spelling of the same path
    // matches; on an error it gives false.
    if (std::filesystem::equivalent(folder / "brivanta", program, error)) return "brivanta" + arguments;
    // A different "brivanta" comes first on the path, so the bare name would run it; the full path
    // is used instead.
    break;
  }
  const std::string path = program.string();
  if (path.empty()) return "brivanta" + arguments;
  // Letters and digits as ASCII has them, whatever the locale.
  const bool plain = std::all_of(path.begin(), path.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/._+-").find(c) != std::string_view::npos;
  });
  if (plain) return path + arguments;
  std::string quoted = "'";
  // Inside single quotes everything is literal; each quote becomes '\'' (close, escaped quote,
  // reopen). For example, /a b/it's becomes '/a b/it'\''s'.
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'" + arguments;
}

}  // namespace bv
