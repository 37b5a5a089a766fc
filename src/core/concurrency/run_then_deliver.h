#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/concurrency/background_work.h"
#include "core/concurrency/cancelled.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/main_thread.h"
#include "core/errors/failure_text.h"
#include "core/log/log.h"

namespace bv {

// What blocking work came to: its value, or its failure.
template <class T>
class Outcome {
 public:
  static Outcome success(T value) { return Outcome(std::in_place_index<0>, std::move(value)); }
  static Outcome failure(std::exception_ptr failure) { return Outcome(std::in_place_index<1>, std::move(failure)); }

  bool ok() const { return state_.index() == 0; }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  // Null when ok(); the exception itself, for an owner that tells them apart.
  std::exception_ptr failure() const { return ok() ? nullptr : std::get<1>(state_); }
  // Empty when ok().
  std::string error() const { return ok() ? std::string() : failureText(std::get<1>(state_)); }

 private:
  template <std::size_t I, class V>
  Outcome(std::in_place_index_t<I> index, V&& v) : state_(index, std::forward<V>(v)) {}
  std::variant<T, std::exception_ptr> state_;
};

// Work that returns nothing succeeded or failed.
template <>
class Outcome<void> {
 public:
  static Outcome success() { return Outcome(nullptr); }
  static Outcome failure(std::exception_ptr failure) { return Outcome(std::move(failure)); }

  bool ok() const { return !failure_; }
  std::exception_ptr failure() const { return failure_; }
  std::string error() const { return ok() ? std::string() : failureText(failure_); }

 private:
  explicit Outcome(std::exception_ptr failure) : failure_(std::move(failure)) {}
  std::exception_ptr failure_;
};

// Where blocking work runs and where its outcome comes back. `domain` (a
// bv::log domain) and `what` ("listing the installed shortcuts") name the
// work in the log line of its failure.
struct OffMainThread {
  BackgroundWork& work;
  MainQueue& queue;
  std::string_view domain;
};

// Who writes the log line of a failure: the helper, or the owner in
// `deliver` (with more detail, or not each time).
enum class FailureLog { here, byOwner };

namespace detail {
struct ReplyTurn;
}  // namespace detail

// Replies of which only the newest start counts: each start through
// runThenDeliver below (and each drop()) makes the replies still under way
// drop, and asks their jobs to stop (through the stop token a job takes).
// Main thread; it may go before the replies it dropped arrive.
class LatestOnly {
 public:
  // The replies under way drop (the work they came from was forgotten).
  void drop() {
    ++*latest_;
    current_.request_stop();
  }

 private:
  friend struct detail::ReplyTurn;
  std::shared_ptr<std::uint64_t> latest_ = std::make_shared<std::uint64_t>(0);
  // The stop of the newest start's job.
  std::stop_source current_{std::nostopstate};
};

namespace detail {

// Whether a reply is still wanted: always, unless it took a turn of a
// LatestOnly and a newer start or a drop has passed it, which also stops
// the turn's job.
struct ReplyTurn {
  ReplyTurn() = default;
  explicit ReplyTurn(LatestOnly& starts) : latest(starts.latest_), mine(++*starts.latest_) {
    starts.current_.request_stop();
    starts.current_ = std::stop_source();
    passed = starts.current_;
  }
  bool current() const { return !latest || *latest == mine; }

