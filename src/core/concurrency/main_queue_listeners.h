#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "core/concurrency/main_queue.h"
#include "core/concurrency/main_thread.h"
#include "core/concurrency/subscription.h"

namespace bv {

// Listeners that a background source tells about events, each delivery posted
// to the main queue in the order the events came. A listener dropped before a
// delivery runs is not called. Thread-safe; subscriptions may outlive it.
template <class... Args>
class MainQueueListeners {
 public:
  using Listener = std::function<void(Args...)>;

  explicit MainQueueListeners(MainQueue& queue) : queue_(queue), state_(std::make_shared<State>()) {}

  Subscription add(Listener listener) {
    auto shared = std::make_shared<Listener>(std::move(listener));
    {
      std::lock_guard lock(state_->mutex);
      state_->listeners.push_back(shared);
    }
    return Subscription([weak = std::weak_ptr<State>(state_), shared]() mutable {
      if (auto state = weak.lock()) {
        std::lock_guard lock(state->mutex);
        std::erase(state->listeners, shared);
      }
      shared.reset();
    });
  }

  void post(Args... args) {
    std::vector<std::weak_ptr<Listener>> targets;
    {
      std::lock_guard lock(state_->mutex);
      targets.assign(state_->listeners.begin(), state_->listeners.end());
    }
    queue_.post([targets = std::move(targets), values = std::make_tuple(std::move(args)...)] {
      assertOnMainThread();
      for (const auto& target : targets) {
        if (auto listener = target.lock()) std::apply(*listener, values);
      }
    });
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::shared_ptr<Listener>> listeners;
  };

  MainQueue& queue_;
  std::shared_ptr<State> state_;
};

}  // namespace bv
