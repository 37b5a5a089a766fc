#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>

namespace bv {

// A thread its owner holds and stops. A bv::Cancelled ending the function is
// a normal end; any other exception is kept for join()/rethrowIfFailed().
// Destroying it requests stop and joins; a failure nobody asked for is then
// dropped, so owners that care call join(). `name` names the thread (see
// thread_name.h), so that what wakes a process can be told apart.
class WorkerThread {
 public:
  WorkerThread() = default;
  WorkerThread(std::string_view name, std::function<void(std::stop_token)> fn);
  // A thread that runs `fn` once `previous` has ended (its failure is
  // dropped): a loop started again after a stop never overlaps the stopped
  // one, and the caller does not wait for it.
  static WorkerThread after(WorkerThread previous, std::string_view name, std::function<void(std::stop_token)> fn);
  WorkerThread(WorkerThread&&) noexcept = default;
  // Stops and joins the thread it held before.
  WorkerThread& operator=(WorkerThread&&) noexcept = default;
  ~WorkerThread() = default;

  bool joinable() const { return thread_.joinable(); }
  std::stop_token stopToken() const { return thread_.get_stop_token(); }
  void requestStop() { thread_.request_stop(); }
  // Waits for the function to end, then rethrows its failure, if any.
  void join();
  // Rethrows the failure of a function that has ended; no wait.
  void rethrowIfFailed() const;

 private:
  struct Outcome {
    std::mutex mutex;
    std::exception_ptr failure;
  };
  std::shared_ptr<Outcome> outcome_;
  // Last: destroyed (stopped and joined) before the outcome is released.
  std::jthread thread_;
};

}  // namespace bv
