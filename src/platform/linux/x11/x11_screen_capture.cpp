/*
 * Lists the monitors and client windows as capture targets, shows a chooser over them, and builds
 * a job that reads the chosen target on an X connection of its own. targets() takes monitors from
 * GDK and windows from the window manager's client list, or from the root's viewable children when
 * there is no such list. Windows without a title and minimised windows are dropped. When a display
 * is picked, hiding_ hides the app's windows, and the pick is reported only after
 * kSettleMilliseconds; captureEnded brings the windows back. capture() hands the job only a
 * display name and a window id or a pixel area.
 */
#include "platform/linux/x11/x11_screen_capture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "core/concurrency/main_thread.h"
#include "core/text/graphemes.h"
#include "core/text/utf8.h"
#include "evidence/local_file_error.h"
#include "platform/linux/display/own_windows_hidden.h"
#include "platform/linux/x11/x11_support.h"
#include "platform/linux/x11/x11_window_contents.h"

namespace bv {

namespace {

constexpr std::size_t kMaxTitleCharacters = 80;

// A window title shown as one plain line: control characters dropped, cut.
std::string cleanTitle(const std::string& raw) {
  std::string out;
  for (char c : text::toValidUTF8(raw)) {
    // Drops control bytes below 0x20 and DEL after the text has been made valid UTF-8; bytes from
    // 0x80 up pass, so multibyte characters are kept whole.
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  }
  // The cut is made by graphemes rather than bytes, at kMaxTitleCharacters of them.
  return text::graphemePrefix(out, kMaxTitleCharacters);
}

std::optional<std::string> textProperty(Window window, const char* name, Atom type) {
  auto value = x11WindowProperty(window, name, type, 1024);
  // Trailing NUL bytes are cut. A value made only of NULs has no non-NUL byte, so find_last_not_of
  // gives npos, npos + 1 wraps to 0, and the value becomes empty, which counts as no title.
  if (value) value->erase(value->find_last_not_of('\0') + 1);
  return value;
}

std::vector<Window> clientWindows(Display* x) {
  std::vector<Window> windows;
  if (const auto list = x11WindowProperty(DefaultRootWindow(x), "_NET_CLIENT_LIST", XA_WINDOW, 4096)) {
    // Each item is a Window stored as a long (see x11WindowProperty), so the byte count divided by
    // sizeof(Window) gives the number of windows; at most 4096 are read.
    windows.resize(list->size() / sizeof(Window));
    std::memcpy(windows.data(), list->data(), windows.size() * sizeof(Window));
    return windows;
  }
  // No window manager: the mapped top-level windows.
  Window root = 0;
  Window parent = 0;
  Window* raw = nullptr;
  unsigned int n = 0;
  const Status listed = XQueryTree(x, DefaultRootWindow(x), &root, &parent, &raw, &n);
  const X11Owned<Window> children(raw);
  if (listed && children) {
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(x, children.get()[i], &attributes) && attributes.map_state == IsViewable &&
          !attributes.override_redirect) {
        windows.push_back(children.get()[i]);
      }
    }
  }
  return windows;
}

// Minimised (or otherwise hidden by the window manager): it shows nothing
// that could be read.
bool minimised(Display* x, Window window) {
  const auto state = x11WindowProperty(window, "_NET_WM_STATE", XA_ATOM, 64);
  if (!state) return false;
  const Atom hidden = XInternAtom(x, "_NET_WM_STATE_HIDDEN", False);
  // Format 32 atoms arrive as longs, the same size as Atom, so the bytes are copied straight into
  // the vector.
  std::vector<Atom> atoms(state->size() / sizeof(Atom));
  std::memcpy(atoms.data(), state->data(), atoms.size() * sizeof(Atom));
  return std::find(atoms.begin(), atoms.end(), hidden) != atoms.end();
}

}  // namespace

std::vector<ScreenTarget> offeredWindows(const std::vector<X11WindowFacts>& windows) {
  std::vector<ScreenTarget> out;
  for (const auto& window : windows) {
    if (!window.title || window.title->empty() || window.minimised) continue;
    out.push_back({ScreenTarget::Kind::window, window.id, cleanTitle(*window.title)});
  }
  return out;
}

struct X11ScreenCapture::Hiding {
  std::optional<OwnWindowsHidden> windows;
};

namespace {

// A display picked: read once the windows under the app's drew again.
struct Settling {
  std::weak_ptr<X11ScreenCapture::Hiding> hiding;
  std::function<void(ScreenTarget)> picked;
  ScreenTarget target;
};

gboolean settled(gpointer data) {
  auto& settling = *static_cast<Settling*>(data);
  // The pick is reported only while the capture object lives; if it was destroyed during the
  // delay, hiding has expired and nothing is called.
  if (!settling.hiding.expired() && settling.picked) settling.picked(settling.target);
  // Runs once; GLib then calls the destroy notify given with the timeout, which deletes the
  // Settling.
  return G_SOURCE_REMOVE;
}

}  // namespace

X11ScreenCapture::X11ScreenCapture(std::unique_ptr<ScreenTargetChooser> chooser,
                                   OwnWindowsHidden::KeepTypingOut keepTypingOut)
    : chooser_(std::move(chooser)), keepTypingOut_(std::move(keepTypingOut)), hiding_(std::make_shared<Hiding>()) {}

