#pragma once

#include <memory>

#include "app/shell/app_services.h"
#include "app/shell/computer_use_restriction.h"
#include "app/shell/feature_entries.h"
#include "app/shell/hud_panel_computer_use.h"
#include "computeruse/computer_use_controller.h"
#include "computeruse/computer_use_hud_model.h"
#include "computeruse/views/computer_use_hud_controller.h"

namespace bv {

// Computer use: the app's one session over the accessibility bus, its kill
// switch and its floating panel (the HUD). Made at once; nothing runs until
// the user arms a session.
class ComputerUseAssembly {
 public:
  explicit ComputerUseAssembly(AppServices& services);
  ComputerUseAssembly(const ComputerUseAssembly&) = delete;
  ComputerUseAssembly& operator=(const ComputerUseAssembly&) = delete;

  // The File menu's "Computer Use HUD…" and the "computer-use-hud" action,
  // which show its panel.
  FeatureEntries entries();
  // The session as the system signals (lock, sleep) restrict it.
  ComputerUseRestricting& restricting() { return *restricting_; }
  // The session and its panel as the tray panel shows them.
  PanelComputerUse& panel() { return *panel_; }

 private:
  std::shared_ptr<ComputerUseController> controller_;
  std::unique_ptr<ControllerComputerUseRestricting> restricting_;
  std::shared_ptr<ComputerUseHUDModel> model_;
  std::unique_ptr<ComputerUseHUDController> hud_;
  std::unique_ptr<HUDPanelComputerUse> panel_;
};

}  // namespace bv
