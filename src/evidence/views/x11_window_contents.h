#pragma once

#include <optional>
#include <string>

#include "evidence/rgb_image.h"

namespace bv {

// A window's own contents, whatever covers it on the screen: the window is
// kept off-screen for the read (the X server's Composite extension), asked
// to draw itself again, and read once its drawing has come to rest (the
// Damage extension says when it draws). Runs the main loop meanwhile, so
// that a window of this app draws too. None when the server lacks either
// extension or the window is gone; `failure` then says why. Main thread.
// `display` names the X display, as the toolkit's connection does.
std::optional<RGBImage> x11WindowContents(const char* display, unsigned long window, std::string& failure);

}  // namespace bv
