#include "core/concurrency/worker_thread.h"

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
