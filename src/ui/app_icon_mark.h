#pragma once

#include <gtkmm.h>

#include "core/concurrency/subscription.h"
#include "theme/theme_appearance_store.h"

namespace bv {

// The app's current icon (the one the icon store put on the windows), `size`
// pixels square, with a soft glow in the theme's tint. A breathing mark
// swells and glows slowly for as long as it is shown, unless the desktop
// turns animations off. Decorative: assistive technology skips it.
class AppIconMark : public Gtk::Widget {
 public:
  AppIconMark(ThemeAppearanceStore& theme, int size, bool breathing);
  ~AppIconMark() override;

  // 0 while still, up to 1 at the top of a breath.
  double pulse() const { return pulse_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_CONSTANT_SIZE; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void on_map() override;
  void on_unmap() override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  bool tick(const Glib::RefPtr<Gdk::FrameClock>& clock);
  // The largest image of the app's window icon, scaled for `pixels`.
  Glib::RefPtr<Gdk::Pixbuf> iconImage(int pixels);

  ThemeAppearanceStore& theme_;
  int size_;
  bool breathing_;
  double pulse_ = 0;
  gint64 started_ = -1;
  guint tickId_ = 0;
  Glib::RefPtr<Gdk::Pixbuf> source_;
  Glib::RefPtr<Gdk::Pixbuf> scaled_;
  Subscription subscription_;
};

}  // namespace bv
