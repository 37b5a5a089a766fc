#include "platform/linux/x11/x11_screen_capture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstring>

#include "core/concurrency/main_thread.h"
#include "core/text/graphemes.h"
#include "core/text/utf8.h"
#include "evidence/local_file_error.h"
#include "platform/linux/x11/x11_support.h"
#include "platform/linux/x11/x11_window_contents.h"
#include "ui/app_style.h"

namespace bv {

namespace {

constexpr std::size_t kMaxTitleCharacters = 80;
constexpr int kPickerWidth = 420;
constexpr int kPickerHeight = 360;

// A window title shown as one plain line: control characters dropped, cut.
std::string cleanTitle(const std::string& raw) {
  std::string out;
  for (char c : text::toValidUTF8(raw)) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  }
  return text::graphemePrefix(out, kMaxTitleCharacters);
}

std::optional<std::string> textProperty(Window window, const char* name, Atom type) {
  auto value = x11WindowProperty(window, name, type, 1024);
  if (value) value->erase(value->find_last_not_of('\0') + 1);
  return value;
}

std::vector<Window> clientWindows(Display* x) {
  std::vector<Window> windows;
  if (const auto list = x11WindowProperty(DefaultRootWindow(x), "_NET_CLIENT_LIST", XA_WINDOW, 4096)) {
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
  std::vector<Atom> atoms(state->size() / sizeof(Atom));
  std::memcpy(atoms.data(), state->data(), atoms.size() * sizeof(Atom));
  return std::find(atoms.begin(), atoms.end(), hidden) != atoms.end();
}

// The app's window that has the focus now, if any.
Gtk::Window* activeOwnWindow() {
  for (auto* window : Gtk::Window::list_toplevels()) {
    if (window->is_active() && window->get_visible()) return window;
  }
  return nullptr;
}

std::string targetText(const ScreenTarget& target) {
  return (target.kind == ScreenTarget::Kind::display ? "Display: " : "Window: ") + target.title;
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

GdkRectangle pickerBeside(const GdkRectangle& from, int width, int height, const GdkRectangle& screen) {
  constexpr int kGap = 8;
  int x = from.x + from.width + kGap;
  if (x + width > screen.x + screen.width) x = from.x - kGap - width;
  if (x < screen.x) x = from.x + (from.width - width) / 2;
  const auto within = [](int at, int size, int start, int length) {
    return std::max(start, std::min(at, start + length - size));
  };
  return {within(x, width, screen.x, screen.width), within(from.y, height, screen.y, screen.height), width, height};
}

X11ScreenCapture::~X11ScreenCapture() = default;

std::optional<std::string> X11ScreenCapture::unavailableReason() {
  if (!x11GdkDisplay()) return std::string(screen_capture_texts::kNeedsX11);
  return std::nullopt;
}

std::vector<ScreenTarget> X11ScreenCapture::targets() {
  std::vector<ScreenTarget> out;
  GdkDisplay* display = x11GdkDisplay();
  if (!display) return out;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    out.push_back(
        {ScreenTarget::Kind::display, static_cast<unsigned long>(i),
         std::to_string(i + 1) + " (" + std::to_string(area.width) + " \xC3\x97 " + std::to_string(area.height) + ")"});
  }
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  std::vector<X11WindowFacts> facts;
  for (Window window : clientWindows(x)) {
    auto title = textProperty(window, "_NET_WM_NAME", XInternAtom(x, "UTF8_STRING", False));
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
  callbacks_ = std::move(callbacks);
  shown_ = targets();
  if (shown_.empty()) {
    auto failed = std::move(callbacks_.failed);
    callbacks_ = {};
    if (failed) failed("no display or window to capture");
    return;
  }
  picker_ = std::make_unique<Gtk::Window>();
  picker_->set_title("Capture Screen Region");
  picker_->set_default_size(kPickerWidth, kPickerHeight);
  picker_->set_keep_above(true);
  // Beside the window it was asked from; else where the pointer is (the
  // tray's panel and the quick capture panel close as the pick begins).
  Gtk::Window* from = activeOwnWindow();
  if (!from && parent_) from = parent_();
  if (from && from->get_visible() && from->get_window()) {
    picker_->set_transient_for(*from);
    GdkRectangle frame{};
    gdk_window_get_frame_extents(from->get_window()->gobj(), &frame);
    GdkRectangle screen{};
    gdk_monitor_get_workarea(
        gdk_display_get_monitor_at_window(from->get_window()->get_display()->gobj(), from->get_window()->gobj()),
        &screen);
    const GdkRectangle place = pickerBeside(frame, kPickerWidth, kPickerHeight, screen);
    picker_->move(place.x, place.y);
  } else {
    picker_->set_position(Gtk::WIN_POS_MOUSE);
  }
  installAppStyle();
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  box->set_border_width(12);
  auto* heading = Gtk::make_managed<Gtk::Label>("Pick a window or display to capture.");
  heading->set_xalign(0);
  box->pack_start(*heading, Gtk::PACK_SHRINK);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_vexpand(true);
  list_ = Gtk::make_managed<Gtk::ListBox>();
  for (const auto& target : shown_) {
    auto* label = Gtk::make_managed<Gtk::Label>(targetText(target));
    label->set_xalign(0);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    label->set_margin_top(4);
    label->set_margin_bottom(4);
    list_->append(*label);
  }
  list_->select_row(*list_->get_row_at_index(0));
  list_->signal_row_activated().connect(
      [this](Gtk::ListBoxRow* row) { choose(static_cast<std::size_t>(row->get_index())); });
  scroller->add(*list_);
  box->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* cancelButton = Gtk::make_managed<Gtk::Button>("Cancel");
  auto* captureButton = Gtk::make_managed<Gtk::Button>("Capture");
  captureButton->get_style_context()->add_class("suggested-action");
  cancelButton->signal_clicked().connect([this] { cancel(); });
  captureButton->signal_clicked().connect([this] {
    if (auto* row = list_->get_selected_row()) choose(static_cast<std::size_t>(row->get_index()));
  });
  buttons->pack_end(*captureButton, Gtk::PACK_SHRINK);
  buttons->pack_end(*cancelButton, Gtk::PACK_SHRINK);
  box->pack_start(*buttons, Gtk::PACK_SHRINK);
  picker_->add(*box);
  picker_->signal_delete_event().connect([this](GdkEventAny*) {
    cancel();
    return true;
  });
  picker_->show_all();
  picker_->present();
}

void X11ScreenCapture::choose(std::size_t index) {
  assertOnMainThread();
  if (index < shown_.size()) finish(shown_[index]);
}

void X11ScreenCapture::cancel() {
  assertOnMainThread();
  finish(std::nullopt);
}

void X11ScreenCapture::finish(std::optional<ScreenTarget> target) {
  if (!picker_) return;
  picker_->hide();
  // Released after this handler returns: it may be running inside the picker.
  Glib::signal_idle().connect_once([old = std::shared_ptr<Gtk::Window>(std::move(picker_))] {});
  list_ = nullptr;
  auto callbacks = std::move(callbacks_);
  callbacks_ = {};
  if (!target) {
    if (callbacks.cancelled) callbacks.cancelled();
    return;
  }
  Glib::signal_timeout().connect_once(
      [callbacks = std::move(callbacks), target = *target] {
        if (callbacks.picked) callbacks.picked(target);
      },
      kSettleMilliseconds);
}

ScreenCapturePlatform::CaptureJob X11ScreenCapture::capture(const ScreenTarget& target) {
  assertOnMainThread();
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
  GdkMonitor* monitor = gdk_display_get_monitor(display, static_cast<int>(target.id));
  if (!monitor) return failing("the display is no longer connected");
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  // The monitor's place is in the toolkit's units; the screen's pixels may be more.
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const X11Area pixels{area.x * scale, area.y * scale, std::max(area.width * scale, 1),
                       std::max(area.height * scale, 1)};
  return [name = std::move(name), pixels](std::stop_token) { return x11ScreenArea(name, pixels); };
}

}  // namespace bv
