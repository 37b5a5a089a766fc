#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "app/model/app_model.h"
#include "app/model/attention_model.h"
#include "app/model/background_work.h"
#include "app/prompts/approval_prompts.h"
#include "app/shell/app_delegate.h"
#include "app/shell/browser_auth_sessions.h"
#include "app/shell/capture_center_stand_in.h"
#include "app/shell/dock_controller.h"
#include "app/shell/file_intake.h"
#include "app/shell/gio_url_opener.h"
#include "app/shell/gtk_application_shell.h"
#include "app/shell/launcher_entry.h"
#include "app/shell/plain_theme_store.h"
#include "app/shell/runner_stand_in.h"
#include "app/views/main_window.h"
#include "app/views/settings_window.h"
#include "core/concurrency/clock.h"
#include "localtools/local_workspace_store.h"
#include "platform/linux/power/linux_power_source.h"
#include "platform/linux/power/logind_idle_inhibitor.h"
#include "platform/linux/signals/linux_system_signal_source.h"
#include "runner/keep_awake_controller.h"
#include "runner/power_wiring.h"
#include "runner/system_signals.h"

namespace bv {

// The composition root: builds every long-lived object of the app once, in
// a fixed order, and wires them; starts nothing until launch. Lives until
// the process ends. Main thread, after GTK has started.
class BrivantaApp {
 public:
  // The desktop file the launcher badge names.
  static constexpr const char* kDesktopFile = "com.brivanta.mac.desktop";

  struct Hooks {
    // The main window was shown on screen for the first time.
    std::function<void()> mainWindowShown;
  };

  BrivantaApp(Glib::RefPtr<Gtk::Application> application, MainQueue& queue, Hooks hooks);
  BrivantaApp(const BrivantaApp&) = delete;
  BrivantaApp& operator=(const BrivantaApp&) = delete;

  // What the app's other windows and its tray item are built from.
  const Glib::RefPtr<Gtk::Application>& application() const { return application_; }
  MainQueue& queue() { return queue_; }
  AppDelegate& delegate() { return *delegate_; }
  MainWindow& mainWindow() { return *mainWindow_; }
  const std::shared_ptr<AppModel>& model() const { return model_; }
  const std::shared_ptr<RunnerControllerStandIn>& runner() const { return runner_; }
  const std::shared_ptr<CaptureCenterStandIn>& captures() const { return captures_; }
  const std::shared_ptr<AttentionModel>& attention() const { return attention_; }
  const std::shared_ptr<LocalWorkspaceStore>& localFolders() const { return localFolders_; }
  KeepAwakeController& keepAwake() { return *keepAwake_; }
  UrlOpening& urls() { return urls_; }

  // The launcher menu's items for the tray item (none before the model exists).
  std::optional<std::vector<DockMenuItem>> dockMenu() { return delegate_->dockMenu(); }

  // Ends every approval wait; part of quitting.
  void shutDownPrompts();

 private:
  void buildMainWindowScene();
  void launch();
  void showSettings();

  Glib::RefPtr<Gtk::Application> application_;
  MainQueue& queue_;
  Defaults& defaults_;
  Hooks hooks_;

  // Platform pieces.
  SystemClock clock_;
  ThreadedBackgroundWork background_;
  GioUrlOpener urls_;
  BrowserAuthenticationSessions browser_{urls_};
  FileIntakeStandIn files_;
  std::unique_ptr<LauncherEntryTile> tile_;
  std::unique_ptr<GtkApplicationShell> shell_;
  std::unique_ptr<LinuxSystemSignalSource> signalSource_;
  std::unique_ptr<LinuxPowerSource> power_;
  std::unique_ptr<LogindIdleInhibitor> inhibitor_;

  // The app's long-lived objects, in the order they are built.
  std::unique_ptr<AppDelegate> delegate_;
  PlainThemeStore themeStore_;
  std::unique_ptr<SystemSignals> signals_;
  std::shared_ptr<DockController> dock_;
  ShellConfig config_;
  std::shared_ptr<LocalWorkspaceStore> localFolders_;
  std::shared_ptr<ApprovalPrompts> prompts_;
  std::shared_ptr<RunnerControllerStandIn> runner_;
  std::shared_ptr<KeepAwakeController> keepAwake_;
  std::unique_ptr<PowerWiring> powerWiring_;
  std::shared_ptr<CaptureCenterStandIn> captures_;
  std::shared_ptr<AttentionModel> attention_;
  std::shared_ptr<AppModel> model_;

  // Windows.
  std::unique_ptr<MainWindow> mainWindow_;
  std::unique_ptr<SettingsWindow> settingsWindow_;
};

}  // namespace bv
