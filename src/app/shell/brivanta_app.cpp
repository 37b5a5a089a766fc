#include "app/shell/brivanta_app.h"

#include <unicode/timezone.h>

#include <memory>
#include <string>

#include "app/intents/app_intents.h"
#include "app/intents/application_intents.h"
#include "app/prompts/gtk_approval_dialogs.h"
#include "app/shell/notice_dialog.h"
#include "app/views/menu_commands.h"
#include "app/webview/gtk_shell_window.h"
#include "app/webview/website_data_store.h"
#include "core/files/xdg_paths.h"
#include "core/log/log.h"
#include "bv/bundle_info.h"
#include "localtools/command_tools.h"
#include "localtools/local_tool_executor.h"
#include "localtools/mac/folder_name_search.h"
#include "localtools/mac/mac_capability_executor.h"
#include "localtools/mac/mac_system_process_runner.h"
#include "localtools/mac/shortcuts_folder.h"
#include "app/shell/mac_capability_adapters.h"
#include "platform/linux/eds/eds_mac_store.h"
#include "platform/linux/curl_http_transport.h"
#include "platform/linux/glib/glib_main_queue.h"
#include "platform/linux/power/keep_awake_platform.h"
#include "platform/linux/secret/key_store_factory.h"
#include "runner/power_state_sampler.h"

namespace bv {

namespace {

// This computer's time zone, as ICU finds it.
std::string systemTimeZone() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
  icu::UnicodeString id;
  zone->getID(id);
  std::string text;
  id.toUTF8String(text);
  return text;
}

}  // namespace

