#include "app/shell/brivanta_app.h"

#include <memory>
#include <string>
#include <utility>

#include "app/settings/views/setup_wizard.h"
#include "app/shell/app_state_lines.h"
#include "app/shell/application_intents.h"
#include "app/shell/workspace_web_view.h"
#include "app/views/notice_dialog.h"
#include "bv/bundle_info.h"
#include "core/concurrency/observable_operators.h"
#include "core/files/xdg_paths.h"
#include "core/log/log.h"
#include "ui/typing_out.h"

namespace bv {

namespace {

// What waits for the main window's first frame starts then, and this long
// after launch at the latest.
constexpr double kFirstFrameLatestSeconds = 5;

}  // namespace

BrivantaApp::BrivantaApp(Glib::RefPtr<Gtk::Application> application, MainQueue& queue, Hooks hooks)
    : application_(std::move(application)), queue_(queue), defaults_(Defaults::standard()), hooks_(std::move(hooks)) {
  defaults_.setMainQueue(&queue_);
  buildPlatform();
  buildAppearance();
  config_ = ShellConfig::load(defaults_, bundle::kServerOrigin);
  buildRunner();
  buildFeatures();
  buildAppModel();
  buildMainWindowScene();
  installActions();
  if (hooks_.stateChanged) {
    for (auto& line : followAppStates(*model_, *runner_->controller(), hooks_.stateChanged))
      stateSubscriptions_.push_back(std::move(line));
  }
}

BrivantaApp::~BrivantaApp() {
  // Their closures hold this object.
  for (const auto& start : {firstFrameSoon_, firstFrameLatest_, firstFrameStarts_}) {
    if (start) start->cancel();
  }
}

void BrivantaApp::buildPlatform() {
  const auto mainWindow = [this]() -> GtkWindow* { return mainWindow_ ? GTK_WINDOW(mainWindow_->gobj()) : nullptr; };
  // A window the user was not typing in comes back from a capture with
  // typing kept out of it.
  const auto keepOut = [](GtkWindow* window, bool focusedOnMap) {
    keepTypingOut(window, focusedOnMap ? KeyboardOnShowing::given : KeyboardOnShowing::notGiven);
  };
  desktop_ = DesktopServices::forCurrentDisplay(queue_, bundle::kIdentifier, mainWindow, screenTargetPicker(mainWindow),
                                                keepOut);
  // The runner joins them once it is made.
  services_ = std::make_unique<AppServices>(AppServices{
      .application = application_,
      .queue = queue_,
      .defaults = defaults_,
      .background = background_,
      .clock = clock_,
      .urls = urls_,
      .starts = starts_,
      .desktop = *desktop_,
      .serverAnswers = *serverAnswers_,
      .runner = nullptr,
      .model = nullptr,
      .mainWindow = [this]() -> Gtk::Window* { return mainWindow_.get(); },
  });
  notices_ = std::make_unique<NoticesAssembly>(*services_, [this] { evidence_->showReview(); });
  shell_ = std::make_unique<GtkApplicationShell>(
      application_, notices_->tile(),
      [this]() -> std::shared_ptr<ShellWindow> { return mainWindow_ ? mainWindow_->shellWindow() : nullptr; },
      [this] { settings_->show(); });
}

void BrivantaApp::buildAppearance() {
  // The theme store is drawn on every window and follows the desktop's light
  // or dark choice (read before the store first sets the toolkit's).
  themeStore_ = std::make_unique<AppThemeStore>(defaults_, queue_);
  desktopScheme_ = std::make_unique<DesktopColorScheme>(
      desktop_->colorScheme(), [this](bool dark) { themeStore_->setDesktopPrefersDark(dark); });
  themeStore_->setDesktopPrefersDark(desktopScheme_->prefersDark());
  themeStore_->setStyling(&themeStyler_);
  const auto iconFolder = AppIconStore::shippedIconFolder();
  iconApplier_ = std::make_unique<GtkAppIconApplier>(iconFolder / (AppIconStore::variants().front().id + ".png"));
  appIcons_ = std::make_unique<AppIconStore>(defaults_, queue_, iconFolder, *iconApplier_, dataHome());
  // The chosen app icon, from the first frame on and at every showing (its
  // sizes are scaled on the main thread).
  starts_.at(StartPoint::firstFrame, [this] {
    appIcons_->apply();
    mainWindow_->signal_show().connect([this] { appIcons_->apply(); });
  });
}

void BrivantaApp::buildRunner() {
  runner_ = std::make_unique<RunnerServices>(
      RunnerServices::Platform{.queue = queue_,
                               .defaults = defaults_,
                               .background = background_,
                               .starts = starts_,
                               .quitting = quitting_.get_token(),
                               .notifications = notices_->center(),
                               .http = http_,
                               .serverAnswers = serverAnswers_,
                               .localHttp = curl_,
                               .promptParent = [this]() -> Gtk::Window* { return mainWindow_.get(); },
                               .activate = [this] { shell_->activate(); }},
      config_);
  services_->runner = runner_->controller();
}

void BrivantaApp::buildFeatures() {
  auto& services = *services_;
  computerUse_ = std::make_unique<ComputerUseAssembly>(services);
  evidence_ = std::make_unique<EvidenceAssembly>(services, notices_->evidence());
  quickCapture_ = std::make_unique<QuickCaptureAssembly>(services, *evidence_);
  bridge_ = std::make_unique<BridgeAssembly>(services, notices_->push());
  // What the runner, the captures and the workspace have to say reaches the desktop.
  notices_->follow({runner_->push(), bridge_->captures(), runner_->attentionModel()});
  runner_->followSystemSignals(*bridge_->captures(), computerUse_->restricting());
  settings_ = std::make_unique<SettingsAssembly>(
      services, SettingsAssembly::Parts{*shell_, *runner_, *bridge_, *quickCapture_, *themeStore_, *appIcons_,
                                        runner_->attentionModel()});
  // What the features offer the menus and the desktop, in the order the
  // menus list it; quitting is the app's own.
  features_ = entriesOf(*quickCapture_, *evidence_, *computerUse_, *settings_);
  features_.menu.quit = [this] { delegate_->terminate(); };
  features_.actions.push_back({.name = std::string(kQuitAction), .run = features_.menu.quit});
  tray_ = std::make_unique<TrayAssembly>(
      services, TrayAssembly::Parts{.shell = *shell_,
                                    .runner = *runner_,
                                    .captures = bridge_->captures(),
                                    .attention = runner_->attentionModel(),
                                    .computerUse = *computerUse_,
                                    .evidence = *evidence_,
                                    .theme = *themeStore_,
                                    .features = features_,
                                    .launcherMenu = [this] { return delegate_->dockMenu(); },
                                    .notice = [this](const std::string& text) { notice(text); },
                                    .terminate = [this] { delegate_->terminate(); }});
}

void BrivantaApp::buildAppModel() {
  const auto& runner = runner_->controller();
  AppModel::Environment environment{queue_, *shell_, *themeStore_, browser_, background_, clock_};
  // Asks for the pairing page before the browser opens it.
  environment.transport = http_;
  environment.serverAnswers = serverAnswers_;
  model_ = AppModel::create(config_, defaults_, runner_->shell(), bridge_->captures(), runner, std::move(environment));
  services_->model = model_;
  model_->pairedWorkspaceSlugProvider = [runner = std::weak_ptr(runner)]() -> std::optional<std::string> {
    if (auto shared = runner.lock()) return shared->pairedWorkspaceSlug().get();
    return std::nullopt;
  };
  // The pause switches show the runner's own state; the session waits for
  // the runner's.
  model_->followRunnerStatus(runner_->push()->status());
  model_->followRunnerSession(runner->sessionRestored());
  model_->followKeyring(runner->keyringState());
  model_->followSignOut(runner->signOutState());
  model_->followPaired(runner->isPaired());
  model_->followDeviceStillListed(runner->deviceStillListed(),
                                  [runner = std::weak_ptr(runner)](const std::string& slot) {
                                    if (auto shared = runner.lock()) shared->dismissStillListed(slot);
                                  });
  // A sign-out that left this computer's key or tokens stored shows in the main
  // window and the settings; asked for from the tray alone, it is told.
  signOutStates_.emplace(removeDuplicates(runner->signOutState()));
  stateSubscriptions_.push_back(signOutStates_->subscribe([this](const SignOutState& state) {
    if (state.blocked() && !settings_->shown() && !(mainWindow_ && mainWindow_->get_visible())) notice(state.message);
  }));
  delegate_ = std::make_unique<AppDelegate>(AppDelegate::Platform{*shell_, urls_, browser_, evidence_->files(),
                                                                  [this] {
                                                                    // Tool threads waiting for an answer, and calls
                                                                    // waiting for the key store, are let go before the
                                                                    // loop ends.
                                                                    quitting_.request_stop();
                                                                    runner_->shutDownPrompts();
                                                                    application_->quit();
                                                                  },
                                                                  [this] {
                                                                    const auto lost = quickCapture_->flush();
                                                                    const auto waiting = evidence_->flush();
                                                                    if (lost) notices_->center()->add(*lost);
                                                                    if (waiting) notices_->center()->add(*waiting);
                                                                    notices_->flush();
                                                                  }});
  delegate_->model = model_;
  delegate_->runner = runner_->shell();
  delegate_->captures = bridge_->captures();
  delegate_->attention = runner_->attentionModel();
  delegate_->review = evidence_->waiting();
  delegate_->dock = notices_->dock();
  delegate_->keepAwake = runner_->keepAwake();
  delegate_->onLaunch = [this] { launch(); };
}

void BrivantaApp::buildMainWindowScene() {
  auto commands = std::make_shared<MenuCommands>(model_, *themeStore_, features_.menu);
  MainWindow::Hooks hooks;
  hooks.becameActive = [dock = std::weak_ptr(notices_->dock())] {
    if (auto shared = dock.lock()) shared->windowDidBecomeMain(MainWindow::kIdentifier);
  };
  hooks.firstShown = [this] {
    if (hooks_.mainWindowShown) hooks_.mainWindowShown();
    starts_.reached(StartPoint::mainWindowShown);
  };
  hooks.firstFrameDrawn = [this] {
    if (hooks_.firstFrameDrawn) hooks_.firstFrameDrawn();
    // Outside the frame clock's paint cycle.
    if (!firstFrameSoon_) firstFrameSoon_ = queue_.postAfter(0, [this] { reachFirstFrame(); });
  };
  hooks.pageDrawn = hooks_.pageDrawn;
  hooks.followMenuReasons = [commands](std::function<void()> changed) {
    return commands->followReasons(std::move(changed));
  };
  // The guide's Chrome step shows the capture center's Chrome card.
  hooks.makeSetupWizard =
      setupWizardFactory(model_, runner_->controller(), queue_, *themeStore_,
                         ChromeSetupCardFactory([this] { return bridge_->chromeSetupCard(); }), hooks_.stateChanged);
  mainWindow_ = std::make_unique<MainWindow>(
      model_, queue_, urls_, defaults_, *themeStore_, [commands] { return commands->sections(); }, std::move(hooks));
  application_->add_window(*mainWindow_);
  model_->setMainWindow(mainWindow_->shellWindow());
  model_->applyPersistedShellAppearance(mainWindow_->shellWindow());
}

void BrivantaApp::installActions() {
  installAppIntents(G_APPLICATION(application_->gobj()),
                    {.bridge = nullptr,
                     .showDialog = [this](const std::string& text) { notice(text); },
                     .actions = std::move(features_.actions)});
}

void BrivantaApp::launch() {
  // The app's actions reach the model and the runner.
  AppIntentBridge::shared().model = model_;
  AppIntentBridge::shared().runner = runner_->shell();
  starts_.reached(StartPoint::launch);
  firstFrameLatest_ = queue_.postAfter(kFirstFrameLatestSeconds, [this] { reachFirstFrame(); });
}

void BrivantaApp::reachFirstFrame() {
  // Once: the first frame may come after the latest moment.
  if (firstFrameStarts_) return;
  for (const auto& start : {firstFrameSoon_, firstFrameLatest_}) {
    if (start) start->cancel();
  }
  // The page is what the user waits for next: its view comes first, and the
  // other starts follow once the page has been asked for (a turn later).
  showWorkspace();
  firstFrameStarts_ = queue_.postAfter(0, [this] { starts_.reached(StartPoint::firstFrame); });
}

void BrivantaApp::showWorkspace() {
  webView_ = showWorkspaceWebView(model_, *mainWindow_,
                                  {.queue = queue_,
                                   .application = *shell_,
                                   .urls = urls_,
                                   .appearance = *themeStore_,
                                   .panels = webPanels_,
                                   .websiteDataFolder = {},
                                   .extensionFolder = {},
                                   .windowFor = {}});
}

void BrivantaApp::notice(const std::string& text) {
  showNotice(mainWindow_ && mainWindow_->get_visible() ? mainWindow_.get() : nullptr, text);
}

}  // namespace bv
