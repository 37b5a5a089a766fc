#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/model/app/capture_inbox.h"
#include "app/model/app/staged_captures.h"
#include "app/model/notifications/push_sources.h"
#include "app/model/panel/panel_sources.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "runner/system_signal_targets.h"

namespace bv {

// Stands where the capture center goes until it exists: nothing is ever
// staged, and there is nothing to clear.
class CaptureCenterStandIn final : public CaptureInbox,
                                   public CaptureClearing,
                                   public StagedCaptures,
                                   public PushCaptures,
                                   public PanelCaptures {
 public:
  explicit CaptureCenterStandIn(MainQueue& queue)
      : stagedCount_(queue, 0), staged_(queue, {}), targets_(queue, {}), loadFailed_(queue, false) {}
  // Opens no bridge listener yet.
  void start() {}
  void clearAll() override {}
  Observable<std::size_t>& stagedCount() override { return stagedCount_; }
  std::vector<std::string> stagedIds() const override { return {}; }
  Observable<std::vector<StagedCaptureInfo>>& staged() override { return staged_; }
  // There is never a capture to present.
  void present(const std::string&) override {}
  Observable<std::vector<InputRequestItem>>& targets() override { return targets_; }
  Observable<bool>& targetsLoadFailed() override { return loadFailed_; }

 private:
  Observable<std::size_t> stagedCount_;
  Observable<std::vector<StagedCaptureInfo>> staged_;
  Observable<std::vector<InputRequestItem>> targets_;
  Observable<bool> loadFailed_;
};

}  // namespace bv
