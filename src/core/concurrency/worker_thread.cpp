#include "core/concurrency/worker_thread.h"

#include <memory>
#include <utility>

#include "core/concurrency/cancelled.h"

namespace bv {

WorkerThread::WorkerThread(std::function<void(std::stop_token)> fn) : outcome_(std::make_shared<Outcome>()) {
  thread_ = std::jthread([outcome = outcome_, fn = std::move(fn)](std::stop_token stop) {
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

WorkerThread WorkerThread::after(WorkerThread previous, std::function<void(std::stop_token)> fn) {
  if (!previous.joinable()) return WorkerThread(std::move(fn));
  auto earlier = std::make_shared<WorkerThread>(std::move(previous));
  return WorkerThread([earlier, fn = std::move(fn)](std::stop_token stop) {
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
