/*
 * Bridges the notify tool's threads to the main-thread notification center. A permission check
 * waits on a promise with a limit. A post shares a PostState whose phase tells the main queue
 * whether the caller gave up before it started. The center is held weakly, so a closing app gives
 * a refusal or a failure rather than a call on a gone center.
 */
#include "app/shell/mac_capability_adapters.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>

#include "app/model/notifications/notification_categories.h"
#include "core/crypto/uuid.h"
#include "core/log/log.h"
#include "localtools/desktop/mac_capability_error.h"

namespace bv {

namespace {

// Runs `ask` on the main queue with a setter of the answer and waits for it;
// `fallback` when nothing answers in time.
template <class T, class Ask>
T askOnMainQueue(MainQueue& queue, std::chrono::milliseconds limit, Ask ask, T fallback) {
  // The promise and once flag are shared with the posted task. An answer arriving after the caller
  // timed out still finds a live promise, and a second call of the setter does nothing instead of
  // throwing.
  auto answer = std::make_shared<std::promise<T>>();
  auto future = answer->get_future();
  auto once = std::make_shared<std::once_flag>();
  auto set = [answer, once](T value) { std::call_once(*once, [&] { answer->set_value(std::move(value)); }); };
  queue.post([ask = std::move(ask), set] { ask(set); });
  if (future.wait_for(limit) != std::future_status::ready) return fallback;
  return future.get();
}

// One post's progress, shared by the tool thread and the main thread.
struct PostState {
  // A post is waiting until the main queue runs it, started once it does, and abandoned when the
  // caller gave up first. In outcome, the outer optional is empty until the result is known; the
  // inner one is empty on success.
  enum class Phase { waiting, started, abandoned };
  std::mutex mutex;
  std::condition_variable changed;
  Phase phase = Phase::waiting;
  std::optional<std::optional<std::string>> outcome;  // the failure, if any, once known

  void finish(std::optional<std::string> failure) {
    {
      std::lock_guard lock(mutex);
      outcome = std::move(failure);
    }
    changed.notify_all();
  }
};

}  // namespace

MacPermission CenterMacNotifier::permission() {
  const bool granted = askOnMainQueue<bool>(
      queue_, answerLimit_,
      [center = center_](const std::function<void(bool)>& set) {
        const auto alive = center.lock();
        if (!alive) return set(false);
        alive->checkPermission(set);
      },
      false);
  return granted ? MacPermission::granted : MacPermission::denied;
}

void CenterMacNotifier::post(const std::string& title, const std::string& body) {
  auto state = std::make_shared<PostState>();
  queue_.post([state, center = center_,
               request = UserNotificationRequest{uuidV4(), std::string(kAgentNotifyCategory), title, body, {}}] {
    {
      std::lock_guard lock(state->mutex);
      // Checked under the lock so the caller's timeout and this start cannot both happen; an
      // abandoned post is never shown.
      if (state->phase == PostState::Phase::abandoned) return;
      state->phase = PostState::Phase::started;
    }
    state->changed.notify_all();
    const auto alive = center.lock();
    if (!alive) return state->finish(std::string("the app is closing"));
    alive->add(request, [state](const std::optional<std::string>& failure) { state->finish(failure); });
  });

  std::optional<std::string> failure;
  {
    std::unique_lock lock(state->mutex);
    // The limit covers only the start. With the default 10,000 ms, the message says 10 seconds.
    if (!state->changed.wait_for(lock, answerLimit_, [&] { return state->phase != PostState::Phase::waiting; })) {
      state->phase = PostState::Phase::abandoned;
      failure = "the app was too busy to post it within " + std::to_string(answerLimit_.count() / 1000) +
                " seconds, so it was not shown";
    } else {
      // Once started, the post is waited for with no limit. finish comes from the center's
      // callback, or from the closing-app case above.
      state->changed.wait(lock, [&] { return state->outcome.has_value(); });
      failure = *state->outcome;
    }
  }
  if (failure) {
    log::warning(log::domain::app, "the agent's notification failed (" + *failure + "); the tool reports it");
    throw MacCapabilityError::failed("The desktop couldn't post the notification: " + *failure + ".");
  }
}

}  // namespace bv
