#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "core/concurrency/worker_thread.h"

namespace bv {

// Blocking work started from the main thread, each job on a thread of its
// own. A job reports its outcome itself (through the main queue); a
// bv::Cancelled ending it is a normal end, and it must not let anything else
// escape. Destroying the object stops every job still running and waits for
// it; it must not be destroyed from one of its jobs.
class BackgroundJobs {
 public:
  using Job = std::function<void(std::stop_token)>;

  BackgroundJobs() = default;
  ~BackgroundJobs();
  BackgroundJobs(const BackgroundJobs&) = delete;
  BackgroundJobs& operator=(const BackgroundJobs&) = delete;

  void run(Job job);

 private:
  struct Running {
    std::shared_ptr<std::atomic<bool>> ended;
    WorkerThread thread;
  };

  std::mutex mutex_;
  std::vector<Running> running_;
};

}  // namespace bv
