#pragma once

#include <stop_token>
#include <string>

#include "evidence/rgb_image.h"

namespace bv {

// A part of the screen in the X server's pixels.
struct X11Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Pixels read on a connection of their own to `display` (the X display's
// name, as the toolkit's connection has it), so that they can be read on a
// worker thread while the main thread goes on drawing. Both throw
// LocalFileError saying why when there is nothing to read.

// A window's own contents, whatever covers it on the screen: the window is
// kept off-screen for the read (the X server's Composite extension), asked
// to draw itself again, and read once its drawing has come to rest (the
// Damage extension says when it draws), or when a bounded wait has passed.
// A window of this app draws meanwhile on the main thread. A stop ends the
// wait in bv::Cancelled.
RGBImage x11WindowContents(const std::string& display, unsigned long window, std::stop_token stop);

// What the screen shows in `area`, windows over windows, as the user sees it.
RGBImage x11ScreenArea(const std::string& display, X11Area area);

}  // namespace bv
