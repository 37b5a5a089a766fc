#pragma once

#include <cstdint>
#include <vector>

namespace bv {

// Pixels as text recognition takes them: rows of 8-bit red, green and blue,
// no padding, any alpha already laid over white.
struct RGBImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

}  // namespace bv
