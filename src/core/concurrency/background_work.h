#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <utility>

#include "core/concurrency/owned_threads.h"
#include "core/log/log.h"

namespace bv {

// Runs blocking work (a network call, a key-store query) off the main
// thread. runThenDeliver (run_then_deliver.h) brings the outcome back.
class BackgroundWork {
 public:
  using Job = std::function<void(std::stop_token)>;
  virtual ~BackgroundWork() = default;
  // A bv::Cancelled ending the job is a normal end.
  virtual void run(Job job) = 0;
};

// Each job on a thread of its own (see OwnedThreads: a job's other failure
// is logged), named `threadName`. Destroying it stops every job still
// running and waits for it; it must not be destroyed from one of its jobs.
class ThreadedBackgroundWork final : public BackgroundWork {
 public:
  explicit ThreadedBackgroundWork(std::string threadName)
      : threads_(log::domain::app, "background work", std::move(threadName)) {}
  void run(Job job) override { threads_.start(std::move(job)); }

 private:
  OwnedThreads threads_;
};

}  // namespace bv
