/*
 * Reads elapsed time from the standard steady clock, which never goes backward.
 */
#include "core/concurrency/monotonic_clock.h"

namespace bv {

MonotonicClock::TimePoint SteadyClock::now() { return std::chrono::steady_clock::now(); }

}  // namespace bv
