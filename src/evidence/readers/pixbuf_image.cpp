/*
 * Copies a GdkPixbuf's pixels into a packed 8-bit RGB image, row by row, laying any alpha over
 * white.
 */
#include "evidence/readers/pixbuf_image.h"

namespace bv {

RGBImage rgbImageFromPixbuf(GdkPixbuf* pixbuf) {
  RGBImage image;
  image.width = gdk_pixbuf_get_width(pixbuf);
  image.height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  std::uint8_t* out = image.rgb.data();
  for (int y = 0; y < image.height; ++y) {
    // Each row starts at the pixbuf's rowstride, which can be wider than width times channels; the
    // output rows have no padding.
    const guint8* p = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < image.width; ++x, p += channels) {
      const int a = alpha ? p[3] : 255;
      // Blends over white: for a = 128 and a channel of 0, (0*128 + 255*127)/255 = 127, so
      // half-clear black turns mid grey; a = 255 keeps the channel.
      for (int c = 0; c < 3; ++c) *out++ = static_cast<std::uint8_t>((p[c] * a + 255 * (255 - a)) / 255);
    }
  }
  return image;
}

}  // namespace bv
