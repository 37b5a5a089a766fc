#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

namespace bv::portal {

// Keeps a window's identifier valid for the portal while held.
using ParentWindowHold = std::shared_ptr<void>;

// Hands `ready` the identifier a portal takes for `window` as the parent of
// its dialogs: "wayland:<handle>" once GDK has exported it through
// xdg-foreign, "x11:<xid>", or "" when there is none (no window, not shown,
// or a display of another kind). Where no export is needed `ready` runs at
// once. Requests for one window share its export, which ends with the last
// hold. Main thread.
ParentWindowHold identifyParentWindow(GtkWindow* window, std::function<void(const std::string&)> ready);

}  // namespace bv::portal
