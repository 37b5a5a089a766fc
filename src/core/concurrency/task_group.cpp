#include "core/concurrency/task_group.h"

#include <utility>

#include "core/concurrency/cancelled.h"
#include "core/concurrency/thread_name.h"

namespace bv {

TaskGroup::TaskGroup(std::string_view threadName, std::stop_token parent) : threadName_(threadName) {
  parentLink_.emplace(std::move(parent), std::function<void()>([this] { stopFromOutside(); }));
}

TaskGroup::~TaskGroup() {
  parentLink_.reset();
  stop_.request_stop();
  joinAll();
}

void TaskGroup::spawn(std::function<void(std::stop_token)> fn) {
  std::jthread thread([this, fn = std::move(fn)] {
    nameThisThread(threadName_);
    try {
      fn(stop_.get_token());
    } catch (const Cancelled&) {
      // The group's own stop ends its functions this way; a Cancelled
      // from anything else is a failure of the work.
      if (!stop_.stop_requested()) fail(std::current_exception());
    } catch (...) {
      fail(std::current_exception());
    }
  });
  std::lock_guard lock(mutex_);
  threads_.push_back(std::move(thread));
}

void TaskGroup::requestStop() { stopFromOutside(); }

void TaskGroup::stopFromOutside() {
  {
    std::lock_guard lock(mutex_);
    stoppedFromOutside_ = true;
  }
  stop_.request_stop();
}

void TaskGroup::fail(std::exception_ptr failure) {
  {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(failure);
  }
  stop_.request_stop();
}

void TaskGroup::joinAll() {
  // Functions may spawn more while we wait, so take one thread at a time.
  for (;;) {
    std::jthread thread;
    {
      std::lock_guard lock(mutex_);
      if (threads_.empty()) return;
      thread = std::move(threads_.back());
      threads_.pop_back();
    }
    thread.join();
  }
}

void TaskGroup::wait() {
  joinAll();
  std::exception_ptr failure;
  bool cancelled;
  {
    std::lock_guard lock(mutex_);
    failure = failure_;
    cancelled = stoppedFromOutside_;
  }
  if (failure) std::rethrow_exception(failure);
  if (cancelled) throw Cancelled{};
}

}  // namespace bv
