#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bv {

// Threads an owner starts and holds, each until its function has ended: a
// thread that has ended is joined when the next one starts (or when
// unfinished() is asked), so the list does not grow, and destroying the
// object requests stop of every thread and joins them all.
//
// A bv::Cancelled ending a function is a normal end. Any other failure ends
// only that thread and is logged as "<what> failed: …" under the domain
// given. start() may be called from any thread, also from one of these; the
// object must not be destroyed from one of them.
class OwnedThreads {
 public:
  // `domain` is a bv::log domain; `what` names the work in a log line;
  // `threadName` names each thread (see thread_name.h).
  OwnedThreads(std::string_view domain, std::string what, std::string threadName);
  ~OwnedThreads();
  OwnedThreads(const OwnedThreads&) = delete;
  OwnedThreads& operator=(const OwnedThreads&) = delete;

  // Throws std::system_error when no thread can be started.
  void start(std::function<void(std::stop_token)> fn);
  // The threads not joined yet, once those that have ended are joined.
  std::size_t unfinished();

 private:
  struct Thread {
    std::shared_ptr<std::atomic<bool>> ended;
    std::jthread thread;
  };

  // Moves the threads that have ended out of the list, to be joined by the
  // caller outside the lock.
  std::vector<Thread> takeEnded();

  const std::string_view domain_;
  const std::string what_;
  const std::string threadName_;
  std::mutex mutex_;
  std::vector<Thread> threads_;
};

}  // namespace bv
