/*
 * Builds computer use in dependency order: a controller over a live accessibility backend, then
 * the restricting adapter and the HUD model over that controller, then the HUD controller and the
 * tray panel over those; entries() offers showing the HUD.
 */
#include "app/shell/computer_use_assembly.h"

#include <unistd.h>

#include <cstdint>

#include "app/model/intents/app_intents.h"
#include "computeruse/live_computer_use_backend.h"
#include "platform/linux/atspi/atspi_accessibility_service.h"

namespace bv {

ComputerUseAssembly::ComputerUseAssembly(AppServices& services) {
  controller_ = ComputerUseController::create(
      services.queue,
      std::make_unique<LiveComputerUseBackend>(std::make_shared<AtspiAccessibilityService>(), services.clock),
      services.clock);
  restricting_ = std::make_unique<ControllerComputerUseRestricting>(*controller_);
  model_ = ComputerUseHUDModel::create(services.queue, *controller_, &services.desktop.killSwitch(),
                                       static_cast<std::int32_t>(::getpid()));
  hud_ = std::make_unique<ComputerUseHUDController>(*model_);
  panel_ = std::make_unique<HUDPanelComputerUse>(services.queue, *hud_);
}

FeatureEntries ComputerUseAssembly::entries() {
  FeatureEntries out;
  // The menu command and the action both capture this, so they can show the HUD only while this
  // assembly lives.
  out.menu.computerUseHUD = [this] { hud_->show(); };
  out.actions.push_back({.name = std::string(kComputerUseHUDAction), .run = [this] { hud_->show(); }});
  return out;
}

}  // namespace bv
