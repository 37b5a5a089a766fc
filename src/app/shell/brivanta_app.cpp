#include "app/shell/brivanta_app.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "api/client/failure_log_text.h"
#include "api/identity/pending_key_store.h"
#include "app/model/intents/app_intents.h"
#include "app/model/views/menu_commands.h"
#include "app/settings/deadlines/run_deadlines_parts.h"
#include "app/settings/views/local_folders_section.h"
#include "app/settings/views/mac_capabilities_section.h"
#include "app/settings/views/run_deadlines_section.h"
#include "app/settings/views/setup_wizard.h"
#include "app/shell/application_intents.h"
#include "app/shell/mac_capability_adapters.h"
#include "app/views/gtk_approval_dialogs.h"
#include "app/views/notice_dialog.h"
#include "app/webview/gtk_shell_window.h"
#include "app/webview/shell_message_channel.h"
#include "app/webview/website_data_store.h"
#include "bridge/app/socket_transport.h"
#include "bridge/center/runner_capture_runner.h"
#include "bridge/views/chrome_setup_views.h"
#include "bv/bundle_info.h"
#include "computeruse/live_computer_use_backend.h"
#include "core/concurrency/cancelled.h"
#include "core/concurrency/observable_operators.h"
#include "core/files/xdg_paths.h"
#include "core/log/log.h"
#include "core/time/host_time_zone.h"
#include "evidence/evidence_file_reading.h"
#include "evidence/runner_evidence_runner.h"
#include "evidence/views/evidence_review_window.h"
#include "localtools/command_tools.h"
#include "localtools/local_tool_executor.h"
#include "localtools/mac/folder_name_search.h"
#include "localtools/mac/mac_capability_executor.h"
#include "localtools/mac/mac_system_process_runner.h"
#include "localtools/mac/shortcuts_folder.h"
#include "platform/linux/atspi/atspi_accessibility_service.h"
#include "platform/linux/autostart/autostart_login_item.h"
#include "platform/linux/curl/curl_http_transport.h"
#include "platform/linux/display/display_server.h"
#include "platform/linux/eds/eds_mac_store.h"
#include "platform/linux/glib/glib_main_queue.h"
#include "platform/linux/polkit/device_auth.h"
#include "platform/linux/polkit/polkit_availability.h"
#include "platform/linux/power/keep_awake_platform.h"
#include "platform/linux/secret/key_store_factory.h"
#include "platform/linux/tracker/tracker_search.h"
#include "platform/linux/x11/x11_support.h"
#include "quickcapture/quick_capture_intent.h"
#include "quickcapture/views/quick_capture_panel_window.h"
#include "runner/power_state_sampler.h"

