/*
 * Runs queued jobs one at a time on a single jthread, with queued_ and done_ counted under one
 * mutex and waiters woken through one condition variable. run() appends and counts; loop() pops
 * the front, runs it unlocked, then counts it done.
 */
#include "core/concurrency/serial_queue.h"

#include <exception>

#include "core/concurrency/cancelled.h"
#include "core/concurrency/thread_name.h"
#include "core/log/log.h"

namespace bv {

SerialQueue::SerialQueue(std::string_view domain, std::string what, std::string threadName, Start start)
    : domain_(domain), what_(std::move(what)), threadName_(std::move(threadName)) {
  if (start == Start::now) this->start();
}

SerialQueue::~SerialQueue() {
  // The jobs still queued run, also on a queue that never started.
  flush();
  thread_.request_stop();
  changed_.notify_all();
}

void SerialQueue::run(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    ++queued_;
  }
  changed_.notify_all();
}

void SerialQueue::start() {
  if (!thread_.joinable()) {
    thread_ = std::jthread([this](std::stop_token stop) {
      nameThisThread(threadName_);
      loop(stop);
    });
  }
}

void SerialQueue::flush() {
  start();
  std::unique_lock lock(mutex_);
  const auto target = queued_;
  // Jobs queued after entry do not extend the wait: with queued_ at 5 on entry, it returns once
  // done_ reaches 5.
  changed_.wait(lock, [&] { return done_ >= target; });
}

void SerialQueue::loop(std::stop_token stop) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      // With stop requested this still returns true while jobs remain, so the loop ends only on an
      // empty queue.
      if (!changed_.wait(lock, stop, [&] { return !jobs_.empty(); })) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job(stop);
    } catch (const Cancelled&) {
      // A normal end.
    } catch (const std::exception& error) {
      log::warning(domain_, what_ + " failed: " + error.what() + "; the next job runs");
    }
    {
      std::lock_guard lock(mutex_);
      ++done_;
    }
    changed_.notify_all();
  }
}

}  // namespace bv
