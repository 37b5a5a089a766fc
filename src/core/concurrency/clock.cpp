/*
 * Reads the wall-clock date; systemClock returns one shared, stateless instance.
 */
#include "core/concurrency/clock.h"

namespace bv {

Date SystemClock::now() { return std::chrono::system_clock::now(); }

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace bv
