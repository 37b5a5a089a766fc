#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/model/app/app_model.h"
#include "app/model/shell/app_delegate.h"
#include "app/model/shell/app_theme_store.h"
#include "app/model/shell/browser_auth_sessions.h"
#include "app/settings/icons/app_icon_store.h"
#include "app/settings/views/gtk_app_icon_applier.h"
#include "app/shell/app_services.h"
#include "app/shell/bridge_assembly.h"
#include "app/shell/computer_use_assembly.h"
#include "app/shell/evidence_assembly.h"
#include "app/shell/feature_entries.h"
#include "app/shell/gio_url_opener.h"
#include "app/shell/gtk_application_shell.h"
#include "app/shell/notices_assembly.h"
#include "app/shell/quick_capture_assembly.h"
#include "app/shell/runner_services.h"
#include "app/shell/settings_assembly.h"
#include "app/shell/start_schedule.h"
#include "app/shell/tray_assembly.h"
#include "app/views/main_window.h"
#include "app/webview/brivanta_web_view.h"
#include "app/webview/web_view_panels.h"
#include "core/concurrency/background_work.h"
#include "core/concurrency/clock.h"
#include "platform/linux/display/desktop_services.h"
#include "platform/linux/http/curl_module_transport.h"
#include "ui/desktop_color_scheme.h"
#include "ui/gtk_theme_styler.h"

namespace bv {

// The composition root: holds the services the whole app shares, makes
// each feature's assembly from them in a fixed order, and reaches the start
// moments the assemblies declare (launch, the main window's first frame, the
// main window on screen, the session read). Lives until the process ends.
// Main thread, after GTK has started.
class BrivantaApp {
 public:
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

  AppDelegate& delegate() { return *delegate_; }
  // Runs `run` on the main queue once the main window has been on screen
  // (at once when it has): what opens then has a parent to open beside.
  void whenMainWindowShown(std::function<void()> run) { starts_.at(StartPoint::mainWindowShown, std::move(run)); }

 private:
  // The constructor's parts, in the order it calls them.
  void buildPlatform();
  void buildAppearance();
  void buildRunner();
  void buildFeatures();
  void buildAppModel();
  void buildMainWindowScene();
  void installActions();
  void launch();
  // What the window does not need starts after its first frame (or a while
  // after launch should none come), the workspace's view first: the first
  // frame shows the connecting screen where the view will be.
  void reachFirstFrame();
  void showWorkspace();
  // A short message over the main window when it is shown.
  void notice(const std::string& text);

  // Members are declared after every member they are given (a reference, a
  // pointer or a shared pointer that keeps it alive), so each is destroyed
  // before what it uses. Closures over `this` look members up when called.
  Glib::RefPtr<Gtk::Application> application_;
  MainQueue& queue_;
  Defaults& defaults_;
  Hooks hooks_;
  // Requested when the app quits: waits on the key store end then.
  std::stop_source quitting_;

  // The shared services.
  SystemClock clock_;
  ThreadedBackgroundWork background_{"bv-app-work"};
  GioUrlOpener urls_;
  // Whether the server answers, as every request to it finds it.
  std::shared_ptr<ServerAnswers> serverAnswers_ = std::make_shared<ServerAnswers>(queue_);
  // The one HTTP transport: one pool of connections.
  std::shared_ptr<HTTPTransport> curl_ = std::make_shared<CurlModuleTransport>();
  // Requests to the workspace server go through it noting whether it answers.
  std::shared_ptr<HTTPTransport> http_ = std::make_shared<AnswerNotingTransport>(curl_, serverAnswers_);
  BrowserAuthenticationSessions browser_{urls_};
  StartSchedule starts_{queue_};
  std::unique_ptr<DesktopServices> desktop_;
  std::unique_ptr<AppServices> services_;
  // The desktop notifications and the launcher badge, which the features
  // and the application shell reach.
  std::unique_ptr<NoticesAssembly> notices_;
  std::unique_ptr<GtkApplicationShell> shell_;
  // The theme and the app icon.
  GtkThemeStyler themeStyler_;
  std::unique_ptr<AppThemeStore> themeStore_;
  std::unique_ptr<DesktopColorScheme> desktopScheme_;
  std::unique_ptr<GtkAppIconApplier> iconApplier_;
  std::unique_ptr<AppIconStore> appIcons_;
  ShellConfig config_;
  std::unique_ptr<RunnerServices> runner_;

  // The features, in the order they are made, and what they offer the
  // menus and the desktop.
  std::unique_ptr<ComputerUseAssembly> computerUse_;
  std::unique_ptr<EvidenceAssembly> evidence_;
  std::unique_ptr<QuickCaptureAssembly> quickCapture_;
  std::unique_ptr<BridgeAssembly> bridge_;
  std::unique_ptr<SettingsAssembly> settings_;
  FeatureEntries features_;
  std::unique_ptr<TrayAssembly> tray_;

  // The app model.
  std::shared_ptr<AppModel> model_;
  std::optional<Observable<SignOutState>> signOutStates_;
  std::unique_ptr<AppDelegate> delegate_;

  // The main window.
  std::unique_ptr<MainWindow> mainWindow_;
  GtkWebViewPanels webPanels_;
  std::shared_ptr<BrivantaWebView> webView_;

  // Last: their handlers use the members above.
  std::vector<Subscription> stateSubscriptions_;
  // The first frame's starts, and should no first frame come (the window
  // never drawn) a while after launch, then the starts after the view's;
  // all cancelled with the app.
  std::shared_ptr<MainQueueHandle> firstFrameSoon_;
  std::shared_ptr<MainQueueHandle> firstFrameLatest_;
  std::shared_ptr<MainQueueHandle> firstFrameStarts_;
};

}  // namespace bv
