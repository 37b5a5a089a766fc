#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace bv {

// Runs blocking work (a network call, a key-store query) off the main
// thread. The work posts its outcome to the main queue itself.
class BackgroundWork {
 public:
  using Job = std::function<void(std::stop_token)>;
  virtual ~BackgroundWork() = default;
  // A bv::Cancelled ending the job is a normal end.
  virtual void run(Job job) = 0;
};

// Each job on a thread of its own. Destroying it stops every job still
// running and waits for it; it must not be destroyed from one of its jobs.
class ThreadedBackgroundWork final : public BackgroundWork {
 public:
  ThreadedBackgroundWork() = default;
  ~ThreadedBackgroundWork() override;
  ThreadedBackgroundWork(const ThreadedBackgroundWork&) = delete;
  ThreadedBackgroundWork& operator=(const ThreadedBackgroundWork&) = delete;

  void run(Job job) override;
  // Jobs whose threads have not been joined yet.
  std::size_t unfinished();

 private:
  struct Running;
  void reapFinished();

  std::mutex mutex_;
  std::vector<std::shared_ptr<Running>> running_;
};

}  // namespace bv
