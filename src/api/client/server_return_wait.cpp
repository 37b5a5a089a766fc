#include "api/client/server_return_wait.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "api/client/api_error.h"
#include "api/client/server_answers.h"
#include "api/client/transport_error.h"
#include "core/concurrency/cancelled.h"

namespace bv {

FailedBy failedBy(const std::exception_ptr& failure) {
  // Only sorts a failure its caller caught and handles: nothing ends here.
  try {
    std::rethrow_exception(failure);
  } catch (const TransportError&) {
    return FailedBy::unreached;
  } catch (const APIError& error) {
    return error.kind() == APIError::Case::transport ? FailedBy::unreached : FailedBy::other;
  } catch (const Cancelled&) {
    return FailedBy::other;
  } catch (...) {
    return FailedBy::other;
  }
}

struct ServerReturnWait::State {
  MainQueue& queue;
  std::function<void()> back;

  std::mutex lock;
  // Of the last attempt; none once settled or woken.
  std::optional<FailedBy> failure;
  // Tells a floor's timer of an earlier attempt from the current one's.
  std::uint64_t attempt = 0;
  bool floorRan = false;
  bool returnHeard = false;
  std::shared_ptr<MainQueueHandle> floorTimer;

  // Under `lock`: whether the wait ends now; it then waits for nothing.
  bool endsNow() {
    if (failure != FailedBy::unreached || !floorRan || !returnHeard) return false;
    failure.reset();
    return true;
  }

  void clear() {
    ++attempt;
    failure.reset();
    floorRan = false;
    returnHeard = false;
    if (floorTimer) floorTimer->cancel();
    floorTimer.reset();
  }
};

ServerReturnWait::ServerReturnWait(ServerAnswers& answers, MainQueue& queue, std::function<void()> back)
    : state_(std::make_shared<State>(queue, std::move(back))) {
  following_ = answers.whenBack([weak = std::weak_ptr(state_)] {
    const auto state = weak.lock();
    if (!state) return;
    {
      std::lock_guard hold(state->lock);
      // Only an attempt nothing answered waits for the server to come back.
      if (state->failure != FailedBy::unreached) return;
      state->returnHeard = true;
      if (!state->endsNow()) return;
    }
    state->back();
  });
}

ServerReturnWait::~ServerReturnWait() {
  following_.cancel();
  std::lock_guard hold(state_->lock);
  state_->clear();
}

void ServerReturnWait::failed(FailedBy by, double floorSeconds) {
  std::lock_guard hold(state_->lock);
  state_->clear();
  state_->failure = by;
  if (by != FailedBy::unreached) return;
  state_->floorTimer = state_->queue.postAfter(floorSeconds, [weak = std::weak_ptr(state_), attempt = state_->attempt] {
    const auto state = weak.lock();
    if (!state) return;
    {
      std::lock_guard hold(state->lock);
      if (state->attempt != attempt) return;
      state->floorRan = true;
      if (!state->endsNow()) return;
    }
    state->back();
  });
}

void ServerReturnWait::settled() {
  std::lock_guard hold(state_->lock);
  state_->clear();
}

}  // namespace bv
