#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace bv {

// Two lower-case hexadecimal digits per byte.
std::string hexLower(std::span<const uint8_t> bytes);

}  // namespace bv
