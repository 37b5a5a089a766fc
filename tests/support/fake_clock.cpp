/*
 * Keeps a fake wall-clock time under a mutex: now() reads it, set() replaces it, and advance()
 * moves it forward by whole clock ticks.
 */
#include "support/fake_clock.h"

#include <cmath>

namespace bv {

namespace {
constexpr Date kDefaultStart{std::chrono::sys_days{std::chrono::year{2024} / 1 / 1}};
}

FakeClock::FakeClock() : now_(kDefaultStart) {}
FakeClock::FakeClock(Date start) : now_(start) {}

Date FakeClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

void FakeClock::set(Date date) {
  std::lock_guard lock(mutex_);
  now_ = date;
}

void FakeClock::advance(double seconds) {
  // Zero, negative and NaN amounts all return here, since NaN > 0 is false.
  if (!(seconds > 0)) return;
  const auto step = std::chrono::round<Date::duration>(std::chrono::duration<double>(seconds));
  std::lock_guard lock(mutex_);
  now_ += step;
}

}  // namespace bv
