#pragma once

#include <chrono>

namespace bv {

// A point in time, as the system clock counts it (UTC, nanosecond ticks,
// years 1678 to 2261).
using Date = std::chrono::system_clock::time_point;

}  // namespace bv
