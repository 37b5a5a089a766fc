/*
 * A GTK widget that draws the largest of the windows' default icons, scaled to a fixed square,
 * over a radial glow. The glow's colour, size and the icon's scale come from appIconMarkLook for
 * the store's current look and the current pulse. Each look change from the store queues a redraw.
 * While the widget is mapped and appIconMarkBreathes allows it, a frame-clock tick callback
 * updates pulse_ from the seconds since its first frame; on_unmap removes the callback and resets
 * the breath. The scaled icon is cached in source_ and scaled_ between draws.
 */
#include "ui/app_icon_mark.h"

#include "theme/brand_looks.h"
#include "ui/brand_drawing.h"

namespace bv {

namespace {

// Room around the mark for the widest glow.
constexpr int kGlowRoom = 32;

bool reduceMotion() {
  // With no default settings object, animations count as enabled.
  auto settings = Gtk::Settings::get_default();
  return settings && !settings->property_gtk_enable_animations().get_value();
}

}  // namespace

AppIconMark::AppIconMark(ThemeAppearanceStore& theme, int size, bool breathing)
    : Glib::ObjectBase("BvAppIconMark"), theme_(theme), size_(size), breathing_(breathing) {
  set_has_window(false);
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  get_accessible()->set_role(Atk::ROLE_FILLER);
  // The callback captures this. subscription_ is the last declared member, so it is destroyed
  // before the others.
  subscription_ = theme_.lookChanges().subscribe([this](const ThemeLook&) { queue_draw(); });
}

AppIconMark::~AppIconMark() {
  // A tick callback still registered at destruction is removed here.
  if (tickId_) remove_tick_callback(tickId_);
}

void AppIconMark::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = size_; }

void AppIconMark::get_preferred_height_vfunc(int& minimum, int& natural) const { minimum = natural = size_; }

void AppIconMark::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  // The glow spills past the mark, as a shadow does.
  Gtk::Allocation clip = allocation;
  // The clip grows by kGlowRoom on every side, so the glow can paint outside the allocation; for
  // example, 64×64 at (10,10) gives a 128×128 clip at (-22,-22).
  clip.set_x(allocation.get_x() - kGlowRoom);
  clip.set_y(allocation.get_y() - kGlowRoom);
  clip.set_width(allocation.get_width() + 2 * kGlowRoom);
  clip.set_height(allocation.get_height() + 2 * kGlowRoom);
  set_clip(clip);
}

void AppIconMark::on_map() {
  Gtk::Widget::on_map();
  // The tickId_ check stops a second callback being added. Whether the mark breathes at all is
  // decided at map time, while reduceMotion is checked again on every frame.
  if (tickId_ || !appIconMarkBreathes(breathing_, reduceMotion())) return;
  tickId_ = add_tick_callback(sigc::mem_fun(*this, &AppIconMark::tick));
}

void AppIconMark::on_unmap() {
  if (tickId_) {
    remove_tick_callback(tickId_);
    tickId_ = 0;
  }
  // Resetting started_ to -1 makes the next map start a fresh breath from time zero.
  started_ = -1;
  pulse_ = 0;
  Gtk::Widget::on_unmap();
}

bool AppIconMark::tick(const Glib::RefPtr<Gdk::FrameClock>& clock) {
  const gint64 now = clock->get_frame_time();
  // The first frame sets the time origin. Frame times are in microseconds, so dividing by
  // G_USEC_PER_SEC gives seconds.
  if (started_ < 0) started_ = now;
  // If animations are turned off while the widget is mapped, the pulse drops to 0 at once but the
  // callback keeps running. Returning true keeps the callback registered.
  pulse_ = reduceMotion() ? 0 : appIconMarkPulse(static_cast<double>(now - started_) / G_USEC_PER_SEC);
  queue_draw();
  return true;
}

Glib::RefPtr<Gdk::Pixbuf> AppIconMark::iconImage(int pixels) {
  Glib::RefPtr<Gdk::Pixbuf> largest;
  for (const auto& image : Gtk::Window::get_default_icon_list()) {
    // The widest image wins, so scaling down starts from the most detail available.
    if (!largest || image->get_width() > largest->get_width()) largest = image;
  }
  if (!largest) return {};
  // The image is rescaled only when the source image or the requested size changed, since
  // INTERP_HYPER scaling is slow.
  if (largest != source_ || !scaled_ || scaled_->get_width() != pixels) {
    source_ = largest;
    scaled_ = largest->scale_simple(pixels, pixels, Gdk::INTERP_HYPER);
  }
  return scaled_;
}

bool AppIconMark::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const AppIconMarkLook look = appIconMarkLook(theme_.look(), pulse_);
  const double centre = size_ / 2.0;
  // The square of size_ is centred in the allocation, which can be larger than the requested size.
  const double w = get_allocated_width();
  const double h = get_allocated_height();
  cr->save();
  cr->translate((w - size_) / 2, (h - size_) / 2);

  // The glow: the tint fading out from under the mark's edge.
  auto glow =
      Cairo::RadialGradient::create(centre, centre, size_ * 0.35, centre, centre, size_ / 2.0 + look.glowRadius);
  glow->add_color_stop_rgba(0, look.glow.red, look.glow.green, look.glow.blue, look.glow.alpha);
  glow->add_color_stop_rgba(1, look.glow.red, look.glow.green, look.glow.blue, 0);
  cr->set_source(glow);
  cr->paint();

  // Scaling about the centre lets the mark swell without drifting.
  cr->translate(centre, centre);
  cr->scale(look.scale, look.scale);
  cr->translate(-centre, -centre);
  if (auto image = iconImage(size_)) {
    Gdk::Cairo::set_source_pixbuf(cr, image, 0, 0);
    cr->paint();
  } else {
    // No icon on the windows yet: a plain tile in the tint.
    roundedSquare(cr, 0, 0, size_, size_ * 0.22);
    setSource(cr, Brand::tint(theme_.look()));
    cr->fill();
  }
  // restore undoes the translation and scale, so the caller's context is left as it was.
  cr->restore();
  return true;
}

}  // namespace bv
