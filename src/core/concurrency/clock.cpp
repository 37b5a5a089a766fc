#include "core/concurrency/clock.h"

namespace bv {

Date SystemClock::now() { return std::chrono::system_clock::now(); }

}  // namespace bv
