/*
 * Adapts one capture center to five interfaces. Target loading and clearing forward to the center.
 * The staged count and summaries come from this object's own observables, which follow keeps in
 * step. The center must not be null, since the constructor and every forwarding method dereference
 * it.
 */
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "app/model/app/capture_inbox.h"
#include "app/model/app/staged_captures.h"
#include "app/model/notifications/push_sources.h"
#include "app/model/panel/panel_sources.h"
#include "bridge/center/capture_center.h"
#include "core/concurrency/subscription.h"
#include "runner/system_signal_targets.h"

namespace bv {

// The capture center as the app model, the dock, the tray, the notifications
// and the system signals see it. Main thread.
class CaptureCenterSources final : public CaptureInbox,
                                   public CaptureClearing,
                                   public StagedCaptures,
                                   public PushCaptures,
                                   public PanelCaptures {
 public:
  // `showMainWindow` brings the main window forward to show the sheet.
  CaptureCenterSources(MainQueue& queue, std::shared_ptr<CaptureCenter> center, std::function<void()> showMainWindow);

  CaptureCenter& center() { return *center_; }

  Observable<std::vector<InputRequestItem>>& targets() override { return center_->targets(); }
  Observable<bool>& targetsLoadFailed() override { return center_->targetsLoadFailed(); }
  void loadTargets() override { center_->loadTargets(); }
  void forgetTargets() override { center_->forgetTargets(); }
  void clearAll() override { center_->clearAll(); }
  // This object's own copy of the count, updated by follow rather than read from the center.
  Observable<std::size_t>& stagedCount() override { return stagedCount_; }
  std::vector<std::string> stagedIds() const override;
  Observable<std::vector<StagedCaptureInfo>>& staged() override { return staged_; }
  void present(const std::string& id) override;

 private:
  void follow(const std::vector<StagedCapture>& captures);

  // Shared with the center's other owners; it must be non-null from construction onward.
  std::shared_ptr<CaptureCenter> center_;
  std::function<void()> showMainWindow_;
  Observable<std::size_t> stagedCount_;
  Observable<std::vector<StagedCaptureInfo>> staged_;
  // Declared after the observables its callback writes, so it is destroyed before them.
  Subscription following_;
};

}  // namespace bv
