#pragma once

#include <cairomm/context.h>

#include "theme/brand_color.h"

namespace bv {

// A path of a square with rounded corners (continuous enough at these sizes).
void roundedSquare(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double size, double radius);

void setSource(const Cairo::RefPtr<Cairo::Context>& cr, const BrandColor& color);

}  // namespace bv
