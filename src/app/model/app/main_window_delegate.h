#pragma once

#include <functional>

namespace bv {

// The main window's close button hides the window: the app lives on in its
// tray item.
struct MainWindowDelegate {
  std::function<void()> onClose;

  // Runs onClose and always refuses the close.
  bool windowShouldClose() {
    if (onClose) onClose();
    return false;
  }
};

}  // namespace bv
