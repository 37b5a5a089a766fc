#pragma once

#include <string_view>

#include "runner/runner_status.h"

namespace bv {

// The one-line status the app shows for the runner: "Not paired" while this
// computer holds no pairing, whatever the status; otherwise by status.
std::string_view runnerStatusText(bool isPaired, RunnerStatus status);

}  // namespace bv
