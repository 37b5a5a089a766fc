#pragma once

#include <functional>
#include <vector>

#include "evidence/screen_capture_center.h"

namespace bv {

// Lets the user choose what a screen capture takes, among the windows and
// displays a platform that has no chooser of its own found. Main thread.
class ScreenTargetChooser {
 public:
  struct Callbacks {
    std::function<void(ScreenTarget)> chosen;
    std::function<void()> cancelled;
  };
  virtual ~ScreenTargetChooser() = default;
  // Offers `targets` (never empty), in their order, the first one chosen
  // at the start; later exactly one callback runs, on the main thread, once
  // the chooser is off the screen and out of any capture. A chooser still
  // open is cancelled first.
  virtual void choose(std::vector<ScreenTarget> targets, Callbacks callbacks) = 0;
};

}  // namespace bv