X11ScreenCapture::~X11ScreenCapture() = default;

std::optional<std::string> X11ScreenCapture::unavailableReason() {
  if (!x11GdkDisplay()) return std::string(screen_capture_texts::kNeedsX11);
  return std::nullopt;
}

std::vector<ScreenTarget> X11ScreenCapture::targets() {
  std::vector<ScreenTarget> out;
  GdkDisplay* display = x11GdkDisplay();
  if (!display) return out;
  // Displays are numbered from 1 in their label, with their size in toolkit units; the id is the
  // GDK monitor index, which capture() looks up again.
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    out.push_back(
        {ScreenTarget::Kind::display, static_cast<unsigned long>(i),
         std::to_string(i + 1) + " (" + std::to_string(area.width) + " \xC3\x97 " + std::to_string(area.height) + ")"});
  }
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  // A window can vanish while its properties are read; the trap swallows the resulting X errors
  // for the whole loop, and such a window gets no title and is dropped.
  gdk_x11_display_error_trap_push(display);
  std::vector<X11WindowFacts> facts;
  for (Window window : clientWindows(x)) {
    auto title = textProperty(window, "_NET_WM_NAME", XInternAtom(x, "UTF8_STRING", False));
    // Falls back to the STRING-typed WM_NAME when there is no UTF-8 name or it is empty;
    // cleanTitle later makes either one valid UTF-8.
    if (!title || title->empty()) title = textProperty(window, "WM_NAME", XA_STRING);
    facts.push_back({window, std::move(title), minimised(x, window)});
  }
  const auto windows = offeredWindows(facts);
  out.insert(out.end(), windows.begin(), windows.end());
  gdk_x11_display_error_trap_pop_ignored(display);
  return out;
}

void X11ScreenCapture::presentPicker(PickerCallbacks callbacks) {
  assertOnMainThread();
  auto shown = targets();
  if (shown.empty() || !chooser_) {
    if (callbacks.failed)
      callbacks.failed(shown.empty() ? "no display or window to capture" : "no picker to choose with");
    return;
  }
  // The whole screen shows the app's windows too: they are out of the
  // picture until the capture ends.
  const auto chosen = [hiding = std::weak_ptr(hiding_), picked = std::move(callbacks.picked),
                       keepTypingOut = keepTypingOut_](ScreenTarget target) {
    const auto held = hiding.lock();
    // A window pick, or any pick that arrives after the capture object is gone, is passed straight
    // on; only a display pick hides the app's windows.
    if (!held || target.kind != ScreenTarget::Kind::display) {
      if (picked) picked(target);
      return;
    }
    // emplace destroys any hiding still held before making a new one, so a second display pick
    // before captureEnded leaves one OwnWindowsHidden.
    held->windows.emplace(keepTypingOut);
    // The timeout owns the heap Settling; it keeps hiding only weakly, so a pending timeout does
    // not keep this object's state alive.
    g_timeout_add_full(G_PRIORITY_DEFAULT, kSettleMilliseconds, &settled, new Settling{hiding, picked, target},
                       [](gpointer data) { delete static_cast<Settling*>(data); });
  };
  chooser_->choose(std::move(shown), {.chosen = chosen, .cancelled = std::move(callbacks.cancelled)});
}

void X11ScreenCapture::captureEnded() {
  assertOnMainThread();
  // Destroying the OwnWindowsHidden shows the app's windows again; when none is held this does
  // nothing.
  hiding_->windows.reset();
}

ScreenCapturePlatform::CaptureJob X11ScreenCapture::capture(const ScreenTarget& target) {
  assertOnMainThread();
  // A failure is turned into a job that throws when run, so the caller meets it in the same place
  // as a read that fails on the worker.
  const auto failing = [](std::string why) -> CaptureJob {
    return [why = std::move(why)](std::stop_token) -> RGBImage {
      throw LocalFileError::unreadable("screen capture", why);
    };
  };
  GdkDisplay* display = x11GdkDisplay();
  if (!display) return failing(screen_capture_texts::kNeedsX11);
  // The worker opens a connection of its own: the toolkit's belongs to this thread.
  std::string name = DisplayString(GDK_DISPLAY_XDISPLAY(display));
  if (target.kind == ScreenTarget::Kind::window) {
    // The window's own pixels, not what covers it on the screen.
    return [name = std::move(name), window = target.id](std::stop_token stop) {
      return x11WindowContents(name, window, std::move(stop));
    };
  }
  // The id is the monitor index from targets(); if that index no longer exists, capture fails here
  // rather than on the worker.
  GdkMonitor* monitor = gdk_display_get_monitor(display, static_cast<int>(target.id));
  if (!monitor) return failing("the display is no longer connected");
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  // The monitor's place is in the toolkit's units; the screen's pixels may be more.
  const int scale = gdk_monitor_get_scale_factor(monitor);
  // With scale 2, a monitor at (1920, 0) of 1920 by 1080 toolkit units becomes the pixel area at
  // (3840, 0) of 3840 by 2160; width and height are kept at 1 or more.
  const X11Area pixels{area.x * scale, area.y * scale, std::max(area.width * scale, 1),
                       std::max(area.height * scale, 1)};
  return [name = std::move(name), pixels](std::stop_token) { return x11ScreenArea(name, pixels); };
}

}  // namespace bv
