/*
 * Draws a spinner as a cairo arc in the widget's text colour. start and stop flip active_.
 * followFrames, which also runs on map and unmap, keeps a tick callback only while the spinner is
 * active and mapped and animations are on. Each tick queues a draw, and draw turns the arc by the
 * frame clock's time. Without a tick, an active spinner draws a still arc from the top.
 */
#include "ui/busy_spinner.h"

#include <algorithm>
#include <cmath>

namespace bv {

namespace {

// One turn a second, as GTK's spinner turns.
constexpr double kTurnMicroseconds = 1e6;
// Three quarters of a circle.
constexpr double kArc = 1.5 * M_PI;

bool animationsEnabled(Gtk::Widget& widget) {
  const auto settings = widget.get_settings();
  // Having no settings counts as animations on.
  return !settings || settings->property_gtk_enable_animations().get_value();
}

}  // namespace

BusySpinner::BusySpinner(int size) {
  get_style_context()->add_class("bv-spinner");
  set_size_request(size, size);
  signal_draw().connect(sigc::mem_fun(*this, &BusySpinner::draw));
  signal_map().connect([this] { followFrames(); });
  signal_unmap().connect([this] { followFrames(); });
}

BusySpinner::~BusySpinner() {
  if (tick_) remove_tick_callback(tick_);
}

void BusySpinner::start() {
  if (active_) return;
  active_ = true;
  followFrames();
  queue_draw();
}

void BusySpinner::stop() {
  if (!active_) return;
  active_ = false;
  followFrames();
  queue_draw();
}

// Frames are asked for only while the arc turns on screen.
void BusySpinner::followFrames() {
  const bool wanted = active_ && get_mapped() && animationsEnabled(*this);
  if (wanted && !tick_) {
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
      queue_draw();
      return true;
    });
  } else if (!wanted && tick_) {
    remove_tick_callback(tick_);
    tick_ = 0;
  }
}

bool BusySpinner::draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!active_) return false;
  const double width = get_allocated_width();
  const double height = get_allocated_height();
  const double size = std::min(width, height);
  if (size <= 0) return false;
  // The line is an eighth of the side, at least 1.5: a side of 16 gives 2.
  const double line = std::max(1.5, size / 8);
  double start = -M_PI / 2;
  if (tick_) {
    const auto clock = get_frame_clock();
    const double now = clock ? static_cast<double>(clock->get_frame_time()) : 0;
    // The frame time's place within the current second sets the angle: 250000 microseconds into it
    // adds a quarter turn.
    start += 2 * M_PI * std::fmod(now, kTurnMicroseconds) / kTurnMicroseconds;
  }
  const Gdk::RGBA color = get_style_context()->get_color(get_state_flags());
  cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), color.get_alpha());
  cr->set_line_width(line);
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  // Taking half the line off the radius keeps the stroke inside the smaller side.
  cr->arc(width / 2, height / 2, (size - line) / 2, start, start + kArc);
  cr->stroke();
  return true;
}

}  // namespace bv
