/*
 * Runs each job on a thread of its own and keeps a record of it in running_, guarded by mutex_. A
 * thread marks its record done as its last step, and run and unfinished reap those records by
 * joining them. Destruction takes every record, asks all threads to stop, then joins them.
 */
#include "app/model/background_work.h"

#include <atomic>
#include <exception>

#include "api/failure_log_text.h"
#include "core/concurrency/cancelled.h"
#include "core/log/log.h"

namespace bv {

struct ThreadedBackgroundWork::Running {
  std::atomic<bool> done{false};
  std::jthread thread;
};

ThreadedBackgroundWork::~ThreadedBackgroundWork() {
  std::vector<std::shared_ptr<Running>> running;
  {
    std::lock_guard lock(mutex_);
    // Joins happen outside the lock, so a long join does not block run or unfinished on other
    // threads.
    running.swap(running_);
  }
  // Every stop is requested before the first join, so the jobs wind down together rather than one
  // after another.
  for (auto& job : running) job->thread.request_stop();
  for (auto& job : running) {
    if (job->thread.joinable()) job->thread.join();
  }
}

void ThreadedBackgroundWork::run(Job job) {
  auto running = std::make_shared<Running>();
  std::lock_guard lock(mutex_);
  reapFinished();
  // The thread only reaches its own record through a raw pointer: the list
  // owns it until the thread has been joined.
  Running* self = running.get();
  running->thread = std::jthread([self, job = std::move(job)](std::stop_token stop) {
    try {
      job(stop);
    } catch (const Cancelled&) {
      // A stopped job ends quietly.
    } catch (const std::exception&) {
      log::warning(log::domain::app, "background work failed: " + failureLogText(std::current_exception()) + "; it ends");
    } catch (...) {
      log::warning(log::domain::app, "background work failed; it ends");
    }
    // Set last, after the job and its logging, so reapFinished joins a thread that has nothing
    // left to do.
    self->done = true;
  });
  running_.push_back(std::move(running));
}

std::size_t ThreadedBackgroundWork::unfinished() {
  std::lock_guard lock(mutex_);
  reapFinished();
  return running_.size();
}

void ThreadedBackgroundWork::reapFinished() {
  std::erase_if(running_, [](const std::shared_ptr<Running>& job) {
    if (!job->done) return false;
    job->thread.join();
    return true;
  });
}

}  // namespace bv
