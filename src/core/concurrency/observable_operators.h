#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/concurrency/observable.h"

namespace bv {

namespace detail {

// An observable recomputed on the setting thread whenever a source changes.
// It keeps its sources' states alive; they hold it only weakly.
template <class T, class... Sources>
Observable<T> derived(std::function<std::optional<T>(const T&)> compute, T initial,
                      const std::shared_ptr<ObservableState<Sources>>&... sources) {
  auto& queue = std::get<0>(std::forward_as_tuple(sources...))->queue();
  auto state = std::make_shared<ObservableState<T>>(queue, std::move(initial));
  state->setCompute(std::move(compute));
  std::weak_ptr<ObservableState<T>> weak = state;
  std::vector<Subscription> upstream;
  (upstream.push_back(sources->listen([weak] {
    if (auto self = weak.lock()) self->recompute();
  })),
   ...);
  state->keepUpstream(std::move(upstream));
  // A source may have changed between reading `initial` and listening.
  state->recompute();
  return ObservableAccess::wrap(std::move(state));
}

}  // namespace detail

// The latest values of all the sources together, updated when any changes
// (at once for get(); on the main queue of the first source for subscribers).
template <class A, class B, class... Rest>
Observable<std::tuple<A, B, Rest...>> combineLatest(const Observable<A>& a, const Observable<B>& b,
                                                    const Observable<Rest>&... rest) {
  using Tuple = std::tuple<A, B, Rest...>;
  using detail::ObservableAccess;
  auto read = [states = std::make_tuple(ObservableAccess::state(a), ObservableAccess::state(b),
                                        ObservableAccess::state(rest)...)] {
    return std::apply([](const auto&... state) { return Tuple(state->get()...); }, states);
  };
  Tuple initial = read();
  return detail::derived<Tuple>([read](const Tuple&) -> std::optional<Tuple> { return read(); }, std::move(initial),
                                ObservableAccess::state(a), ObservableAccess::state(b),
                                ObservableAccess::state(rest)...);
}

// What `read` gives, read again at each change of one of `sources` and
// published when it differs from the value before (at once for get(); on
// the main queue of the first source for subscribers). `read` runs on the
// thread that set the source; what it reads must outlive the result.
template <class T, class Source, class... Sources>
Observable<T> readOnChange(std::function<T()> read, const Observable<Source>& source,
                           const Observable<Sources>&... sources) {
  using detail::ObservableAccess;
  T initial = read();
  return detail::derived<T>(
      [read](const T& current) -> std::optional<T> {
        T next = read();
        if (next == current) return std::nullopt;
        return std::optional<T>(std::in_place, std::move(next));
      },
      std::move(initial), ObservableAccess::state(source), ObservableAccess::state(sources)...);
}

// Follows `source`, leaving out a value equal to the one before it.
template <class T>
Observable<T> removeDuplicates(const Observable<T>& source) {
  auto state = detail::ObservableAccess::state(source);
  T initial = state->get();
  return detail::derived<T>(
      [state](const T& current) -> std::optional<T> {
        T next = state->get();
        if (next == current) return std::nullopt;
        return next;
      },
      std::move(initial), state);
}

// One notice per main-loop turn from these sources: `notice` runs on the main
// queue once after one or more of them changed, however many changed before
// it runs, and once after the start (as a subscriber hears the current
// value). A change of the follower's own joins the same notice through
// notify(). Everything ends with the object: a notice still queued then does
// nothing. Main thread.
class [[nodiscard]] CoalescedNotice {
 public:
  CoalescedNotice() = default;
  CoalescedNotice(CoalescedNotice&&) noexcept = default;
  CoalescedNotice& operator=(CoalescedNotice&&) noexcept = default;

  void notify() {
    if (state_) schedule(state_);
  }

 private:
  template <class T, class... Ts>
  friend CoalescedNotice coalesce(std::function<void()> notice, Observable<T>& first, Observable<Ts>&... rest);

  struct State {
    MainQueue& queue;
    std::function<void()> notice;
    bool queued = false;
  };

  static void schedule(const std::shared_ptr<State>& state) {
    assertOnMainThread();
    if (std::exchange(state->queued, true)) return;
    state->queue.post([weak = std::weak_ptr(state)] {
      // Held while the notice runs: it may end its own follower.
      auto state = weak.lock();
      if (!state) return;
      state->queued = false;
      state->notice();
    });
  }

  std::shared_ptr<State> state_;
  std::vector<Subscription> upstream_;
};

template <class T, class... Ts>
CoalescedNotice coalesce(std::function<void()> notice, Observable<T>& first, Observable<Ts>&... rest) {
  CoalescedNotice coalesced;
  auto& queue = detail::ObservableAccess::state(first)->queue();
  coalesced.state_ = std::make_shared<CoalescedNotice::State>(queue, std::move(notice));
  const auto follow = [&](auto& source) {
    coalesced.upstream_.push_back(source.subscribe([weak = std::weak_ptr(coalesced.state_)](const auto&) {
      if (auto state = weak.lock()) CoalescedNotice::schedule(state);
    }));
  };
  follow(first);
  (follow(rest), ...);
  return coalesced;
}

}  // namespace bv
