#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <optional>
#include <string>

#include "quickcapture/quick_capture_controller.h"

namespace bv {

// The quick capture shortcut, Super+Shift+. (QuickCaptureController's
// label), as a passive key grab on the X11 root window, whatever the Caps
// Lock and Num Lock states. A grab another client holds is reported, not
// assumed.
class X11GlobalHotKey final : public GlobalHotKey {
 public:
  ~X11GlobalHotKey() override;
  std::optional<std::string> unavailableReason() override;
  std::optional<std::string> grab(std::function<void()> pressed) override;
  void release() override;

 private:
  static GdkFilterReturn filter(GdkXEvent* event, GdkEvent*, gpointer self);
  void ungrabAll();

  std::function<void()> pressed_;
  unsigned int keycode_ = 0;
  unsigned int modifiers_ = 0;
  bool grabbed_ = false;
};

}  // namespace bv
