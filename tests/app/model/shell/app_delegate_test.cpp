#include "app/model/shell/app_delegate.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/model/app/app_model_fixture.h"
#include "app/model/app/still_listed_notice.h"
#include "runner/fakes/fake_power_platform.h"
#include "shell_fakes.h"

namespace bv::test {
namespace {

// The delegate over an app model whose runner records what it is asked; the
// model's runner and the shell's runner are one fake, as the app wires them.
class AppDelegateTest : public AppModelTest {
 public:
  AppDelegateTest() {
    model = AppModel::create(
        ShellConfig{kOrigin}, defaults, shellRunner, nullptr, runner,
        AppModel::Environment{queue, application, theme, sessions, background, clock, defaultPairingErrorText});
    model->setWebView(webView);
    model->setMainWindow(window);
    model->followPaired(paired);
    delegate.model = model;
    delegate.runner = shellRunner;
  }

  std::vector<std::string> steps;
  FakeUrlOpener urls;
  BrowserAuthenticationSessions sessions{urls};
  FakeFileIntake files;
  std::shared_ptr<FakeShellRunner> shellRunner = std::make_shared<FakeShellRunner>();
  // The runner controller's pairing, which the model follows.
  Observable<bool> paired{queue, false};
  AppDelegate delegate{AppDelegate::Platform{application, urls, sessions, files,
                                             [this] { steps.push_back("end main loop"); },
                                             [this] { steps.push_back("outbox written"); }}};
};

TEST_F(AppDelegateTest, OpenedAddressesAreRoutedInOrder) {
  reachWelcome();
  model->beginBrowserSignIn();
  ASSERT_EQ(urls.opened.size(), 1u);  // the sign-in page went to the browser
  ASSERT_EQ(sessions.waiting(), 1u);
  const std::string callback = "com.brivanta.mac://desktop-auth/finish?code=the-code&state=" + [&] {
    const auto parts = splitURL(urls.opened.back());
    const auto items = queryItems(parts->query.value_or(""));
    for (const auto& item : *items) {
      if (item.name == "state") return item.value.value_or("");
    }
    return std::string();
  }();
  webView->loads.clear();

  delegate.openURLs({"file:///home/me/report.pdf", "com.brivanta.mac://run/run_1", callback});
  queue.drain();

  // The file address is skipped (files come through openFiles), the deep
  // link opened the main window, the callback completed the browser session.
  EXPECT_TRUE(files.batches.empty());
  EXPECT_EQ(sessions.waiting(), 0u);
  EXPECT_EQ(model->phase.get(), AppPhase::finishingSignIn());
  ASSERT_FALSE(webView->loads.empty());
  EXPECT_EQ(webView->loads.back().url, std::string(kOrigin) + "/api/auth/desktop/web-session");
}

TEST_F(AppDelegateTest, ACallbackNoFlowWaitsForIsDroppedWithoutAWord) {
  reachWelcome();
  delegate.openURLs({"com.brivanta.mac://desktop-auth/finish?code=x&state=y"});
  queue.drain();
  EXPECT_EQ(model->phase.get(), AppPhase::welcome());
}

TEST_F(AppDelegateTest, WithoutAModelAddressesAreDropped) {
  delegate.model.reset();
  delegate.openURLs({"com.brivanta.mac://run/run_1"});
  queue.drain();
  EXPECT_EQ(window->presents, 0);
}

TEST_F(AppDelegateTest, OpenedFilesGoToTheFileIntakeTogether) {
  delegate.openFiles({"/tmp/a.csv", "/tmp/b.png"});
  delegate.openFiles({});
  ASSERT_EQ(files.batches.size(), 1u);
  EXPECT_EQ(files.batches[0], (std::vector<std::filesystem::path>{"/tmp/a.csv", "/tmp/b.png"}));
}

TEST_F(AppDelegateTest, QuittingPausesStopsKeepAwakeWaitsForTheOutboxAndEnds) {
  FakePowerPlatform power(queue);
  auto keepAwake = std::make_shared<KeepAwakeController>(queue, defaults, power.platform());
  keepAwake->setRunnerActive(true);
  keepAwake->setMode(KeepAwakeMode::always);
  keepAwake->start();
  queue.drain();
  ASSERT_EQ(power.held.size(), 1u);
  delegate.keepAwake = keepAwake;

  delegate.terminate();
  EXPECT_EQ(shellRunner->calls, std::vector<std::string>{"pause"});
  EXPECT_TRUE(power.held.empty());
  EXPECT_EQ(power.activeWatches(), 0u);
  EXPECT_EQ(steps, (std::vector<std::string>{"outbox written", "end main loop"}));

  // A second request (a signal during the first) only ends the loop again.
  delegate.terminate();
  EXPECT_EQ(shellRunner->calls.size(), 1u);
  EXPECT_EQ(steps.back(), "end main loop");
}

TEST_F(AppDelegateTest, TheLaunchRunsTheHandlerThenShowsTheMainWindow) {
  delegate.onLaunch = [this] { steps.push_back("launch"); };
  delegate.applicationDidFinishLaunching(queue);
  EXPECT_EQ(steps, std::vector<std::string>{"launch"});
  EXPECT_EQ(window->presents, 0);  // on the next turn
  queue.drain();
  EXPECT_EQ(window->presents, 1);
  delegate.applicationShouldHandleReopen(queue);
  queue.drain();
  EXPECT_EQ(window->presents, 2);
  EXPECT_FALSE(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
}

TEST_F(AppDelegateTest, TheDockMenuFollowsThePairingAndThePause) {
  auto titles = [](const std::vector<DockMenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.kind == DockMenuItem::Kind::separator ? "-" : item.title);
    return out;
  };
  auto menu = delegate.dockMenu();
  ASSERT_TRUE(menu);
  EXPECT_EQ(titles(*menu), (std::vector<std::string>{"Not paired", "-", "Pause this computer", "-", "Open Brivanta",
                                                     "Settings…", "Open in Browser", "Quit Brivanta"}));
  EXPECT_FALSE((*menu)[0].enabled);
  EXPECT_FALSE((*menu)[2].enabled);  // not paired

  shellRunner->paired = true;
  shellRunner->status = "Ready";
  menu = delegate.dockMenu();
  EXPECT_EQ((*menu)[0].title, "Ready");
  EXPECT_TRUE((*menu)[2].enabled);
  (*menu)[2].action();
  EXPECT_EQ(shellRunner->calls, std::vector<std::string>{"pause"});
  EXPECT_TRUE(model->runnerPaused.get());
  menu = delegate.dockMenu();
  EXPECT_EQ((*menu)[2].title, "Resume this computer");
  (*menu)[2].action();
  EXPECT_EQ(shellRunner->calls.back(), "resume");
  EXPECT_FALSE(model->runnerPaused.get());

  // A locked keyring: "Unlock…" right under the line that says so.
  Observable<KeyringState> keyring(queue, KeyringState::locked);
  model->followKeyring(keyring);
  menu = delegate.dockMenu();
  ASSERT_GE(menu->size(), 2u);
  EXPECT_EQ((*menu)[1].title, "Unlock…");
  EXPECT_TRUE((*menu)[1].enabled);
  (*menu)[1].action();
  EXPECT_EQ(shellRunner->calls.back(), "unlockKeyring");

  delegate.runner.reset();
  EXPECT_FALSE(delegate.dockMenu());
}

// The exported menu offers pausing as the panel does: not while a sign-out
// waits, though the computer is still paired.
TEST_F(AppDelegateTest, TheDockMenuOffersNoPauseWhileASignOutWaits) {
  shellRunner->paired = true;
  Observable<SignOutState> signOut(queue, SignOutState::of(SignOutState::Kind::signingOut));
  model->followSignOut(signOut);
  const auto pauseItem = [&] {
    auto menu = delegate.dockMenu();
    const auto found = std::find_if(menu->begin(), menu->end(),
                                    [](const DockMenuItem& item) { return item.title == "Pause this computer"; });
    EXPECT_NE(found, menu->end());
    return found == menu->end() ? DockMenuItem{} : *found;
  };
  for (const auto& waiting : {SignOutState::of(SignOutState::Kind::signingOut),
                              SignOutState::of(SignOutState::Kind::failed, "Sign out again.")}) {
    signOut.set(waiting);
    queue.drain();
    const auto item = pauseItem();
    EXPECT_FALSE(item.enabled);
    if (item.action) item.action();
    EXPECT_TRUE(std::find(shellRunner->calls.begin(), shellRunner->calls.end(), "pause") == shellRunner->calls.end());
  }
  signOut.set(SignOutState::signedOut(true));
  queue.drain();
  EXPECT_TRUE(pauseItem().enabled);
}

// Signed in and not paired, the menu offers "Pair this computer…" as the tray
// panel does, under the status line; it pairs with the workspace on screen.
TEST_F(AppDelegateTest, TheDockMenuPairsAsThePanelDoes) {
  const auto pairItem = [this]() -> std::optional<DockMenuItem> {
    const auto menu = delegate.dockMenu();
    for (const auto& item : *menu) {
      if (item.title == "Pair this computer…") return item;
    }
    return std::nullopt;
  };
  EXPECT_FALSE(pairItem()) << "not signed in";
  // Asked before: signing in starts no pairing of its own.
  defaults.setBool(std::string("BvMacPairingPrompt.v1.") + kOrigin + "/acme", true);
  signInTo("acme");
  const auto offered = pairItem();
  ASSERT_TRUE(offered);
  EXPECT_TRUE(offered->enabled);
  const auto menu = delegate.dockMenu();
  EXPECT_EQ((*menu)[1].title, "Pair this computer…");
  offered->action();
  settle();
  EXPECT_NE(model->pairingPhase.get().kind, PairingPhase::Kind::idle);

  shellRunner->paired = true;
  paired.set(true);
  queue.drain();
  EXPECT_FALSE(pairItem()) << "paired";
}

// The tray's menu opens the Devices page of a workspace that still lists
// this computer, as the panel does, under the sentence of what the device
// waits for, whole even once the features' items are added; and offers
// nothing of it otherwise.
TEST_F(AppDelegateTest, TheDockMenuOpensTheDevicesPageWhileADeviceIsStillListed) {
  Observable<std::optional<ListedDevice>> listed{queue, std::nullopt};
  model->followDeviceStillListed(listed, [](const std::string&) {});
  const auto isDevicesItem = [](const DockMenuItem& entry) { return entry.title == "Open Devices Page"; };
  {
    const auto menu = delegate.dockMenu();
    EXPECT_TRUE(std::none_of(menu->begin(), menu->end(), isDevicesItem));
  }
  const struct {
    ListedDevice device;
    std::string page;
  } cases[] = {
      {listedDevice("acme", kOrigin), std::string(kOrigin) + "/w/acme/settings/devices"},
      {listedDevice("acme", kOrigin, ListedBecause::refused), std::string(kOrigin) + "/w/acme/settings/devices"},
      {listedDevice("acme", kOrigin, ListedBecause::keyringLocked), std::string(kOrigin) + "/w/acme/settings/devices"},
      {listedDevice("old", "https://old.example.com", ListedBecause::otherServer),
       "https://old.example.com/w/old/settings/devices"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page + " " + std::to_string(static_cast<int>(c.device.because)));
    listed.set(c.device);
    queue.drain();
    auto menu = delegate.dockMenu();
    insertFeatureItems(*menu, {DockMenuItem{DockMenuItem::Kind::action, "Quick Capture", true, {}}});
    const auto button = std::find_if(menu->begin(), menu->end(), isDevicesItem);
    ASSERT_NE(button, menu->end());
    EXPECT_TRUE(button->enabled);
    // The sentence stands right above its button, in lines a menu shows whole.
    auto first = button;
    while (first != menu->begin() + 1 && (first - 1)->kind == DockMenuItem::Kind::status) --first;
    std::string sentence;
    for (auto line = first; line != button; ++line) {
      EXPECT_FALSE(line->enabled);
      EXPECT_LE(line->title.size(), 56u) << line->title;
      sentence += (sentence.empty() ? "" : " ") + line->title;
    }
    EXPECT_EQ(sentence, stillListedLine(c.device));
    // The features come after the sentence and its button, not within it.
    const auto quick = std::find_if(menu->begin(), menu->end(),
                                    [](const DockMenuItem& entry) { return entry.title == "Quick Capture"; });
    EXPECT_GT(quick, button);
    button->action();
    EXPECT_EQ(urls.opened.back(), c.page);
  }
}

TEST_F(AppDelegateTest, DockActions) {
  delegate.dockOpenSettings();
  EXPECT_EQ(application.settingsShown, 1);
  EXPECT_GE(application.activations, 1);

  delegate.dockOpenInBrowser();
  EXPECT_EQ(urls.opened, std::vector<std::string>{std::string(kOrigin) + "/app"});

  delegate.dockQuit();
  // Paused by the quit item and again by the quit steps.
  EXPECT_EQ(shellRunner->calls, (std::vector<std::string>{"pause", "pause"}));
  EXPECT_EQ(steps.back(), "end main loop");

  delegate.model.reset();
  delegate.dockOpenSettings();
  EXPECT_EQ(application.settingsShown, 1);
}

}  // namespace
}  // namespace bv::test
