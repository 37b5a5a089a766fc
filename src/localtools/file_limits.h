#pragma once

#include <charconv>
#include <cstddef>
#include <string>

namespace bv {

// The most a file tool reads or writes: 512 KiB.
inline constexpr std::size_t kMaxFileBytes = 524288;

// A byte count in decimal, as the limit texts write it.
inline std::string decimalText(std::size_t n) {
  char digits[24];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

}  // namespace bv
