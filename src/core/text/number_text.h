#pragma once

#include <cstdint>
#include <string>

namespace bv::text {

// Numbers as text, whatever the locale.
// An integer in decimal digits.
std::string decimal(std::int64_t value);
// A double in its shortest form that reads back the same ("0.5", "15", "1e+30").
std::string shortestDecimal(double value);

}  // namespace bv::text
