#pragma once

#include <optional>

namespace bv {

// The window manager's active window (_NET_ACTIVE_WINDOW), and a request to
// activate one again. Nothing without X11 or a window manager that keeps it.
std::optional<unsigned long> activeX11Window();
void activateX11Window(unsigned long window);

}  // namespace bv
