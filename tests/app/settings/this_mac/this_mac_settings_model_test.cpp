#include "app/settings/this_mac/this_mac_settings_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "api/identity/owner_confirmation.h"
#include "app/model/app/pairing_row.h"
#include "settings_model_fixture.h"
#include "theme/theme_palettes.h"

namespace bv::test {
namespace {

// What a row of the form offers: visible, enabled ("-" hidden, "x" shown
// but disabled, "on" usable).
const char* shown(const SettingsControl& control) {
  if (!control.visible) return "-";
  return control.enabled ? "on" : "x";
}

TEST_F(SettingsViewTest, TheAccountRowsFollowTheSessionThePairingAndItsPhase) {
  struct Case {
    const char* name;
    std::function<void(SettingsViewTest&)> arrange;
    bool paired;
    const char* pair;
    const char* switchWorkspace;
    const char* unpair;
    const char* pause;
    const char* guide;
    const char* signOut;
    std::optional<std::string> error;
  };
  const auto approving = [](SettingsViewTest& t) {
    t.signInTo("acme");
    t.settle();
  };
  const Case cases[] = {
      {"signed out", [](SettingsViewTest& t) { t.reachWelcome(); }, false, "-", "-", "-", "x", "-", "-", {}},
      {"signed out, still paired",
       [](SettingsViewTest& t) { t.reachWelcome(); },
       true,
       "-",
       "-",
       "-",
       "on",
       "-",
       "-",
       {}},
      // The setup guide needs a workspace on screen.
      {"signed in, no workspace",
       [](SettingsViewTest& t) { t.load("/setup"); },
       false,
       "x",
       "-",
       "-",
       "x",
       "x",
       "on",
       {}},
      {"preparing", [](SettingsViewTest& t) { t.signInTo("acme"); }, false, "on", "-", "-", "x", "on", "on", {}},
      // Pairing again starts over: the browser's page may never load.
      {"approving in the browser", approving, false, "on", "-", "-", "x", "x", "on", {}},
      {"exchanging",
       [&](SettingsViewTest& t) {
         approving(t);
         t.model->handleCallbackURL(t.finishCallback("desktop-pair"));
       },
       false,
       "x",
       "-",
       "-",
       "x",
       "x",
       "x",
       {}},
      // Opened after the pairing failed: the failure shows at once.
      {"failed",
       [&](SettingsViewTest& t) {
         approving(t);
         t.model->authSessionEnded(std::nullopt);
       },
       false, "on", "-", "-", "x", "on", "on", "Pairing didn't complete."},
      {"paired, on its workspace",
       [](SettingsViewTest& t) { t.signInTo("acme"); },
       true,
       "-",
       "x",
       "on",
       "on",
       "on",
       "on",
       {}},
      {"paired, another workspace on screen",
       [](SettingsViewTest& t) { t.signInTo("beta"); },
       true,
       "-",
       "on",
       "on",
       "on",
       "on",
       "on",
       {}},
  };
  for (const auto& c : cases) {
    model = makeModel(kOrigin);
    background.jobs.clear();
    setPaired(false);
    defaults.remove(std::string("BvMacPairingPrompt.v1.") + kOrigin + "/acme");
    c.arrange(*this);
    setPaired(c.paired, c.paired ? std::optional<std::string>("acme") : std::nullopt);
    queue.drain();
    const auto content = makeView()->content();
    EXPECT_STREQ(shown(content.pairThisMac), c.pair) << c.name;
    EXPECT_STREQ(shown(content.switchWorkspace), c.switchWorkspace) << c.name;
    EXPECT_STREQ(shown(content.unpair), c.unpair) << c.name;
    EXPECT_STREQ(shown(content.pause), c.pause) << c.name;
    EXPECT_STREQ(shown(content.keepAwake), c.pause) << c.name;
    EXPECT_STREQ(shown(content.openMacSetupGuide), c.guide) << c.name;
    EXPECT_STREQ(shown(content.signOut), c.signOut) << c.name;
    EXPECT_EQ(content.pairingError, c.error) << c.name;
    // Signed out, not "Not paired".
    const std::string status = std::string(c.name) == "signed out" ? "Signed out" : "Not paired";
    EXPECT_EQ(content.statusText, c.paired ? "Ready" : status) << c.name;
  }
}

// A locked keyring may hold this computer's pairing: the form offers "Unlock…"
// with the reason instead of pairing, and follows the keyring as it opens.
TEST_F(SettingsViewTest, ALockedKeyringIsUnlockedFromTheFormInsteadOfPairing) {
  keyring.set(KeyringState::locked);
  queue.drain();
  signInTo("acme");
  auto view = makeView();
  auto content = view->content();
  EXPECT_STREQ(shown(content.unlockKeyring), "on");
  EXPECT_STREQ(shown(content.pairThisMac), "-");
  EXPECT_EQ(content.unpairFailure, std::string(kKeyringLockedLine));
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::idle());

