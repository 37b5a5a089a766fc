/*
 * Starts a named jthread whose lambda stores any failure other than Cancelled in an Outcome shared
 * with the WorkerThread, so join() and rethrowIfFailed() read it under its mutex. after() chains
 * threads by having the new one join the previous before running its own function.
 */
#include "core/concurrency/worker_thread.h"

#include <memory>
#include <string>
#include <utility>

#include "core/concurrency/cancelled.h"
#include "core/concurrency/thread_name.h"

namespace bv {

WorkerThread::WorkerThread(std::string_view name, std::function<void(std::stop_token)> fn)
    : outcome_(std::make_shared<Outcome>()) {
  thread_ = std::jthread([outcome = outcome_, name = std::string(name), fn = std::move(fn)](std::stop_token stop) {
    nameThisThread(name);
    try {
      fn(std::move(stop));
    } catch (const Cancelled&) {
      // A stopped loop is a normal end.
    } catch (...) {
      std::lock_guard lock(outcome->mutex);
      outcome->failure = std::current_exception();
    }
  });
}

WorkerThread WorkerThread::after(WorkerThread previous, std::string_view name,
                                 std::function<void(std::stop_token)> fn) {
  if (!previous.joinable()) return WorkerThread(name, std::move(fn));
  // Held by the new thread's lambda so the previous thread is joined there rather than by the
  // caller, and its failure is never rethrown.
  auto earlier = std::make_shared<WorkerThread>(std::move(previous));
  return WorkerThread(name, [earlier, fn = std::move(fn)](std::stop_token stop) {
    earlier->thread_.join();
    fn(std::move(stop));
  });
}

void WorkerThread::join() {
  if (thread_.joinable()) thread_.join();
  rethrowIfFailed();
}

void WorkerThread::rethrowIfFailed() const {
  if (!outcome_) return;
  std::exception_ptr failure;
  {
    std::lock_guard lock(outcome_->mutex);
    failure = outcome_->failure;
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace bv
