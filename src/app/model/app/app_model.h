#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/client/http_transport.h"
#include "api/client/server_answers.h"
#include "api/client/server_return_wait.h"
#include "api/identity/callback_validator.h"
#include "api/identity/pairing_starter.h"
#include "app/model/app/app_phase.h"
#include "app/model/app/application_shell.h"
#include "app/model/app/capture_inbox.h"
#include "app/model/app/handoff_advertiser.h"
#include "app/model/app/main_window_delegate.h"
#include "app/model/app/pairing_error_text.h"
#include "app/model/app/pairing_row.h"
#include "app/model/app/shell_config.h"
#include "app/model/app/shell_theme.h"
#include "app/model/app/web_authentication_session.h"
#include "app/model/web/navigation_policy.h"
#include "app/model/web/workspace_web_view.h"
#include "core/concurrency/background_work.h"
#include "core/concurrency/clock.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/subscription.h"
#include "core/net/url_parts.h"
#include "core/settings/defaults.h"
#include "core/time/date.h"
#include "runner/device_revoker.h"
#include "runner/runner_controlling.h"
#include "runner/runner_status.h"

namespace bv {

// The app's session state: which phase the main window shows, how far the
// pairing of this computer has come, which workspace the web view shows.
// It owns the two browser flows (sign-in and pairing), one at a time, and
// reads the web view's main-frame loads. Main thread only: every operation
// is called there, and work elsewhere comes back through the main queue.
class AppModel : public std::enable_shared_from_this<AppModel> {
 public:
  using Phase = AppPhase;

  // The welcome notice after a sign-in that did not finish.
  static constexpr const char* kSignInIncomplete = "Sign-in didn't complete. Try again.";
  // With a workspace's setup key: the pairing prompt was shown for it.
  static constexpr const char* kPairingPromptPrefix = "BvMacPairingPrompt.v1.";
  // A sign-out was asked for and waits for the runner to delete this
  // computer's secrets; the next start finishes it.
  static constexpr const char* kSignOutPendingKey = "BvSignOutPending.v1";
  // A sign-out emptied the web view's website data, or has yet to: set until
  // the view says the store is empty, so that a quit before the view exists
  // (or a view that could not be made) leaves the removal for the next start,
  // where it comes before the first page.
  static constexpr const char* kWebsiteDataRemovalKey = "BvWebsiteDataRemovalPending.v1";
  // The page the web view opens at the next start.
  static constexpr const char* kLastWorkspaceKey = "BvLastWorkspaceURL.v1";
  // While pairing waits for its page, the approval of a page it replaced came.
  static constexpr const char* kEarlierPairingPageApproved =
      "That approval was for an earlier pairing page. Approve this computer on the page that opened last.";
  // Beside "Pause this computer" while a sign-out or unpairing waits.
  static constexpr const char* kPauseWaitsForSignOut =
      "This computer is signing out, so it can’t be paused or resumed.";
  // The platform services the model drives; each outlives the model.
  struct Environment {
    MainQueue& queue;
    ApplicationShell& application;
    ShellThemeStore& themeStore;
    WebAuthenticationSessionFactory& browser;
    BackgroundWork& background;
    Clock& clock;
    PairingErrorText pairingErrorText = defaultPairingErrorText;
    // Asks for the pairing page before the browser opens it, so that a
    // server that does not answer is said here; none: not asked.
    std::shared_ptr<HTTPTransport> transport = {};
    // Whether the server answers the app: the pages' answers are noted in
    // it, and while the main window says the server can't be reached, its
    // return loads the page again. None: the window waits for "Try again".
    std::shared_ptr<ServerAnswers> serverAnswers = {};
  };
  // While the main window says the server can't be reached, the server is
  // asked again after this wait (with the transport), doubled after each
  // try up to the last.
  static constexpr double kFirstPageProbeSeconds = 5;
  static constexpr double kLastPageProbeSeconds = 60;

  static std::shared_ptr<AppModel> create(ShellConfig config, Defaults& setupDefaults,
                                          std::shared_ptr<RunnerControlling> runner,
                                          std::shared_ptr<CaptureInbox> captureInbox,
                                          std::shared_ptr<PairingStarter> pairingStarter, Environment environment);

  AppModel(const AppModel&) = delete;
  AppModel& operator=(const AppModel&) = delete;

