#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "api/client/api_client.h"
#include "api/client/http_transport.h"
#include "api/client/server_answers.h"
#include "api/identity/key_storing.h"
#include "api/identity/pairing_starter.h"
#include "api/identity/session_refresh_lock.h"
#include "core/concurrency/background_work.h"
#include "core/concurrency/clock.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/run_then_deliver.h"
#include "core/concurrency/sleeper.h"
#include "core/settings/defaults.h"
#include "localtools/local_command_tools.h"
#include "localtools/local_tool_executor.h"
#include "localtools/local_workspace_store.h"
#include "localtools/mac_capability_executing.h"
#include "runner/active_work.h"
#include "runner/confirmed_capture.h"
#include "runner/device_name.h"
#include "runner/device_revoker.h"
#include "runner/executor_relay.h"
#include "runner/local_executor_mcp_client.h"
#include "runner/runner.h"
#include "runner/runner_config.h"
#include "runner/runner_controlling.h"
#include "runner/runner_power_link.h"
#include "runner/runner_status.h"

namespace bv {

// The app-facing object of the runner: whether this computer is paired, the
// runner's status and its line of text, the work in progress and the paired
// workspace. It builds the one API client, the local tools, the table of
// step executors, the runner and the executor relay, and it pairs, pauses,
// resumes, signs out and submits confirmed captures.
//
// Main thread: its state is read and written there only, and attach, pause,
// resume, cancelActiveWork, signOut and reportPresenceNow return at once and
// do their work in a main-thread task (network and key-store work on a
// thread of its own, its outcome back on the main thread). The blocking
// operations (completePairing, submit, submitLocalEvidence) are called from
// worker threads; they touch no state but through the main queue.
// Callbacks hold the controller weakly: make it with create().
class RunnerController final : public PairingStarter,
                               public RunnerPowerLink,
                               public std::enable_shared_from_this<RunnerController> {
 public:
  static constexpr std::string_view kAPIPath = "api/internal/desktop/v1";
  // A user default written by no part of the program; absent reads as off.
  static constexpr std::string_view kRelayEnabledKey = "executorRelayEnabled";
  // The status line while a locked keyring keeps the saved session out of reach.
  static constexpr std::string_view kKeyringLockedStatus = "Keyring locked";
  // The status line while the keyring has not answered yet.
  static constexpr std::string_view kKeyringWaitingStatus = "Waiting for your keyring";
  // How often a keyring that has not answered is asked again.
  static constexpr double kKeyringAskAgainSeconds = 2;
  // The status line while a sign-out runs, and after one that could not end.
  static constexpr std::string_view kSigningOutStatus = "Signing out…";
  static constexpr std::string_view kSignOutFailedStatus = "Sign-out didn't finish";
  static constexpr std::string_view kSignOutFailedMessage =
      "Couldn't delete this computer’s device key and tokens. Check that your keyring is available and sign out again.";
  static constexpr std::string_view kSignOutKeyringLockedMessage =
      "Your keyring is locked, so this computer’s key and session couldn't be removed. Unlock it and sign out again.";
  // A user default: a sign-out was asked for and has not deleted the
  // secrets yet. The next start finishes it instead of starting the runner.
  static constexpr std::string_view kSignOutPendingKey = "BvDeviceSignOutPending.v1";
  // A user default: how the server's revoke of this device went in the
  // sign-out under way (a string of Revoke). Pending: it failed, and the
  // device was kept apart for the revoker (deviceStillListed). Done: a
  // later attempt of the same sign-out sends it no more. Gone after the
  // sign-out and after a pairing.
  static constexpr std::string_view kRevokeKey = "BvDeviceRevoke.v1";
  struct Revoke {
    static constexpr std::string_view kPending = "pending";
    static constexpr std::string_view kDone = "done";
  };
  // A user default: the server origin of the stored session, written before
  // a pairing stores one. A session of another server than the app's is
  // signed out here when it is read, and its revoke kept for its own server.
  // Absent (a session paired before it was written): the app's server.
  static constexpr std::string_view kSessionOriginKey = "BvDeviceSessionOrigin.v1";

  // What the app hands in besides the origin and the key store.
  struct Parts {
    MainQueue& queue;
    // The user defaults: the relay's opt-in is read from them.
    Defaults& defaults;
    // Carries every request to the workspace server; required.
    std::shared_ptr<HTTPTransport> transport;
    // The local tools: the app's dispatcher when given; else one built here
    // over the approved folders, with these command tools (the git and
    // command tools when none) and this "mac_" executor (required with the
    // folders). Neither: no local tools.
    std::shared_ptr<LocalToolExecutor> localTools = nullptr;
    std::shared_ptr<LocalWorkspaceStore> localFolders = nullptr;
    std::shared_ptr<LocalCommandTools> commandTools = nullptr;
    std::shared_ptr<MacCapabilityExecuting> macCapabilities = nullptr;
    // The runner's tuning: the defaults, with the app's power provider.
    RunnerConfig runnerConfig = {};
    // The relay's waits; the runner's sleeper when none.
    std::shared_ptr<Sleeper> relaySleeper = nullptr;
    // The local tool server, and the transport to it (`transport` when none).
    std::string mcpEndpoint = std::string(LocalExecutorMCPClient::kDefaultEndpoint);
    std::shared_ptr<HTTPTransport> mcpTransport = nullptr;
    // This computer's name as a pairing announces it, before the cut.
    std::function<std::optional<std::string>()> hostName = localHostName;
    // Dates the active work and the staging of captures.
    std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    // The saved session is read when attach() runs, on a thread of its own,
    // instead of at construction: the key store may wait on a keyring.
    bool restoreSessionOnAttach = false;
    // Where a device whose revoke did not reach the server (or that it
    // refused) keeps its key and session until it does: a key store for
    // each, by its slot, persistent like `keyStore`. None: kept in memory,
    // for this run only.
    DeviceRevoker::StoreFor revokeStoreFor = nullptr;
    // The waits between tries of those revokes while the server stays away.
    double revokeFirstWaitSeconds = 30;
    double revokeLongestWaitSeconds = 15 * 60;
    // Whether the server answers, as all of the app's requests find it:
    // once attached, a return ends the claim loop's and the revokes' waits.
    std::shared_ptr<ServerAnswers> serverAnswers = nullptr;
    // The lock the running copies that share `keyStore` refresh the session
    // under. None: this copy alone uses the session.
    std::shared_ptr<SessionRefreshLock> sessionLock = nullptr;
  };

  // The client starts from the session saved in the key store: the
  // controller is paired from the start when there is one (from the moment
  // it is read, when that is at attach).
  static std::shared_ptr<RunnerController> create(std::string origin, std::shared_ptr<KeyStoring> keyStore,
                                                  Parts parts);
  // Stops the relay, the runner and the background work and waits for them.
  ~RunnerController() override;
  RunnerController(const RunnerController&) = delete;
  RunnerController& operator=(const RunnerController&) = delete;

  // Published state. Set only on the main thread.
  const Observable<bool>& isPaired() const override { return isPaired_; }
  Observable<bool>& isPaired() { return isPaired_; }
  const Observable<RunnerStatus>& status() const override { return status_; }
  const Observable<std::optional<std::string>>& pairedWorkspaceSlug() const { return pairedWorkspaceSlug_; }
  const Observable<std::optional<ActiveWorkSnapshot>>& activeWork() const { return activeWork_; }
  // The last sign-out's progress; none again after a completed pairing.
  const Observable<SignOutState>& signOutState() const { return signOutState_; }
  Observable<SignOutState>& signOutState() { return signOutState_; }
  // True once the saved session has been read: isPaired then says whether
  // this computer was paired when the app started.
  Observable<bool>& sessionRestored() { return sessionRestored_; }
  // Whether a locked keyring keeps the saved session out of reach. While it
  // is not available the computer is not paired, the runner does not start
  // and the session is not replaced: the app offers to unlock instead of
  // pairing. Once the keyring opens, the saved session is read as at start.
  Observable<KeyringState>& keyringState() { return keyringState_; }
  // The device of this computer a workspace still lists, its revoke waiting
  // for the server, the keyring or the user (the latest, when several do),
  // or none.
  const Observable<std::optional<ListedDevice>>& deviceStillListed() const { return revoker_->stillListed(); }
  Observable<std::optional<ListedDevice>>& deviceStillListed() { return revoker_->stillListed(); }
  // The user is done with the notice of that device: what was kept to
  // revoke it is deleted, and it stays listed where it is.
  void dismissStillListed(const std::string& slot);
  // Another program unlocked the keyring: what waits for it goes on (the
  // saved session, a sign-out, the kept devices), without a prompt of ours.
  void keyringOpened();
  // The line for the current paired state and status.
  std::string statusText() const;

  const std::string& origin() const { return origin_; }
  const std::shared_ptr<KeyStoring>& keyStore() const { return keyStore_; }
  APIClient& client() { return *client_; }
  // The client for a request in this device's name, from any thread;
  // throws APIError::signedOut while this computer signs out: nothing reads
  // or refreshes with the session of a device whose revoke is under way.
  APIClient& deviceClient();
  Runner& runner() { return *runner_; }
  ExecutorRelay& executorRelay() { return *relay_; }

  // The controller as the app model and the application drive it.
  std::shared_ptr<RunnerControlling> controlling();

  // Follows the runner and, when paired, starts it and the relay (if opted
  // in); reads the saved session first when it was left for attach. The
  // same as readSession() then startClaiming().
  void attach();
  // Follows the runner and reads the saved session when it was left for
  // attach (an earlier launch's sign-out then goes on), without claiming:
  // the app knows whether it is paired before its window is drawn.
  void readSession();
  // From now on the runner claims work (and the relay runs, if opted in)
  // whenever this computer is paired: at once when it is, else once the
  // session is read or a pairing completes. A second call does nothing.
  void startClaiming();
  void pause();
  void resume();
  // Asks the step in progress to stop; its end arrives through the runner.
  void cancelActiveWork();
  // While the keyring is locked: reads the saved session again on a thread
  // of its own, which asks the user to unlock the keyring.
  void unlockKeyring();
  // Stops the runner and the relay; reads the saved session (which asks to
  // unlock the keyring), revokes this device on the server (when the server
  // does not answer or refuses, the key and session are kept apart for the
  // revoker, which tries again until the server agrees; said in the state
  // and in deviceStillListed) and deletes the key and the tokens. Only when
  // both are gone does the controller turn unpaired; otherwise signOutState
  // says why, the computer stays paired and the runner stopped, and
  // unlocking the keyring (here or by another program: keyringOpened), or
  // the next start, finishes the sign-out. From the request on,
  // nothing speaks for this device (no presence, pause, resume or claim)
  // until the sign-out has ended or a new pairing completed. A revoke that
  // failed is tried again by the next attempt while the session is still
  // stored, and said in the ended state (serverReached) otherwise.
  void signOut();
  // Reports presence now with a fresh power sample, then refreshes the status.
  void reportPresenceNow() override;

  // Pairing. The thumbprint loads or creates the device key (the key
  // store's failure is passed on).
  std::string deviceKeyThumbprint() override;
  // Names this computer by its host name and pairs it.
  void completePairing(const std::string& code, const std::string& state, const std::string& verifier,
                       std::stop_token stop) override;
  // Exchanges the code for device tokens; its failure passes on unchanged and
  // changes nothing here. On success the main thread turns paired and
  // (re)starts the runner and the relay; that task is queued before this
  // returns, so work the caller queues next finds the controller paired.
  void completePairing(const std::string& code, const std::string& state, const std::string& verifier,
                       const std::string& deviceName, std::stop_token stop);

  // Commits the metrics of a confirmed capture: validates them, asks for a
  // grant for their content hash, claims the metrics step with the grant and
  // runs it. Throws CaptureRejection, the grant's or the claim's APIError,
  // CaptureSubmitError::notClaimed for another claim answer and
  // CaptureSubmitError::stepFailed when the step fails; a stop ends it in
  // bv::Cancelled. `beforeCommit` hears the commit's run and key before it
  // leaves; until then nothing of the metrics has left.
  void submit(const ConfirmedCapture& capture, std::stop_token stop, const CommitNote& beforeCommit = {});
  // Reviewed local evidence as a confirmed capture, submitted as above.
  void submitLocalEvidence(std::string runId, std::string inputRequestId, CaptureKind kind, std::string label,
                           std::string capturedAt, std::vector<NormalizedMetric> fields,
                           std::vector<Destination> destinations, std::stop_token stop,
                           const CommitNote& beforeCommit = {});

 private:
  RunnerController(std::string origin, std::shared_ptr<KeyStoring> keyStore, Parts parts);

  // Main thread.
  void doAttach();
  void restoreSession();
  void sessionRead(const std::optional<std::string>& workspaceSlug);
  // The saved session could not be read: a locked keyring waits for unlocking.
  void sessionNotRead(const std::exception_ptr& failure);
  void sessionLocked();
  // The keyring has not answered: nothing is known of the session yet, and
  // it is read again after a while.
  void sessionNotAnswered();
  // Worker. A stored session of another server than the app's is signed out
  // here, kept for its own server's revoke.
  void setAsideSessionOfAnotherServer();
  // Worker. The client's session is read, after a session of another server
  // was set aside; one from before origins were recorded takes this server's.
  std::optional<std::string> readSessionOfThisServer();
  // A session held without a recorded origin belongs to this server from now on.
  void recordSessionOrigin();
  void startIfPaired();
  // Starts the runner and the relay when paired and claiming was asked for.
  void claimIfPaired();
  void refreshStatus();
  void pairingCompleted(const std::string& workspaceSlug);
  // Worker. A session found stored before a pairing is kept for its revoke
  // and deleted; a store that can't be read fails the pairing.
  void setAsideStoredDevice();
  void doSignOut();
  void signOutEnded(SignOutState ended);
  // Revokes the devices earlier sign-outs left listed, once the session is
  // known and while the keyring is open.
  void revokeEarlierDevices();
  bool signOutPending() const;
  void startRelayIfOptedIn();
  bool relayOptedIn() const;

  // Runs `fn` on the main thread while the controller exists.
  void onMain(std::function<void(RunnerController&)> fn);
  // Network and key-store work started from the main thread.
  OffMainThread offMain();

  MainQueue& queue_;
  Defaults& defaults_;
  const std::string origin_;
  const std::shared_ptr<KeyStoring> keyStore_;
  const std::function<std::optional<std::string>()> hostName_;
  const std::shared_ptr<Clock> clock_;

  Observable<bool> isPaired_;
  Observable<RunnerStatus> status_;
  Observable<std::optional<std::string>> pairedWorkspaceSlug_;
  Observable<std::optional<ActiveWorkSnapshot>> activeWork_;
  Observable<SignOutState> signOutState_;
  Observable<bool> sessionRestored_;
  Observable<KeyringState> keyringState_;
  std::shared_ptr<MainQueueHandle> askKeyringAgain_;
  std::uint64_t endedSignOuts_ = 0;
  bool signOutRunning_ = false;
  // The runner is followed (readSession ran), and may claim (startClaiming ran).
  bool attached_ = false;
  bool claiming_ = false;
  const std::shared_ptr<ServerAnswers> serverAnswers_;
  Subscription serverBack_;

  // Destroyed in reverse: the background work first, then the relay and the
  // runner, which use the client, then the client.
  std::unique_ptr<APIClient> client_;
  std::shared_ptr<LocalToolExecutor> localTools_;
  std::unique_ptr<Runner> runner_;
  std::unique_ptr<LocalExecutorMCPClient> mcp_;
  std::unique_ptr<ExecutorRelay> relay_;
  // Its rounds run on work_, stopped before it goes.
  std::shared_ptr<DeviceRevoker> revoker_;
  // Network and key-store work started from the main thread; stopped and
  // joined first.
  ThreadedBackgroundWork work_{"bv-runner-work"};
};

// The base address of the desktop API under a server origin.
std::string desktopAPIBaseURL(std::string_view origin);

}  // namespace bv
