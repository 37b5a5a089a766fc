#include "app/settings/window/settings_adapters.h"

#include "core/concurrency/main_thread.h"
#include "core/concurrency/observable_operators.h"

namespace bv {

namespace {

std::optional<std::string> failureMessage(const std::optional<SignOutFailure>& failure) {
  if (!failure) return std::nullopt;
  return failure->message;
}

}  // namespace

ControllerSettingsRunner::ControllerSettingsRunner(MainQueue& queue, PanelRunner& panel,
                                                   const RunnerController& controller)
    : panel_(panel),
      source_(removeDuplicates(controller.signOutFailure())),
      failure_(queue, failureMessage(source_.get())) {
  assertOnMainThread();
  // Each failed sign-out is told, also one with the words of the last: the
  // form waits for it to end a workspace switch.
  following_ = source_.subscribe([this](const std::optional<SignOutFailure>& failure) {
    const auto message = failureMessage(failure);
    if (failure || message != failure_.get()) failure_.set(message);
  });
}

ControllerSettingsKeepAwake::ControllerSettingsKeepAwake(KeepAwakeController& controller)
    : controller_(controller),
      mode_(removeDuplicates(controller.mode())),
      statusLine_(removeDuplicates(controller.statusLine())) {}

}  // namespace bv
