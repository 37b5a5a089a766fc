#pragma once

#include <gtkmm.h>

#include "core/concurrency/subscription.h"
#include "theme/brand_looks.h"
#include "theme/theme_appearance_store.h"

namespace bv {

// The brand's soft backdrop (base fill and two radial glows) over an area of
// `width` by `height`. The glows change over hundreds of pixels, so they are
// drawn at a quarter of the size and scaled up smoothly: the same picture for
// a sixteenth of the work, which a display server without graphics hardware
// (Xvfb, a virtual machine) does pixel by pixel on the way to the first frame.
// The drawn image is kept until the look or the size changes, so a spinner's
// frames over the backdrop only copy it.
class BrandBackdropImage {
 public:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, const ThemeLook& look, int width, int height);

 private:
  BrandBackdropLayers layers_;
  int width_ = 0;
  int height_ = 0;
  Cairo::RefPtr<Cairo::ImageSurface> image_;
};

// The backdrop behind one child, redrawn with each new look of the store.
class BrandBackdrop : public Gtk::EventBox {
 public:
  explicit BrandBackdrop(ThemeAppearanceStore& theme);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  ThemeAppearanceStore& theme_;
  BrandBackdropImage image_;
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
  BrandBackdropImage image_;
  sigc::connection connection_;
  Subscription subscription_;
};

}  // namespace bv
