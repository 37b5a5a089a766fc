#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "bridge/wire/frame.h"
#include "core/files/unique_fd.h"

namespace bv {

// At most a fixed number of workers, each handling one accepted connection at
// a time; they start as connections need them.
// The acceptor waits for a free worker before it accepts, so connections
// beyond the pool stay in the listen backlog instead of piling up here.
class ConnectionPool {
 public:
  // Runs handle(fd, deadline) on a worker; the pool closes fd afterwards.
  // The handler answers its own failures; anything it lets escape ends that
  // connection only.
  using Handler = std::function<void(int fd, BridgeFrame::Deadline deadline)>;

  ConnectionPool(std::size_t workers, Handler handle);
  // Same as stop().
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // True once a worker is free for one more connection; false when `stop`
  // was requested or the pool is stopping.
  bool waitForSlot(std::stop_token stop);
  void submit(UniqueFd fd, BridgeFrame::Deadline deadline);
  // Connections being handled finish; those not yet started are closed
  // unanswered. Waits for the workers.
  void stop();

 private:
  struct Item {
    UniqueFd fd;
    BridgeFrame::Deadline deadline;
  };
  void work();

  const std::size_t capacity_;
  const Handler handle_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Item> queue_;
  std::size_t active_ = 0;
  // Workers waiting for a connection.
  std::size_t waiting_ = 0;
  bool stopping_ = false;
  // Grows under mutex_ until stopping_ is set; stop() joins it after that.
  std::vector<std::jthread> workers_;
};

}  // namespace bv
