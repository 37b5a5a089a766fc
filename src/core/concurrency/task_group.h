#pragma once

#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bv {

// Runs functions on their own threads as one unit of work. The first failure
// (any exception but a bv::Cancelled that the group's own stop caused) stops
// all the others, and wait() rethrows it once every function has ended. A
// group stopped from outside (its parent token or requestStop()) without a
// failure makes wait() throw bv::Cancelled. `threadName` names its threads
// (see thread_name.h).
class TaskGroup {
 public:
  explicit TaskGroup(std::string_view threadName, std::stop_token parent = {});
  // Requests stop and joins; call wait() to learn how the work ended.
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void spawn(std::function<void(std::stop_token)> fn);
  void requestStop();
  std::stop_token stopToken() const { return stop_.get_token(); }
  // Joins every function, then rethrows the first failure, or throws
  // bv::Cancelled when the group was stopped from outside.
  void wait();

 private:
  void fail(std::exception_ptr failure);
  void stopFromOutside();
  void joinAll();

  const std::string threadName_;
  std::stop_source stop_;
  std::mutex mutex_;
  std::exception_ptr failure_;
  bool stoppedFromOutside_ = false;
  std::vector<std::jthread> threads_;
  // Last: unregistered first, before anything it touches is gone.
  std::optional<std::stop_callback<std::function<void()>>> parentLink_;
};

}  // namespace bv
