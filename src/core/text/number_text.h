#pragma once

#include <charconv>
#include <concepts>
#include <string>

namespace bv::text {

// Numbers as text, whatever the locale.
// An integer of any width or sign in decimal digits.
template <std::integral Integer>
std::string decimal(Integer value) {
  char digits[24];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}
// A double in its shortest form that reads back the same ("0.5", "15", "1e+30").
std::string shortestDecimal(double value);

}  // namespace bv::text
