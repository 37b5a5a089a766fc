/*
 * std::to_chars with no format gives the shortest form that reads back exactly.
 */
#include "core/text/number_text.h"

namespace bv::text {

std::string shortestDecimal(double value) {
  char digits[32];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

}  // namespace bv::text
