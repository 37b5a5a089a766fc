#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/concurrency/main_queue.h"
#include "runner/system_signal_source.h"

namespace bv::test {

// Signals the test sends, delivered to every watcher on the main queue.
class FakeSystemSignalSource final : public SystemSignalSource {
 public:
  explicit FakeSystemSignalSource(MainQueue& queue) : queue_(queue) {}

  Subscription watch(std::function<void(SystemSignal)> onSignal) override {
    auto watcher = std::make_shared<std::function<void(SystemSignal)>>(std::move(onSignal));
    watchers_.push_back(watcher);
    return Subscription([this, watcher] { std::erase(watchers_, watcher); });
  }

  std::size_t watchers() const { return watchers_.size(); }

  // Calls every watcher at once, as the main queue does when it delivers.
  void deliverNow(SystemSignal signal) {
    for (const auto& watcher : std::vector(watchers_)) (*watcher)(signal);
  }

  void send(SystemSignal signal) {
    for (const auto& watcher : watchers_) {
      queue_.post([weak = std::weak_ptr(watcher), signal] {
        if (auto fn = weak.lock()) (*fn)(signal);
      });
    }
  }

 private:
  MainQueue& queue_;
  std::vector<std::shared_ptr<std::function<void(SystemSignal)>>> watchers_;
};

}  // namespace bv::test
