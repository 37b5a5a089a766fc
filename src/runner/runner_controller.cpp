#include "runner/runner_controller.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "api/client/failure_log_text.h"
#include "api/identity/in_memory_key_store.h"
#include "api/identity/key_store_error.h"
#include "api/records/brivanta_version.h"
#include "core/concurrency/cancelled.h"
#include "core/concurrency/observable_assign.h"
#include "core/log/log.h"
#include "core/net/url_parts.h"
#include "localtools/command_tools.h"
#include "runner/chat_turn_executor.h"
#include "runner/draft_coordinator_executor.h"
#include "runner/local_tool_runner.h"
#include "runner/runner_status_text.h"

namespace bv {

namespace {

std::shared_ptr<LocalToolExecutor> localToolsOf(RunnerController::Parts& parts) {
  if (parts.localTools) return parts.localTools;
  if (!parts.localFolders) return nullptr;
  if (!parts.macCapabilities) throw std::invalid_argument("Local folders need an executor of the Mac tools.");
  auto commands = parts.commandTools ? parts.commandTools : std::make_shared<CommandTools>();
  return std::make_shared<LocalToolExecutor>(parts.localFolders, std::move(commands), parts.macCapabilities);
}

// Key stores of this run only, for a controller given no persistent ones.
DeviceRevoker::StoreFor inMemoryStores() {
  auto stores = std::make_shared<std::map<std::string, std::shared_ptr<KeyStoring>>>();
  auto lock = std::make_shared<std::mutex>();
  return [stores, lock](const std::string& slot, std::optional<KeptIn> in) -> DeviceRevoker::KeptStore {
    std::lock_guard guard(*lock);
    auto& store = (*stores)[slot];
    if (!store) store = std::make_shared<InMemoryKeyStore>();
    return {in.value_or(KeptIn::files), store};
  };
}

class ControllerControls final : public RunnerControlling {
 public:
  explicit ControllerControls(std::shared_ptr<RunnerController> controller) : controller_(std::move(controller)) {}
  bool isPaired() const override { return controller_->isPaired().get(); }
  void pause() override { controller_->pause(); }
  void resume() override { controller_->resume(); }
  void signOut() override { controller_->signOut(); }
  void unlockKeyring() override { controller_->unlockKeyring(); }

