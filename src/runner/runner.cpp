#include "runner/runner.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include "core/concurrency/cancelled.h"
#include "runner/heartbeat.h"
#include "runner/server_wait.h"

namespace bv {

namespace {

// The wait a pass ends with: a jittered one is x × (1 + fraction × (2r − 1)).
// One the server asked for is bounded by serverWait() once jittered.
struct Wait {
  double seconds = 0;
  bool jittered = false;
  bool serverAsked = false;
};

double backoffSeconds(std::int64_t consecutiveErrors, double cap) {
  // 2^n, computed without overflow for any count.
  const double power = consecutiveErrors >= 1024 ? HUGE_VAL : std::ldexp(1.0, static_cast<int>(consecutiveErrors));
  return std::min(power, cap);
}

constexpr double kRestSeconds = 1.0;
constexpr double kAfterStepSeconds = 0.5;

}  // namespace

const std::vector<SupportedStep>& Runner::defaultSupportedSteps() {
  static const std::vector<SupportedStep> steps{
      {StepKind::weeklyReviewMetrics, 1},
      {StepKind::weeklyReviewDraft, 1},
      {StepKind::chatTurn, 1},
  };
  return steps;
}

Runner::Runner(APIClient& client, Executors executors, std::vector<SupportedStep> supportedSteps, RunnerConfig config,
               std::shared_ptr<Clock> clock)
    : client_(client),
      executors_(std::move(executors)),
      supportedSteps_(std::move(supportedSteps)),
      config_(std::move(config)),
      clock_(std::move(clock)) {}

Runner::~Runner() {
  std::vector<Task> tasks;
  {
    std::lock_guard lock(mutex_);
    shuttingDown_ = true;
    running_ = false;
    if (loopTask_) tasks.push_back(std::move(*loopTask_));
    if (stoppedLoop_) tasks.push_back(std::move(*stoppedLoop_));
    loopTask_.reset();
    stoppedLoop_.reset();
    for (Task& task : sideTasks_) tasks.push_back(std::move(task));
    sideTasks_.clear();
  }
  for (Task& task : tasks) task.thread.requestStop();
  // Destroying each joins it.
  tasks.clear();
}

Runner::Task Runner::launch(std::function<void(std::stop_token)> fn) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  WorkerThread thread([ended, fn = std::move(fn)](std::stop_token stop) {
    struct MarkEnded {
      std::atomic<bool>& ended;
      ~MarkEnded() { ended.store(true); }
    } mark{*ended};
    fn(std::move(stop));
  });
  return Task{std::move(ended), std::move(thread)};
}

std::vector<Runner::Task> Runner::takeEndedTasksLocked() {
  std::vector<Task> ended;
  auto keep = std::partition(sideTasks_.begin(), sideTasks_.end(), [](const Task& t) { return !t.ended->load(); });
  std::move(keep, sideTasks_.end(), std::back_inserter(ended));
  sideTasks_.erase(keep, sideTasks_.end());
  return ended;
}

// Reading state.

bool Runner::serverPaused() const {
  std::lock_guard lock(mutex_);
  return serverPaused_;
}

RunnerStatus Runner::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::optional<ActiveWorkSnapshot> Runner::activeWork() const {
  std::lock_guard lock(mutex_);
  return activeWorkLocked();
}

bool Runner::isLocked() const {
  std::lock_guard lock(mutex_);
  return locked_;
}

DevicePowerState Runner::powerSnapshot() const { return config_.powerProvider(); }

std::optional<ActiveWorkSnapshot> Runner::activeWorkLocked() const {
  if (executions_.empty()) return std::nullopt;
  return executions_.back().work;
}

// Status and notices.

void Runner::setOnStatusChange(StatusCallback callback) {
  std::lock_guard lock(mutex_);
  onStatusChange_ = std::move(callback);
}

void Runner::setOnActiveWorkChange(ActiveWorkCallback callback) {
  std::lock_guard lock(mutex_);
  onActiveWorkChange_ = std::move(callback);
}

void Runner::refreshStatusLocked() {
  RunnerStatus next;
  if (paused_) {
    next = RunnerStatus::paused;
  } else if (!running_) {
    next = RunnerStatus::stopped;
  } else if (serverPaused_ && baseStatus_ != RunnerStatus::working) {
    next = RunnerStatus::pausedRemote;
  } else {
    next = baseStatus_;
  }
  if (next == status_) return;
  status_ = next;
  notices_.emplace_back(next);
}

