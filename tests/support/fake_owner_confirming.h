#pragma once

#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/identity/owner_confirming.h"
#include "core/concurrency/cancelled.h"

namespace bv::test {

// The owner as a test decides: every request gets the same answer, and each is
// recorded with the thread that made it, so a test can see that nothing asked
// from the main thread. Thread-safe.
class FakeOwnerConfirming final : public OwnerConfirming {
 public:
  struct Request {
    std::string reason;
    std::thread::id thread;
  };

  explicit FakeOwnerConfirming(bool answer) : answer_(answer) {}

  bool verify(std::string_view reason, std::stop_token stop) const override {
    throwIfCancelled(stop);
    std::lock_guard lock(mutex_);
    requests_.push_back({std::string(reason), std::this_thread::get_id()});
    return answer_;
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  const bool answer_;
  mutable std::mutex mutex_;
  mutable std::vector<Request> requests_;
};

}  // namespace bv::test
