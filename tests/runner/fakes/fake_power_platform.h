#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/concurrency/main_queue.h"
#include "runner/keep_awake_controller.h"

namespace bv::test {

// The platform side of keep-awake: a settable power sample, an assertion
// service that can refuse, and a power-change notice the test sends.
class FakePowerPlatform {
 public:
  explicit FakePowerPlatform(MainQueue& queue) : queue_(queue) {}

  DevicePowerState power{true, std::nullopt, false, PowerThermal::nominal, KeepAwakeMode::off};
  bool refuse = false;
  int samples = 0;
  std::vector<std::string> createdNames;
  std::vector<std::uint32_t> releasedIds;
  std::set<std::uint32_t> held;
  int watchesStarted = 0;

  KeepAwakeController::Platform platform() {
    return {
        [this] {
          ++samples;
          return power;
        },
        [this](const std::string& name) -> std::uint32_t {
          createdNames.push_back(name);
          if (refuse) return 0;
          held.insert(nextId_);
          return nextId_++;
        },
        [this](std::uint32_t id) {
          releasedIds.push_back(id);
          held.erase(id);
        },
        [this](std::function<void()> onChange) {
          ++watchesStarted;
          auto watcher = std::make_shared<std::function<void()>>(std::move(onChange));
          watchers_.push_back(watcher);
          return Subscription([this, watcher] { std::erase(watchers_, watcher); });
        },
    };
  }

  std::size_t activeWatches() const { return watchers_.size(); }

  // A power-source, low-power or thermal notice, delivered on the main queue.
  void notifyChange() {
    for (const auto& watcher : watchers_) {
      queue_.post([weak = std::weak_ptr(watcher)] {
        if (auto fn = weak.lock()) (*fn)();
      });
    }
  }

 private:
  MainQueue& queue_;
  std::uint32_t nextId_ = 1;
  std::vector<std::shared_ptr<std::function<void()>>> watchers_;
};

}  // namespace bv::test
