#pragma once

#include "computeruse/computer_use_controller.h"
#include "runner/system_signal_targets.h"

namespace bv {

// The app's computer-use session as the system signals restrict it: the
// session knows nothing of the runner, whose signals reach it through this.
// Main thread.
class ControllerComputerUseRestricting final : public ComputerUseRestricting {
 public:
  // The controller outlives this object.
  explicit ControllerComputerUseRestricting(ComputerUseController& controller) : controller_(controller) {}
  void setSystemRestricted(bool locked, bool sleeping) override { controller_.setSystemRestricted(locked, sleeping); }

 private:
  ComputerUseController& controller_;
};

}  // namespace bv
