/*
 * Small Xlib helpers over GDK's own X connection; each does nothing or returns nothing when GDK's
 * default display is not an X11 one. Property reads, the focus walk and the stacking queries run
 * inside GDK error traps, so a window that disappears mid-query gives an empty or partial result
 * instead of reaching GDK's error handler. activeX11Window and activateX11Window go together
 * through x11FocusReturn, which notes the active window now and returns a call that asks the
 * window manager to activate it later, unless it is one of this process's top-level windows.
 */
#include "platform/linux/x11/x11_support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace bv {

namespace {

// One of this process's windows: the focus is not handed back to it.
bool isOwnWindow(unsigned long xid) {
  // Only the list is freed at the end; the widgets in it are not released here.
  GList* toplevels = gtk_window_list_toplevels();
  bool own = false;
  for (GList* item = toplevels; item && !own; item = item->next) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(item->data));
    // Only the XIDs of GTK top-level windows are compared, so a focused inner child does not
    // match; x11KeyboardInAnotherProgram therefore walks up through its parents.
    own = gdk && GDK_IS_X11_WINDOW(gdk) && gdk_x11_window_get_xid(gdk) == xid;
  }
  g_list_free(toplevels);
  return own;
}

}  // namespace

void X11Free::operator()(void* data) const { XFree(data); }

unsigned long x11WindowId(GdkWindow* window) {
  return window && GDK_IS_X11_WINDOW(window) ? gdk_x11_window_get_xid(window) : 0;
}

std::optional<unsigned long> x11InputFocus() {
  GdkDisplay* display = x11GdkDisplay();
  if (!display) return std::nullopt;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(GDK_DISPLAY_XDISPLAY(display), &focus, &revert);
  // PointerRoot means the keys follow the pointer and None means no window has them; neither gives
  // a focused window.
  if (focus == None || focus == PointerRoot) return std::nullopt;
  return focus;
}

bool x11KeyboardInAnotherProgram() {
  GdkDisplay* display = x11GdkDisplay();
  const auto focus = x11InputFocus();
  if (!display || !focus) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const Window root = DefaultRootWindow(x);
  // GTK gives the keys to a child of its top-level window.
  Window window = *focus;
  gdk_x11_display_error_trap_push(display);
  // Focus on the root window itself does not count as another program.
  bool another = window != root;
  // Walks up at most 16 parents from the focused window. If none of them is one of ours before the
  // root is reached or the depth runs out, the keys belong to another program. A failed XQueryTree
  // stops the walk with the answer reached so far.
  for (int depth = 0; depth < 16 && another && window && window != root; ++depth) {
    if (isOwnWindow(window)) {
      another = false;
      break;
    }
    Window unusedRoot = 0;
    Window parent = 0;
    Window* kids = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, window, &unusedRoot, &parent, &kids, &count)) break;
    // XQueryTree hands out the child list even when only the parent is needed; it is freed here.
    const X11Owned<Window> ownedKids(kids);
    window = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return another;
}

void x11SortByStacking(std::vector<GdkWindow*>& windows) {
  GdkDisplay* display = x11GdkDisplay();
  if (!display || windows.size() < 2) return;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const Window root = DefaultRootWindow(x);
  // The root's children, bottom first: what the stacking order is made of.
  Window unusedRoot = 0;
  Window unusedParent = 0;
  Window* raw = nullptr;
  unsigned count = 0;
  gdk_x11_display_error_trap_push(display);
  // When the query fails there is no child list, so every window ranks last and the order is left
  // unchanged.
  if (!XQueryTree(x, root, &unusedRoot, &unusedParent, &raw, &count)) raw = nullptr;
  const X11Owned<Window> children(raw);
  const auto topOf = [&](Window window) {
    for (int depth = 0; depth < 16 && window; ++depth) {
      Window parent = 0;
      Window* kids = nullptr;
      unsigned kidCount = 0;
      if (!XQueryTree(x, window, &unusedRoot, &parent, &kids, &kidCount)) return Window{0};
      const X11Owned<Window> ownedKids(kids);
      // A window whose parent is the root is its top-level window: the window manager's frame when
      // the manager reparents it, otherwise the window itself.
      if (parent == root) return window;
      window = parent;
    }
    return Window{0};
  };
  std::vector<std::pair<std::size_t, GdkWindow*>> ranked;
  for (GdkWindow* window : windows) {
    const Window top = topOf(x11WindowId(window));
    // A window whose top level is not found gets rank count, after every found one, and
    // stable_sort keeps such windows in their old order. For example, with root children [A, F, B]
    // and windows inside F and A, the ranks are 1 and 0, so the window inside A comes first.
    std::size_t rank = count;
    for (unsigned i = 0; top && children && i < count; ++i) {
      if (children.get()[i] == top) rank = i;
    }
    ranked.emplace_back(rank, window);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < windows.size(); ++i) windows[i] = ranked[i].second;
}

GdkDisplay* x11GdkDisplay() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? display : nullptr;
}

std::optional<std::string> x11WindowProperty(unsigned long window, const char* name, unsigned long type,
                                             long maxItems) {
  GdkDisplay* display = x11GdkDisplay();
  if (!display) return std::nullopt;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* raw = nullptr;
  gdk_x11_display_error_trap_push(display);
  const int status = XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, maxItems, False, type, &actual,
                                        &format, &count, &after, &raw);
  gdk_x11_display_error_trap_pop_ignored(display);
  const X11Owned<unsigned char> data(raw);
  if (status != Success || !data) return std::nullopt;
  // Items of format 32 are longs in the client's memory.
  const std::size_t itemSize = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
  std::string bytes(reinterpret_cast<const char*>(data.get()), count * itemSize);
  if (actual == None) return std::nullopt;
  return bytes;
}

std::optional<unsigned long> activeX11Window() {
  GdkDisplay* display = x11GdkDisplay();
  if (!display) return std::nullopt;
  const auto bytes =
      x11WindowProperty(DefaultRootWindow(GDK_DISPLAY_XDISPLAY(display)), "_NET_ACTIVE_WINDOW", XA_WINDOW, 1);
  // Exactly one window id is expected; any other size, or window 0, means the window manager
  // reports no active window.
  if (!bytes || bytes->size() != sizeof(unsigned long)) return std::nullopt;
  unsigned long window = 0;
  std::memcpy(&window, bytes->data(), sizeof window);
  if (window == 0) return std::nullopt;
  return window;
}

void activateX11Window(unsigned long window) {
  GdkDisplay* display = x11GdkDisplay();
  if (!display) return;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // from a pager: the user asked for it
  event.xclient.data.l[1] = CurrentTime;
  gdk_x11_display_error_trap_push(display);
  // EWMH requests go to the root with the substructure masks so that the window manager receives
  // the message, not the target window.
  XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  // A flush sends the request without waiting for the server's reply.
  XFlush(x);
  gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace bv

namespace bv {

std::function<void()> x11FocusReturn() {
  const auto active = activeX11Window();
  // There is no function to call when the active window cannot be read or is ours, so the caller
  // has nothing to restore.
  if (!active || isOwnWindow(*active)) return nullptr;
  return [window = *active] { activateX11Window(window); };
}

}  // namespace bv
