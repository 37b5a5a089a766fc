/*
 * Offers a fallback chooser of capture targets in a small always-on-top window. choose() cancels
 * any pick under way, then builds a fresh window with one row per target, places it and shows it.
 * Row activation, Capture, Cancel and closing the window all end in finish(), which releases the
 * window, clears the state and hands the result to the callbacks, delivering a chosen target only
 * after kSettleMilliseconds.
 */
#include "evidence/views/screen_target_picker_window.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/concurrency/main_thread.h"
#include "ui/app_style.h"

namespace bv {

namespace {

constexpr int kPickerWidth = 420;
constexpr int kPickerHeight = 360;

std::string targetText(const ScreenTarget& target) {
  return (target.kind == ScreenTarget::Kind::display ? "Display: " : "Window: ") + target.title;
}

// The app's window that has the focus now, if any.
Gtk::Window* activeOwnWindow() {
  // This runs after the new picker is built but before it is shown, so the picker itself is not
  // visible and cannot be returned.
  for (auto* window : Gtk::Window::list_toplevels()) {
    if (window->is_active() && window->get_visible()) return window;
  }
  return nullptr;
}

}  // namespace

GdkRectangle pickerBeside(const GdkRectangle& from, int width, int height, const GdkRectangle& screen) {
  constexpr int kGap = 8;
  // For example, with from at x 1000 and width 600, a picker of width 420 and a screen from 0 to
  // 1920, the right side overflows (2028 > 1920) but the left side, 572, fits. within() then
  // clamps each coordinate, falling back to the screen's start when the picker is larger than the
  // screen.
  int x = from.x + from.width + kGap;
  if (x + width > screen.x + screen.width) x = from.x - kGap - width;
  if (x < screen.x) x = from.x + (from.width - width) / 2;
  const auto within = [](int at, int size, int start, int length) {
    return std::max(start, std::min(at, start + length - size));
  };
  return {within(x, width, screen.x, screen.width), within(from.y, height, screen.y, screen.height), width, height};
}

ScreenTargetPickerWindow::ScreenTargetPickerWindow(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}

ScreenTargetPickerWindow::~ScreenTargetPickerWindow() = default;

void ScreenTargetPickerWindow::choose(std::vector<ScreenTarget> targets, Callbacks callbacks) {
  assertOnMainThread();
  // An earlier pick that is still open reports cancelled to its own callbacks before the new
  // callbacks are stored.
  cancel();
  shown_ = std::move(targets);
  callbacks_ = std::move(callbacks);
  build();
  placeBesideCaller();
  window_->show_all();
  window_->present();
}

void ScreenTargetPickerWindow::build() {
  window_ = std::make_unique<Gtk::Window>();
  window_->set_title("Capture Screen Region");
  window_->set_default_size(kPickerWidth, kPickerHeight);
  window_->set_keep_above(true);
  installAppStyle();
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  box->set_border_width(12);
  auto* heading = Gtk::make_managed<Gtk::Label>(screen_capture_texts::kPick);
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
  // The first row starts selected, so Capture works without a click. With no targets nothing is
  // selected and Capture does nothing.
  if (auto* first = list_->get_row_at_index(0)) list_->select_row(*first);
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
  window_->add(*box);
  // Closing the window counts as Cancel. Returning true stops GTK from destroying the window,
  // since finish() releases it instead.
  window_->signal_delete_event().connect([this](GdkEventAny*) {
    cancel();
    return true;
  });
}

void ScreenTargetPickerWindow::placeBesideCaller() {
  // Beside the window it was asked from; else where the pointer is (the
  // tray's panel and the quick capture panel close as the pick begins).
  Gtk::Window* from = activeOwnWindow();
  if (!from && parent_) {
    GtkWindow* parent = parent_();
    from = parent ? Glib::wrap(parent) : nullptr;
  }
  if (!from || !from->get_visible() || !from->get_window()) {
    window_->set_position(Gtk::WIN_POS_MOUSE);
    return;
  }
  window_->set_transient_for(*from);
  GdkWindow* shown = from->get_window()->gobj();
  GdkRectangle frame{};
  // The frame extents include the window manager's decorations, and the work area leaves out
  // panels, so the picker sits beside the whole frame within usable space.
  gdk_window_get_frame_extents(shown, &frame);
  GdkRectangle screen{};
  gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_window_get_display(shown), shown), &screen);
  const GdkRectangle place = pickerBeside(frame, kPickerWidth, kPickerHeight, screen);
  window_->move(place.x, place.y);
}

void ScreenTargetPickerWindow::choose(std::size_t index) {
  assertOnMainThread();
  if (index < shown_.size()) finish(shown_[index]);
}

void ScreenTargetPickerWindow::cancel() {
  assertOnMainThread();
  finish(std::nullopt);
}

void ScreenTargetPickerWindow::finish(std::optional<ScreenTarget> target) {
  // Only the first finish of a pick acts; a later click or a second close finds window_ empty.
  if (!window_) return;
  window_->hide();
  // Released after this handler returns: it may be running inside the picker.
  Glib::signal_idle().connect_once([old = std::shared_ptr<Gtk::Window>(std::move(window_))] {});
  list_ = nullptr;
  shown_.clear();
  // The callbacks are taken out before they run, so a callback that starts a new pick can store
  // fresh callbacks without them being overwritten.
  auto callbacks = std::exchange(callbacks_, {});
  if (!target) {
    if (callbacks.cancelled) callbacks.cancelled();
    return;
  }
  // If a new pick starts before the timeout fires, this pending call still delivers the earlier
  // target.
  Glib::signal_timeout().connect_once(
      [chosen = std::move(callbacks.chosen), target = *target] {
        if (chosen) chosen(target);
      },
      kSettleMilliseconds);
}

}  // namespace bv
