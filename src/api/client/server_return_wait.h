#pragma once

#include <exception>
#include <functional>
#include <memory>

#include "core/concurrency/main_queue.h"
#include "core/concurrency/subscription.h"

namespace bv {

class ServerAnswers;

// How a follower's last attempt failed, which decides whether the server's
// return, heard on another request, ends its wait.
enum class FailedBy {
  // Nothing answered it: no connection, a transport failure.
  unreached,
  // Something answered: the server, or its gateway for it (502, 503 and 504
  // too, so that route keeps its own backoff); or the failure was none of
  // the network's.
  other,
};

// How `failure` failed; a stop counts as other.
FailedBy failedBy(const std::exception_ptr& failure);

// One follower's wait for the server. The follower says how each attempt
// ended; when the server comes back, `back` is called only for an attempt
// that nothing answered, and never before the shortest wait the follower's
// backoff allows after it has run. One return wakes it once: the attempt it
// makes then says again how it went.
//
// failed() and settled() may be called from any thread; `back` runs on the
// main queue, never after the wait is destroyed there.
class ServerReturnWait {
 public:
  ServerReturnWait(ServerAnswers& answers, MainQueue& queue, std::function<void()> back);
  ~ServerReturnWait();
  ServerReturnWait(const ServerReturnWait&) = delete;
  ServerReturnWait& operator=(const ServerReturnWait&) = delete;

  // The attempt failed `by`; `floorSeconds` is the shortest wait after it
  // that the follower's backoff (or the server's hint) allows.
  void failed(FailedBy by, double floorSeconds);
  void failed(const std::exception_ptr& failure, double floorSeconds) { failed(failedBy(failure), floorSeconds); }
  // The attempt was answered, or nothing waits any longer.
  void settled();

  struct State;

 private:
  std::shared_ptr<State> state_;
  Subscription following_;
};

}  // namespace bv