 private:
  std::shared_ptr<RunnerController> controller_;
};

}  // namespace

std::string desktopAPIBaseURL(std::string_view origin) {
  std::string base(origin);
  while (base.ends_with('/')) base.pop_back();
  return base + "/" + std::string(RunnerController::kAPIPath);
}

std::shared_ptr<RunnerController> RunnerController::create(std::string origin, std::shared_ptr<KeyStoring> keyStore,
                                                           Parts parts) {
  // The platform's transport lives outside this library: the app hands it in.
  if (!parts.transport) throw std::invalid_argument("the runner controller needs a transport");
  return std::shared_ptr<RunnerController>(
      new RunnerController(std::move(origin), std::move(keyStore), std::move(parts)));
}

RunnerController::RunnerController(std::string origin, std::shared_ptr<KeyStoring> keyStore, Parts parts)
    : queue_(parts.queue),
      defaults_(parts.defaults),
      origin_(std::move(origin)),
      keyStore_(std::move(keyStore)),
      hostName_(parts.hostName ? parts.hostName : localHostName),
      clock_(parts.clock ? parts.clock : std::make_shared<SystemClock>()),
      isPaired_(parts.queue, false),
      status_(parts.queue, RunnerStatus::stopped),
      pairedWorkspaceSlug_(parts.queue, std::nullopt),
      activeWork_(parts.queue, std::nullopt),
      signOutState_(parts.queue, SignOutState{}),
      sessionRestored_(parts.queue, !parts.restoreSessionOnAttach),
      keyringState_(parts.queue, KeyringState::available),
      serverAnswers_(parts.serverAnswers) {
  // Before the client reads the session: one of another server is set
  // aside for its own server's revoke first.
  revoker_ = DeviceRevoker::create(DeviceRevoker::Parts{
      .queue = queue_,
      .defaults = defaults_,
      .work = work_,
      .origin = origin_,
      .baseURL = desktopAPIBaseURL(origin_),
      .transport = parts.transport,
      .appVersion = std::string(BrivantaVersion::app),
      .clock = clock_,
      .storeFor = parts.revokeStoreFor ? std::move(parts.revokeStoreFor) : inMemoryStores(),
      .firstWaitSeconds = parts.revokeFirstWaitSeconds,
      .longestWaitSeconds = parts.revokeLongestWaitSeconds,
  });
  // A session that could not be set aside is not read: it may be another
  // server's.
  bool readSessionNow = !parts.restoreSessionOnAttach;
  if (readSessionNow) {
    try {
      setAsideSessionOfAnotherServer();
    } catch (const Cancelled&) {
      throw;
    } catch (...) {
      readSessionNow = false;
      log::warning(log::domain::runner,
                   "a session of another server could not be set aside: " + failureLogText(std::current_exception()) +
                       "; no session is read, so nothing of it is sent");
    }
  }
  client_ = std::make_unique<APIClient>(
      desktopAPIBaseURL(origin_), parts.transport, keyStore_, std::string(BrivantaVersion::app), clock_,
      readSessionNow ? APIClient::SessionLoad::atConstruction : APIClient::SessionLoad::onRestore,
      std::move(parts.sessionLock));
  if (readSessionNow) recordSessionOrigin();
  localTools_ = localToolsOf(parts);

  // Metrics steps are not in the table: each runs through submit() with an
  // executor made for its capture.
  Runner::Executors executors{
      {StepKind::weeklyReviewDraft, std::make_shared<DraftCoordinatorExecutor>()},
      {StepKind::chatTurn, std::make_shared<ChatTurnExecutor>(localToolRunner(localTools_))},
  };
  std::shared_ptr<Sleeper> relaySleeper = parts.relaySleeper ? parts.relaySleeper : parts.runnerConfig.sleep;
  runner_ = std::make_unique<Runner>(*client_, std::move(executors), Runner::defaultSupportedSteps(),
                                     std::move(parts.runnerConfig), clock_);

  mcp_ = std::make_unique<LocalExecutorMCPClient>(parts.mcpEndpoint,
                                                  parts.mcpTransport ? parts.mcpTransport : parts.transport);
  relay_ = std::make_unique<ExecutorRelay>(*client_, *mcp_, std::move(relaySleeper));

  const auto slug = client_->initialWorkspaceSlug();
  pairedWorkspaceSlug_.set(slug);
  isPaired_.set(slug.has_value());
  // An earlier launch's sign-out is finished once the session is known;
  // until then nothing speaks for this device.
  if (signOutPending()) {
    runner_->setSigningOut(true);
    signOutState_.set(SignOutState::of(SignOutState::Kind::signingOut));
  }
}

RunnerController::~RunnerController() {
  // The members stop and join their threads as they go, in reverse order.
}

std::string RunnerController::statusText() const {
  if (keyringState_.get() == KeyringState::waiting) return std::string(kKeyringWaitingStatus);
  if (keyringState_.get() != KeyringState::available) return std::string(kKeyringLockedStatus);
  switch (signOutState_.get().kind) {
    case SignOutState::Kind::signingOut: return std::string(kSigningOutStatus);
    case SignOutState::Kind::keyringLocked:
    case SignOutState::Kind::failed: return std::string(kSignOutFailedStatus);
    default: break;
  }
  const auto server = splitURL(origin_);
  return runnerStatusText(isPaired_.get(), status_.get(), server ? server->hostAndPort() : std::string());
}

std::shared_ptr<RunnerControlling> RunnerController::controlling() {
  return std::make_shared<ControllerControls>(shared_from_this());
}

void RunnerController::onMain(std::function<void(RunnerController&)> fn) {
  queue_.post([weak = weak_from_this(), fn = std::move(fn)] {
    if (auto self = weak.lock()) fn(*self);
  });
}

void RunnerController::attach() {
  readSession();
  startClaiming();
}

void RunnerController::readSession() {
  onMain([](RunnerController& self) { self.doAttach(); });
}

void RunnerController::startClaiming() {
  onMain([](RunnerController& self) {
    if (std::exchange(self.claiming_, true)) return;
    // Not followed or not read yet: the runner starts once it is.
    if (!self.attached_ || !self.sessionRestored_.get() || self.signOutPending()) return;
    self.claimIfPaired();
    self.refreshStatus();
  });
}

void RunnerController::doAttach() {
  if (std::exchange(attached_, true)) return;
  // The runner calls from its own threads; only main-thread work is queued.
  runner_->setOnStatusChange([weak = weak_from_this(), &queue = queue_](RunnerStatus) {
    queue.post([weak] {
      if (auto self = weak.lock()) self->refreshStatus();
    });
  });
  runner_->setOnActiveWorkChange(
      [weak = weak_from_this(), &queue = queue_](const std::optional<ActiveWorkSnapshot>& snapshot) {
        queue.post([weak, snapshot] {
          if (auto self = weak.lock()) assign(self->activeWork_, snapshot);
        });
      });
  if (serverAnswers_) {
    auto claims = std::make_shared<ServerReturnWait>(*serverAnswers_, queue_, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->runner_->serverIsBack();
    });
    runner_->followServer(std::move(claims));
    revoker_->followServer(std::make_shared<ServerReturnWait>(*serverAnswers_, queue_, [weak = weak_from_this()] {
      auto self = weak.lock();
      // Not before the session is read: a round may ask to unlock the keyring.
      if (self && self->sessionRestored_.get()) self->revoker_->retryNow();
    }));
  }
  if (!sessionRestored_.get()) {
    // The runner starts once the session is read.
    restoreSession();
    return;
  }
  startIfPaired();
  revokeEarlierDevices();
}