  view->unlockKeyring();
  EXPECT_EQ(runner->unlocks, 1);
  keyring.set(KeyringState::unlocking);
  queue.drain();
  content = view->content();
  EXPECT_STREQ(shown(content.unlockKeyring), "x");
  EXPECT_EQ(content.unpairFailure, std::string(kKeyringUnlockingLine));
  view->unlockKeyring();  // its prompt is open already
  EXPECT_EQ(runner->unlocks, 1);

  // Unlocked, with this computer's pairing in it.
  keyring.set(KeyringState::available);
  setPaired(true, "acme");
  queue.drain();
  content = view->content();
  EXPECT_STREQ(shown(content.unlockKeyring), "-");
  EXPECT_STREQ(shown(content.unpair), "on");
  EXPECT_EQ(content.unpairFailure, std::nullopt);
}

TEST_F(SettingsViewTest, APairingFailureGoesWithTheNextPhase) {
  signInTo("acme");
  settle();
  auto view = makeView();
  model->authSessionEnded(std::nullopt);
  EXPECT_EQ(view->content().pairingError, "Pairing didn't complete.");
  view->pairThisMac();
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::preparing());
  EXPECT_EQ(view->content().pairingError, std::nullopt);
}

// The browser's page may never load: the form says what it waits for and
// offers Cancel, as the tray does, only while the browser step waits.
TEST_F(SettingsViewTest, WhileTheBrowserStepWaitsTheFormSaysSoAndOffersCancel) {
  signInTo("acme");
  auto view = makeView();
  EXPECT_STREQ(shown(view->content().cancelPairing), "-");  // preparing
  settle();
  ASSERT_EQ(model->pairingPhase.get(), PairingPhase::prompting());
  auto content = view->content();
  EXPECT_STREQ(shown(content.cancelPairing), "on");
  EXPECT_STREQ(shown(content.pairThisMac), "on");
  EXPECT_EQ(content.pairingWaitLine, std::string(kPairingInBrowserLine));
  EXPECT_EQ(content.pairingError, std::nullopt);

  // The user's own Cancel is told, never as a failure.
  view->cancelPairing();
  EXPECT_EQ(browser.made.back().session->cancels, 1);
  content = view->content();
  EXPECT_EQ(content.pairingError, std::nullopt);
  EXPECT_EQ(content.pairingWaitLine, "Browser approval was cancelled.");
  EXPECT_STREQ(shown(content.cancelPairing), "-");
  view->cancelPairing();  // hidden: nothing more
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::failed("Browser approval was cancelled.", true));

  // Nor while the code is exchanged.
  view->pairThisMac();
  settle();
  model->handleCallbackURL(finishCallback("desktop-pair"));
  EXPECT_STREQ(shown(view->content().cancelPairing), "-");
}

