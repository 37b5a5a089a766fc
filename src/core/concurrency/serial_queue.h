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
  // `later`: its thread waits for start(); jobs queued before wait with it,
  // in order (what an app does not need before its window is drawn).
  enum class Start { now, later };

  // `threadName` names its thread (see thread_name.h).
  SerialQueue(std::string_view domain, std::string what, std::string threadName, Start start = Start::now);
  ~SerialQueue() override;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // From any thread.
  void run(Job job) override;
  // Returns once every job queued before the call has run, starting the
  // thread if it waits. Not from a job.
  void flush();
  // Starts the thread of a queue made to start later; a second call, or one
  // on a queue started at once, does nothing. From the thread that made it.
  void start();

 private:
  void loop(std::stop_token stop);

  const std::string_view domain_;
  const std::string what_;
  const std::string threadName_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Job> jobs_;
  unsigned long long queued_ = 0;
  unsigned long long done_ = 0;
  std::jthread thread_;
};

}  // namespace bv
