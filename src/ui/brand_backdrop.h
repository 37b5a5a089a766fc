#pragma once

#include <gtkmm.h>

#include "core/concurrency/subscription.h"
#include "theme/theme_appearance_store.h"

namespace bv {

// Paints the brand's soft backdrop (base fill and two radial glows) over an
// area of `width` by `height`.
void paintBrandBackdrop(const Cairo::RefPtr<Cairo::Context>& cr, const ThemeLook& look, double width, double height);

// The backdrop behind one child, redrawn with each new look of the store.
class BrandBackdrop : public Gtk::EventBox {
 public:
  explicit BrandBackdrop(ThemeAppearanceStore& theme);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  ThemeAppearanceStore& theme_;
  Subscription subscription_;
};

// Paints the backdrop under a widget's own drawing (for a container that is
// made elsewhere). Lives as long as the returned value.
class BrandBackdropPainter {
 public:
  BrandBackdropPainter(Gtk::Widget& widget, ThemeAppearanceStore& theme);
  ~BrandBackdropPainter() { connection_.disconnect(); }
  BrandBackdropPainter(const BrandBackdropPainter&) = delete;
  BrandBackdropPainter& operator=(const BrandBackdropPainter&) = delete;

 private:
  sigc::connection connection_;
  Subscription subscription_;
};

}  // namespace bv