void Runner::publishActiveWorkLocked(std::optional<ActiveWorkSnapshot> before) {
  std::optional<ActiveWorkSnapshot> now = activeWorkLocked();
  if (now != before) notices_.emplace_back(std::move(now));
}

void Runner::deliverNotices() {
  std::unique_lock lock(mutex_);
  if (delivering_) return;
  delivering_ = true;
  struct EndDelivering {
    std::unique_lock<std::mutex>& lock;
    bool& delivering;
    ~EndDelivering() {
      if (!lock.owns_lock()) lock.lock();
      delivering = false;
    }
  } end{lock, delivering_};
  while (!notices_.empty()) {
    Notice notice = std::move(notices_.front());
    notices_.pop_front();
    if (auto* status = std::get_if<RunnerStatus>(&notice)) {
      StatusCallback callback = onStatusChange_;
      lock.unlock();
      if (callback) callback(*status);
    } else {
      ActiveWorkCallback callback = onActiveWorkChange_;
      lock.unlock();
      if (callback) callback(std::get<std::optional<ActiveWorkSnapshot>>(notice));
    }
    lock.lock();
  }
}

void Runner::noteServerPaused(bool paused) {
  {
    std::lock_guard lock(mutex_);
    if (paused == serverPaused_) return;
    serverPaused_ = paused;
    refreshStatusLocked();
  }
  deliverNotices();
}

// Lifecycle.

void Runner::start() {
  std::vector<Task> ended;
  {
    std::lock_guard lock(mutex_);
    if (running_ || shuttingDown_) return;
    running_ = true;
    paused_ = false;
    ended = takeEndedTasksLocked();
    auto previous = std::make_shared<std::optional<Task>>(std::exchange(stoppedLoop_, std::nullopt));
    loopTask_ = launch([this, previous](std::stop_token stop) {
      // The stopped loop ends promptly; destroying it joins it.
      previous->reset();
      loop(std::move(stop));
    });
    refreshStatusLocked();
  }
  deliverNotices();
}

void Runner::stop() {
  std::vector<Task> ended;
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    reportedAvailability_.reset();
    ++presenceEpoch_;
    if (loopTask_) {
      // The loop ends at its next check; a stopped step ends with it.
      loopTask_->thread.requestStop();
      stoppedLoop_ = std::exchange(loopTask_, std::nullopt);
    }
    ended = takeEndedTasksLocked();
    refreshStatusLocked();
  }
  deliverNotices();
}

void Runner::pause() {
  {
    std::lock_guard lock(mutex_);
    paused_ = true;
    refreshStatusLocked();
  }
  deliverNotices();
  startPresencePing();
}

void Runner::resume() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
    locked_ = false;
    refreshStatusLocked();
  }
  deliverNotices();
  startPresencePing();
}

void Runner::systemWillSleep(SleepHold hold) {
  {
    std::lock_guard lock(mutex_);
    sleeping_ = true;
  }
  startPresencePing(std::move(hold));
}

void Runner::systemDidWake() {
  {
    std::lock_guard lock(mutex_);
    sleeping_ = false;
    refreshStatusLocked();
  }
  deliverNotices();
  startPresencePing();
}

void Runner::sessionLocked() {
  {
    std::lock_guard lock(mutex_);
    locked_ = true;
  }
  startPresencePing();
}

void Runner::sessionUnlocked() {
  {
    std::lock_guard lock(mutex_);
    locked_ = false;
    refreshStatusLocked();
  }
  deliverNotices();
  startPresencePing();
}

void Runner::cancelActiveWork() {
  std::shared_ptr<StepExecution> current;
  {
    std::lock_guard lock(mutex_);
    if (!executions_.empty()) current = executions_.back().execution;
  }
  if (current) current->setDirective(HeartbeatDirective::stop);
}

// Presence.

PresenceAvailability Runner::availabilityLocked() const {
  if (paused_) return PresenceAvailability::paused;
  if (sleeping_) return PresenceAvailability::sleeping;
  return PresenceAvailability::available;
}

void Runner::startPresencePing(SleepHold hold) {
  std::vector<Task> ended;
  std::lock_guard lock(mutex_);
  if (shuttingDown_) return;
  ended = takeEndedTasksLocked();
  sideTasks_.push_back(launch([this, hold = std::move(hold)](std::stop_token stop) mutable {
    // Let go when the report ends, however it ends.
    const SleepHold held = std::move(hold);
    pingPresence(std::move(stop));
  }));
}

void Runner::reportPresence(std::stop_token stop) { pingPresence(std::move(stop)); }

