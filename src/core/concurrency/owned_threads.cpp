/*
 * Keeps each started jthread in a mutex-guarded list beside a shared flag that its lambda sets
 * when the function exits. start() and unfinished() first call takeEnded(), which moves the
 * finished entries out under the lock; the returned vector dies at the caller's scope end and
 * joins them unlocked. The destructor takes the whole list, asks every thread to stop, then joins
 * them as that vector is destroyed.
 */
#include "core/concurrency/owned_threads.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "core/concurrency/cancelled.h"
#include "core/concurrency/thread_name.h"
#include "core/errors/failure_text.h"
#include "core/log/log.h"
#include "core/scope/scope_guard.h"

namespace bv {

OwnedThreads::OwnedThreads(std::string_view domain, std::string what, std::string threadName)
    : domain_(domain), what_(std::move(what)), threadName_(std::move(threadName)) {}

OwnedThreads::~OwnedThreads() {
  std::vector<Thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  // All are asked first, so that they end side by side; destroying each joins it.
  for (Thread& running : threads) running.thread.request_stop();
}

void OwnedThreads::start(std::function<void(std::stop_token)> fn) {
  // Joined when this returns, outside the lock.
  const std::vector<Thread> ended = takeEnded();
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread([this, flag, fn = std::move(fn)](std::stop_token stop) {
    nameThisThread(threadName_);
    // Runs on every exit, by exception or not, so the flag marks the function as done.
    const ScopeGuard markEnded([&] { flag->store(true); });
    try {
      fn(std::move(stop));
    } catch (const Cancelled&) {
      // A stopped thread ends quietly.
    } catch (...) {
      log::warning(domain_, what_ + " failed: " + currentFailureText() + "; that work is dropped");
    }
  });
  std::lock_guard lock(mutex_);
  threads_.push_back(Thread{std::move(flag), std::move(thread)});
}

std::size_t OwnedThreads::unfinished() {
  const std::vector<Thread> ended = takeEnded();
  std::lock_guard lock(mutex_);
  return threads_.size();
}

std::vector<OwnedThreads::Thread> OwnedThreads::takeEnded() {
  std::vector<Thread> ended;
  std::lock_guard lock(mutex_);
  // Unended entries stay in front: flags false, true, false keep two and move one out.
  const auto keep = std::partition(threads_.begin(), threads_.end(), [](const Thread& t) { return !t.ended->load(); });
  std::move(keep, threads_.end(), std::back_inserter(ended));
  threads_.erase(keep, threads_.end());
  return ended;
}

}  // namespace bv
