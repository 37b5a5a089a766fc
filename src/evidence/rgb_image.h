#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace bv {

// Pixels as text recognition takes them: rows of 8-bit red, green and blue,
// no padding, any alpha already laid over white.
struct RGBImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// A picture file's bytes as the desktop wrote them (such as the Screenshot
// portal's PNG); only the reader program decodes them.
struct EncodedPicture {
  std::string bytes;
};

// A screenshot: pixels read here, or a picture the desktop wrote.
using ScreenShot = std::variant<RGBImage, EncodedPicture>;

}  // namespace bv
