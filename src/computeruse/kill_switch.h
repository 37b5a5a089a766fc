#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace bv {

// A key press as the kill switch sees it: the key's symbol with no modifier
// applied (an X keysym), and whether Control is held. Nothing else of the
// key is kept.
struct KillSwitchKey {
  std::uint32_t keysym = 0;
  bool control = false;
};

// Escape with any modifiers, or Control (⌘ here) with the key whose
// unmodified character is ".".
bool isKillSwitch(KillSwitchKey key);

// The global kill switch: sees key presses sent to every application while
// it runs, without taking them from them. Main thread.
class GlobalKeyMonitoring {
 public:
  class Monitor {
   public:
    virtual ~Monitor() = default;
  };
  virtual ~GlobalKeyMonitoring() = default;
  // Whether a global monitor can work in this session at all.
  virtual bool available() const = 0;
  // Starts watching; `pressed` runs on the main queue for each kill-switch
  // press, `failed` once when the watch cannot be kept up. Destroying the
  // monitor ends the watch; neither runs after that.
  virtual std::unique_ptr<Monitor> start(std::function<void()> pressed, std::function<void()> failed) = 0;
};

}  // namespace bv