  // Published state. The model writes all of it, but `runnerPaused` (the
  // views that pause or resume the runner, and the runner's own status once
  // followed) and `loadProgress` (the web view).
  Observable<Phase> phase;
  Observable<PairingPhase> pairingPhase;
  Observable<std::optional<std::string>> workspaceSlug;
  Observable<bool> showMacSetup;
  Observable<bool> runnerPaused;
  Observable<bool> awaitingBrowser;
  Observable<double> loadProgress;
  Observable<std::int64_t> signInStep;
  // The runner's: whether a locked keyring keeps this computer's saved
  // pairing out of reach. While it does, no pairing starts: the user is
  // offered to unlock it (unlockKeyring) instead.
  Observable<KeyringState> keyring;
  // The saved session, which the keyring holds, is not read yet (its unlock
  // prompt may be open), or a workspace page has answered and waits for it.
  Observable<bool> awaitingKeyring;
  // The runner's sign-out (or unpairing), mirrored; the app stays signed in
  // until it has deleted this computer's secrets.
  Observable<SignOutState> signOutState;
  // Whether this computer is paired, as the runner controller says; false
  // until followed (followPaired).
  Observable<bool> paired;
  // The device of this computer a workspace still lists, its revoke
  // waiting for the server, the keyring or the user, as the runner says;
  // none until followed.
  Observable<std::optional<ListedDevice>> deviceStillListed;
  // The workspace ended this computer's session (the runner says it is no
  // longer paired): said where pairing is offered; false until followed
  // (followRunnerStatus).
  Observable<bool> sessionEnded;
  // What the pairing row offers now, kept current from the states above:
  // the one value the main window's bar, the tray panel and its menu, and
  // the settings show.
  Observable<PairingRow> pairingRow;

  // The slug of the workspace this computer is paired with; the application
  // sets it to read the runner controller's.
  std::function<std::optional<std::string>()> pairedWorkspaceSlugProvider;

  const ShellConfig& config() const { return config_; }
  const NavigationPolicy& policy() const { return policy_; }
  CallbackValidator& validator() { return validator_; }
  RunnerControlling& runner() { return *runner_; }
  CaptureInbox& captureInbox() { return *captureInbox_; }
  PairingStarter& pairingStarter() { return *pairingStarter_; }
  ShellThemeStore& themeStore() { return themeStore_; }
  MainWindowDelegate& windowDelegate() { return windowDelegate_; }
  const HandoffAdvertiser& handoff() const { return handoff_; }

  // Both are held weakly: the views own them. The web view comes after the
  // first frame; what was asked of it before then is done when it is set.
  void setWebView(std::weak_ptr<WorkspaceWebView> webView);
  std::shared_ptr<WorkspaceWebView> webView() const { return webView_.lock(); }
  void setMainWindow(std::weak_ptr<ShellWindow> window) { mainWindow_ = std::move(window); }
  std::shared_ptr<ShellWindow> mainWindow() const { return mainWindow_.lock(); }

  // A page load in the web view; one asked before the view exists waits for
  // it, in order with the removals of website data.
  void loadInWebView(const WebRequest& request);

  // --- Window ---
  void showMainWindow();
  // The page to open in the user's browser: the web view's, when it is on
  // the server's origin, else the app page.
  std::string browserURL() const;

  // --- Browser sign-in ---
  void beginBrowserSignIn();
  void cancelBrowserSignIn();
  // A callback of the app's URL scheme, from the browser session or from the
  // application's open-address event.
  void handleCallbackURL(std::string_view url);
  // The browser session ended without a callback address.
  void authSessionEnded(std::optional<WebAuthenticationEnd> end);
  void retry();

  // --- Web view events ---
  std::string initialWebURL();
  void loadInitialWebPageIfNeeded(const std::shared_ptr<WorkspaceWebView>& webView, const std::string& url);
  // `status` is 0 for an answer that was not HTTP.
  void mainFrameResponse(std::string_view url, std::int64_t status);
  void didFinishMainFrame(std::string_view url);
  void didChangeLocation(std::string_view url);
  // The web view's estimated progress; published only while the first page
  // or the sign-in loads, and only in steps of 0.01 or more (0 and 1 always).
  void webViewProgressChanged(double progress);
  void sessionDidExpire();
  void navigationFailed(NavigationErrorKind error);
  void webContentProcessDidTerminate(WorkspaceWebView& webView);
  // The saved theme on the window, else the main window, else the web view's.
  void applyPersistedShellAppearance(const std::shared_ptr<ShellWindow>& window);

