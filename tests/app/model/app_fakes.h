/*
 * Test doubles for the app model's collaborators: a runner that also completes pairing, a window,
 * the application shell, a theme store, a web view and a browser that makes authentication
 * sessions. Each fake records what it was asked in public fields and answers from fields the test
 * sets beforehand. A test therefore arranges state, drives the model, then reads the counts and
 * call lists. The two stream operators let gtest print AppPhase and PairingPhase values when an
 * expectation fails.
 */
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "api/identity/pairing_starter.h"
#include "app/model/app/app_phase.h"
#include "app/model/app/application_shell.h"
#include "app/model/app/shell_theme.h"
#include "app/model/app/web_authentication_session.h"
#include "app/model/web/workspace_web_view.h"
#include "core/concurrency/cancelled.h"
#include "runner/device_revoker.h"
#include "runner/runner_controlling.h"
#include "support/manual_background_work.h"

namespace bv {

inline std::ostream& operator<<(std::ostream& out, const AppPhase& phase) {
  // The names are indexed by the enum's integer value, so they must stay in the order of
  // AppPhase::Kind's enumerators.
  static constexpr const char* kNames[] = {"welcome", "failed", "starting", "finishingSignIn", "signedIn"};
  out << kNames[static_cast<int>(phase.kind)];
  if (phase.notice) out << "(notice: \"" << *phase.notice << "\")";
  if (!phase.message.empty()) out << "(\"" << phase.message << "\")";
  return out;
}

inline std::ostream& operator<<(std::ostream& out, const PairingPhase& phase) {
  static constexpr const char* kNames[] = {"idle", "preparing", "prompting", "exchanging", "paired", "failed"};
  out << kNames[static_cast<int>(phase.kind)];
  if (phase.kind == PairingPhase::Kind::failed) {
    // Only a failed pairing prints its message and whether a key was created; the other kinds
    // print their name alone.
    out << "(\"" << phase.message << "\", keyCreated: " << (phase.keyCreated ? "true" : "false") << ")";
  }
  return out;
}

namespace test {

// The runner controller as the app model sees it: runner and pairing starter.
class FakeRunnerController final : public RunnerControlling, public PairingStarter {
 public:
  struct PairingCall {
    std::string code;
    std::string state;
    std::string verifier;
  };

  bool paired = false;
  int pauses = 0;
  int resumes = 0;
  int signOuts = 0;
  std::string thumbprint = "jkt-thumbprint";
  // When set, deviceKeyThumbprint throws this after counting the call, noting the thread and
  // running onThumbprint, so a failing call is still recorded.
  std::exception_ptr thumbprintFailure;
  // Runs first in every thumbprint call, on the caller's thread.
  std::function<void()> onThumbprint;
  int thumbprintCalls = 0;
  // The thread of the latest thumbprint call, which lets a test see where the model read the
  // thumbprint.
  std::thread::id thumbprintThread;
  std::exception_ptr pairingFailure;
  std::vector<PairingCall> pairingCalls;

  bool isPaired() const override { return paired; }
  void pause() override { ++pauses; }
  void resume() override { ++resumes; }
  void signOut() override {
    ++signOuts;
    // Signing out also unpairs, since isPaired reads this same flag.
    paired = false;
  }
  int unlocks = 0;
  void unlockKeyring() override { ++unlocks; }
  std::string deviceKeyThumbprint() override {
    ++thumbprintCalls;
    thumbprintThread = std::this_thread::get_id();
    if (onThumbprint) onThumbprint();
    if (thumbprintFailure) std::rethrow_exception(thumbprintFailure);
    return thumbprint;
  }
  void completePairing(const std::string& code, const std::string& state, const std::string& verifier,
                       std::stop_token) override {
    // The call is recorded before any failure is rethrown, and the runner becomes paired only when
    // no failure is set.
    pairingCalls.push_back({code, state, verifier});
    if (pairingFailure) std::rethrow_exception(pairingFailure);
    paired = true;
  }
};

class FakeWindow final : public ShellWindow {
 public:
  int presents = 0;
  int hides = 0;
  void present() override { ++presents; }
  void hide() override { ++hides; }
};

class FakeApplication final : public ApplicationShell {
 public:
  std::vector<ActivationPolicy> policies;
  int activations = 0;
  int badgeClears = 0;
  int settingsShown = 0;
  // std::less<> makes the map transparent, so windowWithIdentifier can look up a string_view
  // without building a std::string. An unknown identifier gives nullptr.
  std::map<std::string, std::shared_ptr<ShellWindow>, std::less<>> windows;

