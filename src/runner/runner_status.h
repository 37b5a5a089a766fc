#pragma once

#include <string_view>
#include <utility>

namespace bv {

// The runner's state as the user sees it.
enum class RunnerStatus { stopped, notPaired, idle, incompatible, working, paused, pausedRemote, unreachable };

// Case names, for descriptions and test output.
inline constexpr std::pair<std::string_view, RunnerStatus> kRunnerStatusNames[] = {
    {"stopped", RunnerStatus::stopped},
    {"notPaired", RunnerStatus::notPaired},
    {"idle", RunnerStatus::idle},
    {"incompatible", RunnerStatus::incompatible},
    {"working", RunnerStatus::working},
    {"paused", RunnerStatus::paused},
    {"pausedRemote", RunnerStatus::pausedRemote},
    {"unreachable", RunnerStatus::unreachable},
};

}  // namespace bv