TEST_F(SettingsViewTest, AnUnpairingThatCouldNotReachTheServerSaysWhereToRemoveThisComputer) {
  Observable<std::optional<ListedDevice>> listed{queue, std::nullopt};
  model->followDeviceStillListed(listed, [](const std::string&) {});
  model->followSignOut(signOutState);
  defaults.setBool(std::string("BvMacPairingPrompt.v1.") + kOrigin + "/acme", true);
  setPaired(true, "acme");
  signInTo("acme");
  auto view = makeView();
  view->unpair();
  view->confirm();
  ASSERT_EQ(runner->signOuts, 1);
  listed.set(listedDevice("acme", kOrigin));
  signOutState.set(SignOutState::signedOut(false));
  setPaired(false);
  queue.drain();
  const auto content = view->content();
  EXPECT_EQ(model->phase.get().kind, AppPhase::Kind::signedIn);
  EXPECT_STREQ(shown(content.pairThisMac), "on");
  ASSERT_TRUE(content.stillListed.has_value());
  EXPECT_EQ(content.stillListed->line, kStillListedLine);
  // Said once.
  EXPECT_EQ(content.pairingError, std::nullopt);
  EXPECT_EQ(content.unpairFailure, std::nullopt);
  view->openDevicesPage();
  EXPECT_EQ(opened.back(), std::string(kOrigin) + "/w/acme/settings/devices");

  // Revoked at last: the notice goes.
  listed.set(std::nullopt);
  queue.drain();
  EXPECT_EQ(view->content().stillListed, std::nullopt);
}

TEST_F(SettingsViewTest, UnpairingAsksBeforeItDeletesTheKeyAndKeepsTheUserSignedIn) {
  signInTo("acme");
  setPaired(true, "acme");
  auto view = makeView();

  view->unpair();
  ASSERT_TRUE(view->content().confirmation);
  EXPECT_EQ(view->content().confirmation->kind, SettingsConfirmation::Kind::unpair);
  EXPECT_EQ(runner->signOuts, 0);
  view->cancelConfirmation();
  EXPECT_FALSE(view->content().confirmation);
  view->confirm();  // nothing is asked any more
  EXPECT_EQ(runner->signOuts, 0);

  view->unpair();
  view->confirm();
  EXPECT_EQ(runner->signOuts, 1);
  setPaired(false);
  queue.drain();
  const auto content = view->content();
  EXPECT_FALSE(content.confirmation);
  EXPECT_EQ(model->phase.get().kind, AppPhase::Kind::signedIn);
  EXPECT_EQ(shown(content.pairThisMac), std::string("on"));
  EXPECT_EQ(content.statusText, "Not paired");
}

TEST_F(SettingsViewTest, SwitchingWorkspaceUnpairsThenPairsWithTheWorkspaceOnScreen) {
  setPaired(true, "acme");
  signInTo("beta");
  // The question says which workspace is left and which is paired next, by
  // the names the app knows; a workspace with no known name is not named by
  // its slug.
  struct Case {
    const char* name;
    std::map<std::string, std::string> names;
    std::string message;
  };
  const std::string leaves = "Brivanta unpairs this computer from ";
  const std::string deletes = " and deletes its device key and tokens, then asks in the browser to pair it with ";
  const Case cases[] = {
      {"no name known",
       {},
       leaves + "“acme”" + deletes + "the workspace on screen, which this computer hasn’t been paired with before."},
      {"both named",
       {{"acme", "Acme Inc."}, {"beta", "Beta GmbH"}},
       leaves + "“Acme Inc.”" + deletes + "“Beta GmbH”, the workspace on screen."},
      {"only the one left named",
       {{"acme", "Acme Inc."}},
       leaves + "“Acme Inc.”" + deletes +
           "the workspace on screen, which this computer hasn’t been paired with before."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto named = makeView([names = c.names](const std::string& slug) -> std::optional<std::string> {
      if (auto it = names.find(slug); it != names.end()) return it->second;
      return std::nullopt;
    });
    named->switchWorkspace();
    ASSERT_TRUE(named->content().confirmation);
    EXPECT_EQ(named->content().confirmation->kind, SettingsConfirmation::Kind::switchWorkspace);
    EXPECT_EQ(named->content().confirmation->message, c.message);
    EXPECT_EQ(runner->signOuts, 0);
    named->cancelConfirmation();
  }
  auto view = makeView();
  view->switchWorkspace();
  view->switchWorkspace();

  view->confirm();
  EXPECT_EQ(runner->signOuts, 1);
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::idle());  // not before the key is gone
  setPaired(false);
  queue.drain();
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::preparing());
  settle();
  ASSERT_FALSE(browser.made.empty());
  EXPECT_NE(browser.made.back().url.find("beta"), std::string::npos) << browser.made.back().url;
}

