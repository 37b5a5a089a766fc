// Kept apart: the X headers define macros (True, None, Status) that other
// headers do not expect.
#include "platform/linux/x11/x11_window_contents.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/concurrency/cancelled.h"
#include "core/concurrency/stop_wake.h"
#include "evidence/local_file_error.h"

// Last: Xlibint.h, which lets this connection keep its errors, also defines
// min and max as macros.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#undef min
#undef max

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

LocalFileError unreadable(const std::string& why) { return LocalFileError::unreadable("screen capture", why); }

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
// Closing it also ends a redirection and frees the damage and pixmaps it
// made, whichever way the read ends.
using Connection = std::unique_ptr<Display, DisplayCloser>;

struct ImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

// An error on this connection (a window that went away meanwhile) shows in
// the replies that follow, which the read turns into its failure. It must
// not reach the process-wide handler: that is the toolkit's, made for the
// main thread's connection.
Bool keepOnThisConnection(Display*, XErrorEvent*, xError*) { return False; }

Connection open(const std::string& display) {
  Connection x(XOpenDisplay(display.c_str()));
  if (!x) throw unreadable("the display " + display + " cannot be opened");
  for (int code = 1; code <= 255; ++code) XESetWireToError(x.get(), code, keepOnThisConnection);
  return x;
}

// Returns once the drawing that `damage` reports has come to rest, or the
// limits above have passed.
void awaitRest(Display* x, Damage damage, int damageNotify, const std::stop_token& stop) {
  const StopWake wake(stop);
  const auto started = Clock::now();
  std::optional<Clock::time_point> lastDraw;
  while (true) {
    while (XPending(x) > 0) {
      XEvent e;
      XNextEvent(x, &e);
      if (e.type == damageNotify) {
        lastDraw = Clock::now();
        XDamageSubtract(x, damage, None, None);
      }
    }
    throwIfCancelled(stop);
    const auto now = Clock::now();
    const auto readAt = std::min(started + kLimit, lastDraw ? *lastDraw + kRest : started + kFirstDrawLimit);
    if (now >= readAt) return;
    pollfd fds[2] = {{ConnectionNumber(x), POLLIN, 0}, {wake.fd(), POLLIN, 0}};
    ::poll(fds, 2, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(readAt - now).count()));
  }
}

// Where a colour channel sits in a pixel (a mask of the visual), scaled to 8 bits.
class Channel {
 public:
  explicit Channel(unsigned long mask) {
    if (mask == 0) return;
    while (!((mask >> shift_) & 1)) ++shift_;
    max_ = mask >> shift_;
  }
  std::uint8_t operator()(unsigned long pixel) const {
    return max_ ? static_cast<std::uint8_t>(((pixel >> shift_) & max_) * 255 / max_) : 0;
  }

 private:
  int shift_ = 0;
  unsigned long max_ = 0;
};

// An image carries no colour masks of its own: they are the visual's.
RGBImage toRGB(XImage& image, const Visual& visual) {
  const Channel red(visual.red_mask), green(visual.green_mask), blue(visual.blue_mask);
  RGBImage out{image.width, image.height, {}};
  out.rgb.reserve(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const unsigned long pixel = XGetPixel(&image, x, y);
      out.rgb.push_back(red(pixel));
      out.rgb.push_back(green(pixel));
      out.rgb.push_back(blue(pixel));
    }
  }
  return out;
}

RGBImage readImage(Display* x, Drawable from, X11Area area, const Visual& visual, const std::string& failure) {
  if (visual.c_class != TrueColor) throw unreadable("colours other than true colour cannot be read");
  const std::unique_ptr<XImage, ImageDestroyer> image(
      XGetImage(x, from, area.x, area.y, static_cast<unsigned>(area.width), static_cast<unsigned>(area.height),
                AllPlanes, ZPixmap));
  if (!image) throw unreadable(failure);
  return toRGB(*image, visual);
}

}  // namespace

RGBImage x11WindowContents(const std::string& display, unsigned long window, std::stop_token stop) {
  const Connection connection = open(display);
  Display* x = connection.get();
  int event = 0, error = 0, damageEvent = 0, damageError = 0;
  int major = 0, minor = 2;
  if (!XCompositeQueryExtension(x, &event, &error) || !XCompositeQueryVersion(x, &major, &minor) ||
      (major == 0 && minor < 2)) {
    throw unreadable("the X server has no Composite extension");
  }
  if (!XDamageQueryExtension(x, &damageEvent, &damageError)) throw unreadable("the X server has no Damage extension");
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(x, window, &attributes) || attributes.map_state != IsViewable || attributes.width <= 0 ||
      attributes.height <= 0 || !attributes.visual) {
    throw unreadable("the window is no longer on the screen");
  }

  XCompositeRedirectWindow(x, window, CompositeRedirectAutomatic);
  const Damage damage = XDamageCreate(x, window, XDamageReportNonEmpty);
  // The window draws itself again into its off-screen copy.
  XClearArea(x, window, 0, 0, 0, 0, True);
  awaitRest(x, damage, damageEvent + XDamageNotify, stop);
  const Pixmap pixmap = XCompositeNameWindowPixmap(x, window);
  return readImage(x, pixmap, {0, 0, attributes.width, attributes.height}, *attributes.visual,
                   "the window was closed or hidden while it was read");
}

RGBImage x11ScreenArea(const std::string& display, X11Area area) {
  const Connection connection = open(display);
  Display* x = connection.get();
  XWindowAttributes screen{};
  if (!XGetWindowAttributes(x, DefaultRootWindow(x), &screen) || !screen.visual) {
    throw unreadable("the screen could not be read");
  }
  // The part of the area on the screen: a display that went away has none.
  const int left = std::max(area.x, 0);
  const int top = std::max(area.y, 0);
  const int right = std::min(area.x + area.width, screen.width);
  const int bottom = std::min(area.y + area.height, screen.height);
  if (right <= left || bottom <= top) throw unreadable("the display is no longer connected");
  return readImage(x, DefaultRootWindow(x), {left, top, right - left, bottom - top}, *screen.visual,
                   "the screen could not be read");
}

}  // namespace bv