void Runner::pairingCompleted() {
  bool running;
  {
    std::lock_guard lock(mutex_);
    reportedAvailability_.reset();
    // A report still in flight went out for the session before.
    ++presenceEpoch_;
    running = running_;
  }
  // A loop that is not running reports before its first claim once started.
  if (running) startPresencePing();
}

void Runner::pingPresence(std::stop_token stop) {
  const std::optional<DeviceTokens> session = client_.currentTokens();
  if (!session) return;
  PresenceAvailability sent;
  std::uint64_t epoch;
  {
    std::lock_guard lock(mutex_);
    sent = availabilityLocked();
    epoch = presenceEpoch_;
  }
  const DevicePowerState power = config_.powerProvider();
  PresenceResponse answer;
  try {
    answer = client_.presence(session->deviceId, sent, power, stop);
  } catch (const Cancelled&) {
    if (stop.stop_requested()) throw;
    return;
  } catch (...) {
    // The loop pings again before its next claim: the availability stays unreported.
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (availabilityLocked() == sent && presenceEpoch_ == epoch) reportedAvailability_ = sent;
    if (answer.serverPaused && *answer.serverPaused != serverPaused_) {
      serverPaused_ = *answer.serverPaused;
      refreshStatusLocked();
    }
  }
  deliverNotices();
}

// The loop.

void Runner::loop(std::stop_token stop) {
  for (;;) {
    bool rest;
    {
      std::lock_guard lock(mutex_);
      if (!running_ || stop.stop_requested()) return;
      rest = paused_ || sleeping_;
    }
    if (rest || !client_.currentTokens()) {
      restPass(stop);
      continue;
    }
    bool ping;
    {
      std::lock_guard lock(mutex_);
      ping = reportedAvailability_ != availabilityLocked();
    }
    if (ping) pingPresence(stop);

    const PollOutcome outcome = pollOnce(std::nullopt, stop);

    Wait wait;
    {
      std::lock_guard lock(mutex_);
      if (!running_ || stop.stop_requested()) return;
      // Paused or asleep meanwhile: the outcome is not applied; rest instead.
      if (paused_ || sleeping_) continue;
      using K = PollOutcome::Kind;
      switch (outcome.kind) {
        case K::idle:
          consecutiveErrors_ = 0;
          baseStatus_ = RunnerStatus::idle;
          wait = {static_cast<double>(outcome.retryAfterSeconds), true, true};
          break;
        case K::wait:
          if (outcome.reason == WaitReason::macIncompatible) {
            baseStatus_ = RunnerStatus::incompatible;
          } else {
            consecutiveErrors_ = 0;
            baseStatus_ = RunnerStatus::idle;
          }
          wait = {static_cast<double>(outcome.retryAfterSeconds), true, true};
          break;
        case K::upgradeRequired:
          baseStatus_ = RunnerStatus::incompatible;
          wait = {config_.idlePollSeconds, true};
          break;
        case K::expired:
        case K::released:
          consecutiveErrors_ = 0;
          baseStatus_ = RunnerStatus::idle;
          wait = {config_.idlePollSeconds, true};
          break;
        case K::executed:
          consecutiveErrors_ = 0;
          baseStatus_ = RunnerStatus::idle;
          wait = {kAfterStepSeconds, false};
          break;
        case K::noSession:
          wait = {kRestSeconds, false};
          break;
        case K::failed:
          ++consecutiveErrors_;
          baseStatus_ = RunnerStatus::unreachable;
          wait = {backoffSeconds(consecutiveErrors_, config_.maxBackoffSeconds), true};
          break;
      }
      if (outcome.kind != K::noSession) refreshStatusLocked();
    }
    deliverNotices();
    double seconds = wait.seconds;
    if (wait.jittered) seconds *= 1 + config_.jitterFraction * (2 * config_.random->uniform(0, 1) - 1);
    if (wait.serverAsked) seconds = serverWait(seconds);
    config_.sleep->sleep(seconds, stop);
  }
}

void Runner::restPass(std::stop_token stop) {
  const bool paired = client_.currentTokens().has_value();
  {
    std::lock_guard lock(mutex_);
    baseStatus_ = paired ? RunnerStatus::paused : RunnerStatus::notPaired;
    refreshStatusLocked();
  }
  deliverNotices();
  config_.sleep->sleep(kRestSeconds, stop);
}

