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

  Subscription watch(Watcher onSignal) override {
    auto watcher = std::make_shared<Watcher>(std::move(onSignal));
    watchers_.push_back(watcher);
    return Subscription([this, watcher] { std::erase(watchers_, watcher); });
  }

  std::size_t watchers() const { return watchers_.size(); }

  // Calls every watcher at once, as the main queue does when it delivers.
  void deliverNow(SystemSignal signal, const SleepHold& hold = {}) {
    for (const auto& watcher : std::vector(watchers_)) (*watcher)(signal, hold);
  }

  void send(SystemSignal signal, const SleepHold& hold = {}) {
    for (const auto& watcher : watchers_) {
      queue_.post([weak = std::weak_ptr(watcher), signal, hold] {
        if (auto fn = weak.lock()) (*fn)(signal, hold);
      });
    }
  }

 private:
  MainQueue& queue_;
  std::vector<std::shared_ptr<Watcher>> watchers_;
};

}  // namespace bv::test
