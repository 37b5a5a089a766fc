#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace bv {

// One worker thread that runs jobs in the order they were queued. A job that
// throws is logged under `domain` and the queue goes on. Destroying it runs
// the jobs still queued, then joins.
class SerialQueue {
 public:
  SerialQueue(std::string_view domain, std::string what);
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // From any thread.
  void async(std::function<void()> job);
  // Returns once every job queued before the call has run. Not from a job.
  void flush();

 private:
  void loop(std::stop_token stop);

  const std::string_view domain_;
  const std::string what_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<std::function<void()>> jobs_;
  unsigned long long queued_ = 0;
  unsigned long long done_ = 0;
  std::jthread thread_;
};

}  // namespace bv