  std::shared_ptr<const std::uint64_t> latest;
  std::uint64_t mine = 0;
  // Stopped once a newer start or a drop passes the turn.
  std::stop_source passed{std::nostopstate};
};

// Passes the worker's stop on to a turn's own.
struct PassStop {
  std::stop_source to;
  void operator()() noexcept { to.request_stop(); }
};

template <class Owner, class Job, class Deliver>
void runThenDeliver(const OffMainThread& where, ReplyTurn turn, std::weak_ptr<Owner> owner, std::string what, Job job,
                    Deliver deliver, FailureLog logging) {
  where.work.run([&queue = where.queue, domain = where.domain, turn = std::move(turn), owner = std::move(owner),
                  what = std::move(what), job = std::move(job), deliver = std::move(deliver),
                  logging](std::stop_token workStop) mutable {
    // A turn's job also stops once a newer start passes it.
    std::stop_token stop = workStop;
    std::optional<std::stop_callback<PassStop>> passOnStop;
    if (turn.passed.stop_possible()) {
      stop = turn.passed.get_token();
      passOnStop.emplace(workStop, PassStop{turn.passed});
    }
    constexpr bool takesStop = std::is_invocable_v<Job&, std::stop_token>;
    using Result = typename std::conditional_t<takesStop, std::invoke_result<Job&, std::stop_token>,
                                               std::invoke_result<Job&>>::type;
    auto outcome = std::make_shared<std::optional<Outcome<Result>>>();
    try {
      if constexpr (std::is_void_v<Result>) {
        if constexpr (takesStop) {
          job(stop);
        } else {
          job();
        }
        outcome->emplace(Outcome<void>::success());
      } else if constexpr (takesStop) {
        outcome->emplace(Outcome<Result>::success(job(stop)));
      } else {
        outcome->emplace(Outcome<Result>::success(job()));
      }
    } catch (const Cancelled&) {
      throw;
    } catch (...) {
      outcome->emplace(Outcome<Result>::failure(std::current_exception()));
    }
    queue.post([turn = std::move(turn), owner = std::move(owner), deliver = std::move(deliver), outcome, domain,
                what = std::move(what), logging] {
      assertOnMainThread();
      auto self = owner.lock();
      const bool wanted = self && turn.current();
      const Outcome<Result>& done = **outcome;
      if (!done.ok() && (!wanted || logging == FailureLog::here)) {
        const char* fate = wanted ? "; its owner shows the outcome"
                           : self ? "; a newer start or a drop passed it, so nothing shows it"
                                  : "; its owner has gone, so nothing shows it";
        log::warning(domain, what + " failed: " + done.error() + fate);
      }
      if (wanted) deliver(*self, std::move(**outcome));
    });
  });
}

}  // namespace detail

// Runs `job` on the worker (with the stop token when it takes one), then
// calls `deliver(owner, outcome)` on the main thread. A bv::Cancelled ending
// the job delivers nothing; another failure is delivered as the outcome's
// failure, for the owner to show. `what` ("reading the calendars") names
// the work in the failure's log line, which the helper writes once unless
// the owner logs it; when the owner has gone by then, the outcome is dropped
// and its failure logged here in every case.
template <class Owner, class Job, class Deliver>
void runThenDeliver(const OffMainThread& where, std::weak_ptr<Owner> owner, std::string what, Job job, Deliver deliver,
                    FailureLog logging = FailureLog::here) {
  detail::runThenDeliver(where, detail::ReplyTurn(), std::move(owner), std::move(what), std::move(job),
                         std::move(deliver), logging);
}

// The same, where only the latest start counts: the outcome is dropped, as
// when the owner has gone, once another start (or a drop) went through
// `latest` after this one. Main thread.
template <class Owner, class Job, class Deliver>
void runThenDeliver(const OffMainThread& where, LatestOnly& latest, std::weak_ptr<Owner> owner, std::string what,
                    Job job, Deliver deliver, FailureLog logging = FailureLog::here) {
  assertOnMainThread();
  detail::runThenDeliver(where, detail::ReplyTurn(latest), std::move(owner), std::move(what), std::move(job),
                         std::move(deliver), logging);
}

// The same for work that reports along the way: `job(stop, report)` calls
// `report(value)` for each partial result, and `progress(owner, value)` runs
// on the main thread for it, in order and before the outcome, while the
// owner lives.
template <class Value, class Owner, class Job, class Progress, class Deliver>
void runReportingThenDeliver(const OffMainThread& where, std::weak_ptr<Owner> owner, std::string what, Job job,
                             Progress progress, Deliver deliver, FailureLog logging = FailureLog::here) {
  auto report = [&queue = where.queue, owner, progress = std::make_shared<Progress>(std::move(progress))](Value value) {
    queue.post([owner, progress, value = std::move(value)]() mutable {
      assertOnMainThread();
      if (auto self = owner.lock()) (*progress)(*self, std::move(value));
    });
  };
  runThenDeliver(
      where, std::move(owner), std::move(what),
      [job = std::move(job), report = std::move(report)](std::stop_token stop) mutable {
        return job(stop, std::as_const(report));
      },
      std::move(deliver), logging);
}

}  // namespace bv
