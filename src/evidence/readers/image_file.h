#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <string_view>

#include "evidence/rgb_image.h"

namespace bv {

// Decodes the first image of a file of one of the raster formats evidence
// takes (PNG, JPEG, TIFF, GIF, WebP, BMP, and HEIF where a loader is
// installed). The format is told by the file's first bytes, never by its
// name, and its loader is made up front, so decoding needs no file access.
// Throws ReaderFailed.
class ImageDecoder {
 public:
  // The decoder for the format the first bytes show; ReaderFailed(imageFormat)
  // for any other (SVG, XPM and the like are not what a dashboard capture
  // comes in, and their loaders read far more).
  static ImageDecoder forHeader(std::string_view firstBytes);

  // The image; more than the pixel limit is refused once its header is read,
  // before any pixel is decoded.
  RGBImage decode(std::string_view bytes);

 private:
  struct LoaderDeleter {
    void operator()(GdkPixbufLoader* loader) const { g_object_unref(loader); }
  };
  explicit ImageDecoder(GdkPixbufLoader* loader) : loader_(loader) {}
  std::unique_ptr<GdkPixbufLoader, LoaderDeleter> loader_;
};

}  // namespace bv
