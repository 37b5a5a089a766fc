#include "app/settings/this_mac/settings_adapters.h"

#include "core/concurrency/main_thread.h"
#include "core/concurrency/observable_operators.h"

namespace bv {

namespace {

std::optional<std::string> failureMessage(const SignOutState& state) {
  if (!state.blocked()) return std::nullopt;
  return state.message;
}

}  // namespace

ControllerSettingsRunner::ControllerSettingsRunner(MainQueue& queue, PanelRunner& panel,
                                                   const RunnerController& controller)
    : panel_(panel),
      source_(removeDuplicates(controller.signOutState())),
      failure_(queue, failureMessage(source_.get())) {
  assertOnMainThread();
  // Each failed sign-out is told, also one with the words of the last: the
  // form waits for it to end a workspace switch.
  following_ = source_.subscribe([this](const SignOutState& state) {
    const auto message = failureMessage(state);
    if (message || message != failure_.get()) failure_.set(message);
  });
}

ControllerSettingsKeepAwake::ControllerSettingsKeepAwake(KeepAwakeController& controller)
    : controller_(controller),
      mode_(removeDuplicates(controller.mode())),
      statusLine_(removeDuplicates(controller.statusLine())) {}

}  // namespace bv
