#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/identity/pending_key_store.h"
#include "app/model/app/app_model.h"
#include "app/model/attention/attention_model.h"
#include "app/model/notifications/frontmost_gate.h"
#include "app/model/notifications/push_controller.h"
#include "app/model/panel/menu_bar_panel_model.h"
#include "app/model/prompts/approval_prompts.h"
#include "app/model/shell/app_delegate.h"
#include "app/model/shell/app_theme_store.h"
#include "app/model/shell/browser_auth_sessions.h"
#include "app/model/shell/capture_center_sources.h"
#include "app/model/shell/controller_adapters.h"
#include "app/model/shell/dock_controller.h"
#include "app/model/shell/panel_services.h"
#include "app/model/shell/tray_item_model.h"
#include "app/settings/icons/app_icon_store.h"
#include "app/settings/views/gtk_app_icon_applier.h"
#include "app/settings/views/settings_section_factories.h"
#include "app/settings/views/this_mac_settings_window.h"
#include "app/settings/window/settings_adapters.h"
#include "app/shell/computer_use_restriction.h"
#include "app/shell/evidence_file_intake.h"
#include "app/shell/evidence_notices.h"
#include "app/shell/gio_url_opener.h"
#include "app/shell/gtk_application_shell.h"
#include "app/shell/hud_panel_computer_use.h"
#include "app/shell/launcher_entry.h"
#include "app/shell/start_schedule.h"
#include "app/views/main_window.h"
#include "app/views/menu_bar_panel_window.h"
#include "app/webview/brivanta_web_view.h"
#include "app/webview/web_view_panels.h"
#include "bridge/views/capture_sheet_presenter.h"
#include "computeruse/computer_use_controller.h"
#include "computeruse/computer_use_hud_model.h"
#include "computeruse/views/computer_use_hud_controller.h"
#include "core/concurrency/background_work.h"
#include "core/concurrency/clock.h"
#include "core/concurrency/monotonic_clock.h"
#include "evidence/local_evidence_center.h"
#include "evidence/local_file_intake.h"
#include "evidence/screen_capture_center.h"
#include "localtools/local_workspace_store.h"
#include "localtools/mac/mac_capability_executor.h"
#include "localtools/mac/mac_capability_store.h"
#include "platform/linux/eds/eds_mac_store.h"
#include "platform/linux/notifications/freedesktop_notification_center.h"
#include "platform/linux/portal/portal_color_scheme.h"
#include "platform/linux/portal/portal_global_keys.h"
#include "platform/linux/power/linux_power_source.h"
#include "platform/linux/power/logind_idle_inhibitor.h"
#include "platform/linux/signals/linux_system_signal_source.h"
#include "platform/linux/tray/status_notifier_item.h"
#include "platform/linux/x11/x11_global_hot_key.h"
#include "platform/linux/x11/xinput_kill_switch.h"
#include "quickcapture/quick_capture_controller.h"
#include "runner/keep_awake_controller.h"
#include "runner/power_wiring.h"
#include "runner/runner_controller.h"
#include "runner/system_signals.h"
#include "ui/desktop_color_scheme.h"
#include "ui/gtk_theme_styler.h"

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
    // The main window's first frame with its content was drawn.
    std::function<void()> firstFrameDrawn;
    // The main window's first frame that shows the first page, or the
    // screen its load led to.
    std::function<void()> pageDrawn;
    // A line for each change of the app's phase, of this computer's pairing
    // phase or of its keyring, such as "phase signedIn", "pairing failed:
    // <message>" or "keyring locked".
    std::function<void(const std::string&)> stateChanged;
  };

  BrivantaApp(Glib::RefPtr<Gtk::Application> application, MainQueue& queue, Hooks hooks);
  ~BrivantaApp();
  BrivantaApp(const BrivantaApp&) = delete;
  BrivantaApp& operator=(const BrivantaApp&) = delete;

  // What the app's other windows and its tray item are built from.
  const Glib::RefPtr<Gtk::Application>& application() const { return application_; }
  MainQueue& queue() { return queue_; }
  AppDelegate& delegate() { return *delegate_; }
  MainWindow& mainWindow() { return *mainWindow_; }
  // As the File menu's "Computer Use HUD…" does.
  void showComputerUseHUD();
  // Runs `run` on the main queue once the main window has been on screen
  // (at once when it has): what opens then has a parent to open beside.
  void whenMainWindowShown(std::function<void()> run);
  // As the File menu's "Review Files…" does.
  void showEvidenceReview();
  const std::shared_ptr<AppModel>& model() const { return model_; }
  const std::shared_ptr<RunnerController>& runner() const { return runner_; }
  std::shared_ptr<StagedCaptures> captures() const { return captures_; }
  CaptureCenter& captureCenter() { return *captureCenter_; }
  const std::shared_ptr<AttentionModel>& attention() const { return attention_; }
  const std::shared_ptr<LocalWorkspaceStore>& localFolders() const { return localFolders_; }
  KeepAwakeController& keepAwake() { return *keepAwake_; }
  UrlOpening& urls() { return urls_; }
  PushController& push() { return *push_; }
  MenuBarPanelWindow& panelWindow() { return *panelWindow_; }
  AppThemeStore& themeStore() { return *themeStore_; }
  AppIconStore& appIcons() { return *appIcons_; }
  // The settings sections made elsewhere; a window opened later shows them.
  SettingsSectionFactories& settingsSections() { return settingsSections_; }

  // The launcher menu's items for the tray item (none before the model exists).
  std::optional<std::vector<DockMenuItem>> dockMenu() { return delegate_->dockMenu(); }

  // Ends every approval wait; part of quitting.
  void shutDownPrompts();

 private:
  // The constructor's parts, in the order it calls them.
  void buildPlatform();
  void buildDelegate();
  void buildAppearance();
  void buildGlobalKeys();
  void buildComputerUse();
  void buildSystemSignalsAndDock();
  // The key store, chosen on a worker; calls wait for it until the app stops.
  std::shared_ptr<PendingKeyStore> chooseKeyStore();
  void buildApprovedFolders();
  void buildMacTools();
  void buildRunner(std::shared_ptr<PendingKeyStore> keyStore);
  void buildKeepAwake();
  void buildCaptureCenter();
  void buildEvidence();
  void buildAppModel();
  void buildNotifications();
  // The settings window's sections that other objects own.
  void buildSettingsSections();
  void buildMainWindowScene();
  void buildWebView();
  void buildMenuBarScene();
  // The quick capture intent: adds the text as a task; the answer to show.
  // Under Wayland a panel is transient for the main window.
  void keepPanelWithMainWindow(Gtk::Window& panel);
  std::string quickCaptureText(const std::string& text);
  void installIntents();
  void followStates();
  void launch();
  // What launch leaves until the main window's first frame is drawn: none of
  // it shows there. Once.
  void startServices();
  void showSettings();
  // A short message over the main window when it is shown.
  void notice(const std::string& text);
  // One of the app's windows is the active one.
  bool isFrontmost() const;
  // Whether any window of the app is on screen (shown and not minimised).
  bool anyWindowShown() const;

  // Members are declared after every member they are given (a reference, a
  // pointer or a shared pointer that keeps it alive), so each is destroyed
  // before what it uses. Closures over `this` look members up when called.
  Glib::RefPtr<Gtk::Application> application_;
  MainQueue& queue_;
  Defaults& defaults_;
  Hooks hooks_;
  // Requested when the app quits: waits on the key store end then.
  std::stop_source quitting_;

  // Platform pieces.
  SystemClock clock_;
  SteadyClock steadyClock_;
  ThreadedBackgroundWork background_;
  GioUrlOpener urls_;
  BrowserAuthenticationSessions browser_{urls_};
  std::unique_ptr<LauncherEntryTile> tile_;
  std::unique_ptr<GtkApplicationShell> shell_;
  std::unique_ptr<LinuxSystemSignalSource> signalSource_;
  std::unique_ptr<LinuxPowerSource> power_;
  std::unique_ptr<LogindIdleInhibitor> inhibitor_;
  std::shared_ptr<FreedesktopNotificationCenter> notificationCenter_;
  std::shared_ptr<EvidenceNotices> evidenceNotices_;
  std::unique_ptr<FrontmostNotificationGate> notificationGate_;

  // The theme and the app icon.
  GtkThemeStyler themeStyler_;
  std::unique_ptr<AppThemeStore> themeStore_;
  std::unique_ptr<PortalColorScheme> colorSchemePortal_;
  std::unique_ptr<DesktopColorScheme> desktopScheme_;
  std::unique_ptr<GtkAppIconApplier> iconApplier_;
  std::unique_ptr<AppIconStore> appIcons_;
  // The one computer-use session, its kill switch and its floating panel.
  // The global keys of the display server the app got: the quick capture
  // shortcut and the kill switch, through the portal they share on Wayland.
  std::unique_ptr<GlobalShortcutsPortal> shortcutsPortal_;
  std::unique_ptr<GlobalHotKey> hotKey_;
  std::unique_ptr<GlobalKeyMonitoring> killSwitch_;
  std::shared_ptr<ComputerUseController> computerUseController_;
  std::unique_ptr<ControllerComputerUseRestricting> computerUseRestricting_;
  std::shared_ptr<ComputerUseHUDModel> computerUseModel_;
  std::unique_ptr<ComputerUseHUDController> computerUseHUD_;

  // The runner and what it runs.
  ShellConfig config_;
  std::shared_ptr<LocalWorkspaceStore> localFolders_;
  std::shared_ptr<ApprovalPrompts> prompts_;
  // The "mac_" tools and their stores, which the settings sections show too.
  std::shared_ptr<MacCapabilityStore> macPreferences_;
  std::shared_ptr<EdsMacStore> macEvents_;
  std::shared_ptr<MacCapabilityExecutor> macTools_;
  std::shared_ptr<RunnerController> runner_;
  std::shared_ptr<ControllerShellRunner> shellRunner_;
  std::shared_ptr<ControllerAttentionRunner> attentionRunner_;
  std::shared_ptr<ControllerPushRunner> pushRunner_;
  std::unique_ptr<ControllerPanelRunner> panelRunner_;
  std::shared_ptr<KeepAwakeController> keepAwake_;
  std::shared_ptr<PowerWiring> powerWiring_;

  // Captures, the app model and notifications.
  std::shared_ptr<CaptureCenter> captureCenter_;
  std::shared_ptr<CaptureCenterSources> captures_;
  std::shared_ptr<AttentionModel> attention_;
  std::shared_ptr<AppModel> model_;
  std::optional<Observable<SignOutState>> signOutStates_;
  std::shared_ptr<PushController> push_;
  // System signals reach the runner, the captures and the computer-use session.
  std::shared_ptr<SystemSignals> signals_;
  std::shared_ptr<DockController> dock_;

  // Local evidence and quick capture.
  std::shared_ptr<LocalEvidenceCenter> evidence_;
  std::shared_ptr<LocalFileIntake> fileIntake_;
  // What waits for review, kept across restarts.
  std::shared_ptr<EvidenceReviewStore> evidenceStore_;
  EvidenceFileIntake files_;
  // The X11 picker or the Screenshot portal, by the display the app got.
  std::unique_ptr<ScreenCapturePlatform> screenPlatform_;
  std::shared_ptr<ScreenCaptureCenter> screenCapture_;
  std::shared_ptr<QuickCaptureController> quickCapture_;

  // Made first and filled last: it holds the app model and its neighbours.
  std::unique_ptr<AppDelegate> delegate_;

  // Windows.
  std::unique_ptr<MainWindow> mainWindow_;
  GtkWebViewPanels webPanels_;
  std::shared_ptr<BrivantaWebView> webView_;
  SettingsSectionFactories settingsSections_;
  std::unique_ptr<ControllerSettingsRunner> settingsRunner_;
  std::unique_ptr<ControllerSettingsKeepAwake> settingsKeepAwake_;
  std::unique_ptr<ControllerSettingsQuickCapture> settingsQuickCapture_;
  std::unique_ptr<ThisMacSettingsWindow> settingsWindow_;
  // The confirmation sheet of the capture the center presents.
  std::unique_ptr<CaptureSheetPresenter> captureSheets_;

  // The tray item and its panel.
  std::unique_ptr<AppPanelServices> panelServices_;
  std::unique_ptr<HUDPanelComputerUse> computerUse_;
  std::unique_ptr<MenuBarPanelModel> panelModel_;
  std::unique_ptr<MenuBarPanelWindow> panelWindow_;
  std::unique_ptr<TrayItemModel> trayModel_;
  std::unique_ptr<StatusNotifierItem> tray_;

  // Last: their handlers use the members above.
  std::vector<Subscription> intakeSubscriptions_;
  std::vector<Subscription> traySubscriptions_;
  std::vector<Subscription> stateSubscriptions_;
  // When each part starts.
  StartSchedule starts_{queue_};
  bool servicesStarted_ = false;
  // The services' start after the first frame, and should no first frame
  // come (the window never drawn); both cancelled with the app.
  std::shared_ptr<MainQueueHandle> servicesSoon_;
  std::shared_ptr<MainQueueHandle> servicesLatest_;
};

}  // namespace bv
