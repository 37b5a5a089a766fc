#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/app/app_model.h"
#include "app/model/app/application_shell.h"
#include "app/model/app/files_waiting_for_review.h"
#include "app/model/app/staged_captures.h"
#include "app/model/attention/attention_model.h"
#include "app/model/shell/browser_auth_sessions.h"
#include "app/model/shell/dock_controller.h"
#include "app/model/shell/dock_menu.h"
#include "app/model/shell/file_intake.h"
#include "app/model/shell/shell_runner.h"
#include "app/model/shell/url_opening.h"
#include "runner/keep_awake_controller.h"

namespace bv {

// The application's side of the system's requests: launch, reopen, opened
// addresses and files, the launcher menu and quitting. Holds no toolkit;
// the GTK application calls it. Main thread.
class AppDelegate {
 public:
  struct Platform {
    ApplicationShell& application;
    UrlOpening& urls;
    CallbackDelivery& callbacks;
    FileIntake& files;
    // Ends the main loop at once; the process ends after it.
    std::function<void()> endMainLoop;
    // Waits for a pending write of the quick-capture outbox; may be empty.
    std::function<void()> waitForOutbox;
  };

  explicit AppDelegate(Platform platform) : platform_(std::move(platform)) {}

  // Set by the application's initialiser; empty until then.
  std::shared_ptr<AppModel> model;
  std::shared_ptr<ShellRunner> runner;
  std::shared_ptr<StagedCaptures> captures;
  std::shared_ptr<AttentionModel> attention;
  std::shared_ptr<FilesWaitingForReview> review;
  std::shared_ptr<DockController> dock;
  std::shared_ptr<KeepAwakeController> keepAwake;
  std::function<void()> onLaunch;

  void applicationDidFinishLaunching(MainQueue& queue);
  // The app was started again or its launcher clicked: shows the main window.
  void applicationShouldHandleReopen(MainQueue& queue);
  // Closing the last window leaves the app running in its tray item.
  static constexpr bool applicationShouldTerminateAfterLastWindowClosed() { return false; }

  // Addresses the app was asked to open, in order: deep links are followed,
  // callbacks of the app's scheme complete the waiting browser sign-in or
  // pairing, everything else goes to the model, which drops what no flow
  // expects. Local files go to openFiles instead.
  void openURLs(const std::vector<std::string>& urls);
  void openFiles(const std::vector<std::filesystem::path>& files);

  // The quit steps: ask the runner to pause without waiting, stop
  // keep-awake, let a pending outbox write finish. The answer is always to
  // terminate now.
  void applicationShouldTerminate();
  // The quit steps, then the end of the main loop.
  void terminate();

  // The launcher menu as it is now; none without a model or a runner.
  std::optional<std::vector<DockMenuItem>> dockMenu();
  void dockToggleRunner();
  void dockOpenBrivanta();
  void dockOpenSettings();
  void dockOpenInBrowser();
  void dockQuit();

 private:
  Platform platform_;
  bool terminating_ = false;
};

// True for "file:" addresses, which name local files.
bool isFileURL(std::string_view url);

}  // namespace bv
