#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "computeruse/computer_use_backend.h"
#include "computeruse/computer_use_error.h"

namespace bv::test {

// A backend whose answers the test sets; it counts the snapshots asked for.
struct FakeBackend : ComputerUseBackend {
  std::atomic<bool> trusted{true};
  std::optional<ComputerUseError> failure;
  std::vector<RunningAppChoice> apps;
  std::atomic<int> observeCalls{0};
  // Runs inside observe, before it answers (the test's hook into the wait).
  std::function<void()> whileObserving;

  bool isTrusted(std::stop_token) override { return trusted; }
  ObservedWindowState observe(std::int32_t pid, const std::string& appName, std::int64_t, std::int64_t nodes,
                              std::stop_token) override {
    ++observeCalls;
    if (whileObserving) whileObserving();
    if (failure) throw *failure;
    ObservedWindowState state;
    state.pid = pid;
    state.appName = appName;
    state.windowFrame = AXRect{1, 2, 3, 4};
    state.nodeCount = nodes;
    return state;
  }
  std::vector<RunningAppChoice> runningApplications(std::stop_token) override { return apps; }
};

}  // namespace bv::test