BrivantaApp::BrivantaApp(Glib::RefPtr<Gtk::Application> application, MainQueue& queue, Hooks hooks)
    : application_(std::move(application)), queue_(queue), defaults_(Defaults::standard()), hooks_(std::move(hooks)) {
  defaults_.setMainQueue(&queue_);

  // The platform's side.
  tile_ = std::make_unique<LauncherEntryTile>(kDesktopFile);
  shell_ = std::make_unique<GtkApplicationShell>(
      application_, *tile_,
      [this]() -> std::shared_ptr<ShellWindow> { return mainWindow_ ? mainWindow_->shellWindow() : nullptr; },
      [this] { showSettings(); });
  signalSource_ = std::make_unique<LinuxSystemSignalSource>(queue_);
  power_ = std::make_unique<LinuxPowerSource>(queue_);
  inhibitor_ = std::make_unique<LogindIdleInhibitor>();
  notificationCenter_ = std::make_shared<FreedesktopNotificationCenter>(queue_);
  // While the app is in front only the notifications that show then go out.
  notificationGate_ =
      std::make_unique<FrontmostNotificationGate>(*notificationCenter_, [this] { return isFrontmost(); });

  // 1. The delegate, empty until the end.
  delegate_ = std::make_unique<AppDelegate>(AppDelegate::Platform{
      *shell_, urls_, browser_, files_,
      [this] {
        // Tool threads waiting for an answer are let go before the loop ends.
        if (prompts_) prompts_->shutDown();
        application_->quit();
      },
      {}});
  // 2. The theme store is the plain stand-in (themeStore_); there is no
  //    app-icon store and no computer-use HUD yet.
  // 3. System signals.
  signals_ = std::make_unique<SystemSignals>(queue_, *signalSource_);
  // 4. The dock controller.
  dock_ = DockController::create(queue_, *tile_);
  // 5. The server configuration.
  config_ = ShellConfig::load(defaults_, bundle::kServerOrigin);
  // 6, 7. The key store for the bundle's service name: the Secret Service
  //    when one answers (taking in what a launch without it left in files),
  //    else files. A sign-out deletes from both.
  auto keyStore = KeyStoreFactory::make();
  // 8. The approved folders with their prompts (which hold the store weakly).
  localFolders_ = std::make_shared<LocalWorkspaceStore>(defaults_, queue_, clock_);
  auto dialogs = std::make_shared<GtkApprovalDialogs>(
      [this]() -> Gtk::Window* { return mainWindow_.get(); }, [this] { shell_->activate(); });
  prompts_ = ApprovalPrompts::create(queue_, dialogs, localFolders_, &GLibMainQueue::isMainThread);
  localFolders_->setApprovalPrompter(prompts_);
  localFolders_->setCommandApprovalPrompter(prompts_);
  // The "mac_" tools over this desktop: the folder search, the shortcuts
  //    folder, Evolution Data Server, the app's notification center and GIO.
  auto macTools = std::make_shared<MacCapabilityExecutor>(MacCapabilityExecutor::Collaborators{
      .store = localFolders_,
      .preferences = std::make_shared<MacCapabilityStore>(defaults_),
      .search = std::make_shared<FolderNameSearch>(steadyClock_),
      .shortcuts = std::make_shared<ShortcutsFolder>(ShortcutsFolder::defaultFolder(),
                                                     std::make_shared<MacSystemProcessRunner>()),
      .events = std::make_shared<EdsMacStore>(systemTimeZone()),
      .notifier = std::make_shared<CenterMacNotifier>(queue_, notificationCenter_),
      .opener = std::make_shared<UrlMacOpener>(std::make_shared<GioUrlOpener>()),
      .rateLimiter = std::make_shared<MacRateLimiter>(5, 600, steadyClock_),
      .clock = std::make_shared<SystemClock>(),
      .timeZone = systemTimeZone,
  });
  auto localTools = std::make_shared<LocalToolExecutor>(localFolders_, std::make_shared<CommandTools>(), macTools);
  // 9. The runner controller over its own transport, sampling this
  //    machine's power for its claims and presence reports.
  runner_ = RunnerController::create(
      config_.serverOrigin, std::move(keyStore),
      RunnerController::Parts{
          .queue = queue_,
          .defaults = defaults_,
          .transport = std::make_shared<CurlHTTPTransport>(),
          .localTools = localTools,
          .runnerConfig = RunnerConfig{.powerProvider =
                                           [sampler = PowerStateSampler(*power_), &defaults = defaults_] {
                                             return sampler.current(defaults);
                                           }},
      });
  shellRunner_ = std::make_shared<ControllerShellRunner>(runner_);
  attentionRunner_ = std::make_shared<ControllerAttentionRunner>(runner_);
  pushRunner_ = std::make_shared<ControllerPushRunner>(runner_);
  panelRunner_ = std::make_unique<ControllerPanelRunner>(queue_, runner_);
  // 10. Keep-awake, rechecked every minute.
  keepAwake_ = std::make_shared<KeepAwakeController>(
      queue_, defaults_, linuxKeepAwakePlatform(*power_, *inhibitor_, defaults_),
      KeepAwakeController::kDefaultRecheckSeconds);
  // 11. The power wiring.
  powerWiring_ = std::make_unique<PowerWiring>(queue_, *runner_, *keepAwake_, *signalSource_);
  // 12. The capture center (a stand-in that never stages anything).
  captures_ = std::make_shared<CaptureCenterStandIn>(queue_);
  // 13. The attention model for the runner controller.
  attention_ = AttentionModel::create(queue_, clock_, background_, attentionRunner_, attentionRunner_);
  // 14. The app model.
  model_ = AppModel::create(config_, defaults_, shellRunner_, captures_, runner_,
                            AppModel::Environment{queue_, *shell_, themeStore_, browser_, background_, clock_});
  // 15. The delegate's fields.
  delegate_->model = model_;
  delegate_->runner = shellRunner_;
  delegate_->captures = captures_;
  delegate_->attention = attention_;
  delegate_->dock = dock_;
  delegate_->keepAwake = keepAwake_;
  // 16. The paired workspace comes from the runner controller.
  model_->pairedWorkspaceSlugProvider = [runner = std::weak_ptr(runner_)]() -> std::optional<std::string> {
    if (auto shared = runner.lock()) return shared->pairedWorkspaceSlug().get();
    return std::nullopt;
  };
  // 17. The launch handler.
  delegate_->onLaunch = [this] { launch(); };

  // The notifications' controller, one for the process; it starts following
  // the app at launch.
  push_ = PushController::create({
      .queue = queue_,
      .defaults = defaults_,
      .center = *notificationGate_,
      .background = background_,
      .mainWindowIsKey = [this] { return mainWindow_ && mainWindow_->get_visible() && mainWindow_->is_active(); },
      .newIdentifier = {},
      // The answered notification's token lets the window it opens come forward.
      .useActivationToken =
          [this](const std::string& token) {
            if (mainWindow_) mainWindow_->set_startup_id(token);
          },
  });

  buildMainWindowScene();
  buildMenuBarScene();
  installIntents();
  if (hooks_.stateChanged) followStates();
}