void RunnerController::revokeEarlierDevices() {
  revoker_->setPaused(keyringState_.get() != KeyringState::available);
  revoker_->retryNow();
}

void RunnerController::restoreSession() {
  // The job reaches the client through the controller, whose destructor
  // waits for it; it does not hold the controller itself.
  runThenDeliver(
      offMain(), weak_from_this(), "reading this device's saved session", [this] { return readSessionOfThisServer(); },
      [](RunnerController& self, Outcome<std::optional<std::string>> slug) {
        if (slug.ok()) return self.sessionRead(slug.value());
        self.sessionNotRead(slug.failure());
      },
      FailureLog::byOwner);
}

void RunnerController::sessionNotRead(const std::exception_ptr& failure) {
  if (isKeyringNotAnswering(failure)) return sessionNotAnswered();
  if (!isKeyringLocked(failure)) {
    // The client reads every other failure as no session: this is none of those.
    log::warning(log::domain::runner, "reading this device's saved session failed: " + failureLogText(failure) +
                                          "; the runner stays stopped");
    return;
  }
  log::warning(log::domain::runner, "the keyring that keeps this device's session stayed locked (" +
                                        failureLogText(failure) +
                                        "); the runner waits until it is unlocked and pairs no new device");
  sessionLocked();
}

void RunnerController::unlockKeyring() {
  onMain([](RunnerController& self) {
    if (self.keyringState_.get() != KeyringState::locked) return;
    assign(self.keyringState_, KeyringState::unlocking);
    self.refreshStatus();
    self.restoreSession();
  });
}

void RunnerController::setAsideSessionOfAnotherServer() {
  const auto paired = defaults_.string(kSessionOriginKey);
  if (!paired || *paired == origin_) return;
  // A keyring that stays locked ends it here, as it ends the session's read:
  // nothing of the session is sent anywhere meanwhile.
  if (const auto tokens = keyStore_->loadDeviceTokens()) {
    log::warning(log::domain::runner, "this computer's session belongs to another server (" + *paired +
                                          ") than the one the app talks to now; it is signed out here, and its "
                                          "device is revoked by that server when the app talks to it again");
    revoker_->keep(*tokens, keyStore_->loadDeviceKey(), RevokeAnswer::none, *paired);
  }
  keyStore_->deleteAll();
  defaults_.remove(kSessionOriginKey);
}

std::optional<std::string> RunnerController::readSessionOfThisServer() {
  setAsideSessionOfAnotherServer();
  auto slug = client_->restoreSession();
  recordSessionOrigin();
  return slug;
}

void RunnerController::recordSessionOrigin() {
  // Until then a change of BvServerOrigin would send its tokens to the new server.
  if (client_->isPaired() && !defaults_.string(kSessionOriginKey)) defaults_.setString(kSessionOriginKey, origin_);
}

void RunnerController::dismissStillListed(const std::string& slot) {
  onMain([slot](RunnerController& self) { self.revoker_->dismiss(slot); });
}

void RunnerController::keyringOpened() {
  onMain([](RunnerController& self) {
    // A keyring that answers now is asked at once.
    if (self.keyringState_.get() == KeyringState::waiting) {
      self.restoreSession();
      return;
    }
    // Read again as "Unlock…" reads it; the keyring answers without a prompt now.
    if (self.keyringState_.get() == KeyringState::locked) {
      assign(self.keyringState_, KeyringState::unlocking);
      self.refreshStatus();
      self.restoreSession();
      return;
    }
    // Before the session is known, its read goes on to the revokes itself.
    if (self.keyringState_.get() != KeyringState::available || !self.sessionRestored_.get()) return;
    self.revokeEarlierDevices();
  });
}

