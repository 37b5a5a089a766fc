/*
 * Keeps the input-request list fresh with a poll that reschedules itself on the main queue. Each
 * turn refreshes while paired and running, and the next turn is scheduled when that refresh ends;
 * otherwise it empties or keeps the list and schedules at once. The delay grows with
 * consecutiveFailures_. Fetches run as background work and come back to fetchEnded, which counts
 * failures, drops lists fetched for a workspace no longer paired, and publishes changes.
 * serverIsBack cuts a backed-off wait short once the waiter set up by followServer hears the
 * server again.
 */
#include "app/model/attention/attention_model.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "api/client/failure_log_text.h"
#include "core/concurrency/main_thread.h"
#include "core/concurrency/run_then_deliver.h"
#include "core/log/log.h"

namespace bv {

double attentionPollDelay(std::int64_t consecutiveFailures) {
  constexpr double kInterval = 45;
  constexpr double kLongest = 180;
  // The count is clamped to 0..4, so 0 gives 45, 1 gives 67.5, 2 gives 101.25 and 3 gives 151.875.
  // Four or more would give about 227.8, which is capped at 180; a negative count counts as 0.
  const auto n = static_cast<int>(std::clamp<std::int64_t>(consecutiveFailures, 0, 4));
  return std::min(kInterval * std::pow(1.5, n), kLongest);
}

std::shared_ptr<AttentionModel> AttentionModel::create(MainQueue& queue, Clock& clock, BackgroundWork& background,
                                                       std::shared_ptr<AttentionRunner> runner,
                                                       std::shared_ptr<InputRequestFetching> fetcher) {
  // Plain new, since the constructor is private; shared ownership is needed for the weak_from_this
  // calls that every callback captures.
  return std::shared_ptr<AttentionModel>(
      new AttentionModel(queue, clock, background, std::move(runner), std::move(fetcher)));
}

AttentionModel::AttentionModel(MainQueue& queue, Clock& clock, BackgroundWork& background,
                               std::shared_ptr<AttentionRunner> runner, std::shared_ptr<InputRequestFetching> fetcher)
    : inputRequests(queue, {}),
      listed(queue, {}),
      queue_(queue),
      clock_(clock),
      background_(background),
      runner_(std::move(runner)),
      fetcher_(std::move(fetcher)) {}

AttentionModel::~AttentionModel() {
  // Stops a pending turn from running; a turn would only find an expired weak pointer anyway.
  if (nextTurn_) nextTurn_->cancel();
}

void AttentionModel::startBackgroundRefresh() {
  assertOnMainThread();
  if (polling_) return;
  polling_ = true;
  // The first turn is posted, not run inline, so it runs after the caller returns; the weak
  // pointer lets the model die before then.
  queue_.post([weak = weak_from_this()] { pollTurn(weak); });
}

void AttentionModel::pollTurn(const std::weak_ptr<AttentionModel>& weak) {
  auto self = weak.lock();
  if (!self) return;
  // With no handle pending, serverIsBack sees a turn under way and leaves rescheduling to that
  // turn's refresh callback.
  self->nextTurn_.reset();
  if (self->runner_->isPaired() && !self->runner_->isPausedOrStopped()) {
    // The next turn is scheduled only after the refresh has ended, so polls never overlap, and its
    // delay reads the failure count fetchEnded has just updated.
    self->refresh([weak] {
      if (auto model = weak.lock()) model->scheduleNextTurn();
    });
    return;
  }
  // Unpaired, the list empties; paused or stopped, it stays as it was.
  if (!self->runner_->isPaired() && !self->inputRequests.get().empty()) self->publish({}, std::nullopt);
  self->scheduleNextTurn();
}

void AttentionModel::scheduleNextTurn() {
  // Called once per turn, so at most one turn is pending and nextTurn_ always holds it.
  nextTurn_ = queue_.postAfter(attentionPollDelay(consecutiveFailures_), [weak = weak_from_this()] { pollTurn(weak); });
}

void AttentionModel::serverIsBack() {
  assertOnMainThread();
  if (consecutiveFailures_ == 0) return;
  consecutiveFailures_ = 0;
  // A poll under way reschedules itself when it ends.
  if (!nextTurn_) return;
  nextTurn_->cancel();
  nextTurn_.reset();
  // An immediate turn replaces the backed-off one; its refresh then schedules the next turn at the
  // 45-second pace, since the count is now zero.
  queue_.post([weak = weak_from_this()] { pollTurn(weak); });
}

void AttentionModel::followServer(ServerAnswers& answers) {
  assertOnMainThread();
  // Replaces any earlier waiter, so only the latest `answers` is followed.
  serverWait_ = std::make_unique<ServerReturnWait>(answers, queue_, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->serverIsBack();
  });
}