void BrivantaApp::followStates() {
  static constexpr std::pair<AppPhase::Kind, const char*> kPhases[] = {
      {AppPhase::Kind::welcome, "welcome"},
      {AppPhase::Kind::failed, "failed"},
      {AppPhase::Kind::starting, "starting"},
      {AppPhase::Kind::finishingSignIn, "finishingSignIn"},
      {AppPhase::Kind::signedIn, "signedIn"},
  };
  static constexpr std::pair<PairingPhase::Kind, const char*> kPairings[] = {
      {PairingPhase::Kind::idle, "idle"},         {PairingPhase::Kind::preparing, "preparing"},
      {PairingPhase::Kind::prompting, "prompting"}, {PairingPhase::Kind::exchanging, "exchanging"},
      {PairingPhase::Kind::paired, "paired"},     {PairingPhase::Kind::failed, "failed"},
  };
  const auto nameOf = [](const auto& table, auto kind) -> std::string {
    for (const auto& [k, name] : table) {
      if (k == kind) return name;
    }
    return "?";
  };
  stateSubscriptions_.push_back(model_->phase.subscribe([this, nameOf](const AppPhase& phase) {
    std::string line = "phase " + nameOf(kPhases, phase.kind);
    if (!phase.message.empty()) line += ": " + phase.message;
    if (phase.notice) line += ": " + *phase.notice;
    hooks_.stateChanged(line);
  }));
  stateSubscriptions_.push_back(model_->pairingPhase.subscribe([this, nameOf](const PairingPhase& pairing) {
    std::string line = "pairing " + nameOf(kPairings, pairing.kind);
    if (!pairing.message.empty()) line += ": " + pairing.message;
    hooks_.stateChanged(line);
  }));
}

void BrivantaApp::buildMainWindowScene() {
  MenuCommands::Actions actions;
  actions.settings = [this] {
    shell_->activate();
    shell_->showSettingsWindow();
  };
  actions.quit = [this] { delegate_->terminate(); };
  auto commands = std::make_shared<MenuCommands>(model_, themeStore_, std::move(actions));
  MainWindow::Hooks hooks;
  hooks.becameActive = [dock = std::weak_ptr(dock_)] {
    if (auto shared = dock.lock()) shared->windowDidBecomeMain(MainWindow::kIdentifier);
  };
  hooks.firstShown = [this] {
    if (hooks_.mainWindowShown) hooks_.mainWindowShown();
  };
  mainWindow_ = std::make_unique<MainWindow>(model_, queue_, urls_, defaults_, panelRunner_->isPaired(),
                                             [commands] { return commands->sections(); }, std::move(hooks));
  application_->add_window(*mainWindow_);
  model_->setMainWindow(mainWindow_->shellWindow());
  model_->applyPersistedShellAppearance(mainWindow_->shellWindow());

  // The workspace web view, which the model holds weakly: in the window it
  // loads the first page the model asks for, and the app leaves "Opening
  // Brivanta" from there.
  try {
    webView_ = BrivantaWebView::create(
        model_,
        BrivantaWebView::Environment{
            .queue = queue_,
            .application = *shell_,
            .urls = urls_,
            .appearance = themeStore_,
            .panels = webPanels_,
            .websiteDataFolder = webview::websiteDataFolder(applicationSupportDirectory()),
            .windowFor = [this](GtkWindow* window) -> std::shared_ptr<ShellWindow> {
              if (mainWindow_ && window == GTK_WINDOW(mainWindow_->gobj())) return mainWindow_->shellWindow();
              return std::make_shared<GtkShellWindow>(window);
            },
        },
        true);
  } catch (const std::exception& error) {
    // Without its website data the workspace cannot keep a session.
    log::error(log::domain::app,
               std::string("the workspace view cannot start: ") + error.what() + "; the window shows no workspace");
    return;
  }
  mainWindow_->setWebView(*Glib::wrap(webView_->widget()));
}