void RunnerController::sessionLocked() {
  assign(keyringState_, KeyringState::locked);
  revoker_->setPaused(true);
  // A sign-out waits for the keyring as the session does.
  if (signOutPending() && signOutState_.get().kind != SignOutState::Kind::keyringLocked) {
    auto waiting = SignOutState::of(SignOutState::Kind::keyringLocked, std::string(kSignOutKeyringLockedMessage));
    waiting.attempt = ++endedSignOuts_;
    signOutState_.set(std::move(waiting));
  }
  // What to show is known: the keyring is locked.
  assign(sessionRestored_, true);
  refreshStatus();
}

void RunnerController::sessionNotAnswered() {
  if (keyringState_.get() != KeyringState::waiting) {
    log::warning(log::domain::runner,
                 "the keyring that keeps this device's session has not answered yet; the runner waits for it, pairs "
                 "no new device, and reads the session once it answers");
  }
  assign(keyringState_, KeyringState::waiting);
  revoker_->setPaused(true);
  // What to show is known: the keyring is awaited.
  assign(sessionRestored_, true);
  refreshStatus();
  askKeyringAgain_ = queue_.postAfter(kKeyringAskAgainSeconds, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (self && self->keyringState_.get() == KeyringState::waiting) self->restoreSession();
  });
}

void RunnerController::sessionRead(const std::optional<std::string>& workspaceSlug) {
  // A sign-out that ended meanwhile took the session with it; a pairing
  // that completed meanwhile has started the runner already.
  const bool found = workspaceSlug && client_->isPaired() && !isPaired_.get();
  if (found) {
    assign(pairedWorkspaceSlug_, workspaceSlug);
    assign(isPaired_, true);
  }
  // After the pairing: whoever sees the keyring open sees this computer paired.
  assign(keyringState_, KeyringState::available);
  assign(sessionRestored_, true);
  if (found || signOutPending()) {
    startIfPaired();
  } else {
    refreshStatus();
  }
  revokeEarlierDevices();
}

void RunnerController::startIfPaired() {
  if (signOutPending()) {
    // Asked for before the keyring opened or before a restart: the runner
    // does not claim again as this device, the sign-out goes on instead.
    doSignOut();
    return;
  }
  claimIfPaired();
  refreshStatus();
}

void RunnerController::claimIfPaired() {
  if (!claiming_ || !isPaired_.get()) return;
  runner_->start();
  startRelayIfOptedIn();
}

void RunnerController::refreshStatus() {
  const RunnerStatus current = runner_->status();
  assign(status_, current);
  // A runner that lost its session shows it within a pass; one that rests
  // from before a new pairing does not unpair the new session.
  if (current == RunnerStatus::notPaired && !client_->isPaired()) {
    assign(isPaired_, false);
    assign(pairedWorkspaceSlug_, std::nullopt);
    assign(activeWork_, std::nullopt);
  }
}

void RunnerController::pause() {
  onMain([](RunnerController& self) {
    // A computer that is signing out is neither paused nor resumed.
    if (self.runner_->isSigningOut()) return;
    self.runner_->pause();
    self.refreshStatus();
  });
}

void RunnerController::resume() {
  onMain([](RunnerController& self) {
    if (self.runner_->isSigningOut()) return;
    self.runner_->resume();
    self.refreshStatus();
  });
}

void RunnerController::cancelActiveWork() {
  onMain([](RunnerController& self) { self.runner_->cancelActiveWork(); });
}

void RunnerController::reportPresenceNow() {
  // The job reaches the runner through the controller, whose destructor waits
  // for it; it does not hold the controller itself.
  runThenDeliver(
      offMain(), weak_from_this(), "reporting presence",
      [runner = runner_.get()](std::stop_token stop) { runner->reportPresence(stop); },
      [](RunnerController& self, const Outcome<void>&) { self.refreshStatus(); });
}

OffMainThread RunnerController::offMain() { return {work_, queue_, log::domain::runner}; }

bool RunnerController::relayOptedIn() const { return defaults_.boolean(kRelayEnabledKey).value_or(false); }

void RunnerController::startRelayIfOptedIn() {
  if (relayOptedIn()) relay_->start();
}

}  // namespace bv
