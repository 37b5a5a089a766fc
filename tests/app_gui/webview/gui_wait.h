#pragma once

#include <functional>

namespace bv::test {

// How long a wait may take before the test fails: a bound, not a wait. A
// sanitized build on a loaded two-core machine can take tens of seconds to
// sign in or load a page.
inline constexpr double kGuiLimitSeconds = 60;

// Runs the GLib main loop until `done` holds or `seconds` have passed;
// returns whether it holds.
bool runUntil(const std::function<bool()>& done, double seconds = kGuiLimitSeconds);

// Runs the main loop for `seconds`, for things that must not happen.
void runFor(double seconds);

}  // namespace bv::test
