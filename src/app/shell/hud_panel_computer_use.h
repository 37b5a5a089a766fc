#pragma once

#include "app/model/panel/panel_sources.h"
#include "computeruse/views/computer_use_hud_controller.h"
#include "core/concurrency/main_queue.h"

namespace bv {

// The app's computer-use session and its floating panel as the tray panel
// sees them: armed or not, and the panel shown. Main thread.
class HUDPanelComputerUse final : public PanelComputerUse {
 public:
  // The HUD controller outlives this object.
  HUDPanelComputerUse(MainQueue& queue, ComputerUseHUDController& hud);
  Observable<bool>& isArmed() override { return armed_; }
  void show() override { hud_.show(); }

 private:
  ComputerUseHUDController& hud_;
  Observable<bool> armed_;
  Subscription following_;
};

}  // namespace bv
