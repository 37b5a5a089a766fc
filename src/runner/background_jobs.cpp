/*
 * Runs each job on its own WorkerThread and tracks it in a mutex-guarded list, together with a
 * flag the thread sets as it finishes.
 */
#include "runner/background_jobs.h"

#include <algorithm>
#include <utility>

namespace bv {

// The threads are swapped out under the lock, but stopped and joined outside it.
BackgroundJobs::~BackgroundJobs() {
  std::vector<Running> running;
  {
    std::lock_guard lock(mutex_);
    running.swap(running_);
  }
  for (Running& job : running) job.thread.requestStop();
  // Destroying each joins it.
}

void BackgroundJobs::run(Job job) {
  std::vector<Running> ended;
  std::lock_guard lock(mutex_);
  // Jobs that have ended are joined here, so the list does not grow.
  auto keep = std::partition(running_.begin(), running_.end(), [](const Running& r) { return !r.ended->load(); });
  std::move(keep, running_.end(), std::back_inserter(ended));
  running_.erase(keep, running_.end());

  auto flag = std::make_shared<std::atomic<bool>>(false);
  running_.push_back(Running{flag, WorkerThread([flag, job = std::move(job)](std::stop_token stop) {
                               // A destructor sets the flag, so it is set however job returns.
                               struct MarkEnded {
                                 std::atomic<bool>& ended;
                                 ~MarkEnded() { ended.store(true); }
                               } mark{*flag};
                               job(std::move(stop));
                             })});
}

}  // namespace bv
