/*
 * Paints the brand backdrop: a base fill and two radial glows, computed by brandBackdropLayers for
 * a look and size. BrandBackdropImage draws the layers into a small image at a quarter of the
 * size, keeps it until the layers or the size change, and scales it back up on each paint.
 * BrandBackdrop, an event box, and BrandBackdropPainter, a hook on another widget's draw signal,
 * each own one image. Each of them queues a redraw when the store's look changes.
 */
#include "ui/brand_backdrop.h"

#include "ui/brand_drawing.h"

namespace bv {

namespace {

// Pixels of the backdrop's area along each side of one pixel of its image.
constexpr int kReduction = 4;

void paintGlow(const Cairo::RefPtr<Cairo::Context>& cr, const BackdropGlow& glow, double width, double height) {
  // The glow's centre is given as fractions of the full area. The small context is scaled down by
  // 1/4, so full-size coordinates land in the right pixels.
  const double x = glow.centerX * width;
  const double y = glow.centerY * height;
  auto gradient = Cairo::RadialGradient::create(x, y, 0, x, y, glow.endRadius);
  gradient->add_color_stop_rgba(0, glow.color.red, glow.color.green, glow.color.blue, glow.color.alpha);
  gradient->add_color_stop_rgba(1, glow.color.red, glow.color.green, glow.color.blue, 0);
  cr->set_source(gradient);
  cr->paint();
}

}  // namespace

void BrandBackdropImage::paint(const Cairo::RefPtr<Cairo::Context>& cr, const ThemeLook& look, int width, int height) {
  // An empty area draws nothing and leaves the cached image as it is.
  if (width <= 0 || height <= 0) return;
  const BrandBackdropLayers layers = brandBackdropLayers(look, width, height);
  // A change of look, width or height rebuilds the image; for example, 1000×600 gives a 252×152
  // surface.
  if (!image_ || layers != layers_ || width != width_ || height != height_) {
    // One pixel more each way, so the scaled image covers the last row and
    // column whole.
    image_ = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, width / kReduction + 2, height / kReduction + 2);
    auto small = Cairo::Context::create(image_);
    small->scale(1.0 / kReduction, 1.0 / kReduction);
    // The base is opaque: each glow lies on it directly.
    setSource(small, layers.base);
    small->paint();
    paintGlow(small, layers.tint, width, height);
    paintGlow(small, layers.rust, width, height);
    // flush finishes the drawing on the surface before it is used as a source.
    image_->flush();
    layers_ = layers;
    width_ = width;
    height_ = height;
  }
  cr->save();
  cr->rectangle(0, 0, width, height);
  cr->clip();
  // Scaling by kReduction maps each image pixel back to 4×4 pixels of the area. Bilinear filtering
  // smooths the steps, and EXTEND_PAD repeats the edge pixels instead of leaving transparent
  // edges. The clip stops the result at the area's bounds.
  cr->scale(kReduction, kReduction);
  auto pattern = Cairo::SurfacePattern::create(image_);
  pattern->set_filter(Cairo::FILTER_BILINEAR);
  pattern->set_extend(Cairo::EXTEND_PAD);
  cr->set_source(pattern);
  cr->paint();
  cr->restore();
}

BrandBackdrop::BrandBackdrop(ThemeAppearanceStore& theme) : theme_(theme) {
  set_app_paintable(true);
  subscription_ = theme_.lookChanges().subscribe([this](const ThemeLook&) { queue_draw(); });
}

bool BrandBackdrop::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  image_.paint(cr, theme_.look(), get_allocated_width(), get_allocated_height());
  // The child is drawn after the backdrop, so it sits on top. Returning true ends the draw here.
  if (Gtk::Widget* child = get_child()) propagate_draw(*child, cr);
  return true;
}

BrandBackdropPainter::BrandBackdropPainter(Gtk::Widget& widget, ThemeAppearanceStore& theme) {
  widget.set_app_paintable(true);
  // The final false connects the handler before the widget's default handler, so the backdrop is
  // painted under the widget's own drawing. Returning false then lets that drawing go ahead.
  connection_ = widget.signal_draw().connect(
      [this, &widget, &theme](const Cairo::RefPtr<Cairo::Context>& cr) {
        image_.paint(cr, theme.look(), widget.get_allocated_width(), widget.get_allocated_height());
        return false;
      },
      false);
  // The callbacks hold a reference to the widget, so the widget must outlive the painter; the
  // destructor disconnects the draw handler.
  subscription_ = theme.lookChanges().subscribe([&widget](const ThemeLook&) { widget.queue_draw(); });
}

}  // namespace bv
