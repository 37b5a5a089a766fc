#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/concurrency/background_work.h"

namespace bv {

// Background work on one thread, in the order it was queued: the ordered
// worker. A bv::Cancelled ending a job is a normal end; another failure is
// logged under `domain` and the queue goes on. Destroying it runs the jobs
// still queued (their stop token not yet requested), then joins.
class SerialQueue final : public BackgroundWork {
 public:
  SerialQueue(std::string_view domain, std::string what);
  ~SerialQueue() override;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // From any thread.
  void run(Job job) override;
  // Returns once every job queued before the call has run. Not from a job.
  void flush();

 private:
  void loop(std::stop_token stop);

  const std::string_view domain_;
  const std::string what_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Job> jobs_;
  unsigned long long queued_ = 0;
  unsigned long long done_ = 0;
  std::jthread thread_;
};

}  // namespace bv
