#pragma once

#include <string>
#include <vector>

namespace bv::test {

// A window on an X display as a test looks for it.
struct XWindowSeen {
  std::string name;  // _NET_WM_NAME, else WM_NAME
  int width = 0;
  int height = 0;
  bool viewable = false;     // mapped, and every ancestor mapped
  bool holdsFocus = false;   // the keyboard's focus is this window or one inside it
  std::string transientFor;  // the name of the window WM_TRANSIENT_FOR names, if any
  unsigned id = 0;           // the server's id of the window
};

// Every window below the root of `display` (":<n>"), asked of the X server
// directly. Windows come and go while the tree is walked (menus, tooltips,
// panels closing); one that is gone by the time it is asked about is left
// out, as it would be had the walk started a moment later. Throws
// std::runtime_error only when the display cannot be reached.
std::vector<XWindowSeen> listXWindows(const std::string& display);

}  // namespace bv::test