TEST_F(SettingsViewTest, ASwitchWhoseUnpairingLeavesSecretsStoredPairsWithNothing) {
  setPaired(true, "acme");
  signInTo("beta");
  auto view = makeView();
  view->switchWorkspace();
  view->confirm();
  settingsRunner.failure.set("Couldn’t delete this computer’s device key and tokens.");
  queue.drain();
  EXPECT_EQ(view->content().unpairFailure, "Couldn’t delete this computer’s device key and tokens.");
  // A second try that fails with the same words ends its switch too.
  EXPECT_TRUE(view->content().switchWorkspace.enabled);
  view->switchWorkspace();
  view->confirm();
  EXPECT_FALSE(view->content().switchWorkspace.enabled);
  settingsRunner.failure.set("Couldn’t delete this computer’s device key and tokens.");
  queue.drain();
  EXPECT_TRUE(view->content().switchWorkspace.enabled);
  // A later unpairing, from elsewhere, starts no pairing.
  setPaired(false);
  queue.drain();
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::idle());
}

TEST_F(SettingsViewTest, PauseAndKeepAwakeActOnlyOnAPairedMac) {
  signInTo("acme");
  auto view = makeView();
  view->setPaused(true);
  view->setKeepAwakeMode(KeepAwakeMode::always);
  EXPECT_EQ(runner->pauses, 0);
  EXPECT_FALSE(model->runnerPaused.get());
  EXPECT_EQ(keepAwake.currentMode.get(), KeepAwakeMode::off);

  setPaired(true, "acme");
  view->setPaused(true);
  view->setKeepAwakeMode(KeepAwakeMode::whileCharging);
  EXPECT_EQ(runner->pauses, 1);
  EXPECT_TRUE(view->content().paused);
  EXPECT_EQ(view->content().keepAwakeMode, KeepAwakeMode::whileCharging);
  view->setPaused(false);
  EXPECT_EQ(runner->resumes, 1);
  EXPECT_FALSE(model->runnerPaused.get());
}

// While a sign-out or unpairing waits, the computer is still paired but
// nothing may speak for it: the switch is off and says why, as after a restart.
TEST_F(SettingsViewTest, WhileASignOutWaitsPauseIsOffAndSaysWhy) {
  model->followSignOut(signOutState);
  signInTo("acme");
  setPaired(true, "acme");
  auto view = makeView();
  EXPECT_STREQ(shown(view->content().pause), "on");
  EXPECT_EQ(view->content().pauseUnavailableReason, std::nullopt);
  for (const auto& waiting : {SignOutState::of(SignOutState::Kind::signingOut),
                              SignOutState::of(SignOutState::Kind::keyringLocked, "Unlock it."),
                              SignOutState::of(SignOutState::Kind::failed, "Sign out again.")}) {
    signOutState.set(waiting);
    queue.drain();
    const auto content = view->content();
    EXPECT_STREQ(shown(content.pause), "x");
    EXPECT_EQ(content.pauseUnavailableReason, AppModel::kPauseWaitsForSignOut);
    view->setPaused(true);
    EXPECT_EQ(runner->pauses, 0);
    EXPECT_FALSE(model->runnerPaused.get());
  }
}

TEST_F(SettingsViewTest, TheFormTellsItsViewOnceForChangesThatComeTogether) {
  auto view = makeView();
  settle();
  int notices = 0;
  auto watching = view->contentChanges().subscribe([&](const auto&) { ++notices; });
  // The content current on subscribing arrives first; only later ones are changes.
  queue.drain();
  notices = 0;
  queue.drain();
  EXPECT_EQ(notices, 0);
  EXPECT_EQ(view->content().keepAwakeStatusLine, std::nullopt);
  keepAwake.line.set("Keeping this computer awake while charging.");
  setPaired(true, "acme");
  queue.drain();
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(view->content().keepAwakeStatusLine, "Keeping this computer awake while charging.");
}

