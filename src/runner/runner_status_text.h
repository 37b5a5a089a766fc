#pragma once

#include <string>
#include <string_view>

#include "runner/runner_status.h"

namespace bv {

// The one-line status the app shows for the runner: "Not paired" while this
// computer holds no pairing, whatever the status, but "Pairing expired" when
// the server ended its session; otherwise by status. The
// wait for the server names its host ("host[:port]"), when there is one.
std::string runnerStatusText(bool isPaired, RunnerStatus status, std::string_view serverHost);

}  // namespace bv
