#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/model/app/app_model.h"
#include "core/concurrency/subscription.h"
#include "runner/runner_controller.h"

namespace bv {

// Says a line for each change of the app's phase, of this computer's
// pairing phase, of its keyring and of a sign-out, such as "phase
// signedIn", "pairing failed: <message>" or "keyring locked"; for as long as
// the subscriptions live.
std::vector<Subscription> followAppStates(AppModel& model, RunnerController& runner,
                                          std::function<void(const std::string&)> say);

}  // namespace bv