// The switch shows the user's choice, with the reason beside it when the key
// cannot be taken; turned off, it stays off and the reason goes.
TEST_F(SettingsViewTest, TheShortcutSwitchShowsTheChoiceAndWhyTheKeyIsNotHeld) {
  auto view = makeView();
  EXPECT_EQ(view->content().hotKeyTitle, "Global Quick Capture shortcut (Super+Shift+.)");
  quickCapture.grabFailure = "Another application holds Ctrl+Shift+F.";
  view->setHotKeyEnabled(true);
  queue.drain();
  EXPECT_TRUE(view->content().hotKeyOn);
  EXPECT_EQ(view->content().hotKeyProblem, "Another application holds Ctrl+Shift+F.");

  view->setHotKeyEnabled(false);
  queue.drain();
  EXPECT_FALSE(view->content().hotKeyOn);
  EXPECT_EQ(view->content().hotKeyProblem, std::nullopt);

  quickCapture.grabFailure.reset();
  view->setHotKeyEnabled(true);
  queue.drain();
  EXPECT_TRUE(view->content().hotKeyOn);
  EXPECT_EQ(view->content().hotKeyProblem, std::nullopt);
  view->openQuickCapture();
  EXPECT_EQ(quickCapture.shows, 1);
}

// The row follows what the desktop did with the shortcut: the key it
// assigned in the title, no key where it assigned none; where the app could not bind it, the reason and a
// shortcut of the desktop's own running the command; where no global
// shortcut can work, no switch, whatever the stored choice.
TEST_F(SettingsViewTest, TheShortcutRowSaysWhatTheDesktopDidAndOffersTheCommand) {
  using Phase = HotKeyStatus::Phase;
  auto view = makeView();
  struct Case {
    bool enabled;
    HotKeyStatus status;
    std::optional<std::string> problem;
    std::string title;
    bool switchShown;
    std::optional<std::string> shownProblem;
    bool command;
  };
  const std::string label = "Global Quick Capture shortcut (Super+Shift+.)";
  const std::string none = "This desktop offers no global shortcuts to applications.";
  const Case cases[] = {
      {true,
       {Phase::held, "Ctrl+Alt+Q"},
       std::nullopt,
       "Global Quick Capture shortcut (Ctrl+Alt+Q)",
       true,
       std::nullopt,
       false},
      {true, {Phase::waiting, "Super+Shift+."}, "Waiting…", label, true, "Waiting…", false},
      {true, {Phase::notHeld, "Super+Shift+."}, "Refused.", label, true, "Refused.", true},
      {false, {Phase::off, "Super+Shift+."}, std::nullopt, label, true, std::nullopt, false},
      {true, {Phase::unsupported, "Super+Shift+."}, none, label, false, none, true},
      {false, {Phase::unsupported, "Super+Shift+."}, none, label, false, none, true},
      // Where the desktop binds it, a key is named only once it assigned one.
      {true, {Phase::notHeld, ""}, "No key yet.", "Global Quick Capture shortcut", true, "No key yet.", true},
      {true, {Phase::unsupported, ""}, none, "Global Quick Capture shortcut", false, none, true},
  };
  for (const auto& c : cases) {
    view->setHotKeyEnabled(c.enabled);
    quickCapture.status.set(c.status);
    quickCapture.problem.set(c.problem);
    queue.drain();
    const auto content = view->content();
    SCOPED_TRACE(static_cast<int>(c.status.phase));
    EXPECT_EQ(content.hotKeyTitle, c.title);
    EXPECT_EQ(content.hotKeySwitch.visible, c.switchShown);
    EXPECT_EQ(content.hotKeyOn, c.enabled && c.switchShown);
    EXPECT_EQ(content.hotKeyProblem, c.shownProblem);
    EXPECT_EQ(content.hotKeyCommand,
              c.command ? std::optional<std::string>("brivanta --action=quick-capture") : std::nullopt);
  }
}

