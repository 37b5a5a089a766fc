/*
 * Builds the RunDeadlinesModel parts from the app model and the runner controller. Every runner
 * callback holds only a weak reference, so after the runner is gone it answers as unpaired, not
 * locked, with no slug and no subscriptions, and a deadline fetch throws Cancelled. The three
 * calendar callbacks are passed through unchanged. The app model is captured by reference, so it
 * and its inbox must outlive the parts.
 */
#include "app/settings/deadlines/run_deadlines_parts.h"

#include <utility>

#include "core/concurrency/cancelled.h"
#include "core/time/local_date_text.h"

namespace bv {

RunDeadlinesModel::Parts runDeadlinesParts(
    MainQueue& queue, BackgroundWork& background, Defaults& defaults, const std::shared_ptr<RunnerController>& runner,
    AppModel& model, std::function<std::string(const RunDeadlineEvent&, std::stop_token)> addToCalendar,
    std::function<std::optional<std::string>(const std::string&, std::stop_token)> isInCalendar,
    std::function<DeadlineCalendars(std::stop_token)> calendars) {
  // A weak reference keeps the parts from holding the runner alive; each callback locks it only
  // for the length of one call.
  std::weak_ptr<RunnerController> weakRunner = runner;
  return RunDeadlinesModel::Parts{
      .queue = queue,
      .background = background,
      .inbox = model.captureInbox(),
      .defaults = defaults,
      .isPaired =
          [weakRunner] {
            auto shared = weakRunner.lock();
            return shared && shared->isPaired().get();
          },
      .fetchDeadline = [weakRunner](const std::string& runId, std::stop_token stop) -> std::optional<std::string> {
        auto shared = weakRunner.lock();
        // Throwing rather than returning none keeps a missing runner from reading as a run without
        // a deadline.
        if (!shared) throw Cancelled();
        // The stop token goes with the snapshot request, so a stopped pass can end a request still
        // in flight.
        return shared->deviceClient().snapshot(runId, std::move(stop)).run.deadlineAt;
      },
      .addToCalendar = std::move(addToCalendar),
      .isInCalendar = std::move(isInCalendar),
      .serverOrigin = model.config().serverOrigin,
      .pairedWorkspaceSlug = [weakRunner]() -> std::optional<std::string> {
        auto shared = weakRunner.lock();
        return shared ? shared->pairedWorkspaceSlug().get() : std::nullopt;
      },
      .workspaceSlug = [&model] { return model.workspaceSlug.get(); },
      .formatDate = [](Date date) { return localDateTimeText(date); },
      .followAccount =
          [weakRunner, &model](std::function<void()> changed) {
            std::vector<Subscription> subscriptions;
            auto shared = weakRunner.lock();
            // No runner: an empty list, so no change is ever reported.
            if (!shared) return subscriptions;
            // Each subscription drops the new value and only calls back, so the receiver must read
            // the state again through the other parts.
            subscriptions.push_back(model.phase.subscribe([changed](const AppPhase&) { changed(); }));
            subscriptions.push_back(shared->isPaired().subscribe([changed](bool) { changed(); }));
            subscriptions.push_back(shared->keyringState().subscribe([changed](KeyringState) { changed(); }));
            return subscriptions;
          },
      .isLocked =
          [weakRunner] {
            auto shared = weakRunner.lock();
            // Every state but available counts as locked, waiting included; keyringWaits below
            // tells that case apart, so a waiting keyring is both locked and waiting.
            return shared && shared->keyringState().get() != KeyringState::available;
          },
      .keyringWaits =
          [weakRunner] {
            auto shared = weakRunner.lock();
            return shared && shared->keyringState().get() == KeyringState::waiting;
          },
      .calendars = std::move(calendars),
      // Only the welcome screen means signed out: a start or a failure may
      // still hold the session.
      .isSignedIn = [&model] { return model.phase.get().kind != AppPhase::Kind::welcome; },
  };
}

}  // namespace bv
