#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "app/model/app_model.h"
#include "app/model/attention_model.h"
#include "app/model/background_work.h"
#include "app/notifications/frontmost_gate.h"
#include "app/notifications/push_controller.h"
#include "app/panel/menu_bar_panel_model.h"
#include "app/panel/menu_bar_panel_window.h"
#include "app/prompts/approval_prompts.h"
#include "app/shell/app_delegate.h"
#include "app/shell/browser_auth_sessions.h"
#include "app/shell/capture_center_stand_in.h"
#include "app/shell/dock_controller.h"
#include "app/shell/file_intake.h"
#include "app/shell/gio_url_opener.h"
#include "app/shell/gtk_application_shell.h"
#include "app/shell/launcher_entry.h"
#include "app/shell/panel_services.h"
#include "app/shell/plain_theme_store.h"
#include "app/shell/controller_adapters.h"
#include "app/shell/tray_item_model.h"
#include "app/views/main_window.h"
#include "app/views/settings_window.h"
#include "app/webview/brivanta_web_view.h"
#include "app/webview/web_view_panels.h"
#include "core/concurrency/clock.h"
#include "core/concurrency/monotonic_clock.h"
#include "localtools/local_workspace_store.h"
#include "platform/linux/notifications/freedesktop_notification_center.h"
#include "platform/linux/power/linux_power_source.h"
#include "platform/linux/power/logind_idle_inhibitor.h"
#include "platform/linux/signals/linux_system_signal_source.h"
#include "platform/linux/tray/status_notifier_item.h"
#include "runner/keep_awake_controller.h"
#include "runner/power_wiring.h"
#include "runner/runner_controller.h"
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
    // A line for each change of the app's phase or of this computer's pairing
    // phase, such as "phase signedIn" or "pairing failed: <message>".
    std::function<void(const std::string&)> stateChanged;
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
  const std::shared_ptr<RunnerController>& runner() const { return runner_; }
  const std::shared_ptr<CaptureCenterStandIn>& captures() const { return captures_; }
  const std::shared_ptr<AttentionModel>& attention() const { return attention_; }
  const std::shared_ptr<LocalWorkspaceStore>& localFolders() const { return localFolders_; }
  KeepAwakeController& keepAwake() { return *keepAwake_; }
  UrlOpening& urls() { return urls_; }
  PushController& push() { return *push_; }
  MenuBarPanelWindow& panelWindow() { return *panelWindow_; }

  // The launcher menu's items for the tray item (none before the model exists).
  std::optional<std::vector<DockMenuItem>> dockMenu() { return delegate_->dockMenu(); }

  // Ends every approval wait; part of quitting.
  void shutDownPrompts();

 private:
  void buildMainWindowScene();
  void buildMenuBarScene();
  void installIntents();
  void followStates();
  void launch();
  void showSettings();
  // A short message over the main window when it is shown.
  void notice(const std::string& text);
  // One of the app's windows is the active one.
  bool isFrontmost() const;

  Glib::RefPtr<Gtk::Application> application_;
  MainQueue& queue_;
  Defaults& defaults_;
  Hooks hooks_;

  // Platform pieces.
  SystemClock clock_;
  SteadyClock steadyClock_;
  ThreadedBackgroundWork background_;
  GioUrlOpener urls_;
  BrowserAuthenticationSessions browser_{urls_};
  FileIntakeStandIn files_;
  std::unique_ptr<LauncherEntryTile> tile_;
  std::unique_ptr<GtkApplicationShell> shell_;
  std::unique_ptr<LinuxSystemSignalSource> signalSource_;
  std::unique_ptr<LinuxPowerSource> power_;
  std::unique_ptr<LogindIdleInhibitor> inhibitor_;
  std::shared_ptr<FreedesktopNotificationCenter> notificationCenter_;
  std::unique_ptr<FrontmostNotificationGate> notificationGate_;

  // The app's long-lived objects, in the order they are built.
  std::unique_ptr<AppDelegate> delegate_;
  PlainThemeStore themeStore_;
  std::unique_ptr<SystemSignals> signals_;
  std::shared_ptr<DockController> dock_;
  ShellConfig config_;
  std::shared_ptr<LocalWorkspaceStore> localFolders_;
  std::shared_ptr<ApprovalPrompts> prompts_;
  std::shared_ptr<RunnerController> runner_;
  std::shared_ptr<ControllerShellRunner> shellRunner_;
  std::shared_ptr<ControllerAttentionRunner> attentionRunner_;
  std::shared_ptr<ControllerPushRunner> pushRunner_;
  std::unique_ptr<ControllerPanelRunner> panelRunner_;
  std::shared_ptr<KeepAwakeController> keepAwake_;
  std::unique_ptr<PowerWiring> powerWiring_;
  std::shared_ptr<CaptureCenterStandIn> captures_;
  std::shared_ptr<AttentionModel> attention_;
  std::shared_ptr<AppModel> model_;
  // Notifications, attached at launch.
  std::shared_ptr<PushController> push_;

  // Windows.
  std::unique_ptr<MainWindow> mainWindow_;
  GtkWebViewPanels webPanels_;
  std::shared_ptr<BrivantaWebView> webView_;
  std::unique_ptr<SettingsWindow> settingsWindow_;

  // The tray item and its panel.
  std::unique_ptr<AppPanelServices> panelServices_;
  std::unique_ptr<ComputerUseStandIn> computerUse_;
  std::unique_ptr<MenuBarPanelModel> panelModel_;
  std::unique_ptr<MenuBarPanelWindow> panelWindow_;
  std::unique_ptr<TrayItemModel> trayModel_;
  std::unique_ptr<StatusNotifierItem> tray_;
  std::vector<Subscription> traySubscriptions_;
  std::vector<Subscription> stateSubscriptions_;
};

}  // namespace bv
