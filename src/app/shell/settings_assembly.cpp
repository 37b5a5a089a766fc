/*
 * Builds the settings window. The constructor fills the section factories; each factory is a
 * lambda that builds its section when the window asks for it, using the runner's stores and tools.
 * On its first call, show() makes the controller adapters. Whenever the window is not visible, it
 * drops the old window and builds a new model and view, and it always ends by presenting the
 * window. entries() gives the menu a Settings item that brings the app forward and then calls
 * show().
 */
#include "app/shell/settings_assembly.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <utility>

#include "app/model/intents/app_intents.h"
#include "app/settings/deadlines/run_deadlines_parts.h"
#include "app/settings/views/local_folders_section.h"
#include "app/settings/views/mac_capabilities_section.h"
#include "app/settings/views/run_deadlines_section.h"
#include "core/log/log.h"
#include "localtools/desktop/shortcuts_folder.h"
#include "platform/linux/autostart/autostart_login_item.h"
#include "platform/linux/polkit/polkit_availability.h"

namespace bv {

SettingsAssembly::SettingsAssembly(AppServices& services, Parts parts)
    : services_(services), parts_(std::move(parts)), workspaceNames_(services_.defaults, parts_.attention->listed) {
  // The factories exist before any window does, and each view built by show() receives sections_.
  makeSections();
}

void SettingsAssembly::makeSections() {
  auto& runner = parts_.runner;
  // The folders pointer is copied into the lambda, so the factory keeps the store alive for as
  // long as the factory lives.
  sections_.folders = [this, folders = runner.folders()] {
    return makeLocalFoldersSection(folders, services_.queue, services_.background);
  };
  // This captures runner by reference, and parts_.runner is itself a reference, so the
  // RunnerServices must outlive the factory.
  sections_.capabilities = [this, &runner] {
    return makeMacCapabilitiesSection({
        .store = runner.macPreferences(),
        .queue = services_.queue,
        .background = services_.background,
        .listShortcuts =
            [tools = runner.macTools()](std::stop_token stop) { return tools->installedShortcuts(std::move(stop)); },
        .events = runner.macEvents(),
        .shortcutsFolder = ShortcutsFolder::defaultFolder(),
    });
  };
  // The bridge is asked for a fresh Chrome section each time this factory runs.
  sections_.chrome = [this] { return parts_.bridge.chromeSettingsSection(); };
  sections_.calendar = [this, events = runner.macEvents()] {
    auto parts = runDeadlinesParts(
        services_.queue, services_.background, services_.defaults, services_.runner, *services_.model,
        [events](const RunDeadlineEvent& event, std::stop_token) {
          // When added is false, the log says the event was already in the calendar. The section
          // still receives that calendar's title.
          const DeadlineInCalendar placed = events->addRunDeadline(event.uid, event.title, event.deadline, event.runURL,
                                                                   event.notes, event.calendarId);
          if (!placed.added) {
            log::info(log::domain::settings, "a run deadline was in the calendar already; it was not added again");
          }
          return placed.calendar.title;
        },
        [events](const std::string& uid, std::stop_token) -> std::optional<std::string> {
          // If no calendar holds the uid, this returns nullopt; otherwise it returns the holding
          // calendar's title.
          const auto holding = events->calendarHolding(uid);
          return holding ? std::optional(holding->title) : std::nullopt;
        },
        [events](std::stop_token) { return events->deadlineCalendars(); });
    // The callback is moved into serverAnswers.whenBack, and whatever that returns is passed back
    // to the section.
    parts.whenServerBack = [&answers = services_.serverAnswers](std::function<void()> back) {
      return answers.whenBack(std::move(back));
    };
    return makeRunDeadlinesSection(std::move(parts));
  };
}

FeatureEntries SettingsAssembly::entries() {
  FeatureEntries out;
  out.menu.settings = [this] {
    // The app is activated first, so the window comes up over an app that has already been brought
    // forward.
    parts_.shell.activate();
    show();
  };
  return out;
}

void SettingsAssembly::show() {
  // A window opened afresh reads the login item and polkit again.
  if (!shown()) {
    // The three adapters are made only on the first show, and every later window reuses them;
    // runner_ being set stands for all three.
    if (!runner_) {
      runner_ = std::make_unique<ControllerSettingsRunner>(services_.queue, parts_.runner.panel(), *services_.runner);
      keepAwake_ = std::make_unique<ControllerSettingsKeepAwake>(*parts_.runner.keepAwake());
      std::error_code error;
      // If /proc/self/exe cannot be read, the error_code overload returns an empty path instead of
      // throwing. An unset PATH becomes an empty string.
      quickCapture_ = std::make_unique<ControllerSettingsQuickCapture>(
          parts_.quickCapture.controller(),
          actionCommandLine(std::filesystem::read_symlink("/proc/self/exe", error),
                            std::getenv("PATH") ? std::getenv("PATH") : "", kQuickCaptureAction));
    }
    // Before a new view takes its place in window_, the earlier hidden window is removed from the
    // application.
    if (window_) services_.application->remove_window(*window_);
    // The bound call points at the member workspaceNames_, so the model must not outlive this
    // assembly.
    const auto workspaceName = std::bind_front(&WorkspaceNames::name, &workspaceNames_);
    auto view = ThisMacSettingsModel::create({.queue = services_.queue,
                                              .defaults = services_.defaults,
                                              .model = services_.model,
                                              .theme = parts_.theme,
                                              .runner = *runner_,
                                              .keepAwake = *keepAwake_,
                                              .quickCapture = *quickCapture_,
                                              .loginItem = AutostartLoginItem::forThisProgram(),
                                              .ownerConfirmation = std::make_shared<PolkitAvailability>(),
                                              .background = services_.background,
                                              .openURL = [this](const std::string& url) { services_.urls.open(url); },
                                              .workspaceName = workspaceName});
    window_ = std::make_unique<ThisMacSettingsView>(std::move(view), parts_.icons, parts_.theme, sections_);
    services_.adopt(*window_);
  }
  // This runs on every call, so asking while the window is already shown only raises it.
  window_->present();
}

}  // namespace bv