  // --- Pairing and workspace session ---
  std::optional<std::string> currentWorkspaceSlug() const;
  void startPairing(const std::string& workspace);
  void pairCurrentWorkspace();
  void cancelPairingApproval();
  void openMacSetup();
  void completeMacSetup();
  // Signs out of the app. It looks done only once the runner has deleted
  // this computer's secrets: until then the app stays signed in and
  // `signOutState` says why; a locked keyring, once unlocked, finishes it.
  void signOut();
  // The page said its session ended: signs out, unless the app is signed
  // out already or a sign-out waits (a page still loaded says it again).
  void pageSignedOut();
  // "Sign out" (or "Unpair") again after one that could not delete the
  // secrets: the request that was made.
  void retrySignOut();
  // Whether a sign-out of the app (not only an unpairing) waits.
  bool signOutPending() const;
  // Pausing and resuming speak for this computer: they are offered only
  // while it is paired and no sign-out (or unpairing) of it waits. Why not,
  // for the second: every control that offers them asks here, live and
  // after a restart alike.
  std::optional<std::string> pauseUnavailableReason() const;

  // --- Pages ---
  void openWebURL(const std::string& url);
  // `path` begins with "/": a page of the paired (else the current) workspace.
  void openWorkspacePath(std::string_view path);
  void openWorkspaceQuery(std::string_view subpath, const std::vector<QueryItem>& queryItems);
  // False when the address is no deep link. A link to a page that comes
  // before the session is ready (the app started by it, or signed out)
  // shows the window and is followed once the session is ready.
  bool openDeepLink(std::string_view url);

  // The runner's status decides `runnerPaused`: a runner that unpairs,
  // signs out or starts for a new pairing is no longer paused.
  void followRunnerStatus(Observable<RunnerStatus>& status);
  // Whether the runner has read the saved session yet. Until it has, a
  // workspace page that finished loading waits before the app is signed in
  // (the window still shows the workspace loading): whether this computer
  // is paired decides what shows next.
  void followRunnerSession(Observable<bool>& restored);
  // The runner's keyring state, mirrored in `keyring`.
  void followKeyring(Observable<KeyringState>& state);
  // The runner's sign-out state, mirrored in `signOutState`. Without it a
  // sign-out looks done at once. A sign-out the last launch left waiting
  // goes on.
  void followSignOut(Observable<SignOutState>& state);
  // The runner controller's pairing, mirrored in `paired`.
  void followPaired(Observable<bool>& paired);
  // The runner's device still listed, mirrored in `deviceStillListed`, and
  // what forgets it when the user dismisses its notice (by its slot).
  void followDeviceStillListed(Observable<std::optional<ListedDevice>>& device,
                               std::function<void(const std::string& slot)> dismiss);
  // The Devices page of the workspace that still lists this computer, on
  // that device's own server, for the browser; none while none does.
  std::optional<std::string> devicesPageURL() const;
  // The user is done with the still-listed notice: the device stays listed
  // on its workspace, and what was kept to revoke it goes.
  void dismissStillListed();
  // While the keyring is locked: asks the runner to read the saved session
  // again, which asks the user to unlock the keyring.
  void unlockKeyring();

  // --- Theme ---
  void setThemePalette(ThemePaletteID palette);
  void setThemeMode(ThemeModePreference mode);
  // Signing out wipes the page's storage, where the workspace keeps its
  // theme, so the next page reports its defaults. True when this page's
  // report is such a one: the page is handed the saved theme instead, and
  // the report must not be saved.
  bool handSavedAppearanceToPage();

 private:
  enum class AuthFlow { webSession, pairing };
  struct MainFrameResponse {
    std::string url;  // without fragment
    std::int64_t status = 0;
  };

  AppModel(ShellConfig config, NavigationPolicy policy, Defaults& setupDefaults,
           std::shared_ptr<RunnerControlling> runner, std::shared_ptr<CaptureInbox> captureInbox,
           std::shared_ptr<PairingStarter> pairingStarter, Environment environment);

  // Sign-in.
  bool startAuthSession(const std::string& url);
  void authSessionCompleted(std::optional<std::string> callbackURL, std::optional<WebAuthenticationEnd> end);
  void authFailed(const std::string& message);
  void clearFlow();
  void finishWebSession(const std::string& code);

  // Web view.
  bool isRestorableWorkspaceURL(std::string_view url) const;
  void rememberWorkspaceURL(std::string_view url);
  bool fallBackFromSavedWorkspace();
  // Every kind of website data, remembered in the settings until done;
  // waits for the web view as loads do.
  void removeAllWebsiteData();
  void startWebsiteDataRemoval(WorkspaceWebView& view);
  // The server is back: a page that could not reach it loads again.
  void serverIsBack();
  void schedulePageProbe();
  void probePage();

