/*
 * Grabs the quick capture shortcut as a passive key grab on the X root window and turns matching
 * presses into the stored callback. grab finds the keycode of the period key and the modifier
 * Super is mapped to, then grabs that pair four times so the Caps Lock and Num Lock states do not
 * matter. An X error trap tells it whether another client already holds the combination; only
 * after that does it keep the callback and add a GDK filter on the root window. release undoes the
 * filter and the grabs, and the destructor calls it.
 */
#include "platform/linux/x11/x11_global_hot_key.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include "core/concurrency/main_thread.h"
#include "platform/linux/x11/x11_support.h"

namespace bv {

namespace {

// Caps Lock and Num Lock change nothing.
constexpr unsigned int kIgnored[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

}  // namespace

X11GlobalHotKey::~X11GlobalHotKey() { release(); }

std::optional<std::string> X11GlobalHotKey::unavailableReason() {
  if (!x11GdkDisplay()) return std::string("Global shortcuts need an X11 session.");
  return std::nullopt;
}

std::optional<std::string> X11GlobalHotKey::grab(std::function<void()> pressed) {
  assertOnMainThread();
  GdkDisplay* display = x11GdkDisplay();
  if (!display) return std::string("Global shortcuts need an X11 session.");
  if (grabbed_) return std::nullopt;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  keycode_ = XKeysymToKeycode(x, XK_period);
  if (keycode_ == 0) return std::string("The keyboard has no \".\" key to use for the shortcut.");
  // The modifier Super sits on in this keyboard map (Mod4 as a rule).
  const unsigned int super = XkbKeysymToModifiers(x, XK_Super_L);
  // Falls back to Mod4 when no modifier carries Super_L; Shift is added in both cases.
  modifiers_ = (super != 0 ? super : Mod4Mask) | ShiftMask;
  gdk_x11_display_error_trap_push(display);
  for (unsigned int ignored : kIgnored) {
    XGrabKey(x, static_cast<int>(keycode_), modifiers_ | ignored, DefaultRootWindow(x), False, GrabModeAsync,
             GrabModeAsync);
  }
  // XSync makes the server answer every XGrabKey before the trap is popped, so an error from a
  // grab another client holds is counted here rather than arriving later.
  XSync(x, False);
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    // Some of the four grabs may have succeeded, so all of them are undone.
    ungrabAll();
    return std::string(QuickCaptureController::kShortcutLabel) + " is already taken by another application.";
  }
  pressed_ = std::move(pressed);
  grabbed_ = true;
  gdk_window_add_filter(gdk_get_default_root_window(), &X11GlobalHotKey::filter, this);
  return std::nullopt;
}

void X11GlobalHotKey::ungrabAll() {
  GdkDisplay* display = x11GdkDisplay();
  if (!display) return;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  for (unsigned int ignored : kIgnored) {
    XUngrabKey(x, static_cast<int>(keycode_), modifiers_ | ignored, DefaultRootWindow(x));
  }
  XSync(x, False);
  gdk_x11_display_error_trap_pop_ignored(display);
}

void X11GlobalHotKey::release() {
  if (!grabbed_) return;
  // The filter was given `this` as its data, so it is taken off before the grabs are released and
  // before the object can go away.
  gdk_window_remove_filter(gdk_get_default_root_window(), &X11GlobalHotKey::filter, this);
  ungrabAll();
  grabbed_ = false;
  pressed_ = nullptr;
}

GdkFilterReturn X11GlobalHotKey::filter(GdkXEvent* event, GdkEvent*, gpointer self) {
  auto* hotKey = static_cast<X11GlobalHotKey*>(self);
  const auto* e = static_cast<XEvent*>(event);
  if (e->type != KeyPress || e->xkey.keycode != hotKey->keycode_) return GDK_FILTER_CONTINUE;
  constexpr unsigned int kCounted = ControlMask | ShiftMask | Mod1Mask | Mod4Mask | Mod3Mask | Mod5Mask;
  // Lock and Mod2 are left out of the comparison, so Caps Lock and Num Lock do not matter. For
  // example, with modifiers_ = Mod4|Shift, a state of Mod4|Shift|Mod2 matches, and
  // Mod4|Shift|Control does not.
  if ((e->xkey.state & (kCounted | hotKey->modifiers_)) != hotKey->modifiers_) return GDK_FILTER_CONTINUE;
  if (hotKey->pressed_) hotKey->pressed_();
  // Removing the event keeps GDK from handling the shortcut press any further.
  return GDK_FILTER_REMOVE;
}

}  // namespace bv
