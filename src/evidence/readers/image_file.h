#pragma once

#include <filesystem>
#include <string>

#include "evidence/rgb_image.h"

namespace bv {

// The first image of a file of one of the raster formats evidence takes
// (PNG, JPEG, TIFF, GIF, WebP, BMP, and HEIF where a loader is installed).
// The format and size are read from the header first: another format, or
// more than the pixel limit, is refused before anything is decoded. Throws
// LocalFileError naming `name`.
RGBImage readImageFile(const std::filesystem::path& file, const std::string& name);

}  // namespace bv