void BrivantaApp::buildMenuBarScene() {
  panelServices_ = std::make_unique<AppPanelServices>(
      queue_, urls_,
      AppPanelServices::Actions{[this](const std::string& text) { notice(text); },
                                [this] { delegate_->terminate(); }});
  computerUse_ = std::make_unique<ComputerUseStandIn>(queue_, [this](const std::string& text) { notice(text); });
  panelModel_ = std::make_unique<MenuBarPanelModel>(MenuBarPanelModel::Sources{
      queue_, clock_, model_, *shell_, *panelRunner_, *captures_, attention_, *computerUse_,
      *panelServices_});
  panelWindow_ = std::make_unique<MenuBarPanelWindow>(*panelModel_);
  application_->add_window(*panelWindow_);

  trayModel_ = std::make_unique<TrayItemModel>(TrayItemModel::Sources{
      *captures_, attention_, *panelRunner_, model_, [this] { return delegate_->dockMenu(); }});
  tray_ = std::make_unique<StatusNotifierItem>(
      queue_, trayModel_->appearance(),
      StatusNotifierCallbacks{
          .activate =
              [this](const TrayActivation& activation) {
                if (activation.activationToken) {
                  panelWindow_->set_startup_id(*activation.activationToken);
                }
                panelWindow_->toggleNearPointer();
              },
          .menu = [this] { return trayModel_->menu(); },
          .shownChanged =
              [this, said = false](bool shown) mutable {
                // Closing the main window only hides it; without a tray, a new
                // start of the app (its launcher) brings it back.
                if (shown || said) return;
                said = true;
                log::warning(log::domain::app,
                             "no tray shows the app, so start Brivanta again to bring back its window after closing it");
              },
      });
  traySubscriptions_ = trayModel_->observe([this] { tray_->setAppearance(trayModel_->appearance()); },
                                           [this] { tray_->menuChanged(); });
}

void BrivantaApp::installIntents() {
  // The capture side is not built yet: its two launcher actions say so
  // instead of failing to resolve.
  installAppIntents(G_APPLICATION(application_->gobj()),
                    {
                        .bridge = nullptr,
                        .showDialog = [this](const std::string& text) { notice(text); },
                        .captureScreenMetrics =
                            [this] { notice(unavailableFeatureText("Capture Screen Metrics")); },
                        .quickCapture = [this] { notice(unavailableFeatureText("Quick Capture")); },
                    });
}

void BrivantaApp::notice(const std::string& text) {
  Gtk::Window* parent = mainWindow_ && mainWindow_->get_visible() ? mainWindow_.get() : nullptr;
  showNotice(parent, text);
}

bool BrivantaApp::isFrontmost() const {
  for (const Gtk::Window* window : application_->get_windows()) {
    if (window->get_visible() && window->is_active()) return true;
  }
  return false;
}

void BrivantaApp::launch() {
  // 1. Bind the runner; when paired it starts its claim loop.
  runner_->attach();
  // 2. The capture center opens the bridge listener.
  captures_->start();
  // 3. System signals reach the runner and the capture center.
  signals_->start(runner_->runner(), *captures_, nullptr);
  // 4. Keep-awake.
  keepAwake_->start();
  // 5. The attention poll.
  attention_->startBackgroundRefresh();
  // 6. There is no quick-capture panel yet.
  // 7. The app's actions reach the model and the runner.
  AppIntentBridge::shared().model = model_;
  AppIntentBridge::shared().runner = shellRunner_;
  // 8. Notifications follow the app.
  push_->attach(model_, pushRunner_, captures_, attention_);
}

void BrivantaApp::showSettings() {
  if (!settingsWindow_) {
    settingsWindow_ = std::make_unique<SettingsWindow>();
    application_->add_window(*settingsWindow_);
  }
  settingsWindow_->present();
}

void BrivantaApp::shutDownPrompts() { prompts_->shutDown(); }

}  // namespace bv
