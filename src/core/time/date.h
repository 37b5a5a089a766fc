#pragma once

#include <chrono>

namespace bv {
using Date = std::chrono::system_clock::time_point;
}