  // Pairing and workspace.
  // Signed in, no browser flow under way and not paired: what pairing needs
  // when it starts and at each step of its preparation.
  bool pairingConditionsHold() const;
  bool mayStartPairing() const;
  // False when the attempt is over: a later one or a sign-out replaced it,
  // or what it needs no longer holds (it then returns to idle).
  bool pairingAttemptGoesOn(std::uint64_t attempt);
  // A pairing page replaced by a later one before it was approved.
  void rememberSupersededPairing(const CallbackValidator::Intent& intent);
  void preparePairing(std::uint64_t attempt, const std::string& workspace);
  // `failure` is the sentence for a thumbprint that could not be taken.
  void deviceKeyPrepared(std::uint64_t attempt, const std::string& workspace,
                         const std::optional<std::string>& thumbprint, const std::string& failure);
  // The browser step, once the server has answered for its page.
  struct PairingPage {
    std::string url;
    std::string verifier;
    std::string state;
  };
  void openPairingPage(PairingPage page);
  void finishPairing(const std::string& code);
  void pairingExchangeEnded(std::optional<std::string> failure);
  void enterMacWorkspace();
  void signOutStateChanged(const SignOutState& now);
  // What the app does once this computer's secrets are gone.
  void finishSignOut();
  // Forgets the pages of the session that ended: the one to reopen, a link
  // waiting for it, loads waiting for the view.
  void forgetSessionPages();
  std::string setupKey(std::string_view prefix, std::string_view slug) const;
  void setPageAwaitingSession(std::optional<std::string> page);
  std::optional<std::string> pairedOrCurrentWorkspaceSlug() const;

  // Addresses.
  void followPendingDeepLink();
  std::string appPage() const;
  std::optional<std::string> serverURL(std::string_view path) const;
  std::optional<std::string> workspacePage(const std::string& slug, std::string_view rest) const;

  const ShellConfig config_;
  Defaults& setupDefaults_;
  const NavigationPolicy policy_;
  CallbackValidator validator_;
  const std::shared_ptr<RunnerControlling> runner_;
  const std::shared_ptr<CaptureInbox> captureInbox_;
  const std::shared_ptr<PairingStarter> pairingStarter_;
  MainQueue& queue_;
  ApplicationShell& application_;
  ShellThemeStore& themeStore_;
  WebAuthenticationSessionFactory& browser_;
  BackgroundWork& background_;
  Clock& clock_;
  const PairingErrorText pairingErrorText_;
  const std::shared_ptr<HTTPTransport> transport_;
  const std::shared_ptr<ServerAnswers> serverAnswers_;

  std::weak_ptr<WorkspaceWebView> webView_;
  std::weak_ptr<ShellWindow> mainWindow_;
  std::shared_ptr<WebAuthenticationSession> authSession_;
  std::optional<std::uint64_t> authSessionID_;
  std::uint64_t lastAuthSessionID_ = 0;
  std::optional<AuthFlow> activeFlow_;
  HandoffAdvertiser handoff_;
  std::string pendingVerifier_;
  std::string pendingState_;
  std::optional<MainFrameResponse> lastMainFrameResponse_;
  bool restoringWorkspace_ = false;
  // The failure shown is that the page could not reach the server.
  bool pageUnreached_ = false;
  std::shared_ptr<MainQueueHandle> pageProbe_;
  double pageProbeWait_ = kFirstPageProbeSeconds;
  // The page's wait for the server, which its return ends.
  std::unique_ptr<ServerReturnWait> pageWait_;
  std::vector<Date> webContentCrashDates_;
  std::weak_ptr<WorkspaceWebView> initialLoadWebView_;
  // Asked of the web view before it existed: a load, or the removal of all
  // website data (monostate).
  std::vector<std::variant<std::monostate, WebRequest>> pendingWebViewWork_;
  // One of them loaded a page, which then stands for the first page.
  bool firstPageReplaced_ = false;
  // Counts the removals of website data asked for: only the last one's end
  // may say the store is empty.
  std::uint64_t websiteDataRemovals_ = 0;
  MainWindowDelegate windowDelegate_;
  // The last page link that came before the session was ready.
  std::optional<std::string> pendingDeepLink_;
  // A sign-out asked for while the pairing exchange runs, done when it ends.
  bool signOutAfterExchange_ = false;
  // A sign-out wiped the page's theme; the next page gets the saved one.
  bool pageLostAppearance_ = false;
  Subscription runnerStatus_;
  Subscription runnerSession_;
  Subscription keyringFollowed_;
  Subscription signOutFollowed_;
  Subscription pairedFollowed_;
  Subscription exchangeFollowed_;
  Subscription stillListedFollowed_;
  std::function<void(const std::string& slot)> dismissStillListed_;
  bool runnerSessionRestored_ = true;
  // The workspace page that finished before the session was read.
  std::optional<std::string> pageAwaitingSession_;
  // Counts pairing attempts, and sign-outs: work that comes back for an
  // earlier one is dropped.
  std::uint64_t pairingAttempt_ = 0;
};

}  // namespace bv
