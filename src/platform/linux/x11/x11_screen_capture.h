#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "evidence/screen_capture_center.h"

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

// Where a picker of `width` × `height` opens beside the window `from`: on
// its right, else on its left, else over its middle, level with its top,
// and always inside `screen`.
GdkRectangle pickerBeside(const GdkRectangle& from, int width, int height, const GdkRectangle& screen);

// A picker of our own listing the displays and the X11 windows, and one
// screenshot of the pick, read on the worker's own X connection: a display
// as the screen shows it, a window from its own contents, whatever covers
// it. Minimised windows are not offered. Without an X11 display it says
// screen capture needs one. Main thread.
class X11ScreenCapture final : public ScreenCapturePlatform {
 public:
  // The picker waits this long after it hides so that it is not in the shot.
  static constexpr unsigned kSettleMilliseconds = 250;

  // `parent`: the window the picker opens beside when none of the app's has
  // the focus (none: beside the pointer).
  explicit X11ScreenCapture(std::function<Gtk::Window*()> parent = {}) : parent_(std::move(parent)) {}
  ~X11ScreenCapture() override;

  std::optional<std::string> unavailableReason() override;
  void presentPicker(PickerCallbacks callbacks) override;
  CaptureJob capture(const ScreenTarget& target) override;

  // The choices the picker lists now: every display, then the windows.
  static std::vector<ScreenTarget> targets();
  // The open picker (tests drive it); none when no pick is under way.
  Gtk::Window* picker() { return picker_.get(); }
  // Chooses the picker's row at `index` as the user would.
  void choose(std::size_t index);
  void cancel();

 private:
  void finish(std::optional<ScreenTarget> target);

  std::function<Gtk::Window*()> parent_;
  std::unique_ptr<Gtk::Window> picker_;
  Gtk::ListBox* list_ = nullptr;
  std::vector<ScreenTarget> shown_;
  PickerCallbacks callbacks_;
};

}  // namespace bv
