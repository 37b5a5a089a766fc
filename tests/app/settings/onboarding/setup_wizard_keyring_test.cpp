// A computer paired in a keyring that is locked at the next start, as the start
// screen and the setup guide follow it: the runner with the real keychain
// store, transport and reference server, the app model over its fakes, and
// the keyring daemon's unlock prompt answered by the mock prompter as a
// person would.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/app/app_model.h"
#include "app/model/app/pairing_row.h"
#include "app/model/app_fakes.h"
#include "app/model/screens/connecting_view_model.h"
#include "app/settings/onboarding/setup_wizard_model.h"
#include "app/settings/onboarding/setup_wizard_sources.h"
#include "core/concurrency/clock.h"
#include "core/settings/defaults.h"
#include "e2e/scripted_pairing.h"
#include "platform/linux/curl/curl_http_transport.h"
#include "platform/linux/secret/keychain_key_store.h"
#include "platform/linux/secret/keyring_fixture.h"
#include "runner/runner_controller.h"
#include "support/eventually.h"
#include "support/manual_main_queue.h"
#include "support/reference_server.h"
#include "support/temp_dir.h"

namespace bv::test {
namespace {

constexpr const char* kKeyringPassword = "guide keyring password";

class LockedKeyringGuide : public ::testing::Test {
 protected:
  void SetUp() override {
    keyring = Keyring::of(Keyring::Kind::withoutKeyrings);
    ASSERT_TRUE(keyring) << "this process's keyring daemon already has a keyring; run the test alone";
    ASSERT_TRUE(keyring->ready) << "gnome-keyring-daemon did not start: " << keyring->bus.log();
  }
  ~LockedKeyringGuide() override {
    wizard.reset();
    model.reset();
    controller.reset();
  }

  std::shared_ptr<RunnerController> makeController() {
    return RunnerController::create(server.origin(), store,
                                    RunnerController::Parts{.queue = queue,
                                                            .defaults = defaults,
                                                            .transport = std::make_shared<CurlHTTPTransport>(),
                                                            .restoreSessionOnAttach = true});
  }

  // The first launch pairs; its key makes the keyring, through its prompt.
  std::string pairOnce() {
    controller = makeController();
    controller->attach();
    EXPECT_TRUE(settle([&] { return controller->sessionRestored().get(); }));
    const ScriptedPairing pairing = schedulePairing(
        server,
        keyring->answeringTheNewKeyringsPrompt(kKeyringPassword, [&] { return controller->deviceKeyThumbprint(); }));
    controller->completePairing(pairing.code, pairing.state, pairing.verifier, {});
    EXPECT_TRUE(settle([&] { return controller->isPaired().get(); }));
    const std::string device = controller->client().deviceId().value_or("");
    controller.reset();
    return device;
  }

  void lockTheKeyring() { ASSERT_NE(KeyringControl(keyring->bus.address()).lockDefaultKeyring(), "/"); }

  // The app model as the app makes it, over the runner controller.
  void makeModel() {
    model = AppModel::create(ShellConfig{server.origin()}, defaults, controller->controlling(), nullptr, controller,
                             AppModel::Environment{.queue = queue,
                                                   .application = application,
                                                   .themeStore = theme,
                                                   .browser = browser,
                                                   .background = background,
                                                   .clock = clock});
    model->pairedWorkspaceSlugProvider = [runner = std::weak_ptr(controller)]() -> std::optional<std::string> {
      if (auto shared = runner.lock()) return shared->pairedWorkspaceSlug().get();
      return std::nullopt;
    };
    model->setWebView(webView);
    model->setMainWindow(window);
    model->followRunnerSession(controller->sessionRestored());
    model->followKeyring(controller->keyringState());
  }

  // The start screen's line while the app opens.
  std::string startScreenLine() const {
    return ConnectingViewModel::statusLine(ConnectingViewModel::Mode::launching, model->awaitingKeyring.get());
  }

  bool settle(const std::function<bool()>& done) {
    // Generous: the keyring daemon and its prompter are slow on a loaded machine.
    if (eventually(queue, done, std::chrono::seconds(90))) return true;
    ADD_FAILURE() << "did not settle";
    return false;
  }

