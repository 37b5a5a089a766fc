#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/display/sway_windows.h"

namespace bv {

// The app's own windows kept out of a whole-screen picture, as screenshot
// tools keep themselves out of theirs: every window of the app shown when
// this is made (the main window, the review, the panels) is hidden until it
// goes, and then shown again in the order they stood, the keyboard back in
// the one that had it and kept out of the others (under Wayland one after
// another, each once the one before is drawn, the one with the keyboard
// last); one closed meanwhile stays closed. Under sway, what it set aside
// beforehand (sway_windows.h) stays mapped: a window on no output (another
// workspace) is in no picture, and one made see-through keeps its place,
// its size and the keyboard; it is made opaque again once the others are
// back. The X server or the compositor has them off the screen when the
// constructor returns. Main thread.
class OwnWindowsHidden {
 public:
  // Keeps typing out of a window that comes back without the keyboard;
  // `focusedOnMap`: the compositor gives it the keyboard all the same as
  // it maps (that activation is not the user's).
  using KeepTypingOut = std::function<void(GtkWindow* window, bool focusedOnMap)>;

  // `aside`: what sway set aside; none: not known, every window is hidden.
  explicit OwnWindowsHidden(KeepTypingOut keepTypingOut = {}, std::optional<SwayWindowsAside> aside = std::nullopt);
  ~OwnWindowsHidden();
  OwnWindowsHidden(const OwnWindowsHidden&) = delete;
  OwnWindowsHidden& operator=(const OwnWindowsHidden&) = delete;

  // Nothing of the app left the screen.
  bool empty() const { return windows_.empty() && (!aside_ || aside_->plan().seeThrough.empty()); }

 private:
  // Weakly held: a window may be destroyed meanwhile. Bottom first.
  std::vector<std::unique_ptr<GWeakRef>> windows_;
  // The one that had the keyboard, when one of them had it.
  std::optional<std::size_t> hadKeyboard_;
  KeepTypingOut keepTypingOut_;
  std::optional<SwayWindowsAside> aside_;
};

// Calls `then` on the main thread once the screen had time to be drawn
// again without the windows `hidden` took away (at once when it took none):
// the compositor has them unmapped (or see-through) when `hidden` is made,
// but draws the screen without them only at its next frame, which a loaded
// machine makes late.
void afterOwnWindowsLeft(const OwnWindowsHidden& hidden, std::function<void()> then);

// Whether `window` is off the screen only while a picture is taken: it
// counts as shown.
bool hiddenForCapture(GtkWindow* window);

}  // namespace bv