void AttentionModel::refresh(Done done) {
  assertOnMainThread();
  // Set before the pairing check, so refreshIfStale also counts a refresh made while unpaired as
  // recent.
  lastFetch_ = clock_.now();
  if (!runner_->isPaired()) {
    if (!inputRequests.get().empty()) publish({}, std::nullopt);
    // Unpaired, there is no server to back off from, so the next poll keeps the usual pace.
    consecutiveFailures_ = 0;
    if (done) done();
    return;
  }
  // Counted as a failure: the next poll waits longer. Nothing is shown;
  // fetchEnded logs it.
  runThenDeliver(
      OffMainThread{background_, queue_, log::domain::app}, weak_from_this(), "fetching the input requests",
      [fetcher = fetcher_](std::stop_token stop) { return fetcher->inputRequests(stop); },
      [done = std::move(done), fetchedFor = runner_->pairedWorkspaceSlug()](AttentionModel& self,
                                                                            Outcome<InputRequestList> outcome) {
        // fetchedFor was read when the fetch began; fetchEnded compares it with the pairing as it
        // is now.
        if (outcome.ok()) {
          if (self.serverWait_) self.serverWait_->settled();
          self.fetchEnded(std::move(outcome.value()), {}, fetchedFor);
        } else {
          // The waiter gets the failure and the usual 45-second pace, so serverIsBack comes no
          // sooner than that.
          if (self.serverWait_) self.serverWait_->failed(outcome.failure(), attentionPollDelay(0));
          self.fetchEnded(std::nullopt, failureLogText(outcome.failure()), fetchedFor);
        }
        if (done) done();
      },
      FailureLog::byOwner);
}

void AttentionModel::fetchEnded(std::optional<InputRequestList> list, const std::string& failure,
                                const std::optional<std::string>& fetchedFor) {
  if (!list) {
    // The first failure of a run of them is worth a warning; the rest only repeat it.
    const log::Level level = consecutiveFailures_ == 0 ? log::Level::warning : log::Level::debug;
    // Incremented after the level is chosen, so the first failure of a run warns and the later
    // ones log at debug.
    ++consecutiveFailures_;
    log::write(level, log::domain::app,
               "input requests could not be fetched: " + failure + "; the next poll waits longer and nothing is shown");
    return;
  }
  // Reset before the workspace check: even a list that is then dropped shows the server answered.
  consecutiveFailures_ = 0;
  // Paired with another workspace meanwhile: the list is not this one's.
  if (fetchedFor != runner_->pairedWorkspaceSlug()) {
    log::debug(log::domain::app, "input requests fetched for a workspace no longer paired are dropped");
    return;
  }
  publish(std::move(list->requests), fetchedFor);
}

void AttentionModel::publish(std::vector<InputRequestItem> requests, std::optional<std::string> workspaceSlug) {
  // The same list again is no news: the badge, the tray and the panel
  // follow it, and each would tell the desktop again.
  ListedInputRequests next{std::move(workspaceSlug), std::move(requests)};
  if (next == listed.get()) return;
  // A new workspace with equal requests changes only `listed`, and subscribers to inputRequests
  // hear nothing.
  if (next.requests != inputRequests.get()) inputRequests.set(next.requests);
  listed.set(std::move(next));
}

void AttentionModel::refreshIfStale(double seconds, Done done) {
  assertOnMainThread();
  // The age is 0 when nothing was ever fetched, but the missing lastFetch_ forces a refresh
  // anyway. With seconds 30 and a refresh begun 20 s ago, only `done` runs.
  const auto age = lastFetch_ ? std::chrono::duration<double>(clock_.now() - *lastFetch_).count() : 0.0;
  if (!lastFetch_ || age >= seconds) {
    refresh(std::move(done));
    return;
  }
  if (done) done();
}

}  // namespace bv
