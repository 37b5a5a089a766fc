#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <vector>

namespace bv {

// The app's own windows kept out of a whole-screen picture, as screenshot
// tools keep themselves out of theirs: every window of the app shown when
// this is made (the main window, the review, the panels) is hidden until it
// goes, and then shown again; one closed meanwhile stays closed. The X
// server or the compositor has them off the screen when the constructor
// returns. Main thread.
class OwnWindowsHidden {
 public:
  OwnWindowsHidden();
  ~OwnWindowsHidden();
  OwnWindowsHidden(const OwnWindowsHidden&) = delete;
  OwnWindowsHidden& operator=(const OwnWindowsHidden&) = delete;

  bool empty() const { return windows_.empty(); }

 private:
  // Weakly held: a window may be destroyed meanwhile.
  std::vector<std::unique_ptr<GWeakRef>> windows_;
};

// Whether `window` is off the screen only while a picture is taken: it
// counts as shown.
bool hiddenForCapture(GtkWindow* window);

}  // namespace bv
