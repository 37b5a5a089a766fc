#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "evidence/rgb_image.h"

namespace bv {

// The pixbuf's pixels as text recognition takes them, alpha laid over white.
RGBImage rgbImageFromPixbuf(GdkPixbuf* pixbuf);

}  // namespace bv
