#pragma once

#include <functional>

namespace bv::test {

// Runs the GLib main loop until `done` holds or `seconds` have passed;
// returns whether it holds.
bool runUntil(const std::function<bool()>& done, double seconds = 20);

// Runs the main loop for `seconds`, for things that must not happen.
void runFor(double seconds);

}  // namespace bv::test
