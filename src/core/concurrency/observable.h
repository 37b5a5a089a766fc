#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/concurrency/main_queue.h"
#include "core/concurrency/main_thread.h"
#include "core/concurrency/subscription.h"

namespace bv {

template <class T>
class Observable;

namespace detail {

template <class T>
class ObservableState : public std::enable_shared_from_this<ObservableState<T>> {
 public:
  struct Subscriber {
    explicit Subscriber(std::function<void(const T&)> f) : fn(std::move(f)) {}
    std::function<void(const T&)> fn;
    std::atomic<bool> active{true};
    // Guarded by the state's mutex.
    std::deque<T> mailbox;
    bool scheduled = false;
  };
  using Listener = std::function<void()>;

  // What a change must still do once the mutex is released.
  struct Publication {
    std::vector<std::shared_ptr<Subscriber>> toSchedule;
    std::vector<std::shared_ptr<Listener>> listeners;
  };

  ObservableState(MainQueue& queue, T value) : queue_(queue), value_(std::move(value)) {}

  MainQueue& queue() const { return queue_; }

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void set(T value) { publish(commit(std::move(value))); }

  Subscription subscribe(std::function<void(const T&)> fn) {
    auto subscriber = std::make_shared<Subscriber>(std::move(fn));
    std::uint64_t id;
    {
      std::lock_guard lock(mutex_);
      id = nextId_++;
      subscriber->mailbox.push_back(value_);
      subscriber->scheduled = true;
      subscribers_.emplace(id, subscriber);
    }
    schedule(subscriber);
    return Subscription([weakState = this->weak_from_this(), weakSubscriber = std::weak_ptr(subscriber), id] {
      if (auto subscriber = weakSubscriber.lock()) subscriber->active = false;
      if (auto state = weakState.lock()) state->remove(state->subscribers_, id);
    });
  }

  // Called on the setting thread after every change, with no lock held.
  Subscription listen(Listener fn) {
    std::uint64_t id;
    {
      std::lock_guard lock(mutex_);
      id = nextId_++;
      listeners_.emplace(id, std::make_shared<Listener>(std::move(fn)));
    }
    return Subscription([weakState = this->weak_from_this(), id] {
      if (auto state = weakState.lock()) state->remove(state->listeners_, id);
    });
  }

  // The observable is gone: deliveries still queued do nothing.
  void close() { closed_ = true; }

  // A value computed from others: `compute` gives the next value from the
  // current one, or nothing to leave it. Recomputing is serialised so that
  // the last recompute reads the latest sources and its result stands.
  // Set before the sources can call recompute().
  void setCompute(std::function<std::optional<T>(const T&)> compute) { compute_ = std::move(compute); }
  // The links to the sources live as long as this value.
  void keepUpstream(std::vector<Subscription> upstream) { upstream_ = std::move(upstream); }

  void recompute() {
    Publication publication;
    {
      std::lock_guard lock(recomputeMutex_);
      auto next = compute_(get());
      if (!next) return;
      publication = commit(std::move(*next));
    }
    publish(std::move(publication));
  }

 private:
  Publication commit(T value) {
    Publication publication;
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
    for (auto& [id, subscriber] : subscribers_) {
      subscriber->mailbox.push_back(value_);
      if (!subscriber->scheduled) {
        subscriber->scheduled = true;
        publication.toSchedule.push_back(subscriber);
      }
    }
    for (auto& [id, listener] : listeners_) publication.listeners.push_back(listener);
    return publication;
  }

  void publish(Publication publication) {
    for (auto& subscriber : publication.toSchedule) schedule(subscriber);
    for (auto& listener : publication.listeners) (*listener)();
  }

  // One delivery is queued per subscriber at a time; it takes everything in
  // the mailbox, so values arrive in the order they were set.
  void schedule(const std::shared_ptr<Subscriber>& subscriber) {
    queue_.post([weakState = this->weak_from_this(), weakSubscriber = std::weak_ptr(subscriber)] {
      assertOnMainThread();
      auto state = weakState.lock();
      auto subscriber = weakSubscriber.lock();
      if (!state || !subscriber) return;
      std::deque<T> batch;
      {
        std::lock_guard lock(state->mutex_);
        batch.swap(subscriber->mailbox);
        subscriber->scheduled = false;
      }
      for (const T& value : batch) {
        if (state->closed_ || !subscriber->active) return;
        subscriber->fn(value);
      }
    });
  }

  template <class Map>
  void remove(Map& map, std::uint64_t id) {
    typename Map::mapped_type removed;  // released after the lock
    std::lock_guard lock(mutex_);
    if (auto it = map.find(id); it != map.end()) {
      removed = std::move(it->second);
      map.erase(it);
    }
  }

  MainQueue& queue_;
  mutable std::mutex mutex_;
  T value_;
  std::uint64_t nextId_ = 0;
  std::map<std::uint64_t, std::shared_ptr<Subscriber>> subscribers_;
  std::map<std::uint64_t, std::shared_ptr<Listener>> listeners_;
  std::atomic<bool> closed_{false};
  std::function<std::optional<T>(const T&)> compute_;
  std::vector<Subscription> upstream_;
  std::mutex recomputeMutex_;
};

struct ObservableAccess {
  template <class T>
  static const std::shared_ptr<ObservableState<T>>& state(const Observable<T>& observable) {
    return observable.state_;
  }
  template <class T>
  static Observable<T> wrap(std::shared_ptr<ObservableState<T>> state) {
    return Observable<T>(std::move(state));
  }
};

}  // namespace detail

// A current value that others follow. set() and get() work from any thread;
// subscribers are called on the main queue with every value in the order it
// was set, starting with the value current when they subscribed. Equal
// values are delivered again (see removeDuplicates). Once the observable or
// the subscription is gone, deliveries still queued do nothing.
// The main queue must outlive the observable and the work it posted.
template <class T>
class Observable {
 public:
  Observable(MainQueue& queue, T initial)
      : state_(std::make_shared<detail::ObservableState<T>>(queue, std::move(initial))) {}
  Observable(Observable&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  Observable& operator=(Observable&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
  }
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;
  ~Observable() { close(); }

  T get() const { return state_->get(); }
  void set(T value) { state_->set(std::move(value)); }
  [[nodiscard]] Subscription subscribe(std::function<void(const T&)> fn) { return state_->subscribe(std::move(fn)); }
  // Called with the value on the setting thread right after every change,
  // with no lock held: for state of that thread that must change in the
  // same turn as this value, before any subscriber hears of it. Must not block.
  [[nodiscard]] Subscription listen(std::function<void(const T&)> fn) {
    return state_->listen([weak = std::weak_ptr(state_), fn = std::move(fn)] {
      if (auto state = weak.lock()) fn(state->get());
    });
  }

 private:
  friend struct detail::ObservableAccess;
  explicit Observable(std::shared_ptr<detail::ObservableState<T>> state) : state_(std::move(state)) {}
  void close() {
    if (state_) state_->close();
  }

  std::shared_ptr<detail::ObservableState<T>> state_;
};

}  // namespace bv
