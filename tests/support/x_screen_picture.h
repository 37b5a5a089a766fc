#pragma once

#include <string>

namespace bv::test {

// The picture on the first screen of `display` as the X server has it
// drawn, as raw pixels: to tell whether the screen changed between two
// looks. Throws std::runtime_error when the display cannot be reached.
std::string screenPicture(const std::string& display);

}  // namespace bv::test