TEST_F(SettingsViewTest, StartAtLoginShowsTheEntryThatIsReallyThereAndWhyAChangeFailed) {
  loginItem->enabled = true;
  auto view = makeView();
  EXPECT_FALSE(view->content().startAtLoginSwitch.enabled);  // still reading
  settle();
  EXPECT_TRUE(view->content().startAtLogin);
  EXPECT_TRUE(view->content().startAtLoginSwitch.enabled);

  loginItem->failure = "Permission denied: ~/.config/autostart";
  view->setStartAtLogin(false);
  EXPECT_FALSE(view->content().startAtLoginSwitch.enabled);
  view->setStartAtLogin(false);  // a second change waits for the first
  settle();
  EXPECT_EQ(loginItem->changes, 1);
  EXPECT_TRUE(view->content().startAtLogin);
  EXPECT_EQ(view->content().startAtLoginError, "Permission denied: ~/.config/autostart");

  loginItem->failure.reset();
  view->setStartAtLogin(false);
  settle();
  EXPECT_FALSE(view->content().startAtLogin);
  EXPECT_EQ(view->content().startAtLoginError, std::nullopt);
}

TEST_F(SettingsViewTest, OwnerConfirmationCanBeRequiredOnlyWhereItWorks) {
  struct Case {
    const char* name;
    std::optional<std::string> unavailable;
    bool stored;
    const char* control;
    bool afterTurningOn;
    bool afterTurningOff;
  };
  const Case cases[] = {
      {"available", std::nullopt, false, "on", true, false},
      {"no polkit", "no polkit", false, "x", false, false},
      // Left on it would refuse every save, so it may still be turned off.
      {"no polkit, left on", "no polkit", true, "on", true, false},
  };
  for (const auto& c : cases) {
    owner->reason = c.unavailable;
    setRequiresOwnerConfirmation(defaults, c.stored);
    auto view = makeView();
    EXPECT_STREQ(shown(view->content().requireDeviceAuthSwitch), "x") << c.name << ": while checking";
    settle();
    EXPECT_STREQ(shown(view->content().requireDeviceAuthSwitch), c.control) << c.name;
    EXPECT_EQ(view->content().requireDeviceAuthUnavailable, c.unavailable) << c.name;
    EXPECT_EQ(view->content().requireDeviceAuth, c.stored) << c.name;
    view->setRequireDeviceAuth(true);
    EXPECT_EQ(requiresOwnerConfirmation(defaults), c.afterTurningOn) << c.name;
    view->setRequireDeviceAuth(false);
    EXPECT_EQ(requiresOwnerConfirmation(defaults), c.afterTurningOff) << c.name;
  }
}

TEST_F(SettingsViewTest, ThePickersFollowTheThemeStoreAndAskTheWorkspaceToChange) {
  themeStore.setDesktopPrefersDark(true);
  signInTo("acme");
  auto view = makeView();
  auto content = view->content();
  EXPECT_EQ(content.theme, ThemePaletteID::defaultPalette);
  EXPECT_EQ(content.mode, ThemeModePreference::system);
  ASSERT_EQ(content.themes.size(), 5u);
  EXPECT_EQ(content.themes[0].name, "Brivanta");
  EXPECT_EQ(content.themes[4].name, "Graphite");
  // Without a stored appearance the dots follow the window's scheme.
  EXPECT_EQ(content.themes[1].dotHex, ThemePalettes::colors(ThemePaletteID::glacier, true).accent);
  themeStore.setDesktopPrefersDark(false);
  EXPECT_EQ(view->content().themes[1].dotHex, ThemePalettes::colors(ThemePaletteID::glacier, false).accent);

  view->chooseTheme(ThemePaletteID::grove);
  ASSERT_FALSE(webView->scripts.empty());
  EXPECT_EQ(webView->scripts.back(), "window.brivantaAppearance?.setPalette('grove')");
  EXPECT_EQ(view->content().theme, ThemePaletteID::defaultPalette);  // until the page answers

  view->chooseMode(ThemeModePreference::dark);
  EXPECT_EQ(webView->scripts.back(), "window.brivantaAppearance?.setMode('dark')");
  ASSERT_EQ(theme.savedModes.size(), 1u);
  EXPECT_EQ(theme.savedModes[0], ThemeModePreference::dark);
  EXPECT_TRUE(view->content().themePicker.enabled);
  EXPECT_EQ(view->content().themeUnavailable, std::nullopt);
}

