#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/model/app/app_model.h"
#include "app/model/app/capture_inbox.h"
#include "app/model/app/pairing_row.h"
#include "app/model/app_fakes.h"
#include "core/net/url_parts.h"
#include "core/settings/defaults.h"
#include "support/fake_clock.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

namespace bv {

inline std::ostream& operator<<(std::ostream& out, const PairingRow& row) {
  return out << "{visible: " << row.visible << ", offer: " << static_cast<int>(row.offer)
             << ", enabled: " << row.enabled << ", line: " << row.statusLine << ", title: " << row.title
             << ", failure: " << row.failure.value_or("none") << "}";
}

}  // namespace bv

namespace bv::test {

// The rows the pairing row shows: "Pair this computer…", or "Unlock…" for the keyring.
inline PairingRow pairOffer(bool enabled, std::optional<std::string> failure = std::nullopt) {
  return {true,
          PairingRow::Offer::pair,
          enabled,
          std::string(kNotPairedLine),
          std::string(kPairThisMacTitle),
          std::string(kPairThisMacLabel),
          std::move(failure),
          PairingRow::Offer::retrySignOut,
          {}};
}

// "Pair this computer…" after the user cancelled the browser step: said, not as a failure.
inline PairingRow cancelledOffer() {
  PairingRow row = pairOffer(true, std::string(kApprovalCancelledLine));
  row.failureIsOwnCancel = true;
  return row;
}

inline PairingRow unlockOffer(bool enabled, std::string_view line) {
  return {true,
          PairingRow::Offer::unlockKeyring,
          enabled,
          std::string(line),
          std::string(kUnlockKeyringTitle),
          std::string(kUnlockKeyringLabel),
          std::nullopt,
          PairingRow::Offer::retrySignOut,
          {}};
}

inline constexpr const char* kOrigin = "https://brivanta.example";

// An app model over fakes, with its web view and main window in place.
class AppModelTest : public ::testing::Test {
 public:
  AppModelTest() { model = makeModel(kOrigin); }

  std::shared_ptr<AppModel> makeModel(const std::string& origin) {
    auto made = makeBareModel(origin);
    made->setWebView(webView);
    made->setMainWindow(window);
    made->followKeyring(keyring);
    return made;
  }

  // A model as the app makes it at a start: no web view or window yet, and
  // nothing of the runner followed.
  std::shared_ptr<AppModel> makeBareModel(const std::string& origin) {
    return AppModel::create(ShellConfig{origin}, defaults, runner, captureInbox, runner,
                            AppModel::Environment{.queue = queue,
                                                  .application = application,
                                                  .themeStore = theme,
                                                  .browser = browser,
                                                  .background = *work,
                                                  .clock = clock,
                                                  .pairingErrorText = pairingErrorText,
                                                  .transport = transport,
                                                  .serverAnswers = serverAnswers});
  }

  static std::string page(const std::string& path) { return std::string(kOrigin) + path; }

  // The web view answers `path` with `status` and finishes loading it.
  void load(const std::string& path, std::int64_t status = 200) {
    webView->currentURL = page(path);
    model->mainFrameResponse(page(path), status);
    model->didFinishMainFrame(page(path));
  }

  // Signed in on a workspace page; any pairing it starts is left preparing.
  void signInTo(const std::string& slug) { load("/w/" + slug); }

  void reachWelcome() { load("/app"); }

  // Runs main-thread work, then the background work it started, then the
  // main-thread work that brought back, until nothing is left.
  void settle() {
    queue.drain();
    while (!background.jobs.empty()) {
      background.runAll();
      queue.drain();
    }
  }

  // The value of a query item of the last browser session's address.
  std::string sessionQueryItem(const std::string& name) const {
    const auto parts = splitURL(browser.made.back().url);
    const auto items = queryItems(parts->query.value_or(""));
    for (const auto& item : *items) {
      if (item.name == name) return item.value.value_or("");
    }
    return {};
  }

  std::string finishCallback(const std::string& host, const std::string& code = "the-code") const {
    return "com.brivanta.mac://" + host + "/finish?code=" + code + "&state=" + sessionQueryItem("state");
  }

  bool promptKey(const std::string& slug) const {
    return defaults.boolean(std::string("BvMacPairingPrompt.v1.") + kOrigin + "/" + slug).value_or(false);
  }
  bool guideKey(const std::string& slug) const {
    return defaults.boolean(std::string("BvMacSetupGuide.v1.") + kOrigin + "/" + slug).value_or(false);
  }

  TempDir dir;
  ManualMainQueue queue;
  Defaults defaults{dir.path() / "defaults.json"};
  FakeClock clock;
  FakeApplication application;
  FakeThemeStore theme;
  FakeBrowser browser;
  ManualBackgroundWork background;
  // What models made from now on run their background work on.
  BackgroundWork* work = &background;
  PairingErrorText pairingErrorText = defaultPairingErrorText;
  // What models made from now on ask for the pairing page; none: not asked.
  std::shared_ptr<HTTPTransport> transport;
  // Where models made from now on note the server's answers; none: nowhere.
  std::shared_ptr<ServerAnswers> serverAnswers;
  // The runs waiting for evidence; none given: nothing is ever loaded.
  std::shared_ptr<CaptureInbox> captureInbox;
  std::shared_ptr<FakeRunnerController> runner = std::make_shared<FakeRunnerController>();
  // The runner's keyring state, which the models follow.
  Observable<KeyringState> keyring{queue, KeyringState::available};
  // The runner's sign-out state, which a model follows when told to.
  Observable<SignOutState> signOutState{queue, SignOutState{}};
  std::shared_ptr<FakeWebView> webView = std::make_shared<FakeWebView>();
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  std::shared_ptr<AppModel> model;
};

}  // namespace bv::test