  void setActivationPolicy(ActivationPolicy policy) override { policies.push_back(policy); }
  std::shared_ptr<ShellWindow> windowWithIdentifier(std::string_view identifier) override {
    const auto found = windows.find(identifier);
    return found == windows.end() ? nullptr : found->second;
  }
  void activate() override { ++activations; }
  void clearBadge() override { ++badgeClears; }
  void showSettingsWindow() override { ++settingsShown; }
};

class FakeThemeStore final : public ShellThemeStore {
 public:
  bool appearance = false;
  ThemePaletteID palette = ThemePaletteID::defaultPalette;
  ThemeModePreference mode = ThemeModePreference::system;
  std::vector<ShellWindow*> appliedTo;
  std::vector<ThemeModePreference> savedModes;

  bool hasAppearance() const override { return appearance; }
  ThemePaletteID currentPalette() const override { return palette; }
  ThemeModePreference effectiveModePreference() const override { return mode; }
  void applyAppearance(ShellWindow& window) override { appliedTo.push_back(&window); }
  void saveModePreference(ThemeModePreference mode) override { savedModes.push_back(mode); }
};

class FakeWebView final : public WorkspaceWebView {
 public:
  std::optional<std::string> currentURL;
  std::vector<WebRequest> loads;
  std::vector<std::string> scripts;
  int dataRemovals = 0;
  // Loads (their addresses) and removals ("removal"), in the order asked.
  std::vector<std::string> work;
  std::shared_ptr<ShellWindow> hostWindow;

  std::optional<std::string> url() const override { return currentURL; }
  void load(const WebRequest& request) override {
    loads.push_back(request);
    work.push_back(request.url);
  }
  void evaluateScript(const std::string& script) override { scripts.push_back(script); }
  // Removals end at once, emptying the store, unless held: they then wait
  // in `heldRemovals` for the test to end them.
  bool holdRemovals = false;
  std::vector<RemovalDone> heldRemovals;
  void removeAllWebsiteData(RemovalDone done) override {
    ++dataRemovals;
    work.emplace_back("removal");
    if (holdRemovals) {
      heldRemovals.push_back(std::move(done));
    } else {
      // The done callback runs synchronously with no error, so the caller's continuation runs
      // before removeAllWebsiteData returns.
      done(std::nullopt);
    }
  }
  std::shared_ptr<ShellWindow> window() const override { return hostWindow; }
};

class FakeAuthSession final : public WebAuthenticationSession {
 public:
  explicit FakeAuthSession(bool startSucceeds) : startSucceeds_(startSucceeds) {}
  int starts = 0;
  int cancels = 0;
  // Each session answers with the startSucceeds value the browser held when the session was made.
  // Changing the browser's flag later leaves earlier sessions as they were.
  bool start() override {
    ++starts;
    return startSucceeds_;
  }
  void cancel() override { ++cancels; }

 private:
  bool startSucceeds_;
};

// Opens nothing: it keeps each session with its address and completion.
class FakeBrowser final : public WebAuthenticationSessionFactory {
 public:
  struct Made {
    std::string url;
    std::string callbackScheme;
    Completion completion;
    std::shared_ptr<FakeAuthSession> session;
  };

  bool startSucceeds = true;
  std::vector<Made> made;

  std::shared_ptr<WebAuthenticationSession> make(const std::string& url, const std::string& callbackScheme,
                                                 Completion completion) override {
    auto session = std::make_shared<FakeAuthSession>(startSucceeds);
    // The completion is stored, not called, so a test decides when and how the authentication
    // session finishes by calling it itself.
    made.push_back({url, callbackScheme, std::move(completion), session});
    return session;
  }
};

// A device of this computer that the workspace `slug` of `origin` still
// lists, for what follows the runner's.
inline ListedDevice listedDevice(std::string slug, std::string origin,
                                 ListedBecause because = ListedBecause::serverAway) {
  // Every listed device gets the fixed id revoke-1; the reason defaults to serverAway.
  return ListedDevice{"revoke-1", std::move(slug), std::move(origin), because};
}

}  // namespace test
}  // namespace bv
