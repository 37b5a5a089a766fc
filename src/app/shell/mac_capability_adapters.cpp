#include "app/shell/mac_capability_adapters.h"

#include <future>

#include "app/model/notifications/notification_categories.h"
#include "core/crypto/uuid.h"
#include "core/log/log.h"
#include "localtools/mac/mac_capability_error.h"

namespace bv {

namespace {

// Runs `ask` on the main queue with a setter of the answer and waits for it;
// `fallback` when nothing answers in time.
template <class T, class Ask>
T askOnMainQueue(MainQueue& queue, Ask ask, T fallback) {
  auto answer = std::make_shared<std::promise<T>>();
  auto future = answer->get_future();
  auto once = std::make_shared<std::once_flag>();
  auto set = [answer, once](T value) { std::call_once(*once, [&] { answer->set_value(std::move(value)); }); };
  queue.post([ask = std::move(ask), set] { ask(set); });
  if (future.wait_for(CenterMacNotifier::kAnswerLimit) != std::future_status::ready) return fallback;
  return future.get();
}

}  // namespace

MacPermission CenterMacNotifier::permission() {
  const bool granted = askOnMainQueue<bool>(
      queue_,
      [center = center_](const std::function<void(bool)>& set) {
        const auto alive = center.lock();
        if (!alive) return set(false);
        alive->checkPermission(set);
      },
      false);
  return granted ? MacPermission::granted : MacPermission::denied;
}

void CenterMacNotifier::post(const std::string& title, const std::string& body) {
  UserNotificationRequest request{uuidV4(), std::string(kAgentNotifyCategory), title, body, {}};
  const std::optional<std::string> failure = askOnMainQueue<std::optional<std::string>>(
      queue_,
      [center = center_, request = std::move(request)](const std::function<void(std::optional<std::string>)>& set) {
        const auto alive = center.lock();
        if (!alive) return set(std::string("the app is closing"));
        alive->add(request, [set](const std::optional<std::string>& failure) { set(failure); });
      },
      std::string("the desktop did not answer"));
  if (failure) {
    log::warning(log::domain::app, "the agent's notification was not shown (" + *failure + "); the tool reports it");
    throw MacCapabilityError::failed("The desktop couldn't post the notification: " + *failure + ".");
  }
}

}  // namespace bv