namespace bv {

namespace {

// The services start at the main window's first frame, and this long after
// launch at the latest.
constexpr double kServicesLatestSeconds = 5;

}  // namespace

BrivantaApp::BrivantaApp(Glib::RefPtr<Gtk::Application> application, MainQueue& queue, Hooks hooks)
    : application_(std::move(application)), queue_(queue), defaults_(Defaults::standard()), hooks_(std::move(hooks)) {
  defaults_.setMainQueue(&queue_);
  buildPlatform();
  // 1. The delegate, empty until the end.
  buildDelegate();
  // 2. The theme store, the app-icon store and the computer-use HUD.
  buildAppearance();
  buildComputerUse();
  // 3, 4. System signals and the dock controller.
  buildSystemSignalsAndDock();
  // 5. The server configuration.
  config_ = ShellConfig::load(defaults_, bundle::kServerOrigin);
  // 6, 7. The key store, while the window comes up.
  auto keyStore = chooseKeyStore();
  // 8. The approved folders with their prompts, and the "mac_" tools.
  buildApprovedFolders();
  buildMacTools();
  // 9. The runner controller.
  buildRunner(std::move(keyStore));
  // 10, 11. Keep-awake and the power wiring.
  buildKeepAwake();
  // 12. The capture center over the runner controller, and the local
  //     evidence, whose review queue submits through the same runner.
  buildCaptureCenter();
  buildEvidence();
  // 13 to 17. The attention model, the app model, the delegate's fields and
  //     the launch handler.
  buildAppModel();
  buildNotifications();
  buildSettingsSections();
  buildMainWindowScene();
  // The first page is asked for as soon as the window exists: the engine's
  // processes start and the page loads while the window comes up.
  buildWebView();
  installIntents();
  if (hooks_.stateChanged) followStates();
}

BrivantaApp::~BrivantaApp() {
  // Their closures hold this object.
  for (const auto& start : {servicesSoon_, servicesLatest_}) {
    if (start) start->cancel();
  }
}

void BrivantaApp::buildPlatform() {
  tile_ = std::make_unique<LauncherEntryTile>(kDesktopFile);
  shell_ = std::make_unique<GtkApplicationShell>(
      application_, *tile_,
      [this]() -> std::shared_ptr<ShellWindow> { return mainWindow_ ? mainWindow_->shellWindow() : nullptr; },
      [this] { showSettings(); });
  signalSource_ = std::make_unique<LinuxSystemSignalSource>(queue_);
  power_ = std::make_unique<LinuxPowerSource>(queue_);
  inhibitor_ = std::make_unique<LogindIdleInhibitor>();
  notificationCenter_ = std::make_shared<FreedesktopNotificationCenter>(queue_);
  // Files and captures are told about where no window shows them; answering
  // such a notice brings the review window forward.
  evidenceNotices_ =
      std::make_shared<EvidenceNotices>(*notificationCenter_, EvidenceNotices::Hooks{
                                                                  .appWindowShown = [this] { return anyWindowShown(); },
                                                                  .showReview =
                                                                      [this] {
                                                                        if (evidence_) evidence_->showWindow();
                                                                      },
                                                              });
  // While the app is in front only the notifications that show then go out.
  notificationGate_ = std::make_unique<FrontmostNotificationGate>(*evidenceNotices_, [this] { return isFrontmost(); });
}

void BrivantaApp::buildDelegate() {
  delegate_ = std::make_unique<AppDelegate>(AppDelegate::Platform{*shell_, urls_, browser_, files_,
                                                                  [this] {
                                                                    // Tool threads waiting for an answer, and
                                                                    // calls waiting for the key store, are let
                                                                    // go before the loop ends.
                                                                    quitting_.request_stop();
                                                                    if (prompts_) prompts_->shutDown();
                                                                    application_->quit();
                                                                  },
                                                                  [this] {
                                                                    if (quickCapture_)
                                                                      quickCapture_->outbox().flushPendingWrites();
                                                                    if (evidenceStore_) evidenceStore_->flush();
                                                                  }});
}

void BrivantaApp::buildAppearance() {
  // The theme store is drawn on every window and follows the desktop's light
  // or dark choice (read before the store first sets the toolkit's).
  themeStore_ = std::make_unique<AppThemeStore>(defaults_, queue_);
  colorSchemePortal_ = std::make_unique<PortalColorScheme>();
  desktopScheme_ = std::make_unique<DesktopColorScheme>(
      *colorSchemePortal_, [this](bool dark) { themeStore_->setDesktopPrefersDark(dark); });
  themeStore_->setDesktopPrefersDark(desktopScheme_->prefersDark());
  themeStore_->setStyling(&themeStyler_);
  const auto iconFolder = AppIconStore::shippedIconFolder();
  iconApplier_ = std::make_unique<GtkAppIconApplier>(iconFolder / (AppIconStore::variants().front().id + ".png"));
  appIcons_ = std::make_unique<AppIconStore>(defaults_, queue_, iconFolder, *iconApplier_, dataHome());
}

void BrivantaApp::buildGlobalKeys() {
  // X11 grabs and raw key events see every application's keys only in an
  // X11 session; under Wayland (XWayland included) the desktop binds them.
  const DisplayServer server = currentDisplayServer();
  if (server == DisplayServer::x11 || server == DisplayServer::none) {
    hotKey_ = std::make_unique<X11GlobalHotKey>();
    killSwitch_ = std::make_unique<XInputKillSwitch>(queue_);
    return;
  }
  GlobalShortcutsPortal::Options portal;
  portal.appId = bundle::kIdentifier;
  shortcutsPortal_ = std::make_unique<GlobalShortcutsPortal>(portal);
  hotKey_ = std::make_unique<PortalGlobalHotKey>(*shortcutsPortal_);
  killSwitch_ = std::make_unique<PortalKillSwitch>(*shortcutsPortal_);
}

void BrivantaApp::showComputerUseHUD() { computerUseHUD_->show(); }

void BrivantaApp::showEvidenceReview() {
  // Before the main window is shown the window is made with it.
  whenMainWindowShown([this] { evidence_->showWindow(); });
}

void BrivantaApp::whenMainWindowShown(std::function<void()> run) {
  starts_.at(StartPoint::mainWindowShown, std::move(run));
}

void BrivantaApp::buildComputerUse() {
  // The computer-use HUD, with the app's one session over the accessibility
  // bus, is made once, here.
  buildGlobalKeys();
  computerUseController_ = ComputerUseController::create(
      queue_, std::make_unique<LiveComputerUseBackend>(std::make_shared<AtspiAccessibilityService>(), clock_), clock_);
  computerUseRestricting_ = std::make_unique<ControllerComputerUseRestricting>(*computerUseController_);
  computerUseModel_ = ComputerUseHUDModel::create(queue_, *computerUseController_, killSwitch_.get(),
                                                  static_cast<std::int32_t>(::getpid()));
  computerUseHUD_ = std::make_unique<ComputerUseHUDController>(*computerUseModel_);
}

void BrivantaApp::buildSystemSignalsAndDock() {
  signals_ = SystemSignals::create(queue_, *signalSource_);
  dock_ = DockController::create(queue_, *tile_);
}

std::shared_ptr<PendingKeyStore> BrivantaApp::chooseKeyStore() {
  // The key store for the bundle's service name: the Secret Service when one
  // answers (taking in what a launch without it left in files), else files.
  // A sign-out deletes from both. Probing the bus and moving the secrets can
  // wait on the keyring daemon and its prompts: that happens on a worker
  // while the window comes up, and a quit does not wait for it.
  auto keyStore = std::make_shared<PendingKeyStore>(quitting_.get_token());
  background_.run([keyStore](std::stop_token) {
    try {
      keyStore->supply(KeyStoreFactory::make());
    } catch (const Cancelled&) {
      // Quitting: nothing may wait on the store any longer.
      keyStore->fail(std::current_exception());
      throw;
    } catch (...) {
      log::error(log::domain::platform, "cannot open a key store (" + failureLogText(std::current_exception()) +
                                            "); this Mac starts signed out and cannot pair");
      keyStore->fail(std::current_exception());
    }
  });
  return keyStore;
}

void BrivantaApp::buildApprovedFolders() {
  // The prompts hold the store weakly.
  localFolders_ = std::make_shared<LocalWorkspaceStore>(defaults_, queue_, clock_);
  auto dialogs = std::make_shared<GtkApprovalDialogs>([this]() -> Gtk::Window* { return mainWindow_.get(); },
                                                      [this] { shell_->activate(); });
  prompts_ = ApprovalPrompts::create(queue_, dialogs, localFolders_, &GLibMainQueue::isMainThread);
  localFolders_->setApprovalPrompter(prompts_);
  localFolders_->setCommandApprovalPrompter(prompts_);
}

void BrivantaApp::buildMacTools() {
  // The "mac_" tools over this desktop: Tracker's file index (the folder
  // search where it does not answer), the shortcuts folder, Evolution Data
  // Server, the app's notification center and GIO.
  macPreferences_ = std::make_shared<MacCapabilityStore>(defaults_);
  // The user's zone, read once, so that calendars and reminders place times
  // in the same one.
  const std::string timeZone = hostTimeZone();
  macEvents_ = std::make_shared<EdsMacStore>(timeZone);
  macTools_ = std::make_shared<MacCapabilityExecutor>(MacCapabilityExecutor::Collaborators{
      .store = localFolders_,
      .preferences = macPreferences_,
      .search = std::make_shared<TrackerSearch>(std::make_shared<FolderNameSearch>(steadyClock_)),
      .shortcuts = std::make_shared<ShortcutsFolder>(ShortcutsFolder::defaultFolder(),
                                                     std::make_shared<MacSystemProcessRunner>()),
      .events = macEvents_,
      .notifier = std::make_shared<CenterMacNotifier>(queue_, notificationCenter_),
      .opener = std::make_shared<UrlMacOpener>(std::make_shared<GioUrlOpener>()),
      .rateLimiter = std::make_shared<MacRateLimiter>(5, 600, steadyClock_),
      .clock = std::make_shared<SystemClock>(),
      .timeZone = [timeZone] { return timeZone; },
  });
}

void BrivantaApp::buildRunner(std::shared_ptr<PendingKeyStore> keyStore) {
  // Over its own transport, sampling this machine's power for its claims and
  // presence reports.
  auto localTools = std::make_shared<LocalToolExecutor>(localFolders_, std::make_shared<CommandTools>(), macTools_);
  runner_ = RunnerController::create(
      config_.serverOrigin, std::move(keyStore),
      RunnerController::Parts{
          .queue = queue_,
          .defaults = defaults_,
          .transport = std::make_shared<CurlHTTPTransport>(),
          .localTools = localTools,
          .runnerConfig = RunnerConfig{.powerProvider = [sampler = PowerStateSampler(*power_),
                                                         &defaults = defaults_] { return sampler.current(defaults); }},
          .restoreSessionOnAttach = true,
      });
  shellRunner_ = std::make_shared<ControllerShellRunner>(runner_);
  attentionRunner_ = std::make_shared<ControllerAttentionRunner>(runner_);
  pushRunner_ = std::make_shared<ControllerPushRunner>(runner_);
  panelRunner_ = std::make_unique<ControllerPanelRunner>(queue_, runner_);
}

void BrivantaApp::buildKeepAwake() {
  // Rechecked every minute.
  keepAwake_ =
      std::make_shared<KeepAwakeController>(queue_, defaults_, linuxKeepAwakePlatform(*power_, *inhibitor_, defaults_),
                                            KeepAwakeController::kDefaultRecheckSeconds);
  powerWiring_ = PowerWiring::create(queue_, *runner_, *keepAwake_, *signalSource_);
}

void BrivantaApp::buildAppModel() {
  // 13. The attention model for the runner controller.
  attention_ = AttentionModel::create(queue_, clock_, background_, attentionRunner_, attentionRunner_);
  // 14. The app model.
  AppModel::Environment environment{queue_, *shell_, *themeStore_, browser_, background_, clock_};
  // Asks for the pairing page before the browser opens it.
  environment.transport = std::make_shared<CurlHTTPTransport>();
  model_ = AppModel::create(config_, defaults_, shellRunner_, captures_, runner_, std::move(environment));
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
  // The pause switches show the runner's own state; the session waits for
  // the runner's.
  model_->followRunnerStatus(pushRunner_->status());
  model_->followRunnerSession(runner_->sessionRestored());
  model_->followKeyring(runner_->keyringState());
  model_->followSignOut(runner_->signOutState());
  // A sign-out that left this Mac's key or tokens stored shows in the main
  // window and the settings; asked for from the tray alone, it is told.
  signOutStates_.emplace(removeDuplicates(runner_->signOutState()));
  stateSubscriptions_.push_back(signOutStates_->subscribe([this](const SignOutState& state) {
    const auto shown = [](const auto& window) { return window && window->get_visible(); };
    if (state.blocked() && !shown(settingsWindow_) && !shown(mainWindow_)) notice(state.message);
  }));
  // 17. The launch handler.
  delegate_->onLaunch = [this] { launch(); };
}

void BrivantaApp::buildNotifications() {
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
}

void BrivantaApp::followStates() {
  static constexpr std::pair<AppPhase::Kind, const char*> kPhases[] = {
      {AppPhase::Kind::welcome, "welcome"},   {AppPhase::Kind::failed, "failed"},
      {AppPhase::Kind::starting, "starting"}, {AppPhase::Kind::finishingSignIn, "finishingSignIn"},
      {AppPhase::Kind::signedIn, "signedIn"},
  };
  static constexpr std::pair<PairingPhase::Kind, const char*> kPairings[] = {
      {PairingPhase::Kind::idle, "idle"},           {PairingPhase::Kind::preparing, "preparing"},
      {PairingPhase::Kind::prompting, "prompting"}, {PairingPhase::Kind::exchanging, "exchanging"},
      {PairingPhase::Kind::paired, "paired"},       {PairingPhase::Kind::failed, "failed"},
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
  static constexpr std::pair<KeyringState, const char*> kKeyrings[] = {
      {KeyringState::available, "available"}, {KeyringState::locked, "locked"}, {KeyringState::unlocking, "unlocking"}};
  // Named once the saved session was read: till then the keyring may be
  // locked with its prompt open. The runner's own values, set together.
  const auto keyringLine = [this, nameOf, last = std::make_shared<std::string>()](const auto&) {
    const std::string line = runner_->sessionRestored().get()
                                 ? "keyring " + nameOf(kKeyrings, runner_->keyringState().get())
                                 : "keyring unknown: reading the saved session";
    if (line == *last) return;
    *last = line;
    hooks_.stateChanged(line);
  };
  stateSubscriptions_.push_back(runner_->keyringState().subscribe(keyringLine));
  stateSubscriptions_.push_back(runner_->sessionRestored().subscribe(keyringLine));
  static constexpr std::pair<SignOutState::Kind, const char*> kSignOuts[] = {
      {SignOutState::Kind::none, "none"},
      {SignOutState::Kind::signingOut, "signingOut"},
      {SignOutState::Kind::keyringLocked, "keyringLocked"},
      {SignOutState::Kind::failed, "failed"},
      {SignOutState::Kind::signedOut, "signedOut"}};
  stateSubscriptions_.push_back(model_->signOutState.subscribe([this, nameOf](const SignOutState& state) {
    hooks_.stateChanged("signOut " + nameOf(kSignOuts, state.kind) + (state.serverReached ? "" : ": server unreached"));
  }));
}

void BrivantaApp::buildCaptureCenter() {
  captureCenter_ = CaptureCenter::create(
      std::make_shared<RunnerCaptureRunner>(runner_),
      CaptureCenter::Environment{
          .queue = queue_,
          .clock = clock_,
          .defaults = defaults_,
          .owner = std::make_shared<DeviceAuth>(),
          .makeTransport = [] { return DevSocketBridgeTransport::forCurrentApp(); },
          .notifyStaged = [this](const std::string& id, const std::string& origin,
                                 const std::string& title) { push_->captureStaged(origin, title, id); },
          .withdrawStaged = [this](const std::string& id) { push_->captureGone(id); },
          .notifyOutcome = [this](const std::string& text) { push_->captureOutcome(text); },
          .bringToFront = [this] { model_->showMainWindow(); },
      });
  captures_ = std::make_shared<CaptureCenterSources>(queue_, captureCenter_, [this] { model_->showMainWindow(); });
}

void BrivantaApp::buildSettingsSections() {
  settingsSections_.folders = [this] { return makeLocalFoldersSection(localFolders_, queue_, background_); };
  settingsSections_.capabilities = [this] {
    return makeMacCapabilitiesSection({
        .store = macPreferences_,
        .queue = queue_,
        .background = background_,
        .listShortcuts = [tools =
                              macTools_](std::stop_token stop) { return tools->installedShortcuts(std::move(stop)); },
        .events = macEvents_,
        .shortcutsFolder = ShortcutsFolder::defaultFolder(),
    });
  };
  settingsSections_.chrome = [this]() -> std::unique_ptr<Gtk::Widget> {
    return std::make_unique<ChromeCaptureSettingsSection>(
        ChromeSetupSources{queue_, defaults_, captureCenter_->isListening(), captureCenter_->status()});
  };
  settingsSections_.calendar = [this] {
    return makeRunDeadlinesSection(runDeadlinesParts(
        queue_, background_, runner_, *model_,
        [events = macEvents_](const RunDeadlineEvent& event, std::stop_token) {
          if (!events->addRunDeadline(event.uid, event.title, event.deadline, event.runURL, event.notes)) {
            log::info(log::domain::settings, "a run deadline was in the calendar already; it was not added again");
          }
        },
        [events = macEvents_](const std::string& uid, std::stop_token) { return events->hasEvent(uid); }));
  };
}

void BrivantaApp::buildEvidence() {
  evidence_ = LocalEvidenceCenter::create(queue_, defaults_, std::make_shared<DeviceAuth>());
  evidence_->setNotifier(evidenceNotices_);
  // The review window is made once the main window is on screen: it is
  // transient for that window (so a Wayland compositor floats it beside it,
  // and the window manager keeps it above it when the sheet is used), and a
  // parent must be mapped before its child for either to know.
  whenMainWindowShown([this] {
    evidence_->setWindowFactory([this](LocalEvidenceCenter& center) {
      auto window = std::make_unique<GtkEvidenceReviewWindow>(center);
      window->set_transient_for(*mainWindow_);
      application_->add_window(*window);
      return window;
    });
    if (evidence_->presented().get() || evidence_->outcomes().needWindow()) evidence_->showWindow();
  });
  // Untrusted files and screen images are decoded only in the reader program.
  EvidenceReading reading = evidenceReading(shippedEvidenceReader());
  // What waited for review when the app last quit comes back.
  evidenceStore_ = std::make_shared<EvidenceReviewStore>(queue_, EvidenceReviewStore::defaultFile());
  evidence_->restore(evidenceStore_);
  // The runs waiting for evidence are the server's: they load once the saved
  // session is read, and again at each change of this computer's pairing.
  // Unpaired there are none, and a confirmation says why.
  starts_.onPairing([this](bool paired) {
    evidence_->setRunner(paired ? std::make_shared<RunnerEvidenceRunner>(runner_) : nullptr);
    if (evidence_->presented().get()) evidence_->loadTargets();
  });
  fileIntake_ = LocalFileIntake::create(queue_, evidence_, std::move(reading.readFile));
  files_.intake = fileIntake_;
  screenPlatform_ = makeScreenCapturePlatform(currentDisplayServer(), [this]() -> GtkWindow* {
    return mainWindow_ ? GTK_WINDOW(mainWindow_->gobj()) : nullptr;
  });
  screenCapture_ =
      ScreenCaptureCenter::create(queue_, *screenPlatform_, std::move(reading.recognizeScreenText), evidence_);
  screenCapture_->checkAvailability();
  quickCapture_ = QuickCaptureController::create(queue_, defaults_, QuickCaptureOutbox::defaultFileURL(), *hotKey_);
  quickCapture_->setPanelFactory([this](QuickCaptureController& controller) {
    auto panel = std::make_unique<GtkQuickCapturePanel>(
        controller,
        QuickCaptureHUDModel::Actions{
            .beginScreenCapture = [this] { screenCapture_->begin(); },
            .reviewFiles = [this](
                               const std::vector<std::filesystem::path>& files,
                               LocalFileIntake::Settled settled) { fileIntake_->enqueue(files, std::move(settled)); },
            .screenCaptureUnavailable = [this] { return screenCapture_->unavailable().get(); },
        },
        queue_);
    panel->setFocusReturn(x11FocusReturn);
    keepPanelWithMainWindow(*panel);
    application_->add_window(*panel);
    return panel;
  });
}

void BrivantaApp::keepPanelWithMainWindow(Gtk::Window& panel) {
  // A Wayland compositor places a window itself and gives the focus by
  // activation tokens: a panel that belongs to the main window opens beside
  // it and comes forward with it.
  if (currentDisplayServer() == DisplayServer::wayland && mainWindow_) panel.set_transient_for(*mainWindow_);
}

std::string BrivantaApp::quickCaptureText(const std::string& text) {
  const auto& slug = quickCapture_->app().workspaceSlug;
  return performQuickCaptureIntent(quickCapture_->outbox(), slug ? slug() : std::nullopt, text);
}

void BrivantaApp::buildMainWindowScene() {
  MenuCommands::Actions actions;
  actions.quickCapture = [this] { quickCapture_->show(); };
  actions.quickCaptureAccelerator = QuickCaptureController::kShortcutAccelerator;
  actions.captureScreenRegion = [this] { screenCapture_->begin(); };
  actions.screenCaptureUnavailable = [this] { return screenCapture_->unavailable().get(); };
  actions.reviewFiles = [this] { showEvidenceReview(); };
  actions.settings = [this] {
    shell_->activate();
    shell_->showSettingsWindow();
  };
  actions.quit = [this] { delegate_->terminate(); };
  actions.computerUseHUD = [this] { showComputerUseHUD(); };
  auto commands = std::make_shared<MenuCommands>(model_, *themeStore_, std::move(actions));
  MainWindow::Hooks hooks;
  hooks.becameActive = [dock = std::weak_ptr(dock_)] {
    if (auto shared = dock.lock()) shared->windowDidBecomeMain(MainWindow::kIdentifier);
  };
  hooks.firstShown = [this] {
    if (hooks_.mainWindowShown) hooks_.mainWindowShown();
    starts_.reached(StartPoint::mainWindowShown);
  };
  hooks.firstFrameDrawn = [this] {
    if (hooks_.firstFrameDrawn) hooks_.firstFrameDrawn();
    // Outside the frame clock's paint cycle.
    if (!servicesSoon_) servicesSoon_ = queue_.postAfter(0, [this] { startServices(); });
  };
  hooks.pageDrawn = hooks_.pageDrawn;
  // The guide's Chrome step shows the capture center's Chrome card.
  hooks.makeSetupWizard = setupWizardFactory(
      model_, runner_, queue_, *themeStore_, ChromeSetupCardFactory([this]() -> std::unique_ptr<Gtk::Widget> {
        return std::make_unique<ChromeCaptureSetupCard>(
            ChromeSetupSources{queue_, defaults_, captureCenter_->isListening(), captureCenter_->status()});
      }),
      hooks_.stateChanged);
  mainWindow_ = std::make_unique<MainWindow>(
      model_, queue_, urls_, defaults_, *themeStore_, panelRunner_->isPaired(),
      [commands] { return commands->sections(); }, std::move(hooks));
  application_->add_window(*mainWindow_);
  model_->setMainWindow(mainWindow_->shellWindow());
  model_->applyPersistedShellAppearance(mainWindow_->shellWindow());
  // The capture center's presented capture has its sheet over the window.
  captureSheets_ = std::make_unique<CaptureSheetPresenter>(
      queue_, *captureCenter_,
      CaptureSheetPresenter::Hooks{
          .parent = [this]() -> Gtk::Window* { return mainWindow_.get(); },
          .adopt = [this](Gtk::Window& sheet) { application_->add_window(sheet); },
      });
}

void BrivantaApp::buildWebView() {
  // The workspace web view, which the model holds weakly: in the window it
  // loads the first page the model asks for, and the app leaves "Opening
  // Brivanta" from there.
  try {
    webView_ =
        BrivantaWebView::create(model_,
                                BrivantaWebView::Environment{
                                    .queue = queue_,
                                    .application = *shell_,
                                    .urls = urls_,
                                    .appearance = *themeStore_,
                                    .panels = webPanels_,
                                    .websiteDataFolder = webview::websiteDataFolder(applicationSupportDirectory()),
                                    .extensionFolder = webview::shellExtensionFolderBesideSelf(),
                                    .windowFor = [this](GtkWindow* window) -> std::shared_ptr<ShellWindow> {
                                      if (mainWindow_ && window == GTK_WINDOW(mainWindow_->gobj()))
                                        return mainWindow_->shellWindow();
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
      AppPanelServices::Actions{[this](const std::string& text) { notice(text); }, [this] { delegate_->terminate(); },
                                [this] { quickCapture_->show(); }, [this] { screenCapture_->begin(); },
                                [this] { showEvidenceReview(); }});
  // The status block shows the latest text of each of the three, in order.
  const auto refreshLines = [this](const auto&) {
    std::vector<std::string> lines;
    for (const auto& status :
         {screenCapture_->status().get(), evidence_->status().get(), fileIntake_->status().get()}) {
      if (status) lines.push_back(*status);
    }
    panelServices_->setIntakeStatusLines(std::move(lines));
  };
  intakeSubscriptions_.push_back(screenCapture_->status().subscribe(refreshLines));
  intakeSubscriptions_.push_back(evidence_->status().subscribe(refreshLines));
  intakeSubscriptions_.push_back(fileIntake_->status().subscribe(refreshLines));
  intakeSubscriptions_.push_back(screenCapture_->unavailable().subscribe(
      [this](const std::optional<std::string>& why) { panelServices_->screenCaptureUnavailable().set(why); }));
  // The panel draws in the theme's tint.
  traySubscriptions_.push_back(themeStore_->lookChanges().subscribe(
      [this](const ThemeLook& look) { panelServices_->tintHex().set(tintOnSurfaces(look)); }));
  computerUse_ = std::make_unique<HUDPanelComputerUse>(queue_, *computerUseHUD_);
  panelModel_ = std::make_unique<MenuBarPanelModel>(MenuBarPanelModel::Sources{
      queue_, clock_, model_, *shell_, *panelRunner_, *captures_, attention_, *computerUse_, *panelServices_});
  panelWindow_ = std::make_unique<MenuBarPanelWindow>(*panelModel_, focusRequestTime);
  application_->add_window(*panelWindow_);
  keepPanelWithMainWindow(*panelWindow_);

  trayModel_ = std::make_unique<TrayItemModel>(TrayItemModel::Sources{
      queue_, *captures_, attention_, *panelRunner_, model_, [this] {
        // The panel's two capture actions too: some trays only show the menu.
        auto items = delegate_->dockMenu();
        if (items) {
          using Kind = DockMenuItem::Kind;
          const bool canCapture = panelRunner_->isPaired().get() && !screenCapture_->unavailable().get();
          items->insert(items->begin() + 2,
                        {{Kind::action, "Quick Capture", true, [this] { quickCapture_->show(); }},
                         {Kind::action, "Capture Screen", canCapture, [this] { screenCapture_->begin(); }},
                         {Kind::action, "Review Files…", true, [this] { showEvidenceReview(); }},
                         DockMenuItem::separator()});
        }
        return items;
      }});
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
                log::warning(
                    log::domain::app,
                    "no tray shows the app, so start Brivanta again to bring back its window after closing it");
              },
      });
  traySubscriptions_.push_back(
      trayModel_->appearanceChanges().subscribe([this](const TrayAppearance& look) { tray_->setAppearance(look); }));
  traySubscriptions_.push_back(trayModel_->menuRevision().subscribe([this](std::uint64_t) { tray_->menuChanged(); }));
}

void BrivantaApp::installIntents() {
  installAppIntents(G_APPLICATION(application_->gobj()),
                    {
                        .bridge = nullptr,
                        .showDialog = [this](const std::string& text) { notice(text); },
                        .captureScreenMetrics = [this] { screenCapture_->begin(); },
                        .quickCapture = [this] { quickCapture_->show(); },
                        .quickCaptureText = [this](const std::string& text) { return quickCaptureText(text); },
                    });
}

void BrivantaApp::notice(const std::string& text) {
  Gtk::Window* parent = mainWindow_ && mainWindow_->get_visible() ? mainWindow_.get() : nullptr;
  showNotice(parent, text);
}

bool BrivantaApp::anyWindowShown() const {
  for (const Gtk::Window* window : application_->get_windows()) {
    const auto gdk = window->get_window();
    const bool iconified = gdk && (gdk->get_state() & Gdk::WINDOW_STATE_ICONIFIED);
    if (window->get_visible() && !iconified) return true;
  }
  return false;
}

bool BrivantaApp::isFrontmost() const {
  for (const Gtk::Window* window : application_->get_windows()) {
    if (window->get_visible() && window->is_active()) return true;
  }
  return false;
}

void BrivantaApp::launch() {
  // 1. Bind the runner; it reads the saved session while the window comes
  //    up, and when paired it starts its claim loop.
  starts_.followPairing(runner_->sessionRestored(), runner_->isPaired());
  runner_->attach();
  // 6. Quick capture reaches the model and the runner, and takes its
  //    shortcut when enabled.
  quickCapture_->attach({
      .workspaceSlug = [this]() -> std::optional<std::string> {
        if (auto slug = runner_->pairedWorkspaceSlug().get()) return slug;
        return model_->currentWorkspaceSlug();
      },
      .isPaired = [this] { return runner_->isPaired().get(); },
      .openWorkspaceQuery = [this](const std::string& subpath,
                                   const std::vector<QueryItem>& query) { model_->openWorkspaceQuery(subpath, query); },
  });
  // 7. The app's actions reach the model and the runner (an action the
  //    start was asked for runs before the first frame).
  AppIntentBridge::shared().model = model_;
  AppIntentBridge::shared().runner = shellRunner_;
  // Steps 2 to 5 and 8 follow the first frame.
  servicesLatest_ = queue_.postAfter(kServicesLatestSeconds, [this] { startServices(); });
}

void BrivantaApp::startServices() {
  if (servicesStarted_) return;
  servicesStarted_ = true;
  for (const auto& start : {servicesSoon_, servicesLatest_}) {
    if (start) start->cancel();
  }
  // The chosen app icon, from the first frame on and at every showing (its
  // sizes are scaled on the main thread).
  appIcons_->apply();
  mainWindow_->signal_show().connect([this] { appIcons_->apply(); });
  // The tray item and its panel.
  buildMenuBarScene();
  // 2. The capture center opens the bridge listener.
  captureCenter_->start();
  // 3. System signals reach the runner, the capture center and the
  //    computer-use session.
  signals_->start(runner_->runner(), *captures_, computerUseRestricting_.get());
  // 4. Keep-awake.
  keepAwake_->start();
  // 5. The attention poll.
  attention_->startBackgroundRefresh();
  // 8. Notifications follow the app.
  push_->attach(model_, pushRunner_, captures_, attention_);
}

void BrivantaApp::showSettings() {
  // A window opened afresh reads the login item and polkit again.
  if (!settingsWindow_ || !settingsWindow_->get_visible()) {
    if (!settingsRunner_) {
      settingsRunner_ = std::make_unique<ControllerSettingsRunner>(queue_, *panelRunner_, *runner_);
      settingsKeepAwake_ = std::make_unique<ControllerSettingsKeepAwake>(*keepAwake_);
      std::error_code error;
      settingsQuickCapture_ = std::make_unique<ControllerSettingsQuickCapture>(
          *quickCapture_, actionCommandLine(std::filesystem::read_symlink("/proc/self/exe", error),
                                            std::getenv("PATH") ? std::getenv("PATH") : "", kQuickCaptureAction));
    }
    if (settingsWindow_) application_->remove_window(*settingsWindow_);
    auto view = ThisMacSettingsView::create({.queue = queue_,
                                             .defaults = defaults_,
                                             .model = model_,
                                             .theme = *themeStore_,
                                             .runner = *settingsRunner_,
                                             .keepAwake = *settingsKeepAwake_,
                                             .quickCapture = *settingsQuickCapture_,
                                             .loginItem = AutostartLoginItem::forThisProgram(),
                                             .ownerConfirmation = std::make_shared<PolkitAvailability>(),
                                             .background = background_,
                                             .openURL = [this](const std::string& url) { urls_.open(url); }});
    settingsWindow_ =
        std::make_unique<ThisMacSettingsWindow>(std::move(view), *appIcons_, *themeStore_, settingsSections_);
    application_->add_window(*settingsWindow_);
  }
  settingsWindow_->present();
}

void BrivantaApp::shutDownPrompts() { prompts_->shutDown(); }

}  // namespace bv
