#pragma once

#include "computeruse/kill_switch.h"
#include "core/concurrency/main_queue.h"

namespace bv {

// The global kill switch on X11: XInput2 raw key events from the root
// window, read on a connection and thread of its own. It only observes (no
// grab), matches nothing but the kill switch and keeps no key data; raw
// events carry no modifier state, so Control is followed from its own
// presses. Unavailable in a Wayland session or without a display.
class XInputKillSwitch final : public GlobalKeyMonitoring {
 public:
  explicit XInputKillSwitch(MainQueue& queue) : queue_(queue) {}

  bool available() const override;
  std::unique_ptr<Monitor> start(std::function<void()> pressed, std::function<void()> failed) override;

 private:
  MainQueue& queue_;
};

}  // namespace bv
