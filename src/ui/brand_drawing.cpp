/*
 * Cairo helpers for a rounded-square path and a BrandColor source.
 */
#include "ui/brand_drawing.h"

#include <cmath>

namespace bv {

void roundedSquare(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double size, double radius) {
  cr->begin_new_sub_path();
  // Quarter arcs run clockwise from the top right, and cairo joins them with the straight edges.
  // With size 20 and radius 4, the corner centres sit at offsets 4 and 16.
  cr->arc(x + size - radius, y + radius, radius, -M_PI / 2, 0);
  cr->arc(x + size - radius, y + size - radius, radius, 0, M_PI / 2);
  cr->arc(x + radius, y + size - radius, radius, M_PI / 2, M_PI);
  cr->arc(x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cr->close_path();
}

void setSource(const Cairo::RefPtr<Cairo::Context>& cr, const BrandColor& color) {
  cr->set_source_rgba(color.red, color.green, color.blue, color.alpha);
}

}  // namespace bv
