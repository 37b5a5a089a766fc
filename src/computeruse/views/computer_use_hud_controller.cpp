#include "computeruse/views/computer_use_hud_controller.h"

#include "core/concurrency/main_thread.h"

namespace bv {

void ComputerUseHUDController::show() {
  assertOnMainThread();
  if (!panel_) panel_ = std::make_unique<ComputerUseHUDPanel>(model_);
  panel_->show();
  // In front, without taking the keyboard from the application in use.
  panel_->get_window()->raise();
}

}  // namespace bv
