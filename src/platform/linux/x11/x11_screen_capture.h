#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "evidence/screen_capture_center.h"
#include "evidence/screen_target_chooser.h"
#include "platform/linux/display/own_windows_hidden.h"

namespace bv {

// What the picker reads of one client window.
struct X11WindowFacts {
  unsigned long id = 0;
  std::optional<std::string> title;  // _NET_WM_NAME, else WM_NAME
  bool minimised = false;            // _NET_WM_STATE_HIDDEN
};

// The windows the picker offers, in the order given: each with a title, as
// one plain line; a minimised one shows nothing that could be read and is
// left out.
std::vector<ScreenTarget> offeredWindows(const std::vector<X11WindowFacts>& windows);

// The displays and the X11 windows, offered to a chooser of the app's own,
// and one screenshot of the pick, read on the worker's own X connection: a
// display as the screen shows it without the app's own windows (hidden
// until the capture ends), a window from its own contents, whatever covers
// it. Minimised windows are not offered. Without an X11 display it says
// screen capture needs one. Main thread.
class X11ScreenCapture final : public ScreenCapturePlatform {
 public:
  // How long the windows under the app's get to draw themselves again
  // before a display is read.
  static constexpr unsigned kSettleMilliseconds = 250;

  // `chooser`: where the user picks among targets(); without one a pick
  // fails. `keepTypingOut`: given each window of the app that comes back
  // without the keyboard after a display is read.
  explicit X11ScreenCapture(std::unique_ptr<ScreenTargetChooser> chooser,
                            OwnWindowsHidden::KeepTypingOut keepTypingOut = {});
  ~X11ScreenCapture() override;

  std::optional<std::string> unavailableReason() override;
  void presentPicker(PickerCallbacks callbacks) override;
  CaptureJob capture(const ScreenTarget& target) override;
  void captureEnded() override;

  // The choices offered now: every display, then the windows.
  static std::vector<ScreenTarget> targets();

  struct Hiding;

 private:
  std::unique_ptr<ScreenTargetChooser> chooser_;
  OwnWindowsHidden::KeepTypingOut keepTypingOut_;
  // The app's windows while a display is read; reached weakly by a pick
  // that settles after this is gone.
  std::shared_ptr<Hiding> hiding_;
};

}  // namespace bv
