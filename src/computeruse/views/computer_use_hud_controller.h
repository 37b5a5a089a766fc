#pragma once

#include <memory>
#include <vector>

#include "computeruse/computer_use_hud_model.h"
#include "computeruse/views/computer_use_hud_panel.h"

namespace bv {

// Owns the app's computer-use panel, made by the first show() and then only
// hidden and shown again, with the same content. A panel whose window
// another program destroyed is made anew by the next show(). Main thread.
class ComputerUseHUDController {
 public:
  // The model outlives the controller.
  explicit ComputerUseHUDController(ComputerUseHUDModel& model) : model_(model) {}
  ~ComputerUseHUDController();
  ComputerUseHUDController(const ComputerUseHUDController&) = delete;
  ComputerUseHUDController& operator=(const ComputerUseHUDController&) = delete;

  ComputerUseController& controller() { return model_.controller(); }
  // Brings the panel to the front, building it the first time and after its
  // window was destroyed from outside.
  void show();
  // Null before the first show().
  ComputerUseHUDPanel* panel() { return panel_.get(); }
  // Whether the panel's window was destroyed by another program since it
  // was made: the next show() makes a new one.
  bool panelLost() const;

 private:
  void makePanel();

  ComputerUseHUDModel& model_;
  std::unique_ptr<ComputerUseHUDPanel> panel_;
  // Panels whose window another program destroyed.
  std::vector<std::unique_ptr<ComputerUseHUDPanel>> lost_;
};

}  // namespace bv