  Keyring* keyring = nullptr;
  ReferenceServer server;
  ManualMainQueue queue;
  TempDir temp;
  Defaults defaults{temp.path() / "defaults.json"};
  std::shared_ptr<KeychainKeyStore> store = std::make_shared<KeychainKeyStore>("com.example.test.locked-guide");
  FakeApplication application;
  FakeThemeStore theme;
  FakeBrowser browser;
  ManualBackgroundWork background;
  SystemClock clock;
  std::shared_ptr<FakeWebView> webView = std::make_shared<FakeWebView>();
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  std::shared_ptr<RunnerController> controller;
  std::shared_ptr<AppModel> model;
  std::shared_ptr<AppModelWizardSession> session;
  std::shared_ptr<ControllerWizardRunner> runner;
  std::unique_ptr<SetupWizardModel> wizard;
};

TEST_F(LockedKeyringGuide, TheStartScreenWaitsForTheKeyringAndTheGuideUnlocksItToGoOnWithTheSamePairing) {
  const std::string device = pairOnce();
  ASSERT_FALSE(device.empty());
  lockTheKeyring();

  // Started again with the keyring locked: from the first frame, before the
  // saved session is read, the start screen waits for the keyring, as long
  // as the unlock prompt may be open. The user cancels the prompt.
  controller = makeController();
  makeModel();
  queue.drain();
  EXPECT_EQ(startScreenLine(), "Waiting for your keyring…");
  gcr_mock_prompter_expect_password_cancel();
  controller->attach();
  // The workspace page answers while the prompt is open.
  const std::string workspace = server.origin() + "/w/acme";
  webView->currentURL = workspace;
  model->mainFrameResponse(workspace, 200);
  model->didFinishMainFrame(workspace);
  bool waitedThroughout = true;
  ASSERT_TRUE(settle([&] {
    const bool read = controller->sessionRestored().get();
    if (!read && startScreenLine() != "Waiting for your keyring…") waitedThroughout = false;
    return read && model->keyring.get() == KeyringState::locked && model->phase.get().kind == AppPhase::Kind::signedIn;
  }));
  EXPECT_TRUE(waitedThroughout) << "the start screen spoke of the connection while the keyring was asked";
  EXPECT_FALSE(gcr_mock_prompter_is_expecting()) << "the keyring was not asked to unlock";
  EXPECT_EQ(startScreenLine(), "Connecting to Brivanta…");
  EXPECT_FALSE(controller->isPaired().get());

  // The guide's "This computer" step says the keyring must be unlocked and offers
  // "Unlock…" instead of pairing.
  session = std::make_shared<AppModelWizardSession>(model);
  runner = std::make_shared<ControllerWizardRunner>(controller);
  wizard = std::make_unique<SetupWizardModel>(*session, *runner, queue);
  wizard->perform(WizardAction::toChoose);
  queue.drain();
  const ChooseStep locked = chooseStep(wizard->facts(), wizard->flags());
  EXPECT_EQ(locked.line, kKeyringLockedLine);
  EXPECT_EQ(locked.main, (WizardButton{"Unlock…", true, false, true, WizardAction::unlockKeyring}));
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::idle());

  // "Unlock…", answered with the keyring's password: the same pairing runs.
  gcr_mock_prompter_expect_password_ok(kKeyringPassword, nullptr);
  wizard->perform(locked.main.action);
  ASSERT_TRUE(settle([&] { return controller->isPaired().get() && model->keyring.get() == KeyringState::available; }));
  EXPECT_FALSE(gcr_mock_prompter_is_expecting());
  EXPECT_EQ(controller->client().deviceId(), device);
  const ChooseStep unlocked = chooseStep(wizard->facts(), wizard->flags());
  EXPECT_EQ(unlocked.line, "This computer is already paired with this workspace.");
  wizard->perform(unlocked.main.action);
  EXPECT_EQ(wizard->step(), 2);
  ASSERT_TRUE(settle([&] { return progressStep(wizard->facts(), wizard->flags()).title == "This computer is ready"; }))
      << controller->statusText();

  // No pairing anew: the server knows one device and one exchange, and no
  // browser was asked.
  EXPECT_EQ(server.desktopRouteCount("POST pair/exchange"), 1u);
  EXPECT_TRUE(browser.made.empty());
  const json::Value state = server.state();
  const auto& devices = state.asObject().at("devices").asArray();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].asObject().at("deviceId").asString(), device);
  EXPECT_FALSE(devices[0].asObject().at("revoked").asBool());
}

}  // namespace
}  // namespace bv::test

// libsecret's kept keyring prompt is told apart by the function that made
// it, which only a full stack walk shows.
extern "C" const char* __lsan_default_options() { return "fast_unwind_on_malloc=0"; }
