#include "computeruse/views/computer_use_hud_controller.h"

#include "core/concurrency/main_thread.h"

namespace bv {

ComputerUseHUDController::~ComputerUseHUDController() {
  // A panel whose window is gone cannot be taken down: the toolkit would
  // stop the tick of a frame clock that went with the window, and complain.
  // It stays among the toolkit's windows until the process ends.
  for (auto& panel : lost_) static_cast<void>(panel.release());
}

void ComputerUseHUDController::makePanel() {
  panel_ = std::make_unique<ComputerUseHUDPanel>(model_);
  // Another program destroyed the window (any X client may): the toolkit
  // would destroy the widget under its owner. It is kept, with its dead
  // window, and the next show() makes a new panel (gtkmm wraps no
  // "destroy-event").
  g_signal_connect(panel_->gobj(), "destroy-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean { return TRUE; }), nullptr);
}

bool ComputerUseHUDController::panelLost() const {
  if (!panel_) return false;
  GdkWindow* window = panel_->get_window() ? panel_->get_window()->gobj() : nullptr;
  return window && gdk_window_is_destroyed(window);
}

void ComputerUseHUDController::show() {
  assertOnMainThread();
  if (panelLost()) lost_.push_back(std::move(panel_));
  if (!panel_) makePanel();
  panel_->show();
  // In front, without taking the keyboard from the application in use.
  panel_->get_window()->raise();
}

}  // namespace bv