// Signed out, no page answers a theme choice: the picker takes none and
// says why, instead of doing nothing; the mode is still kept.
TEST_F(SettingsViewTest, SignedOutTheThemePickerSaysWhyItTakesNoChoice) {
  reachWelcome();
  auto view = makeView();
  EXPECT_FALSE(view->content().themePicker.enabled);
  EXPECT_EQ(view->content().themeUnavailable, "Your workspace sets the theme. Sign in to choose it.");
  const auto scripts = webView->scripts.size();
  view->chooseTheme(ThemePaletteID::grove);
  EXPECT_EQ(webView->scripts.size(), scripts);
  view->chooseMode(ThemeModePreference::dark);
  ASSERT_EQ(theme.savedModes.size(), 1u);

  signInTo("acme");
  EXPECT_TRUE(view->content().themePicker.enabled);
  EXPECT_EQ(view->content().themeUnavailable, std::nullopt);
  view->chooseTheme(ThemePaletteID::grove);
  EXPECT_EQ(webView->scripts.back(), "window.brivantaAppearance?.setPalette('grove')");
}

TEST_F(SettingsViewTest, TheLastSectionOpensTheBrowserAndSignsOut) {
  signInTo("acme");
  auto view = makeView();
  view->openInBrowser();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], page("/w/acme"));
  EXPECT_EQ(view->content().serverOrigin, kOrigin);
  view->signOut();
  EXPECT_EQ(model->phase.get(), AppPhase::welcome());
  view->openInBrowser();
  EXPECT_EQ(opened.size(), 2u);
}

// A sign-out that waits (the keyring locked, or its secrets not deleted):
// its sentence and, beside it, the ways on; "Sign out" is not offered a
// second time at the bottom of the form.
TEST_F(SettingsViewTest, ASignOutThatWaitsOffersItsButtonsBesideItsSentence) {
  model->followSignOut(signOutState);
  keyring.set(KeyringState::locked);
  setPaired(true, "acme");
  signInTo("acme");
  auto view = makeView();
  view->signOut();
  const int signOuts = runner->signOuts;
  const std::string locked = "Signing out waits for your keyring.";
  signOutState.set(SignOutState::of(SignOutState::Kind::keyringLocked, locked));
  queue.drain();
  auto content = view->content();
  EXPECT_EQ(content.unpairFailure, locked);
  EXPECT_STREQ(shown(content.unlockKeyring), "on");
  EXPECT_STREQ(shown(content.retrySignOut), "on");
  EXPECT_EQ(content.retrySignOutTitle, "Sign out");
  EXPECT_FALSE(content.signOut.visible);
  view->retrySignOut();
  EXPECT_GT(runner->signOuts, signOuts);

  // Secrets that could not be deleted: the one way on is trying again.
  signOutState.set(SignOutState::of(SignOutState::Kind::failed, "Couldn’t delete this computer’s device key."));
  queue.drain();
  content = view->content();
  EXPECT_STREQ(shown(content.unlockKeyring), "-");
  EXPECT_STREQ(shown(content.retrySignOut), "on");
  EXPECT_EQ(content.retrySignOutTitle, "Sign out");

  signOutState.set(SignOutState::signedOut(true));
  queue.drain();
  EXPECT_STREQ(shown(view->content().retrySignOut), "-");
}

}  // namespace
}  // namespace bv::test
