#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/app/app_model.h"
#include "runner/runner_controlling.h"

namespace bv {

// How the app's actions reach the running app's objects: the launch handler
// fills it; until then the actions find nothing. Holds both weakly. Main thread.
struct AppIntentBridge {
  std::weak_ptr<AppModel> model;
  // The runner controller; the quick-capture action reads its paired workspace.
  std::weak_ptr<RunnerControlling> runner;

  // The one bridge of the process, made on first use.
  static AppIntentBridge& shared();
};

// An action the app offers to the desktop (launcher actions, D-Bus).
struct AppIntentDescription {
  std::string_view intent;
  // The application action's name.
  std::string_view action;
  std::string_view title;
  // The one boolean parameter, when the action takes it: its name and title.
  std::optional<std::pair<std::string_view, std::string_view>> booleanParameter;
};

inline constexpr std::string_view kOpenBrivantaAction = "open-brivanta";
inline constexpr std::string_view kToggleMacRunnerAction = "toggle-mac-runner";
inline constexpr std::string_view kCaptureScreenMetricsAction = "capture-screen-metrics";
inline constexpr std::string_view kQuickCaptureAction = "quick-capture";
// The quick capture intent with its text (a string parameter); the launcher
// action above cannot pass text and opens the panel instead.
inline constexpr std::string_view kQuickCaptureTextAction = "quick-capture-text";
inline constexpr std::string_view kReviewFilesAction = "review-files";
inline constexpr std::string_view kComputerUseHUDAction = "computer-use-hud";
inline constexpr std::string_view kQuitAction = "quit";

// The actions "--action=NAME" runs (those that take no value), sorted: the
// command's help lists them before the app has made them.
inline constexpr std::string_view kCommandLineActions[] = {
    kCaptureScreenMetricsAction, kComputerUseHUDAction, kOpenBrivantaAction,
    kQuickCaptureAction,         kQuitAction,           kReviewFilesAction};

// The app's own two intents, then the two capture intents that the capture
// side performs.
inline constexpr AppIntentDescription kAppIntents[] = {
    {"OpenBrivantaIntent", kOpenBrivantaAction, "Open Brivanta", std::nullopt},
    {"ToggleMacRunnerIntent", kToggleMacRunnerAction, "Pause or Resume This Computer", std::pair{"paused", "Paused"}},
    {"CaptureScreenMetricsIntent", kCaptureScreenMetricsAction, "Capture Screen Metrics", std::nullopt},
    {"QuickCaptureIntent", kQuickCaptureAction, "Quick Capture to Brivanta", std::nullopt},
};

// A ready-made shortcut: launchers list them as the app's actions.
struct AppShortcut {
  std::string_view intent;
  std::string_view action;
  std::vector<std::string> phrases;
  std::string_view shortTitle;
  std::string_view systemImage;
  bool operator==(const AppShortcut&) const = default;
};

// In this order; the toggle has none (it is an action without a shortcut).
std::vector<AppShortcut> appShortcuts(std::string_view applicationName = "Brivanta");

inline constexpr std::string_view kNotPairedDialog = "This computer is not paired with Brivanta.";
inline constexpr std::string_view kPausedDialog = "Brivanta paused on this computer.";
inline constexpr std::string_view kResumedDialog = "Brivanta resumed on this computer.";

// Shows the main window when the bridge has the model; nothing otherwise.
void performOpenBrivanta(const AppIntentBridge& bridge);

// Puts the runner in the state `paused` names and answers what happened;
// without a model or a pairing it changes nothing. Never fails.
std::string performToggleMacRunner(const AppIntentBridge& bridge, bool paused);

// The launcher actions of the desktop file for the shortcuts: the
// "Actions=" line and one "[Desktop Action …]" group each, starting
// `program` with "--action=" and the action's name.
std::string desktopFileActions(std::string_view program = "brivanta");

// The command line that runs `action` of the app `program` (this process's
// executable), as a shell or a desktop's shortcut settings read it:
// "brivanta --action=…" where the first "brivanta" `searchPath` (as $PATH)
// finds is this very program, else the program's own path, quoted when
// needed.
std::string actionCommandLine(const std::filesystem::path& program, std::string_view searchPath,
                              std::string_view action);

}  // namespace bv
