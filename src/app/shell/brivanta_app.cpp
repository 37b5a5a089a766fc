#include "app/shell/brivanta_app.h"

#include "api/unavailable_pairing.h"
#include "app/prompts/gtk_approval_dialogs.h"
#include "app/views/menu_commands.h"
#include "bv/bundle_info.h"
#include "localtools/command_tools.h"
#include "localtools/local_tool_executor.h"
#include "platform/linux/glib/glib_main_queue.h"
#include "platform/linux/power/keep_awake_platform.h"
#include "platform/linux/secret/key_store_factory.h"

namespace bv {

BrivantaApp::BrivantaApp(Glib::RefPtr<Gtk::Application> application, MainQueue& queue, Hooks hooks)
    : application_(std::move(application)), queue_(queue), defaults_(Defaults::standard()), hooks_(std::move(hooks)) {
  defaults_.setMainQueue(&queue_);

  // The platform's side.
  tile_ = std::make_unique<LauncherEntryTile>(application_->get_dbus_connection()
                                                  ? application_->get_dbus_connection()->gobj()
                                                  : nullptr,
                                              kDesktopFile);
  shell_ = std::make_unique<GtkApplicationShell>(
      application_, *tile_,
      [this]() -> std::shared_ptr<ShellWindow> { return mainWindow_ ? mainWindow_->shellWindow() : nullptr; },
      [this] { showSettings(); });
  signalSource_ = std::make_unique<LinuxSystemSignalSource>(queue_);
  power_ = std::make_unique<LinuxPowerSource>(queue_);
  inhibitor_ = std::make_unique<LogindIdleInhibitor>();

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
  //    when one answers, else files.
  auto keyStore = KeyStoreFactory::make();
  // 8. The approved folders with their prompts (which hold the store weakly).
  localFolders_ = std::make_shared<LocalWorkspaceStore>(defaults_, queue_, clock_);
  auto dialogs = std::make_shared<GtkApprovalDialogs>(
      [this]() -> Gtk::Window* { return mainWindow_.get(); }, [this] { shell_->activate(); });
  prompts_ = ApprovalPrompts::create(queue_, dialogs, localFolders_, &GLibMainQueue::isMainThread);
  localFolders_->setApprovalPrompter(prompts_);
  localFolders_->setCommandApprovalPrompter(prompts_);
  auto localTools = std::make_shared<LocalToolExecutor>(localFolders_, std::make_shared<CommandTools>(), nullptr);
  // 9. The runner controller. Until it exists a stand-in holds its parts
  //    and is never paired; it is the one place to swap.
  runner_ = std::make_shared<RunnerControllerStandIn>(queue_, config_.serverOrigin, std::move(keyStore), localTools);
  // 10. Keep-awake, rechecked every minute.
  keepAwake_ = std::make_shared<KeepAwakeController>(
      queue_, defaults_, linuxKeepAwakePlatform(*power_, *inhibitor_, defaults_),
      KeepAwakeController::kDefaultRecheckSeconds);
  // 11. The power wiring.
  powerWiring_ = std::make_unique<PowerWiring>(queue_, runner_->powerLink(), *keepAwake_, *signalSource_);
  // 12. The capture center (a stand-in that never stages anything).
  captures_ = std::make_shared<CaptureCenterStandIn>(queue_);
  // 13. The attention model for the runner controller.
  attention_ = AttentionModel::create(queue_, clock_, background_, runner_, runner_);
  // 14. The app model.
  model_ = AppModel::create(config_, defaults_, runner_, captures_, std::make_shared<UnavailablePairing>(),
                            AppModel::Environment{queue_, *shell_, themeStore_, browser_, background_, clock_});
  // 15. The delegate's fields.
  delegate_->model = model_;
  delegate_->runner = runner_;
  delegate_->captures = captures_;
  delegate_->attention = attention_;
  delegate_->dock = dock_;
  delegate_->keepAwake = keepAwake_;
  // 16. The paired workspace comes from the runner controller.
  model_->pairedWorkspaceSlugProvider = [runner = std::weak_ptr(runner_)]() -> std::optional<std::string> {
    if (auto shared = runner.lock()) return shared->pairedWorkspaceSlug();
    return std::nullopt;
  };
  // 17. The launch handler.
  delegate_->onLaunch = [this] { launch(); };

  buildMainWindowScene();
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
  mainWindow_ = std::make_unique<MainWindow>(
      model_, queue_, urls_, defaults_, [commands] { return commands->sections(); }, std::move(hooks));
  application_->add_window(*mainWindow_);
  // The workspace web view goes in here once it exists:
  //   mainWindow_->setWebView(widget) with a view that the model holds.
  model_->setMainWindow(mainWindow_->shellWindow());
  model_->applyPersistedShellAppearance(mainWindow_->shellWindow());
}

void BrivantaApp::launch() {
  // 1. Bind the runner; when paired it starts its claim loop.
  runner_->attach();
  // 2. The capture center opens the bridge listener.
  captures_->start();
  // 3. System signals reach the runner and the capture center.
  signals_->start(*runner_, *captures_, nullptr);
  // 4. Keep-awake.
  keepAwake_->start();
  // 5. The attention poll.
  attention_->startBackgroundRefresh();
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
