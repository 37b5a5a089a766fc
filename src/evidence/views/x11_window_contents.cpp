// Kept apart: the X headers define macros (True, None, Status) that other
// headers do not expect.
#include "evidence/views/x11_window_contents.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <glib.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/concurrency/main_thread.h"

namespace bv {

namespace {

using Clock = std::chrono::steady_clock;

// How long the window may take to start drawing, and how long its drawing
// must have rested before it is read. A window that never draws is read as
// it stands when the first limit passes.
constexpr auto kFirstDrawLimit = std::chrono::milliseconds(1500);
constexpr auto kRest = std::chrono::milliseconds(150);
// A window that never stops drawing is read when this has passed.
constexpr auto kLimit = std::chrono::milliseconds(3000);

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

// Each colour channel of a pixel through its mask, scaled to 8 bits.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const unsigned long bits = mask >> shift;
  const unsigned long value = (pixel & mask) >> shift;
  return static_cast<std::uint8_t>(value * 255 / bits);
}

// The image of a pixmap carries no colour masks: they are the window's visual's.
RGBImage toRGB(XImage& image, const Visual& visual) {
  RGBImage out{image.width, image.height, {}};
  out.rgb.reserve(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const unsigned long pixel = XGetPixel(&image, x, y);
      out.rgb.push_back(channel(pixel, visual.red_mask));
      out.rgb.push_back(channel(pixel, visual.green_mask));
      out.rgb.push_back(channel(pixel, visual.blue_mask));
    }
  }
  return out;
}

}  // namespace

std::optional<RGBImage> x11WindowContents(const char* display, unsigned long window, std::string& failure) {
  assertOnMainThread();
  std::unique_ptr<Display, DisplayCloser> owned(XOpenDisplay(display));
  Display* x = owned.get();
  if (!x) {
    failure = "the display cannot be opened";
    return std::nullopt;
  }
  // An X error on this connection (the window vanished meanwhile) is
  // ignored by the toolkit's handler, which knows only its own display; the
  // calls below then give nothing.
  int event = 0, error = 0, damageEvent = 0, damageError = 0;
  int major = 0, minor = 2;
  if (!XCompositeQueryExtension(x, &event, &error) || !XCompositeQueryVersion(x, &major, &minor) ||
      (major == 0 && minor < 2)) {
    failure = "the X server has no Composite extension";
    return std::nullopt;
  }
  if (!XDamageQueryExtension(x, &damageEvent, &damageError)) {
    failure = "the X server has no Damage extension";
    return std::nullopt;
  }
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(x, window, &attributes) || attributes.map_state != IsViewable || attributes.width <= 0 ||
      attributes.height <= 0 || !attributes.visual || attributes.visual->c_class != TrueColor) {
    failure = "the window is no longer on the screen";
    return std::nullopt;
  }

  XCompositeRedirectWindow(x, window, CompositeRedirectAutomatic);
  const Damage damage = XDamageCreate(x, window, XDamageReportNonEmpty);
  // The window draws itself again into its off-screen copy.
  XClearArea(x, window, 0, 0, 0, 0, True);
  XSync(x, False);

  const auto started = Clock::now();
  std::optional<Clock::time_point> lastDraw;
  while (true) {
    while (XPending(x) > 0) {
      XEvent e;
      XNextEvent(x, &e);
      if (e.type == damageEvent + XDamageNotify) {
        lastDraw = Clock::now();
        XDamageSubtract(x, damage, 0, 0);
      }
    }
    const auto now = Clock::now();
    if (now - started >= kLimit) break;
    if (lastDraw ? now - *lastDraw >= kRest : now - started >= kFirstDrawLimit) break;
    // This app's own windows draw only while its loop runs.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  std::optional<RGBImage> result;
  const Pixmap pixmap = XCompositeNameWindowPixmap(x, window);
  XSync(x, False);
  if (XImage* image = XGetImage(x, pixmap, 0, 0, static_cast<unsigned>(attributes.width),
                                static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap)) {
    result = toRGB(*image, *attributes.visual);
    XDestroyImage(image);
  } else {
    failure = "the window's contents could not be read";
  }
  XFreePixmap(x, pixmap);
  XDamageDestroy(x, damage);
  XCompositeUnredirectWindow(x, window, CompositeRedirectAutomatic);
  XSync(x, False);
  return result;
}

}  // namespace bv
