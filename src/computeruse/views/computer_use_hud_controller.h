#pragma once

#include <memory>

#include "computeruse/computer_use_hud_model.h"
#include "computeruse/views/computer_use_hud_panel.h"

namespace bv {

// Owns the app's computer-use panel, made by the first show() and then only
// hidden and shown again, with the same content. Main thread.
class ComputerUseHUDController {
 public:
  // The model outlives the controller.
  explicit ComputerUseHUDController(ComputerUseHUDModel& model) : model_(model) {}

  ComputerUseController& controller() { return model_.controller(); }
  // Brings the panel to the front, building it the first time.
  void show();
  // Null before the first show().
  ComputerUseHUDPanel* panel() { return panel_.get(); }

 private:
  ComputerUseHUDModel& model_;
  std::unique_ptr<ComputerUseHUDPanel> panel_;
};

}  // namespace bv