PollOutcome Runner::pollOnce(const std::optional<ClaimCapture>& capture, std::stop_token stop) {
  using K = PollOutcome::Kind;
  if (!client_.currentTokens()) return PollOutcome::of(K::noSession);
  const ClaimRequest request{BrivantaVersion::protocolVersion, client_.appVersion(), supportedSteps_, capture,
                             config_.powerProvider()};
  ClaimResponse answer;
  try {
    answer = client_.claim(request, stop);
  } catch (const Cancelled&) {
    // A stop is not a failed claim: it shows no error and counts none.
    if (stop.stop_requested()) throw;
    return PollOutcome::of(K::failed);
  } catch (...) {
    return PollOutcome::of(K::failed);
  }
  noteServerPaused(answer.serverPaused);
  struct Visit {
    Runner& runner;
    std::stop_token& stop;
    PollOutcome operator()(const ClaimResponse::Claimed& c) const { return runner.dispatch(c.claim, stop); }
    PollOutcome operator()(const ClaimResponse::Idle& i) const {
      return PollOutcome{K::idle, i.retryAfterSeconds, std::nullopt, 0};
    }
    PollOutcome operator()(const ClaimResponse::Wait& w) const {
      return PollOutcome{K::wait, w.retryAfterSeconds, w.reason, 0};
    }
    PollOutcome operator()(const ClaimResponse::Expired&) const { return PollOutcome::of(K::expired); }
    PollOutcome operator()(const ClaimResponse::UpgradeRequired& u) const {
      return PollOutcome{K::upgradeRequired, 0, std::nullopt, u.minProtocolVersion};
    }
  };
  return std::visit(Visit{*this, stop}, answer.result);
}

PollOutcome Runner::dispatch(const ClaimDescriptor& claim, std::stop_token stop) {
  const bool offered = std::any_of(supportedSteps_.begin(), supportedSteps_.end(), [&](const SupportedStep& s) {
    return s.stepKind == claim.stepKind && s.stepVersion == claim.stepVersion;
  });
  const auto executor = executors_.find(claim.stepKind);
  if (offered && executor != executors_.end() && executor->second) {
    try {
      execute(claim, *executor->second, stop);
    } catch (const Cancelled&) {
      // The loop's own stop ends the loop; work cancelled by a directive
      // is a step that ended, not a failure.
      if (stop.stop_requested()) throw;
    } catch (...) {
      // A failed step is the server's to retry; the loop goes on.
    }
    return PollOutcome::of(PollOutcome::Kind::executed);
  }
  try {
    client_.release(claim.runId, claim.workerId, claim.attemptId, claim.generation, stop);
  } catch (const Cancelled&) {
    if (stop.stop_requested()) throw;
  } catch (...) {
    // The lease runs out on the server when the release is lost.
  }
  return PollOutcome::of(PollOutcome::Kind::released);
}

// Executing a step.

void Runner::execute(const ClaimDescriptor& claim, StepExecutor& executor, std::stop_token stop) {
  std::uint64_t id;
  {
    std::lock_guard lock(mutex_);
    id = ++nextExecutionId_;
  }
  const ActiveWorkSnapshot work{claim.runId, claim.stepKind, std::string(activeWorkLabel(claim.stepKind)),
                                clock_->now()};
  auto execution = std::make_shared<StepExecution>(
      claim, client_, config_, [this, id](const std::string& label) { updateActiveWorkLabel(id, label); });
  {
    std::lock_guard lock(mutex_);
    baseStatus_ = RunnerStatus::working;
    refreshStatusLocked();
    const auto before = activeWorkLocked();
    executions_.push_back(Running{id, execution, work});
    publishActiveWorkLocked(before);
  }
  deliverNotices();

  WorkerThread heartbeat([execution](std::stop_token beat) { runHeartbeat(*execution, std::move(beat)); });
  struct Finish {
    Runner& runner;
    WorkerThread& heartbeat;
    std::uint64_t id;
    ~Finish() {
      heartbeat.requestStop();
      // The heartbeat swallows its own failures; joining only waits for it.
      try {
        heartbeat.join();
      } catch (...) {
      }
      runner.finishExecution(id);
    }
  } finish{*this, heartbeat, id};
  executor.run(*execution, stop);
}

void Runner::finishExecution(std::uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    const auto before = activeWorkLocked();
    std::erase_if(executions_, [id](const Running& r) { return r.id == id; });
    // An earlier execution still running becomes the active work again.
    publishActiveWorkLocked(before);
  }
  deliverNotices();
}

void Runner::updateActiveWorkLabel(std::uint64_t id, const std::string& label) {
  {
    std::lock_guard lock(mutex_);
    const auto before = activeWorkLocked();
    for (Running& running : executions_) {
      if (running.id == id) running.work.statusLabel = label;
    }
    publishActiveWorkLocked(before);
  }
  deliverNotices();
}

}  // namespace bv
