#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "evidence/rgb_image.h"

namespace bv {

// The text lines recognised in an image, in reading order, by Tesseract with
// its English data. Blocking: never on the main thread. A stop ends it with
// Cancelled; an image over the pixel limit, or Tesseract without its data,
// throws LocalFileError naming `name`.
std::vector<std::string> recognizeTextLines(const RGBImage& image, const std::string& name, std::stop_token stop = {});

}  // namespace bv
