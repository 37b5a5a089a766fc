#include "ui/brand_backdrop.h"

#include "theme/brand_looks.h"
#include "ui/brand_drawing.h"

namespace bv {

namespace {

void paintGlow(const Cairo::RefPtr<Cairo::Context>& cr, const BackdropGlow& glow, double width, double height) {
  const double x = glow.centerX * width;
  const double y = glow.centerY * height;
  auto gradient = Cairo::RadialGradient::create(x, y, 0, x, y, glow.endRadius);
  gradient->add_color_stop_rgba(0, glow.color.red, glow.color.green, glow.color.blue, glow.color.alpha);
  gradient->add_color_stop_rgba(1, glow.color.red, glow.color.green, glow.color.blue, 0);
  cr->set_source(gradient);
  cr->paint();
}

}  // namespace

void paintBrandBackdrop(const Cairo::RefPtr<Cairo::Context>& cr, const ThemeLook& look, double width, double height) {
  const BrandBackdropLayers layers = brandBackdropLayers(look, width, height);
  cr->save();
  cr->rectangle(0, 0, width, height);
  cr->clip();
  // The layers are composed apart, then laid down as one.
  cr->push_group();
  setSource(cr, layers.base);
  cr->paint();
  paintGlow(cr, layers.tint, width, height);
  paintGlow(cr, layers.rust, width, height);
  cr->pop_group_to_source();
  cr->paint();
  cr->restore();
}

BrandBackdrop::BrandBackdrop(ThemeAppearanceStore& theme) : theme_(theme) {
  set_app_paintable(true);
  subscription_ = theme_.lookChanges().subscribe([this](const ThemeLook&) { queue_draw(); });
}

bool BrandBackdrop::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  paintBrandBackdrop(cr, theme_.look(), get_allocated_width(), get_allocated_height());
  if (Gtk::Widget* child = get_child()) propagate_draw(*child, cr);
  return true;
}

BrandBackdropPainter::BrandBackdropPainter(Gtk::Widget& widget, ThemeAppearanceStore& theme) {
  widget.set_app_paintable(true);
  connection_ = widget.signal_draw().connect(
      [&widget, &theme](const Cairo::RefPtr<Cairo::Context>& cr) {
        paintBrandBackdrop(cr, theme.look(), widget.get_allocated_width(), widget.get_allocated_height());
        return false;
      },
      false);
  subscription_ = theme.lookChanges().subscribe([&widget](const ThemeLook&) { widget.queue_draw(); });
}

}  // namespace bv
