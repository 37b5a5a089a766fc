#include "core/text/number_text.h"

#include <charconv>

namespace bv::text {

namespace {

template <class Number>
std::string digitsOf(Number value) {
  char digits[32];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

}  // namespace

std::string decimal(std::int64_t value) { return digitsOf(value); }
std::string shortestDecimal(double value) { return digitsOf(value); }

}  // namespace bv::text
