#pragma once

#include <cstddef>

#include "app/model/capture_inbox.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "runner/system_signal_targets.h"

namespace bv {

// What the dock badge and the tray read of the browser-capture intake.
class StagedCaptures {
 public:
  virtual ~StagedCaptures() = default;
  // How many captures wait for the user's confirmation.
  virtual Observable<std::size_t>& stagedCount() = 0;
};

// Stands where the capture center goes until it exists: nothing is ever
// staged, and there is nothing to clear.
class CaptureCenterStandIn final : public CaptureInbox, public CaptureClearing, public StagedCaptures {
 public:
  explicit CaptureCenterStandIn(MainQueue& queue) : staged_(queue, 0) {}
  // Opens no bridge listener yet.
  void start() {}
  void clearAll() override {}
  Observable<std::size_t>& stagedCount() override { return staged_; }

 private:
  Observable<std::size_t> staged_;
};

}  // namespace bv
