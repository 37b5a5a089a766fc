#include "bridge/app/connection_pool.h"

#include "core/concurrency/cancelled.h"
#include "core/concurrency/thread_name.h"
#include "core/log/log.h"

namespace bv {

ConnectionPool::ConnectionPool(std::size_t workers, Handler handle)
    : capacity_(workers == 0 ? 1 : workers), handle_(std::move(handle)) {
  workers_.reserve(capacity_);
}

ConnectionPool::~ConnectionPool() { stop(); }

bool ConnectionPool::waitForSlot(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  return changed_.wait(lock, stop, [this] { return stopping_ || queue_.size() + active_ < capacity_; }) && !stopping_;
}

void ConnectionPool::submit(UniqueFd fd, BridgeFrame::Deadline deadline) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;  // closes fd unanswered
    queue_.push_back({std::move(fd), deadline});
    // Workers start when a connection finds none waiting: captures are
    // rare, and a pool that was never needed holds no thread.
    if (waiting_ < queue_.size() && workers_.size() < capacity_)
      workers_.emplace_back([this] {
        nameThisThread("bv-bridge-conn");
        work();
      });
  }
  changed_.notify_all();
}

void ConnectionPool::stop() {
  std::deque<Item> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  changed_.notify_all();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void ConnectionPool::work() {
  for (;;) {
    Item item;
    {
      std::unique_lock lock(mutex_);
      ++waiting_;
      changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --waiting_;
      if (queue_.empty()) return;
      item = std::move(queue_.front());
      queue_.pop_front();
      ++active_;
    }
    try {
      handle_(item.fd.get(), item.deadline);
    } catch (const Cancelled&) {
      // The handler was stopped; the connection closes unanswered.
    } catch (...) {
      // The handler answers what it can; anything left only ends this
      // connection. What failed may quote the page, so it is not logged.
      log::warning(log::domain::bridge, "Brivanta bridge: a connection failed; it closes without a reply");
    }
    item.fd.reset();
    {
      std::lock_guard lock(mutex_);
      --active_;
    }
    changed_.notify_all();
  }
}

}  // namespace bv
